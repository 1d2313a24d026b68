#pragma once
// The commands of the tool, their options and the results that `vx demo`
// builds its summary from.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vx/common.h"
#include "vx/encoding.h"

namespace vx {

// Seconds without an answer before a command gives up on a terminal.
constexpr int kDefaultTimeout = 60;

// What every command that talks to a terminal takes: where the terminal is
// and how long it may stay silent.
struct TerminalOptions {
  Target target;
  int timeout = kDefaultTimeout;
};
// The same for a command that prints a table (CSV or JSON lines).
struct TableOptions : TerminalOptions {
  Format format = Format::Csv;
};

struct InfoOptions : TableOptions {};
int infoCommand(const InfoOptions& options, Io& io);

// One attendance record as the terminal gives it: the user is the PIN2 (or
// internal number) of a numeric terminal, the user ID text of a string-ID one.
struct LogRecord {
  std::string user;
  Stamp time;
  int verifyMode = 0;
  int state = 0;
  int workCode = 0;
};
// Status counter 6: the number of attendance records the terminal holds.
constexpr int kAttendanceCounter = 6;

struct LogsOptions : TableOptions {
  std::string since;   // only records at or after this time
  std::string output;  // empty or "-": standard output
  bool allowMismatch = false;  // a count that differs from the download is only a warning
};
struct LogsResult {
  bool ok = false;
  std::size_t downloaded = 0;
  std::size_t written = 0;
  std::optional<int> deviceCount;
  std::optional<Stamp> first, last;  // of the records downloaded
  std::size_t impossible = 0;         // records whose time does not exist
  std::string firstImpossible;
};
// Downloads and writes the attendance log; errors are reported on io.err.
LogsResult downloadLogs(const LogsOptions& options, Io& io);
int logsCommand(const LogsOptions& options, Io& io);
// Walks the downloaded attendance log of a connection (after VX_ReadLog),
// handing each record to `take` as it is decoded; a false answer ends the walk.
void walkLogs(void* handle, const std::function<bool(const LogRecord&)>& take);
// The whole log at once.
std::vector<LogRecord> walkLogs(void* handle);

// The columns of the users export, which the import reads back.
extern const std::vector<std::string> kUserColumns;

struct UsersOptions : TableOptions {
  std::string output;
  std::string encoding = kDefaultEncoding;  // the terminal's code page
  bool noFormulas = false;  // texts starting with = + - @ get a leading apostrophe
};
struct UsersResult {
  bool ok = false;
  std::size_t users = 0;
};
UsersResult exportUsers(const UsersOptions& options, Io& io);
int usersCommand(const UsersOptions& options, Io& io);

// vx users import FILE: the file in either form that `vx users` writes.
struct UsersImportOptions : TerminalOptions {
  std::string file;  // "-": standard input
  std::string encoding = kDefaultEncoding;
  bool force = false;  // take a user_id from the number that holds it on the terminal
};
int importUsersCommand(const UsersImportOptions& options, Io& io);

struct TimeOptions : TerminalOptions {
  std::string set;  // empty: read; "now" or a time: set
};
int timeCommand(const TimeOptions& options, Io& io);

struct EventsOptions {
  Target target;
  Format format = Format::Csv;
  int mask = 0xFFFF;
  int count = 0;  // stop after this many events; 0: until interrupted
  int check = 10;  // seconds without events before the terminal is asked whether it is there; 0: never
  bool follow = false;  // connect again to a terminal that went away, until interrupted
};
int eventsCommand(const EventsOptions& options, Io& io);

struct ReportOptions : TerminalOptions {
  std::string dir = ".";
  std::string from, to;  // empty: the days the attendance log covers
  std::string kind = "all";
  std::string user;      // empty: every user
  bool keepData = true;  // keep the saved data files beside the reports
  bool csv = false;      // also totals.csv and exceptions.csv (UTF-8)
  std::string encoding = kDefaultEncoding;  // the terminal's code page
};
struct ReportResult {
  bool ok = false;
  std::vector<std::string> pages;  // paths of the HTML reports written
  Stamp from, to;
};
ReportResult writeReports(const ReportOptions& options, Io& io);
int reportCommand(const ReportOptions& options, Io& io);

// vx backup FILE, vx restore FILE, vx firmware FILE.
struct TransferOptions : TerminalOptions {
  std::string file;
  bool files = false;  // backup and restore: the file-by-file form
  bool yes = false;    // restore: no confirmation asked
};
int backupCommand(const TransferOptions& options, Io& io);
int restoreCommand(const TransferOptions& options, Io& io);
int firmwareCommand(const TransferOptions& options, Io& io);

// vx files get NAME, vx files put PATH.
struct FilesOptions : TerminalOptions {
  bool put = false;
  std::string name;
};
int filesCommand(const FilesOptions& options, Io& io);

// vx access TABLE: one of the terminal's door-control tables ("timezones",
// "groups", "holidays", "combinations"), after writing the --set entries.
struct AccessOptions : TableOptions {
  std::string table;
  std::vector<std::string> set;  // "N=VALUE" in the table's form
};
int accessCommand(const AccessOptions& options, Io& io);

// vx door open|state.
struct DoorOptions : TableOptions {
  std::string action;  // "open" or "state"
  int delay = 5;       // seconds the door stays open, passed to the terminal
};
int doorCommand(const DoorOptions& options, Io& io);

// vx sms ACTION [NUMBER]: list, set, delete, clear (messages and links), link.
struct SmsOptions : TableOptions {
  std::string action;
  int number = -1;
  std::string numbers = "1-100";  // list: the numbers read
  std::string text;
  int tag = 253;
  int validMinutes = 60;
  std::string start;  // empty: now
  int user = 0, pin2 = 0;
  std::string userId;
  bool remove = false;  // link: remove instead of adding
  std::string encoding = kDefaultEncoding;
};
int smsCommand(const SmsOptions& options, Io& io);

// vx workcodes ACTION [NUMBER]: list, set, delete, clear.
struct WorkCodesOptions : TableOptions {
  std::string action;
  int number = -1;
  std::string numbers = "1-100";
  bool stringIds = false;
  int value = 0;
  std::string description;
  std::string encoding = kDefaultEncoding;
};
int workCodesCommand(const WorkCodesOptions& options, Io& io);
// A CLI11 check of "A" or "A-B".
std::string checkRange(const std::string& text);

struct DemoOptions {
  std::string dir = "vx-demo";
};
int demoCommand(const DemoOptions& options, Io& io);

}  // namespace vx
