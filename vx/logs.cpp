// vx logs: the attendance log as CSV or JSON lines, checked against the
// terminal's own record count.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>

#include "vx/commands.h"

namespace vx {
namespace {
// A numeric terminal's getter answers 0 both at the end and for a record the
// terminal marked to skip; the walk ends after this many zeros in a row. Once
// the records are exhausted a getter answers 0 without any exchange.
constexpr int kSkipRun = 4096;

bool stringIdTerminal(void* handle) {
  int tft = 0;
  return VX_IsTFTMachine(handle, &tft) == 1 && tft != 0;
}
}  // namespace

void walkLogs(void* handle, const std::function<bool(const LogRecord&)>& take) {
  Stamp t;
  unsigned char verify = 0, state = 0;
  int workCode = 0;
  if (stringIdTerminal(handle)) {
    char userId[25] = {};
    while (VX_SSR_GetLog(handle, userId, &verify, &state, &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second,
                         &workCode) == 1) {
      if (!take({std::string(userId, strnlen(userId, 24)), t, verify, state, workCode})) return;
      std::fill(std::begin(userId), std::end(userId), 0);
    }
    return;
  }
  int zeros = 0;
  while (zeros < kSkipRun) {
    int number = 0, reserved = 0;
    const int r = VX_GetExtLog(handle, &number, &verify, &state, &t.year, &t.month, &t.day, &t.hour, &t.minute,
                               &t.second, &workCode, &reserved);
    if (r == 1) {
      if (!take({std::to_string(number), t, verify, state, workCode})) return;
      zeros = 0;
    } else if (r == 0) {
      ++zeros;
    } else {
      break;
    }
  }
}

std::vector<LogRecord> walkLogs(void* handle) {
  std::vector<LogRecord> records;
  walkLogs(handle, [&](const LogRecord& r) {
    records.push_back(r);
    return true;
  });
  return records;
}

namespace {
// Both names of every user: the user ID people know (the PIN2 of a numeric
// terminal, as `vx users` prints it) and the terminal's internal number.
struct UserNames {
  std::map<std::string, std::string> userIdOf;  // numeric terminal: number -> PIN2
  std::map<std::string, std::string> numberOf;  // string-ID terminal: user ID -> number
};

std::optional<UserNames> readUserNames(Connection& c, Io& io) {
  UserNames names;
  int tft = 0;
  VX_IsTFTMachine(c.handle(), &tft);
  {
    ProgressBar bar(c, io, "users");
    c.doing("downloading the users");
    const int r = VX_ReadUserInfo(c.handle());
    if (r == 0) return names;
    if (r != 1) {
      io.err << "vx: " << c.target().where() << ": warning: downloading the users failed: result " << r << " ("
             << resultMeaning(r) << "); the column " << (tft ? "number" : "user_id") << " is left empty\n";
      return std::nullopt;
    }
  }
  forEachUser(c.handle(), tft != 0, [&](const DownloadedUser& u) {
    if (tft)
      names.numberOf[std::string(u.userId, strnlen(u.userId, 24))] = std::to_string(u.number);
    else
      names.userIdOf[std::to_string(u.number)] = std::to_string(u.pin2);
  });
  return names;
}

const std::vector<std::string> kHeader{"user_id", "number", "time", "verify_mode", "state", "work_code"};

std::string lookUp(const std::map<std::string, std::string>& names, const std::string& key) {
  const auto it = names.find(key);
  return it == names.end() ? std::string() : it->second;
}
}  // namespace

LogsResult downloadLogs(const LogsOptions& options, Io& io) {
  LogsResult result;
  const auto since = options.since.empty() ? std::nullopt : parseStamp(options.since);
  // The output is opened before the download: a folder that cannot take the
  // file is reported before minutes of transfer.
  const bool toFile = !options.output.empty() && options.output != "-";
  std::optional<AtomicFile> file;
  if (toFile) {
    file.emplace(options.output);
    if (!file->ok()) {
      io.err << "vx: " << options.output << ": cannot be written: " << file->failure() << "\n";
      return result;
    }
  }
  std::ostream& out = toFile ? file->stream() : io.out;
  Connection c(options.target, io);
  if (!c) return result;
  c.doing("reading the PIN width");
  int width = 0;
  VX_GetPINWidth(c.handle(), &width);  // user IDs are handed out up to the PIN width
  const bool stringIds = stringIdTerminal(c.handle());
  c.doing("reading the record count");
  int count = 0;
  if (const int r = VX_GetDeviceStatus(c.handle(), kAttendanceCounter, &count); r == 1) {
    result.deviceCount = count;
  } else {
    io.err << "vx: " << c.target().where() << ": warning: reading the record count failed: result " << r << " ("
           << resultMeaning(r) << ")\n";
  }
  const UserNames names = readUserNames(c, io).value_or(UserNames{});
  {
    ProgressBar bar(c, io, "attendance log");
    c.doing("downloading the attendance log");
    const int r = VX_ReadLog(c.handle(), 1);
    if (r != 1 && r != 0) {
      c.fail("downloading the attendance log", r);
      return result;
    }
    // Rows go out as the records are decoded: nothing is kept but the SDK's
    // download buffer.
    c.doing("decoding the attendance log");
    writeHeader(out, options.format, kHeader);
    if (r == 1) {
      walkLogs(c.handle(), [&](const LogRecord& rec) {
        ++result.downloaded;
        if (!result.first || rec.time < *result.first) result.first = rec.time;
        if (!result.last || rec.time > *result.last) result.last = rec.time;
        if (!rec.time.valid() && result.impossible++ == 0) result.firstImpossible = rec.time.text();
        if (since && rec.time < *since) return true;
        ++result.written;
        const std::string userId = stringIds ? rec.user : lookUp(names.userIdOf, rec.user);
        const std::string number = stringIds ? lookUp(names.numberOf, rec.user) : rec.user;
        writeRow(out, options.format,
                 {{"user_id", userId},
                  {"number", number, true, !number.empty()},
                  {"time", rec.time.text()},
                  {"verify_mode", std::to_string(rec.verifyMode), true},
                  {"state", std::to_string(rec.state), true},
                  {"work_code", std::to_string(rec.workCode), true}});
        return out.good();  // a failed write ends the walk
      });
    }
  }
  c.close();
  if (toFile) {
    if (!file->commit()) {
      io.err << "vx: " << options.output << ": cannot be written: " << file->failure() << "\n";
      return result;
    }
  } else if (!outputWritten(io)) {
    return result;
  }
  result.ok = true;
  return result;
}

int logsCommand(const LogsOptions& options, Io& io) {
  const LogsResult r = downloadLogs(options, io);
  if (!r.ok) return kFailed;
  io.err << "vx: " << options.target.where() << ": " << r.downloaded << " records downloaded";
  if (r.deviceCount) io.err << ", the terminal counts " << *r.deviceCount;
  if (!options.since.empty()) io.err << "; " << r.written << " at or after " << options.since;
  io.err << "\n";
  if (r.impossible > 0)
    io.err << "vx: " << options.target.where() << ": warning: " << r.impossible
           << " records carry a time that does not exist (the first: " << r.firstImpossible
           << "); they are written as the terminal gave them\n";
  if (r.deviceCount && static_cast<std::size_t>(*r.deviceCount) != r.downloaded) {
    io.err << "vx: " << options.target.where() << ": " << (options.allowMismatch ? "warning: " : "")
           << "the download (" << r.downloaded << ") and the terminal's count (" << *r.deviceCount << ") differ"
           << (options.allowMismatch ? "\n" : "; --allow-mismatch accepts this\n");
    if (!options.allowMismatch) return kMismatch;
  }
  return kOk;
}

}  // namespace vx
