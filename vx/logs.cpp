// vx logs: the attendance log as CSV or JSON lines, checked against the
// terminal's own record count.
#include <algorithm>
#include <cstring>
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

std::vector<LogRecord> walkLogs(void* handle) {
  std::vector<LogRecord> records;
  Stamp t;
  unsigned char verify = 0, state = 0;
  int workCode = 0;
  if (stringIdTerminal(handle)) {
    char userId[25] = {};
    while (VX_SSR_GetLog(handle, userId, &verify, &state, &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second,
                         &workCode) == 1) {
      records.push_back({std::string(userId, strnlen(userId, 24)), t, verify, state, workCode});
      std::fill(std::begin(userId), std::end(userId), 0);
    }
    return records;
  }
  int zeros = 0;
  while (zeros < kSkipRun) {
    int number = 0, reserved = 0;
    const int r = VX_GetExtLog(handle, &number, &verify, &state, &t.year, &t.month, &t.day, &t.hour, &t.minute,
                               &t.second, &workCode, &reserved);
    if (r == 1) {
      records.push_back({std::to_string(number), t, verify, state, workCode});
      zeros = 0;
    } else if (r == 0) {
      ++zeros;
    } else {
      break;
    }
  }
  return records;
}

LogsResult downloadLogs(const LogsOptions& options, Io& io) {
  LogsResult result;
  const auto since = options.since.empty() ? std::nullopt : parseStamp(options.since);
  Connection c(options.target, io);
  if (!c) return result;
  c.doing("reading the PIN width");
  int width = 0;
  VX_GetPINWidth(c.handle(), &width);  // user IDs are handed out up to the PIN width
  c.doing("reading the record count");
  int count = 0;
  if (const int r = VX_GetDeviceStatus(c.handle(), kAttendanceCounter, &count); r == 1) {
    result.deviceCount = count;
  } else {
    io.err << "vx: " << c.target().where() << ": warning: reading the record count failed: result " << r << " ("
           << resultMeaning(r) << ")\n";
  }
  std::vector<LogRecord> records;
  {
    ProgressBar bar(c, io, "attendance log");
    c.doing("downloading the attendance log");
    const int r = VX_ReadLog(c.handle(), 1);
    if (r != 1 && r != 0) {
      c.fail("downloading the attendance log", r);
      return result;
    }
    if (r == 1) records = walkLogs(c.handle());
  }
  c.close();
  result.downloaded = records.size();
  std::vector<Row> rows;
  for (const LogRecord& rec : records) {
    if (!result.first || rec.time < *result.first) result.first = rec.time;
    if (!result.last || rec.time > *result.last) result.last = rec.time;
    if (since && rec.time < *since) continue;
    rows.push_back({{"user", rec.user},
                    {"time", rec.time.text()},
                    {"verify_mode", std::to_string(rec.verifyMode), true},
                    {"state", std::to_string(rec.state), true},
                    {"work_code", std::to_string(rec.workCode), true}});
  }
  result.written = rows.size();
  if (!emitRows(io, options.output, options.format, rows, {"user", "time", "verify_mode", "state", "work_code"}))
    return result;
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
  if (r.deviceCount && static_cast<std::size_t>(*r.deviceCount) != r.downloaded)
    io.err << "vx: " << options.target.where() << ": warning: the download and the terminal's count differ\n";
  return kOk;
}

}  // namespace vx
