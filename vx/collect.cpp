// vx collect: downloads the users and attendance of a fleet of terminals into
// a database, several terminals at once; with --follow it stays connected and
// stores punches as the terminals report them.
#include "vx/collect.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <iomanip>
#include <map>
#include <mutex>
#include <ostream>
#include <semaphore>
#include <set>
#include <sstream>
#include <thread>

#include "vx/commands.h"
#include "vx/db/store.h"
#include "vx/encoding.h"
#include "vx/punch.h"

namespace vx {
namespace {
// Longest fleet file line taken; a longer one is an error, not a terminal.
constexpr std::size_t kMaxLine = 4096;

// Strips spaces, tabs and carriage returns from both ends, so CRLF fleet files work. An all-blank
// string gives an empty result.
std::string trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(" \t\r") - b + 1));
}

// Splits on every comma with no quoting and trims each field. Empty fields are kept, so "a,,b"
// gives three fields and a trailing comma gives an empty last field.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t from = 0;
  for (;;) {
    const auto comma = line.find(',', from);
    // When no comma is left, the substring runs to the end of the line, so the last field is
    // always pushed before returning.
    fields.push_back(trimmed(std::string_view(line).substr(from, comma == std::string::npos ? comma : comma - from)));
    if (comma == std::string::npos) return fields;
    from = comma + 1;
  }
}

// A whole decimal number within [low, high].
std::optional<int> number(const std::string& text, long low, long high) {
  // Texts longer than ten characters are rejected before std::stol, and so are leftovers and
  // values outside the bounds. For example, "65535" passes [1, 65535] but "65535x" does not.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::size_t used = 0;
  try {
    const long v = std::stol(text, &used, 10);
    if (used == text.size() && v >= low && v <= high) return static_cast<int>(v);
  } catch (const std::exception&) {}
  return std::nullopt;
}
}  // namespace

// The first line that is neither blank nor a # comment is the header; every later such line is one
// terminal. On any error it returns nullopt with `error` set to "path:line: reason".
std::optional<std::vector<FleetTerminal>> readFleet(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read: " + std::strerror(errno);
    return std::nullopt;
  }
  static const std::set<std::string> kKnown{"name", "host", "port", "key", "serial", "baud", "machine"};
  std::vector<FleetTerminal> fleet;
  std::map<std::string, std::size_t> column;  // of the header
  std::set<std::string> names;
  std::string line;
  int lineNumber = 0;
  // Returns std::nullopt, so each `return bad(...)` both records the reason and ends the read.
  auto bad = [&](const std::string& why) {
    error = path + ":" + std::to_string(lineNumber) + ": " + why;
    return std::nullopt;
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    // Measured on the raw line, before trimming.
    if (line.size() > kMaxLine) return bad("line longer than " + std::to_string(kMaxLine) + " characters");
    const std::string text = trimmed(line);
    if (text.empty() || text[0] == '#') continue;
    // Quotes are rejected because split does not understand them, and a quoted comma would shift
    // the columns.
    if (text.find('"') != std::string::npos) return bad("quotes are not allowed");
    const auto fields = split(text);
    if (column.empty()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!kKnown.count(fields[i])) return bad("unknown column \"" + fields[i] + "\" in the header");
        if (!column.emplace(fields[i], i).second) return bad("column \"" + fields[i] + "\" named twice");
      }
      if (!column.count("name")) return bad("the header has no column \"name\"");
      if (!column.count("host") && !column.count("serial"))
        return bad("the header has neither \"host\" nor \"serial\"");
      continue;
    }
    // Every row must have exactly as many fields as the header, so a field cannot be left off the
    // end.
    if (fields.size() != column.size())
      return bad(std::to_string(fields.size()) + " fields where the header names " + std::to_string(column.size()));
    // A column the header did not name reads as an empty field.
    auto field = [&](const char* name) { return column.count(name) ? fields[column.at(name)] : std::string(); };
    FleetTerminal t;
    t.name = field("name");
    if (t.name.empty()) return bad("no name");
    if (!names.insert(t.name).second) return bad("the name \"" + t.name + "\" is used twice");
    const std::string host = field("host"), serial = field("serial");
    // Exactly one of host and serial must be given: both empty and both set are errors alike.
    if (host.empty() == serial.empty()) return bad("give either a host or a serial port");
    // An empty field keeps the target's default; a given one must be a number within the bounds.
    auto optional = [&](const char* name, int& into, long low, long high) {
      const std::string v = field(name);
      if (v.empty()) return true;
      const auto n = number(v, low, high);
      if (n) into = *n;
      return n.has_value();
    };
    if (!host.empty()) {
      t.target.host = host;
      if (!optional("port", t.target.port, 1, 65535)) return bad("port must be a number from 1 to 65535");
      if (!field("baud").empty() || !field("machine").empty())
        return bad("baud and machine belong to serial terminals");
    } else {
      // The rfind at position 0 is a prefix test. "COM3" and "3" both become port 3, while "COM0"
      // and "COM256" are rejected.
      const auto port = number(serial.rfind("COM", 0) == 0 ? serial.substr(3) : serial, 1, 255);
      if (!port) return bad("serial must be a port number 1-255 or COM1-COM255");
      t.target.serialPort = *port;
      if (!field("port").empty()) return bad("port belongs to network terminals");
      if (!optional("baud", t.target.baud, 1200, 115200)) return bad("baud must be a line speed up to 115200");
      if (!optional("machine", t.target.machine, 1, 65535)) return bad("machine must be a number from 1 to 65535");
    }
    if (!optional("key", t.target.key, 0, 2147483647L)) return bad("key must be a number from 0");
    fleet.push_back(std::move(t));
  }
  if (column.empty()) {
    lineNumber = std::max(lineNumber, 1);
    return bad("no header line (name,host,port,key)");
  }
  return fleet;
}

