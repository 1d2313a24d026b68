// Shared pieces of the commands: connection, errors, formats, files, progress.
#include "vx/common.h"

#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>

#include "sim/stop_requests.h"
#include "vx/system.h"

namespace vx {
namespace fs = std::filesystem;

namespace {
// "3", "COM3" (any case) → 3; 0 for anything else.
int serialPortNumber(const std::string& text) {
  // Works on a copy. The "COM" or "com" prefix is stripped only when digits follow it, so "COM12"
  // becomes "12". A bare "COM" stays as it is and fails the digit check below.
  std::string digits = text;
  if (digits.size() > 3 && (digits.compare(0, 3, "COM") == 0 || digits.compare(0, 3, "com") == 0)) digits.erase(0, 3);
  // At most three decimal digits, so std::stoi cannot throw or overflow here. Any sign, space or
  // letter gives 0.
  if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int n = std::stoi(digits);
  // "256" or "0" parse, but they fall outside 1-255 and give 0. The caller treats 0 as "no serial
  // port".
  return n >= 1 && n <= 255 ? n : 0;
}
}  // namespace

void addTarget(CLI::App& command, Target& target) {
  // The group's require_option(1) makes exactly one of --host and --serial mandatory. Giving both
  // or neither is a parse error.
  auto* where = command.add_option_group("terminal", "where the terminal is");
  where->add_option("--host", target.host, "terminal's host name or IPv4 address");
  where->add_option_function<std::string>(
          "--serial",
          [&target](const std::string& name) {
            // 0 from the parser is turned into a CLI11 ValidationError, which CLI11 reports as a
            // usage error before the command runs.
            target.serialPort = serialPortNumber(name);
            if (target.serialPort == 0) throw CLI::ValidationError("--serial", "a port number 1-255 or COM1-COM255");
          },
          "serial port (COMn or n; the line is the path in VX_COMn)");
  where->require_option(1);
  command.add_option("--port", target.port, "terminal's UDP port")->check(CLI::Range(1, 65535))->capture_default_str();
  command.add_option("--baud", target.baud, "serial line speed")
      ->check(CLI::IsMember({1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}))
      ->capture_default_str();
  command.add_option("--machine", target.machine, "terminal's machine number on the serial line")
      ->check(CLI::Range(1, 65535))
      ->capture_default_str();
  command.add_option("--phone", target.phone, "dial this number through a modem on the serial line");
  command.add_option("--key", target.key, "communication key (0: none)")->capture_default_str();
}

void addTimeout(CLI::App& command, int& seconds) {
  command.add_option("--timeout", seconds, "give up after this many seconds without an answer (0: never)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
}

// One instance for the whole process, shared by every Watchdog, Interruptible and interrupt().
// Every field is read and written only under `mutex`. `last` is the time of the most recent
// step(), touch() or offline() call.
struct Watchdog::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  std::string where, what;
  std::set<fs::path> temporaries;
  bool stopping = false;
  bool offline = false;
  int signal = 0;         // of the last interrupt
  int interruptibles = 0;  // Interruptible objects alive
};

namespace {
// With the state's lock held: nothing else starts a step or renames a file.
[[noreturn]] void abandonLocked(const std::set<fs::path>& temporaries, const std::string& message, int code) {
  // remove_all with an error_code never throws. A file that cannot be removed is skipped, so the
  // message and the exit still happen.
  std::error_code ec;
  for (const fs::path& p : temporaries) fs::remove_all(p, ec);
  std::fprintf(stderr, "%s\n", message.c_str());
  // std::_Exit runs no destructors, atexit handlers or stdio flushing, so the message is flushed
  // by hand first.
  std::fflush(stderr);
  std::_Exit(code);
}
}  // namespace

// A function-local static is built on first use and lives until the process ends, so the watchdog
// thread and the interrupt thread can reach it without an owner.
Watchdog::State& Watchdog::state() {
  static State s;
  return s;
}

Watchdog::Watchdog(int seconds) {
  // With 0 or a negative value no thread is started. The destructor then sees an unjoinable thread
  // and does nothing.
  if (seconds <= 0) return;
  {
    // Resets what an earlier watchdog left behind. Without this, its `stopping` flag would end the
    // new thread at once, and an old `last` would expire immediately.
    std::lock_guard lock(state().mutex);
    state().stopping = false;
    state().offline = false;
    state().last = std::chrono::steady_clock::now();
  }
  // The thread captures only `seconds` and reaches everything else through state(). It keeps the
  // lock except while waiting.
  thread_ = std::thread([seconds] {
    State& s = state();
    std::unique_lock lock(s.mutex);
    const auto limit = std::chrono::seconds(seconds);
    while (!s.stopping) {
      // While offline there is no deadline. The thread sleeps until offline() or the destructor
      // notifies, then rechecks from the top.
      if (s.offline) {
        s.changed.wait(lock);
        continue;
      }
      // touch() and step() move `last` without notifying, so a timeout alone proves nothing. With
      // seconds = 30, a step at t = 0 and a touch at t = 20, the wake at t = 30 finds 10 s
      // elapsed. The loop then waits again until t = 50.
      if (s.changed.wait_until(lock, s.last + limit) == std::cv_status::timeout && !s.stopping &&
          std::chrono::steady_clock::now() - s.last >= limit) {
        // Runs with the lock held, so the exit happens from this thread and no other thread can
        // change state meanwhile.
        abandonLocked(s.temporaries,
                      "vx: " + s.where + ": " + s.what + " failed: no answer for " + std::to_string(seconds) +
                          " s (the terminal stopped answering)",
                      kFailed);
      }
    }
  });
}

Watchdog::~Watchdog() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(state().mutex);
    // Set under the lock so the waiting thread cannot miss it between its check and its wait.
    // `stopping` stays true until the next Watchdog constructor clears it.
    state().stopping = true;
  }
  state().changed.notify_all();
  thread_.join();
}