// Gives a value from 1 to `shards`, matching the i of --shard i/n; `shards` must be at least 1.
int shardOf(const std::string& name, int shards) {
  // FNV-1a: the same on every host and build, unlike std::hash.
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : name) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return static_cast<int>(h % static_cast<std::uint64_t>(shards)) + 1;
}

// "2/3" is accepted, while "3/2" and "3" (no slash) are not; both parts must lie within 1..100000.
std::string checkShard(const std::string& text) {
  const auto slash = text.find('/');
  if (slash != std::string::npos) {
    const auto i = number(text.substr(0, slash), 1, 100000), n = number(text.substr(slash + 1), 1, 100000);
    if (i && n && *i <= *n) return {};
  }
  return "expected i/n with 1 <= i <= n";
}

namespace {
std::string localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return Stamp{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec}.text();
}

// Mismatch means the data was stored but the counts disagreed or the clearing stopped; it turns
// into kMismatch unless some terminal Failed.
enum class Result { Ok, Failed, Mismatch };

// One terminal's line of the summary.
struct Summary {
  std::string name;
  // `downloaded` is what the terminal sent, and `stored` is the part the database took as new; the
  // summary prints them as "total" and "new".
  std::size_t downloaded = 0, stored = 0, punches = 0;
  std::optional<int> deviceCount;
  double seconds = 0;
  Result result = Result::Failed;
  std::string reason;  // of a failure or a disagreement
  bool cleared = false;
};

// What the terminals' threads share: the database connection (one batch at
// a time), the output streams and the progress line.
class Shared {
 public:
  // Shared by reference among all terminal threads for the whole command; the store and Io must
  // outlive it.
  Shared(db::Store& store, Io& io, std::size_t terminals) : store_(store), io_(io), terminals_(terminals) {}