// Only moves the deadline. The watchdog thread picks up the change when its current wait expires.
void Watchdog::touch() {
  std::lock_guard lock(state().mutex);
  state().last = std::chrono::steady_clock::now();
}

void Watchdog::step(const std::string& where, const std::string& what) {
  std::lock_guard lock(state().mutex);
  state().last = std::chrono::steady_clock::now();
  state().where = where;
  state().what = what;
}

// Notifies so that a thread waiting with a deadline switches to waiting without one, or a thread
// waiting without one resumes. Resetting `last` starts the deadline after offline(false) from that
// moment.
void Watchdog::offline(bool on) {
  {
    std::lock_guard lock(state().mutex);
    state().offline = on;
    state().last = std::chrono::steady_clock::now();
  }
  state().changed.notify_all();
}

void Watchdog::removeOnAbort(const fs::path& path) {
  std::lock_guard lock(state().mutex);
  state().temporaries.insert(path);
}

void Watchdog::forget(const fs::path& path) {
  std::lock_guard lock(state().mutex);
  state().temporaries.erase(path);
}

// abandonLocked never returns, so the lock is never released. Other threads that try to take it
// block until the process is gone.
void Watchdog::abandon(const std::string& message, int code) {
  std::lock_guard lock(state().mutex);
  abandonLocked(state().temporaries, message, code);
}

void watchInterrupts(std::atomic<bool>& flag) {
  // Built on the first call only. The detached thread below uses it for the rest of the process.
  static vxsim::StopRequests requests;
  // `flag` is captured by reference, so it must outlive the process's use of this thread. The flag
  // is set before interrupt() runs, so a command protected by an Interruptible sees it.
  std::thread([&flag] {
    for (;;) {
      const int signal = requests.wait();
      flag.store(true);
      interrupt(signal);
    }
  }).detach();
}

void interrupt(int signal) {
  Watchdog::State& s = Watchdog::state();
  std::lock_guard lock(s.mutex);
  // Recorded for interruptedExit() even when the process keeps running.
  s.signal = signal;
  if (s.interruptibles > 0) return;
  // For example, SIGTERM (15) exits with 143.
  abandonLocked(s.temporaries, "vx: interrupted", 128 + signal);
}