  // Runs `batch` in one transaction; false (rolled back, reason in `why`)
  // when the database failed, after which no terminal is cleared.
  template <typename Batch>
  bool transaction(Batch&& batch, std::string& why) {
    // dbMutex_ lets only one batch run at a time, so the threads' transactions never interleave on
    // the one store.
    std::lock_guard lock(dbMutex_);
    try {
      store_.begin();
      batch(store_);
      store_.commit();
      return true;
    } catch (const db::StoreError& e) {
      store_.rollback();
      why = std::string("database: ") + e.what();
      // Once set, it is never reset. It is atomic because clearing decisions read it without
      // taking dbMutex_.
      databaseFailed_ = true;
      return false;
    }
  }
  bool databaseFailed() const { return databaseFailed_; }

  // Writes the line through messages(io_), then redraws the progress line under the same lock, so
  // threads never mix output.
  void say(const std::string& line) {
    std::lock_guard lock(ioMutex_);
    messages(io_) << line << "\n";
    drawLocked();
  }
  // Called once per finished collection; `records` adds to the "new records" total shown.
  void finished(std::size_t records) {
    std::lock_guard lock(ioMutex_);
    ++done_;
    records_ += records;
    drawLocked();
  }
  // Called after every terminal thread has joined, before the summary is printed.
  void endProgress() {
    std::lock_guard lock(ioMutex_);
    messages(io_);
  }
  Io& io() { return io_; }

 private:
  // The caller must hold ioMutex_. The leading \r rewrites the same terminal line, and barLineOpen
  // records that the line is unfinished.
  void drawLocked() {
    if (!io_.progress) return;
    io_.err << "\rcollect: " << done_ << " / " << terminals_ << " terminals, " << records_ << " new records";
    io_.err.flush();
    io_.barLineOpen = true;
  }
  db::Store& store_;
  std::mutex dbMutex_;
  std::atomic<bool> databaseFailed_{false};
  Io& io_;
  std::mutex ioMutex_;
  std::size_t terminals_, done_ = 0, records_ = 0;
};

// The last message a failing SDK step left on a terminal's own error stream,
// without the "vx: HOST:PORT: " it starts with.
std::string lastReason(const std::ostringstream& err, const Target& target) {
  // Takes the last non-empty line of the stream and drops the "vx: <where>: " prefix when present.
  // For example, "connecting\nvx: <where>: timed out\n" gives "timed out"; an empty stream gives
  // "failed".
  std::string text = err.str();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  text = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  const std::string prefix = "vx: " + target.where() + ": ";
  if (text.rfind(prefix, 0) == 0) text = text.substr(prefix.size());
  return text.empty() ? "failed" : text;
}

std::string failed(const std::string& what, int result) {
  return what + " failed: result " + std::to_string(result) + " (" + resultMeaning(result) + ")";
}

// Stops at the first NUL or at `limit`, so a fixed-width field filled to its end is still read
// without running past it.
std::string text(const char* bytes, std::size_t limit) { return std::string(bytes, strnlen(bytes, limit)); }

// The terminal's users; a numeric terminal's are keyed by internal number.
struct Users {
  std::vector<db::UserRow> rows;
  std::map<std::string, std::string> userIdOf;  // internal number -> user ID as `vx logs` prints it
  std::map<std::string, std::string> numberOf;  // user ID text -> internal number
};

// A result of 0 is treated as a terminal with no users, which is an empty Users and not a failure;
// only other values besides 1 fail.
std::optional<Users> readUsers(void* h, bool stringIds, std::string& why) {
  Users users;
  const int r = VX_ReadUserInfo(h);
  if (r == 0) return users;
  if (r != 1) {
    why = failed("downloading the users", r);
    return std::nullopt;
  }
  forEachUser(h, stringIds, [&](const DownloadedUser& d) {
    db::UserRow u;
    u.number = std::to_string(d.number);
    // A string-ID terminal's users are keyed by user ID text; a numeric terminal's are keyed by
    // internal number, with PIN2 as the printed user ID.
    if (stringIds) {
      u.userId = toUtf8(text(d.userId, 24), kDefaultEncoding);
      u.name = toUtf8(text(d.name, 24), kDefaultEncoding);
      users.numberOf[text(d.userId, 24)] = u.number;
    } else {
      u.userId = std::to_string(d.pin2);
      u.name = toUtf8(text(d.name, 8), kDefaultEncoding);
      users.userIdOf[u.number] = u.userId;
    }
    u.privilege = d.privilege;
    u.enabled = d.enabled != 0;
    users.rows.push_back(std::move(u));
  });
  return users;
}