int interruptedExit() {
  std::lock_guard lock(Watchdog::state().mutex);
  // A stop without a recorded signal still reports SIGINT's code, 130.
  return 128 + (Watchdog::state().signal != 0 ? Watchdog::state().signal : SIGINT);
}

Interruptible::Interruptible() {
  std::lock_guard lock(Watchdog::state().mutex);
  ++Watchdog::state().interruptibles;
}

Interruptible::~Interruptible() {
  std::lock_guard lock(Watchdog::state().mutex);
  --Watchdog::state().interruptibles;
}

// 64 KiB put area and no get area, so this buffer only writes. overflow() runs each time the area
// fills.
FdBuffer::FdBuffer(int fd) : fd_(fd), buffer_(64 * 1024) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

FdBuffer::~FdBuffer() { drain(); }

bool FdBuffer::drain() {
  const char* at = pbase();
  const char* end = pptr();
  // Loops because write() may accept only part of the data. Once error_ is set, no further write
  // is tried on later drains.
  while (at < end && error_ == 0) {
    const ssize_t n = ::write(fd_, at, static_cast<std::size_t>(end - at));
    if (n > 0) {
      at += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A write that returns 0 makes no progress and would loop forever, so it is recorded as EIO.
      error_ = n < 0 ? errno : EIO;
    }
  }
  // After a failure the rest is dropped: the stream reports the error from now on.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return error_ == 0;
}

int FdBuffer::overflow(int ch) {
  // drain() always resets the put area, so after a success there is room for the one pending
  // character.
  if (!drain()) return traits_type::eof();
  if (ch != traits_type::eof()) {
    *pptr() = static_cast<char>(ch);
    pbump(1);
  }
  return traits_type::not_eof(ch);
}

// Returning -1 makes the owning ostream set badbit on flush().
int FdBuffer::sync() { return drain() ? 0 : -1; }

std::string writeFailure(int error) { return error != 0 ? std::strerror(error) : "write failed"; }

bool outputWritten(Io& io) {
  io.out.flush();
  if (io.out.good()) return true;
  // io.outError is optional. Without it the report falls back to "write failed".
  io.err << "vx: standard output: cannot be written: " << writeFailure(io.outError ? *io.outError : 0) << "\n";
  return false;
}

void addFormat(CLI::App& command, Format& format) {
  // CheckedTransformer with ignore_case turns "JSON" or "Csv" into the enum and rejects any other
  // word.
  const std::map<std::string, Format> names{{"csv", Format::Csv}, {"json", Format::Json}};
  command.add_option("--format", format, "csv (the default) or json (JSON lines)")
      ->transform(CLI::CheckedTransformer(names, CLI::ignore_case));
}

std::ostream& messages(Io& io) {
  // Ends a half-drawn progress line so that the message starts at the left margin.
  if (io.barLineOpen) io.err << "\n";
  io.barLineOpen = false;
  return io.err;
}

std::string resultMeaning(int result) { return VX_ResultText(result); }

std::string openingMeaning(int lastError) { return VX_OpenErrorText(lastError); }

Connection::Connection(const Target& target, Io& io, VxEventCallback events, intptr_t eventData)
    : target_(target), io_(io) {
  // Registers the step before the blocking connect, so a silent terminal is reported as
  // "connecting failed" by the watchdog.
  doing("connecting");
  if (target.serialPort != 0) {
    handle_ = VX_Connect_COM(target.serialPort, target.machine, target.baud, events, eventData, target.key,
                             target.phone.empty() ? nullptr : target.phone.c_str());
  } else {
    handle_ = VX_Connect_NET(target.host.c_str(), target.port, events, eventData, target.key);
  }
  // On failure handle_ stays null. operator bool is then false and the destructor's close() does
  // nothing.
  if (handle_ == nullptr) {
    const int last = VX_LastError();
    messages(io_) << "vx: " << target_.where() << ": connecting failed: last error " << last << " ("
            << openingMeaning(last) << ")\n";
  }
}

Connection::~Connection() { close(); }

void Connection::close() {
  // Nulls the handle, so calling close() again, or the destructor after it, does not close twice.
  if (handle_ != nullptr) VX_Close(handle_);
  handle_ = nullptr;
}

void Connection::fail(const std::string& what, int result) const {
  messages(io_) << "vx: " << target_.where() << ": " << what << " failed: result " << result << " ("
          << resultMeaning(result) << ")\n";
}

ProgressBar::ProgressBar(Connection& connection, Io& io, std::string label)
    : connection_(connection), io_(io), label_(std::move(label)) {
  // Registered even without a bar: every report tells the watchdog that the terminal answers.
  if (connection_) VX_SetProgressCallback(connection_.handle(), &ProgressBar::onProgress, reinterpret_cast<intptr_t>(this));
}

ProgressBar::~ProgressBar() {
  // Unregisters the callback that holds this object's address before the line is ended.
  if (connection_) VX_SetProgressCallback(connection_.handle(), nullptr, 0);
  finishLine();
}

void ProgressBar::relabel(std::string label) {
  finishLine();
  label_ = std::move(label);
  // -1 matches no real value, so the first report under the new label is drawn even at the same
  // percentage.
  lastPermille_ = -1;
}

void ProgressBar::onProgress(intptr_t self, int64_t done, int64_t expected) {
  reinterpret_cast<ProgressBar*>(self)->draw(done, expected);
}

void ProgressBar::draw(int64_t done, int64_t expected) {
  // Comes before the early return: a report keeps the watchdog alive even when no bar is shown or
  // the total is unknown.
  Watchdog::touch();
  if (!io_.progress || expected <= 0) return;
  // Clamped to 0..1000. For example, done = 2048 and expected = 8192 give 250. A `done` above
  // `expected` gives 1000.
  const int permille = static_cast<int>(std::min<int64_t>(1000, std::max<int64_t>(0, done) * 1000 / expected));
  // Redraws only when the tenth of a percent changes, which limits writes on a fast transfer.
  if (permille == lastPermille_) return;
  lastPermille_ = permille;
  // The bar takes what the terminal's width leaves beside the figures (at
  // most 30 columns); a line that wrapped would scroll at every redraw.
  const int width = sys::errorColumns();
  // Falls back to 80 columns when errorColumns() gives no positive width.
  const int columns = width > 0 ? width : 80;
  char figures[80];
  // Sizes round up to whole KiB. With the example above the figures are " 25% 2 / 8 KiB": 15
  // characters.
  std::snprintf(figures, sizeof figures, " %3d%% %lld / %lld KiB", permille / 10,
                static_cast<long long>((done + 1023) / 1024), static_cast<long long>((expected + 1023) / 1024));
  // The 3 covers " [" and "]", and the 1 keeps the last column free. With 80 columns, a
  // 5-character label and those figures, room = 80 - 1 - 20 - 3 = 56, so the bar gets 30 columns
  // and 250 permille fills 7 of them.
  const int room = columns - 1 - static_cast<int>(label_.size() + std::strlen(figures)) - 3;
  std::string line = "\r" + label_;
  if (room >= 5) {
    const int width = std::min(room, 30);
    const int filled = permille * width / 1000;
    line += " [" + std::string(static_cast<std::size_t>(filled), '#') +
            std::string(static_cast<std::size_t>(width - filled), ' ') + "]";
  }
  line += figures;
  // The count includes the leading "\r". A line still too wide is cut at the terminal's width, and
  // never below 2 characters.
  if (static_cast<int>(line.size()) > columns) line.resize(static_cast<std::size_t>(std::max(columns, 2)));
  io_.err << line << std::flush;
  drawn_ = true;
  io_.barLineOpen = true;
}

void ProgressBar::finishLine() {
  // messages() may already have ended the line, and then no second newline is written.
  if (drawn_ && io_.barLineOpen) io_.err << "\n" << std::flush;
  drawn_ = false;
  io_.barLineOpen = false;
}

namespace {
// A fresh file next to `path`, open for writing; -1 (and errno's value in
// `error`) on failure.
int createBeside(const fs::path& path, fs::path& created, int& error) {
  // A bare file name such as "out.csv" gets "." as its folder. The temporary lives in the same
  // folder so that the later rename stays within one file system.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const int fd = sys::createUniqueFile(folder, "." + path.filename().string() + ".part-", created);
  // errno is copied at once, before any other call can change it.
  if (fd < 0) error = errno;
  return fd;
}
}  // namespace