std::string lookUp(const std::map<std::string, std::string>& m, const std::string& key) {
  const auto it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

// A record as stored: the user ID `vx logs` prints, or, for a user the
// terminal no longer holds, the internal number (so that two such users'
// punches never fall together on the unique key).
db::AttendanceRow attendanceRow(const std::string& user, bool stringIds, const Users& users, const Stamp& time,
                                int verify, int state, std::int64_t workCode) {
  // Numeric terminals: a user the terminal no longer holds keeps the internal number as its user
  // ID. String-ID terminals: the internal number stays empty when the user ID is unknown.
  db::AttendanceRow row;
  if (stringIds) {
    row.userId = toUtf8(user, kDefaultEncoding);
    row.number = lookUp(users.numberOf, user);
  } else {
    row.number = user;
    row.userId = lookUp(users.userIdOf, user);
    if (row.userId.empty()) row.userId = user;
  }
  row.time = time.text();
  row.verifyMode = verify;
  row.state = state;
  row.workCode = workCode;
  return row;
}

// What a connected terminal is, for the rows that name it.
struct Identity {
  std::string serial, firmware;
  bool stringIds = false;
  Users users;
};

// Downloads one terminal over an open connection and stores it in one
// transaction; with --clear-after clears its log when everything agrees.
Summary collectOne(Connection& c, const FleetTerminal& t, const CollectOptions& options, Shared& shared, Identity& id) {
  // Reads identity, users and log in order, stores them in one transaction, then optionally
  // clears. `id` is filled for the caller, so --follow can map later punches with the same users.
  Summary s;
  s.name = t.name;
  const auto started = std::chrono::steady_clock::now();
  const std::string startedText = localNow();
  void* h = c.handle();
  // Every exit goes through here, so each returned Summary carries its result, reason and elapsed
  // seconds.
  auto finish = [&](Result result, std::string reason) {
    s.result = result;
    s.reason = std::move(reason);
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return s;
  };
  char serial[64] = {}, firmware[64] = {};
  if (const int r = VX_GetSerialNumber(h, serial); r != 1)
    return finish(Result::Failed, failed("reading the serial number", r));
  VX_GetFirmwareVersion(h, firmware);
  // One byte less than the buffer, so the read stops inside the zeroed area even if the SDK filled
  // every byte.
  id.serial = text(serial, sizeof serial - 1);
  // A terminal without a serial number answers "0"; its rows are kept apart
  // from every other such terminal's by its name in the fleet.
  if (id.serial.empty() || id.serial == "0") id.serial = "name:" + t.name;
  id.firmware = text(firmware, sizeof firmware - 1);
  int width = 0, tft = 0;
  VX_GetPINWidth(h, &width);  // the string-ID getter copies user IDs up to the PIN width
  id.stringIds = VX_IsTFTMachine(h, &tft) == 1 && tft != 0;
  int count = 0;
  // The count is kept only when the call succeeds; otherwise deviceCount stays empty, and the run
  // below is a disagreement.
  if (const int r = VX_GetDeviceStatus(h, kAttendanceCounter, &count); r == 1) s.deviceCount = count;
  std::string why;
  auto users = readUsers(h, id.stringIds, why);
  if (!users) return finish(Result::Failed, why);
  id.users = std::move(*users);
  // The data-set read brings only what the terminal has not handed out yet
  // where its firmware offers one; otherwise the whole log comes, and the
  // unique key keeps what is already stored from being stored twice.
  std::vector<db::AttendanceRow> rows;
  const int r = VX_ReadLog(h, 1);
  // Results other than 1 and 0 fail; 0 leaves `rows` empty, as for an empty log.
  if (r != 1 && r != 0) return finish(Result::Failed, failed("downloading the attendance log", r));
  if (r == 1) {
    walkLogs(h, [&](const LogRecord& rec) {
      rows.push_back(
          attendanceRow(rec.user, id.stringIds, id.users, rec.time, rec.verifyMode, rec.state, rec.workCode));
      return true;
    });
  }
  s.downloaded = rows.size();
  // For example, a count of 120 with 120 downloaded agrees, while 121 against 120 does not, and
  // neither does an unreadable count.
  const bool agrees = s.deviceCount && static_cast<std::size_t>(*s.deviceCount) == s.downloaded;
  std::string disagreement;
  if (!s.deviceCount) {
    disagreement = "the terminal's record count could not be read";
  } else if (!agrees) {
    disagreement = "the download (" + std::to_string(s.downloaded) + ") and the terminal's count (" +
                   std::to_string(*s.deviceCount) + ") differ";
  }
  // The terminal row, users, records and run row commit together or not at all.
  const bool committed = shared.transaction(
      [&](db::Store& store) {
        store.putTerminal({id.serial, t.name, id.firmware, localNow()});
        for (const auto& u : id.users.rows) store.putUser(id.serial, u);
        s.stored = store.putAttendance(id.serial, rows);
        store.putRun({id.serial, t.name, startedText, localNow(), static_cast<std::int64_t>(s.downloaded),
                      static_cast<std::int64_t>(s.stored),
                      s.deviceCount ? std::optional<std::int64_t>(*s.deviceCount) : std::nullopt,
                      disagreement.empty() ? "ok" : disagreement});
      },
      why);
  // After a rollback nothing from this terminal is in the database, so no record counts as stored.
  if (!committed) {
    s.stored = 0;
    return finish(Result::Failed, why);
  }
  // The data is committed, but the log is never cleared while the counts disagree.
  if (!disagreement.empty()) return finish(Result::Mismatch, disagreement + "; not cleared");
  // Any database failure, even on another terminal's thread, stops every later clearing.
  if (options.clearAfter && !shared.databaseFailed()) {
    // The terminal takes no punch between the second count and the clearing,
    // so a record that arrived after the download is never cleared unseen.
    std::string clearing;
    int again = -1, rc = 0;
    // Each step runs only when the one before it succeeded; the terminal is re-enabled afterwards
    // on every path, including when disabling it failed.
    if (const int dr = VX_DisableDevice(h, 10); dr != 1) {
      clearing = failed("disabling the terminal for the clearing", dr);
    } else if (rc = VX_GetDeviceStatus(h, kAttendanceCounter, &again); rc != 1) {
      clearing = failed("reading the record count again", rc);
    } else if (static_cast<std::size_t>(again) != s.downloaded) {
      clearing = "new records arrived during the collection; not cleared";
    } else if (const int cr = VX_ClearLogData(h); cr != 1) {
      clearing = failed("clearing the attendance log", cr);
    } else {
      s.cleared = true;
    }
    VX_EnableDevice(h);
    if (!clearing.empty()) return finish(Result::Mismatch, clearing);
  }
  return finish(Result::Ok, {});
}

// The result stays at the default Failed, with the reason taken from the connection's own
// messages.
Summary unreachable(const FleetTerminal& t, const std::ostringstream& err) {
  Summary s;
  s.name = t.name;
  s.reason = lastReason(err, t.target);
  return s;
}

// Events of one connection, filled on its reader thread.
struct PunchQueue {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::vector<unsigned char>> payloads;
  // The SDK's callback on the reader thread: `self` is the queue's address given when connecting.
  // Only attendance events are queued. A null or empty payload is still queued, empty, so
  // decodePunch reports it rather than losing it silently.
  static int onEvent(intptr_t self, int code, int length, const unsigned char* data) {
    if (code != kAttendanceEvent) return 0;
    auto* q = reinterpret_cast<PunchQueue*>(self);
    std::vector<unsigned char> payload;
    if (data != nullptr && length > 0) payload.assign(data, data + length);
    {
      std::lock_guard lock(q->mutex);
      q->payloads.push_back(std::move(payload));
    }
    // Notified after the lock is released, so the waiting thread can take the lock at once.
    q->arrived.notify_one();
    return 0;
  }
};

// A failed run is recorded without checking the outcome. `serial` is empty when the failure came
// before the serial number was read.
void storeFailureRun(Shared& shared, const FleetTerminal& t, const Summary& s, const std::string& serial) {
  std::string ignored;
  shared.transaction(
      [&](db::Store& store) {
        store.putRun({serial, t.name, localNow(), localNow(), static_cast<std::int64_t>(s.downloaded), 0,
                      s.deviceCount ? std::optional<std::int64_t>(*s.deviceCount) : std::nullopt,
                      "failed: " + s.reason});
      },
      ignored);
}

// Collects one terminal once, without keeping the connection.
Summary collectTerminal(const FleetTerminal& t, const CollectOptions& options, Shared& shared) {
  // Each terminal writes to its own string streams, so parallel connections do not interleave on
  // the console, and the error stream supplies the reason for the summary.
  std::ostringstream quiet, err;
  Io io{quiet, err};
  Connection c(t.target, io);
  Summary s;
  Identity id;
  s = c ? collectOne(c, t, options, shared, id) : unreachable(t, err);
  c.close();
  // Skipped after a database failure, since this write would go to the same failing store.
  if (s.result == Result::Failed && !shared.databaseFailed()) storeFailureRun(shared, t, s, id.serial);
  return s;
}

// --follow: collects, then stores punches as they arrive; connects again with
// a growing pause when the terminal goes away, and collects what it missed.
Summary followTerminal(const FleetTerminal& t, const CollectOptions& options, Shared& shared,
                       std::counting_semaphore<>& downloads) {
  // Each loop pass is one connection: collect, register for events, store punches until the
  // connection is lost or a stop is requested, then wait and connect again.
  Summary last;
  last.name = t.name;
  std::size_t punches = 0;
  int backoff = 1;
  Io& io = shared.io();
  auto stopping = [&] { return io.stopRequested(); };
  while (!stopping()) {
    PunchQueue queue;
    std::ostringstream quiet, err;
    Io own{quiet, err};
    // `c` is declared after `queue` and closed before the pass ends, so the callback never sees a
    // destroyed queue.
    Connection c(t.target, own, &PunchQueue::onEvent, reinterpret_cast<intptr_t>(&queue));
    Identity id;
    if (c) {
      // The semaphore lets at most --jobs terminals download at once, while every connection stays
      // open.
      downloads.acquire();
      last = collectOne(c, t, options, shared, id);
      downloads.release();
      shared.finished(last.stored);
    } else {
      last = unreachable(t, err);
    }
    // Events are registered only after a successful or mismatched collection; an unreachable
    // terminal keeps Failed and skips this call.
    if (last.result != Result::Failed) {
      if (const int r = VX_RegEvent(c.handle(), kAttendanceMask); r != 1) {
        last.result = Result::Failed;
        last.reason = failed("registering for events", r);
      }
    }
    if (last.result == Result::Failed) {
      shared.say("vx: " + t.name + ": " + last.reason);
    } else {
      backoff = 1;
      auto lastHeard = std::chrono::steady_clock::now();
      for (;;) {
        std::deque<std::vector<unsigned char>> batch;
        // Sampled before waiting, so the pass that sees the stop takes whatever is queued without
        // waiting, stores it and then breaks.
        const bool stop = stopping();
        {
          std::unique_lock lock(queue.mutex);
          if (!stop)
            queue.arrived.wait_for(lock, std::chrono::milliseconds(100), [&] { return !queue.payloads.empty(); });
          // Takes every queued payload in one swap, so decoding and storing happen outside the
          // lock and do not block the reader thread.
          batch.swap(queue.payloads);
        }
        if (!batch.empty()) lastHeard = std::chrono::steady_clock::now();
        for (const auto& payload : batch) {
          std::string why;
          const auto p = decodePunch(payload, why);
          if (!p) {
            shared.say("vx: " + t.name + ": " + why);
            continue;
          }
          const auto row = attendanceRow(p->user, id.stringIds, id.users, p->time, p->verify, p->state, 0);
          // Each punch is its own transaction; `punches` counts only those the store reports as
          // added.
          if (!shared.transaction([&](db::Store& store) { punches += store.putAttendance(id.serial, row) ? 1 : 0; },
                                  why))
            shared.say("vx: " + t.name + ": punch of " + row.userId + " at " + row.time + " not stored: " + why);
        }
        if (stop) break;
        // For example, with --check 60, sixty seconds without an event trigger a firmware-version
        // request. An answer restarts the wait, and no answer ends the connection.
        if (options.check > 0 && std::chrono::steady_clock::now() - lastHeard >= std::chrono::seconds(options.check)) {
          char version[64] = {};
          if (VX_GetFirmwareVersion(c.handle(), version) != 1) {
            last.result = Result::Failed;
            last.reason = "the terminal stopped answering";
            shared.say("vx: " + t.name + ": the terminal stopped answering");
            break;
          }
          lastHeard = std::chrono::steady_clock::now();
        }
      }
    }
    c.close();
    // A stop skips the reconnect pause, so the thread returns at once.
    if (stopping()) break;
    shared.say("vx: " + t.name + ": reconnecting in " + std::to_string(backoff) + " s");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(backoff);
    while (!stopping() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The pause doubles up to --max-backoff (at least 1). With a maximum of 10 it goes 1, 2, 4, 8,
    // 10, 10…, and it drops back to 1 after a successful collection.
    backoff = std::min(backoff * 2, std::max(1, options.maxBackoff));
  }
  last.punches = punches;
  return last;
}

void printSummary(std::ostream& out, const std::vector<Summary>& all) {
  // At least 8 wide, the length of the "terminal" heading, or wider for the longest name.
  std::size_t width = 8;
  for (const auto& s : all) width = std::max(width, s.name.size());
  out << std::left << std::setw(static_cast<int>(width)) << "terminal" << std::right << std::setw(9) << "new"
      << std::setw(9) << "total" << std::setw(9) << "count" << std::setw(9) << "time"
      << "  result\n";
  for (const auto& s : all) {
    std::ostringstream seconds;
    seconds << std::fixed << std::setprecision(1) << s.seconds << "s";
    std::string result = s.result == Result::Ok         ? (s.cleared ? "ok, cleared" : "ok")
                         : s.result == Result::Mismatch ? "disagrees: " + s.reason
                                                        : "failed: " + s.reason;
    if (s.punches > 0) result += ", " + std::to_string(s.punches) + " punches followed";
    out << std::left << std::setw(static_cast<int>(width)) << s.name << std::right << std::setw(9) << s.stored
        << std::setw(9) << s.downloaded << std::setw(9) << (s.deviceCount ? std::to_string(*s.deviceCount) : "-")
        << std::setw(9) << seconds.str() << "  " << result << "\n";
  }
}
}  // namespace

CLI::App* addCollectCommand(CLI::App& app, CollectOptions& options) {
  auto* command =
      app.add_subcommand("collect", "download users and attendance of a fleet of terminals into a database");
  command->add_option("--fleet", options.fleet, "CSV file: name,host,port,key (or name,serial,baud,machine,key)")
      ->required()
      ->check(CLI::ExistingFile);
  command->add_option("--db", options.db, "SQLite file, or postgresql://user@host/database")->capture_default_str();
  command->add_option("--jobs,-j", options.jobs, "terminals downloaded at once")
      ->check(CLI::Range(1, 1024))
      ->capture_default_str();
  command
      ->add_option_function<std::string>(
          "--shard",
          [&options](const std::string& text) {
            const auto slash = text.find('/');
            options.shard = std::stoi(text.substr(0, slash));
            options.shards = std::stoi(text.substr(slash + 1));
          },
          "only the terminals whose name hashes to shard i of n (1 <= i <= n)")
      ->check(CLI::Validator(checkShard, "i/n"));
  command->add_flag("--clear-after", options.clearAfter,
                    "clear a terminal's attendance log once its records are stored and its count agrees");
  command->add_flag("--follow", options.follow,
                    "stay connected and store punches as they happen, reconnecting, until interrupted");
  command
      ->add_option("--check", options.check,
                   "--follow: seconds without events before a terminal is asked whether it is there (0: never)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  command->add_option("--max-backoff", options.maxBackoff, "--follow: longest pause between reconnections, seconds")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  return command;
}

int collectCommand(const CollectOptions& options, Io& io) {
  std::string error;
  // A bad fleet file is a usage error (2), unlike an unreachable database (1).
  auto fleet = readFleet(options.fleet, error);
  if (!fleet) {
    io.err << "vx: " << error << "\n";
    return kUsage;
  }
  std::vector<FleetTerminal> mine;
  // Terminals are moved out of the fleet into this process's shard; without --shard, `shard` and
  // `shards` come from their defaults.
  for (auto& t : *fleet)
    if (shardOf(t.name, options.shards) == options.shard) mine.push_back(std::move(t));
  std::unique_ptr<db::Store> store;
  try {
    store = db::openStore(options.db);
  } catch (const db::StoreError& e) {
    // A connection URI may hold a password: only a file's name is repeated.
    io.err << "vx: " << (db::isPostgres(options.db) ? std::string("PostgreSQL") : options.db) << ": " << e.what()
           << "\n";
    return kFailed;
  }
  Shared shared(*store, io, mine.size());
  std::vector<Summary> summaries(mine.size());
  const int jobs = std::max(1, options.jobs);
  if (options.follow) {
    // Every terminal keeps its connection; downloads still take turns.
    const Interruptible untilInterrupted;
    std::counting_semaphore<> downloads(jobs);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < mine.size(); ++i)
      threads.emplace_back([&, i] { summaries[i] = followTerminal(mine[i], options, shared, downloads); });
    for (auto& th : threads) th.join();
  } else {
    // Workers take the next index until none is left; there are min(--jobs, terminals) of them,
    // and none for an empty fleet.
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < jobs && static_cast<std::size_t>(w) < mine.size(); ++w) {
      workers.emplace_back([&] {
        for (std::size_t i; (i = next++) < mine.size();) {
          summaries[i] = collectTerminal(mine[i], options, shared);
          if (summaries[i].result == Result::Failed) shared.say("vx: " + mine[i].name + ": " + summaries[i].reason);
          shared.finished(summaries[i].stored);
        }
      });
    }
    for (auto& th : workers) th.join();
  }
  shared.endProgress();
  printSummary(io.out, summaries);
  // The summary must have been written; otherwise the run counts as failed whatever the terminals
  // did.
  if (!outputWritten(io)) return kFailed;
  int code = kOk;
  // Failed outranks Mismatch: one mismatched and one failed terminal give kFailed, while
  // mismatches alone give kMismatch.
  for (const auto& s : summaries) {
    if (s.result == Result::Failed) return kFailed;
    if (s.result == Result::Mismatch) code = kMismatch;
  }
  return code;
}

}  // namespace vx