fs::path temporaryBeside(const fs::path& path) {
  fs::path created;
  int error = 0;
  const int fd = createBeside(path, created, error);
  // Only the name is wanted. The empty file is left on disk, and it is not registered with the
  // watchdog.
  if (fd >= 0) ::close(fd);
  return created;
}

AtomicFile::AtomicFile(fs::path path)
    : path_(std::move(path)), fd_(createBeside(path_, temporary_, error_)), buffer_(fd_), stream_(&buffer_) {
  if (fd_ < 0) {
    // badbit turns every write into a no-op, so ok() answers false.
    stream_.setstate(std::ios::badbit);
    return;
  }
  Watchdog::removeOnAbort(temporary_);
}

AtomicFile::~AtomicFile() {
  // Dropped from the watchdog's list before the file is closed or renamed away.
  if (fd_ >= 0) Watchdog::forget(temporary_);
  if (committed_ || fd_ < 0) return;
  ::close(fd_);
  std::error_code ec;
  fs::remove(temporary_, ec);
}

bool AtomicFile::commit() {
  if (fd_ < 0 || committed_) return false;
  stream_.flush();
  // Covers both a stream failure and a failed write remembered by the buffer.
  bool written = stream_.good() && buffer_.error() == 0;
  // The descriptor is closed even after a failure. A close error is recorded only when nothing
  // failed earlier, so failure() keeps the first reason.
  if (::close(fd_) != 0 && written) {
    error_ = errno;
    written = false;
  }
  std::error_code ec;
  if (written) {
    // mkstemp makes the file private; give it the usual permissions.
    fs::permissions(temporary_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read, ec);
    // Replaces any existing file at `path_`.
    fs::rename(temporary_, path_, ec);
    if (!ec) {
      committed_ = true;
      return true;
    }
    error_ = ec.value();
  }
  fs::remove(temporary_, ec);
  // Also stops the destructor from closing the descriptor a second time.
  committed_ = true;  // nothing left to remove
  return false;
}

std::string Stamp::text() const {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  return buffer;
}

bool Stamp::valid() const {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // No upper bound here; parseStamp adds its 2099 limit itself.
  if (year < 2000 || month < 1 || month > 12 || day < 1) return false;
  // Gregorian rule: 2000 is a leap year and 2100 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= days && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

std::optional<Stamp> parseStamp(std::string_view text) {
  Stamp s;
  const std::string t(text);
  char separator = 0;
  int consumed = 0;
  // n counts only assignments: 3 for the date, 4 with the separator, 6 with hour and minute, 7
  // with seconds. Each %n that is reached overwrites `consumed`. So "YYYY-MM-DD HH:MM" gives n = 6
  // with `consumed` at the end of the minutes and seconds left at 0.
  const int n = std::sscanf(t.c_str(), "%4d-%2d-%2d%n%c%2d:%2d%n:%2d%n", &s.year, &s.month, &s.day, &consumed,
                            &separator, &s.hour, &s.minute, &consumed, &s.second, &consumed);
  // Any text beyond the last part that was read leaves `consumed` short of the length and is
  // rejected.
  if (n < 3 || static_cast<std::size_t>(consumed) != t.size()) return std::nullopt;
  // A separator followed by an incomplete hour:minute is refused rather than read as a bare date.
  if (n > 3 && n < 6) return std::nullopt;
  if (n >= 4 && separator != ' ' && separator != 'T') return std::nullopt;
  if (!s.valid() || s.year > 2099) return std::nullopt;
  return s;
}

std::string checkStamp(const std::string& text) {
  // CLI11 treats an empty string as "valid" and any other text as the error message.
  return parseStamp(text) ? std::string() : "expected a date that exists, YYYY-MM-DD or YYYY-MM-DD HH:MM[:SS] (years 2000 to 2099)";
}

std::string csvField(std::string_view value) {
  // Quotes a value holding a comma, a quote, CR or LF, or one with a space at either end. Quotes
  // inside are doubled, so a"b becomes "a""b".
  const bool quote = value.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!quote) return std::string(value);
  std::string s = "\"";
  for (char ch : value) {
    if (ch == '"') s += '"';
    s += ch;
  }
  return s + "\"";
}

std::string jsonString(std::string_view value) {
  std::string s = "\"";
  for (unsigned char ch : value) {
    switch (ch) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      default:
        if (ch < 0x20) {
          char u[8];
          std::snprintf(u, sizeof u, "\\u%04x", ch);
          s += u;
        } else {
          s += static_cast<char>(ch);
        }
    }
  }
  return s + "\"";
}

void writeHeader(std::ostream& out, Format format, const std::vector<std::string>& header) {
  if (format != Format::Csv) return;
  // Header names are written without csvField quoting.
  for (std::size_t i = 0; i < header.size(); ++i) out << (i ? "," : "") << header[i];
  out << "\n";
}

void writeRow(std::ostream& out, Format format, const Row& row) {
  if (format == Format::Csv) {
    // A field that is not present still gets its empty cell, which keeps the columns aligned.
    for (std::size_t i = 0; i < row.size(); ++i) out << (i ? "," : "") << (row[i].present ? csvField(row[i].value) : "");
    out << "\n";
    return;
  }
  out << "{";
  bool first = true;
  for (const Field& f : row) {
    if (!f.present) continue;
    // A `number` field is written raw, so its value must already be valid JSON.
    out << (first ? "" : ",") << jsonString(f.name) << ":" << (f.number ? f.value : jsonString(f.value));
    first = false;
  }
  out << "}\n";
}

void writeRows(std::ostream& out, Format format, const std::vector<Row>& rows, const std::vector<std::string>& header) {
  writeHeader(out, format, header);
  for (const Row& row : rows) writeRow(out, format, row);
}

bool emitRows(Io& io, const std::string& output, Format format, const std::vector<Row>& rows,
              const std::vector<std::string>& header) {
  // An empty --output or "-" means standard output.
  if (output.empty() || output == "-") {
    writeRows(io.out, format, rows, header);
    return outputWritten(io);
  }
  AtomicFile file(output);
  // After a failed open nothing is written. commit() then fails, and failure() gives the opening's
  // errno.
  if (file.ok()) writeRows(file.stream(), format, rows, header);
  if (!file.commit()) {
    io.err << "vx: " << output << ": cannot be written: " << file.failure() << "\n";
    return false;
  }
  return true;
}

QuietStdout::QuietStdout() {
  // Flushes C stdio first so that earlier output reaches the real standard output before
  // descriptor 1 is redirected.
  std::fflush(stdout);
  const int null = sys::openNullDevice();
  if (null < 0) return;
  saved_ = ::dup(1);
  // If dup fails, saved_ stays negative, nothing is redirected and the destructor does nothing.
  if (saved_ >= 0) ::dup2(null, 1);
  ::close(null);
}

QuietStdout::~QuietStdout() {
  if (saved_ < 0) return;
  // Flushes what the engine buffered, so it goes to the null device rather than to the restored
  // output.
  std::fflush(stdout);
  ::dup2(saved_, 1);
  ::close(saved_);
}

void forEachUser(void* handle, bool stringIds, const std::function<void(const DownloadedUser&)>& take) {
  for (;;) {
    // A fresh zero-filled record each round, so no field carries over from the previous user.
    // `take` gets a reference valid only during its call.
    DownloadedUser u;
    const int r = stringIds ? SSR_VX_GetUserInfo(handle, &u.number, u.userId, u.name, &u.privilege, &u.enabled,
                                                 u.password, &u.card, &u.department, u.shifts)
                            : VX_GetUserInfo(handle, &u.number, u.name, &u.privilege, &u.enabled, u.password,
                                             u.cardBytes, &u.pin2, &u.group, u.zones);
    // Any result other than 1 ends the loop without a report.
    if (r != 1) return;
    take(u);
  }
}

}  // namespace vx
