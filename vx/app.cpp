// The command line: one subcommand per area, parsed with CLI11. Usage errors
// exit with 2, --help with 0.
#include <CLI/CLI.hpp>
#include <ostream>
#include <tuple>

#include "vx/collect.h"
#include "vx/commands.h"
#include "vx/sim.h"

namespace vx {
namespace {
// Returns an empty string to accept the text and an error message to reject it, which is the
// contract a CLI::Validator expects. For example, "0xFFFF" is accepted, while "12abc" is rejected
// because only 2 of its 5 characters are used.
std::string checkMask(const std::string& text) {
  try {
    std::size_t used = 0;
    // Base 0 lets std::stoul pick the base from the prefix, so "0x1F" reads as hexadecimal 31 and
    // plain digits read as decimal.
    const unsigned long value = std::stoul(text, &used, 0);
    // The whole text must be consumed, so trailing characters reject it. The explicit 0xFFFFFFFF
    // bound keeps the value within 32 bits even where unsigned long is wider.
    if (used == text.size() && value <= 0xFFFFFFFFul) return {};
  } catch (const std::exception&) {
  }
  // Reached both when std::stoul throws (no digits, or out of range) and when the text has
  // leftovers or is too large.
  return "expected a number (decimal or 0x hexadecimal)";
}

// Used by commands that talk to a terminal and run under a timeout; `events` calls addTarget alone
// because it runs until interrupted.
void addTerminal(CLI::App& command, TerminalOptions& options) {
  addTarget(command, options.target);
  addTimeout(command, options.timeout);
}

// Adds the output format on top of target and timeout, for commands that print rows.
void addTable(CLI::App& command, TableOptions& options) {
  addTerminal(command, options);
  addFormat(command, options.format);
}
}  // namespace

// Builds the parser, parses once and hands control to exactly one command function, whose code
// becomes the exit code. Every option writes into a local options struct by reference, so those
// structs must stay alive until the dispatch below has used them.
int run(const std::vector<std::string>& args, Io& io) {
  CLI::App app{"Works with time-attendance terminals over UDP.", "vx"};
  // A zeroed 64-byte buffer that VX_GetSDKVersion fills; the zeros keep the string terminated if
  // nothing is written.
  char sdkVersion[64] = {};
  VX_GetSDKVersion(sdkVersion);
  app.set_version_flag("--version", "vx, SDK " + std::string(sdkVersion));
  app.footer("`vx users import FILE --host H` writes the users of a file that `vx users` exported back to a "
             "terminal.\nEvery command takes --help.");
  // require_subcommand(1) sets both the minimum and the maximum to one, so `vx` alone or two
  // top-level commands is a usage error.
  app.require_subcommand(1);
  app.fallthrough(false);

  InfoOptions info;
  auto* infoCmd = app.add_subcommand("info", "firmware, serial number, product, vendor, platform, status counters, clock");
  addTable(*infoCmd, info);

  LogsOptions logs;
  auto* logsCmd = app.add_subcommand("logs", "download the attendance log (CSV or JSON lines)");
  addTable(*logsCmd, logs);
  // checkStamp follows the same Validator contract as checkMask: an empty string accepts the text.
  logsCmd->add_option("--since", logs.since, "only records at or after this time (YYYY-MM-DD[ HH:MM[:SS]])")
      ->check(CLI::Validator(checkStamp, "TIME"));
  logsCmd->add_option("--output,-o", logs.output, "write to this file instead of standard output");
  logsCmd->add_flag("--allow-mismatch", logs.allowMismatch,
                    "exit 0 even when the terminal counts a different number of records (exit 3 otherwise)");

  UsersOptions users;
  auto* usersCmd = app.add_subcommand("users", "export the users (CSV or JSON lines)");
  addTable(*usersCmd, users);
  usersCmd->add_option("--output,-o", users.output, "write to this file instead of standard output");
  addEncoding(*usersCmd, users.encoding);
  usersCmd->add_flag("--no-formulas", users.noFormulas,
                     "put an apostrophe before a text starting with = + - or @, so spreadsheets keep it as text");
  // `vx users import FILE --host H`: the options after the file belong to
  // `users`, whose target the import uses.
  UsersImportOptions usersImport;
  auto* importCmd = usersCmd->add_subcommand("import", "write the users of a CSV or JSON lines file to the terminal");
  // A positional, so the file comes right after `import` and the terminal options may follow it.
  importCmd->add_option("file", usersImport.file, "users as `vx users` exports them")
      ->required()
      ->check(CLI::Validator(
          [](const std::string& f) { return f == "-" ? std::string() : CLI::ExistingFile(f); }, "FILE|-"));
  importCmd->add_flag("--force", usersImport.force, "write a user_id even when another number holds it");
  // With fallthrough on, options `import` does not know, such as --host, are passed up to `users`,
  // which owns the target the import later copies.
  importCmd->fallthrough(true);
  importCmd->footer("FILE - reads standard input. The terminal is named by the options of `vx users`: --host H "
                    "[--port P] [--key K] [--timeout S] [--encoding E].");

  TimeOptions clock;
  auto* timeCmd = app.add_subcommand("time", "read the terminal's clock, or set it");
  addTerminal(*timeCmd, clock);
  timeCmd->add_option("--set", clock.set, "\"now\" (this computer's local time) or YYYY-MM-DD HH:MM[:SS]")
      ->check(CLI::Validator([](std::string& t) { return t == "now" ? std::string() : checkStamp(t); }, "now|TIME"));

  // Each of the three commands gets its own TransferOptions, so one command's --files or --yes
  // cannot leak into another.
  TransferOptions backup, restore, firmware;
  auto* backupCmd = app.add_subcommand("backup", "back the terminal's data up into FILE (gzip)");
  auto* restoreCmd = app.add_subcommand("restore", "replace the terminal's data with a backup");
  auto* firmwareCmd = app.add_subcommand("firmware", "update the terminal's firmware from a firmware file");
  // Each pair links a subcommand to the struct it fills, so the shared options and the required
  // `file` positional are declared once for all three.
  for (auto [command, options] : {std::pair{backupCmd, &backup}, {restoreCmd, &restore}, {firmwareCmd, &firmware}}) {
    addTerminal(*command, *options);
    command->add_option("file", options->file, "the file")->required();
  }
  backupCmd->add_flag("--files", backup.files, "file by file instead of the memory image");
  restoreCmd->add_flag("--files", restore.files, "a file-by-file backup");
  restoreCmd->add_flag("--yes,-y", restore.yes, "do not ask for confirmation");

  FilesOptions files;
  auto* filesCmd = app.add_subcommand("files", "fetch or store a single file on the terminal");
  // `files` alone is a usage error; either `get` or `put` must follow.
  filesCmd->require_subcommand(1);
  auto* getCmd = filesCmd->add_subcommand("get", "fetch a terminal file into the folder of the vx program");
  auto* putCmd = filesCmd->add_subcommand("put", "store a local file under the last part of its path");
  // `get` and `put` fill the same FilesOptions. Only one of them can be parsed, and the dispatch
  // sets `put` from whichever it was.
  for (auto* command : {getCmd, putCmd}) {
    addTerminal(*command, files);
    command->add_option("name", files.name, "the file")->required();
  }

  EventsOptions events;
  // Kept as text so checkMask can accept hexadecimal; it becomes a number only after parsing, in
  // the `events` branch. capture_default_str shows "0xFFFF" in --help.
  std::string mask = "0xFFFF";
  auto* eventsCmd = app.add_subcommand("events", "print the terminal's events as they arrive (punches decoded), until interrupted");
  // No addTimeout and, in the dispatch below, no Watchdog: the command is meant to run until
  // interrupted or until --count events have arrived.
  addTarget(*eventsCmd, events.target);
  addFormat(*eventsCmd, events.format);
  eventsCmd->add_option("--mask", mask, "event mask to register")->check(CLI::Validator(checkMask, "MASK"))
      ->capture_default_str();
  eventsCmd->add_option("--count", events.count, "stop after this many events (0: until interrupted)")
      ->check(CLI::NonNegativeNumber);
  eventsCmd->add_option("--check", events.check,
                        "after this many seconds without events, check that the terminal still answers (0: never)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  eventsCmd->add_flag("--follow", events.follow, "connect again when the terminal goes away, until interrupted");

  ReportOptions report;
  auto* reportCmd = app.add_subcommand("report", "download the report data and write HTML attendance reports");
  addTerminal(*reportCmd, report);
  reportCmd->add_option("--dir,-d", report.dir, "folder for the reports and the saved data")->capture_default_str();
  // --from and --to use the same time check as `logs --since`.
  auto* from = reportCmd->add_option("--from", report.from, "first day (default: the log's first)")
                   ->check(CLI::Validator(checkStamp, "TIME"));
  auto* to = reportCmd->add_option("--to", report.to, "last day, included (default: the log's last)")
                 ->check(CLI::Validator(checkStamp, "TIME"));
  (void)from;
  (void)to;
  reportCmd->add_option("--kind", report.kind, "punches, exceptions, totals or all")
      ->check(CLI::IsMember({"all", "punches", "exceptions", "totals"}))
      ->capture_default_str();
  reportCmd->add_option("--user", report.user, "only this user ID, on every page (default: every user)");
  reportCmd->add_flag("--csv", report.csv, "also totals.csv and exceptions.csv (UTF-8, English headers)");
  addEncoding(*reportCmd, report.encoding);

  AccessOptions access;
  auto* accessCmd = app.add_subcommand("access", "show the terminal's door-control table, after setting entries");
  addTable(*accessCmd, access);
  // A required positional checked against the four table names, so a typo fails at parse time with
  // exit code 2.
  accessCmd->add_option("table", access.table, "timezones, groups, holidays or combinations")
      ->required()
      ->check(CLI::IsMember({"timezones", "groups", "holidays", "combinations"}));
  accessCmd->add_option("--set", access.set, "N=VALUE, repeatable; VALUE per table: timezones HH:MM-HH:MM (every "
                        "day) or seven separated by commas; groups TZ1,TZ2,TZ3[,HOLIDAY[,VERIFY_TYPE]]; holidays "
                        "MM-DD,MM-DD,TZ; combinations G1[,G2...]");

  DoorOptions door;
  auto* doorCmd = app.add_subcommand("door", "open the door, or read its sensor");
  addTable(*doorCmd, door);
  doorCmd->add_option("action", door.action, "open or state")->required()->check(CLI::IsMember({"open", "state"}));
  doorCmd->add_option("--delay", door.delay, "seconds the door stays open")->capture_default_str();

  SmsOptions sms;
  auto* smsCmd = app.add_subcommand("sms", "short messages: list, set, delete, clear, link users to them");
  smsCmd->add_option("action", sms.action, "list, set, delete, clear (messages and links) or link")
      ->required()
      ->check(CLI::IsMember({"list", "set", "delete", "clear", "link"}));
  // The optional positional right after `action`, bounded to 0..65535.
  smsCmd->add_option("number", sms.number, "the message number")->check(CLI::Range(0, 65535));
  addTable(*smsCmd, sms);
  addEncoding(*smsCmd, sms.encoding);
  // checkRange validates the "A-B" form; the default range shows in --help.
  smsCmd->add_option("--numbers", sms.numbers, "list: the message numbers read (A-B)")
      ->check(CLI::Validator(checkRange, "A-B"))
      ->capture_default_str();
  smsCmd->add_option("--text", sms.text, "set: the message text");
  smsCmd->add_option("--tag", sms.tag, "set: the kind of message, as the terminal knows it")
      ->check(CLI::Range(0, 255))
      ->capture_default_str();
  smsCmd->add_option("--valid", sms.validMinutes, "set: minutes the message is shown")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  smsCmd->add_option("--start", sms.start, "set: first showing (YYYY-MM-DD[ HH:MM[:SS]]; default now)")
      ->check(CLI::Validator(checkStamp, "TIME"));
  // The three link options each name the user in a different way: internal number, PIN2, or string
  // ID.
  smsCmd->add_option("--user", sms.user, "link: the user's internal number")->check(CLI::Range(1, 65535));
  smsCmd->add_option("--pin2", sms.pin2, "link: the user's PIN2")->check(CLI::PositiveNumber);
  smsCmd->add_option("--user-id", sms.userId, "link: the user ID of a string-ID terminal");
  smsCmd->add_flag("--remove", sms.remove, "link: remove the link instead");

  WorkCodesOptions workCodes;
  auto* workCodesCmd = app.add_subcommand("workcodes", "work codes: list, set, delete, clear");
  workCodesCmd->add_option("action", workCodes.action, "list, set, delete or clear")
      ->required()
      ->check(CLI::IsMember({"list", "set", "delete", "clear"}));
  workCodesCmd->add_option("number", workCodes.number, "the work-code number")->check(CLI::NonNegativeNumber);
  addTable(*workCodesCmd, workCodes);
  addEncoding(*workCodesCmd, workCodes.encoding);
  workCodesCmd->add_option("--numbers", workCodes.numbers, "list: the work-code numbers read (A-B)")
      ->check(CLI::Validator(checkRange, "A-B"))
      ->capture_default_str();
  workCodesCmd->add_flag("--string-ids", workCodes.stringIds, "the string-ID table (descriptions) instead of values");
  workCodesCmd->add_option("--value", workCodes.value, "set: the code value");
  workCodesCmd->add_option("--description", workCodes.description, "set: the description (--string-ids)");

  OfflineOptions offline;
  auto* offlineCmd = app.add_subcommand("offline", "offline user and template files: to CSV or JSON lines, and back");
  offlineCmd->add_option("kind", offline.kind, "users or templates")->required()->check(CLI::IsMember({"users", "templates"}));
  offlineCmd->add_option("file", offline.file, "the user or template file")->required();
  addFormat(*offlineCmd, offline.format);
  // Output options apply to the export only; the dispatch rejects them when --write selects the
  // import direction.
  offlineCmd->add_option("--output,-o", offline.output, "write the rows to this file instead of standard output");
  offlineCmd->add_option("--write", offline.write,
                         "write the rows of this CSV or JSON lines file (- for standard input) into FILE instead");
  offlineCmd->add_flag("--text-ids", offline.textIds, "users --write: 72-byte records (text user numbers)");
  addEncoding(*offlineCmd, offline.encoding);
  offlineCmd->add_flag("--no-formulas", offline.noFormulas,
                       "put an apostrophe before a text starting with = + - or @, so spreadsheets keep it as text");

  HrdbOptions hrdb;
  auto* hrdbCmd = app.add_subcommand("hrdb", "day records of a desktop attendance package (attend, history, badge)");
  hrdbCmd->add_option("dir", hrdb.dir, "the folder of attend.dbf, history.dbf and badge.dbf")->required();
  // Checks only that the text is exactly eight digits, for both --from and --to.
  auto day = CLI::Validator(
      [](const std::string& t) {
        return t.size() == 8 && t.find_first_not_of("0123456789") == std::string::npos ? std::string()
                                                                                        : "expected YYYYMMDD";
      },
      "YYYYMMDD");
  hrdbCmd->add_option("--from", hrdb.from, "first day (default: 19000101)")->check(day);
  hrdbCmd->add_option("--to", hrdb.to, "last day, included (default: 29991231)")->check(day);
  addFormat(*hrdbCmd, hrdb.format);
  hrdbCmd->add_option("--output,-o", hrdb.output, "write to this file instead of standard output");
  addEncoding(*hrdbCmd, hrdb.encoding);
  hrdbCmd->add_flag("--no-formulas", hrdb.noFormulas,
                    "put an apostrophe before a text starting with = + - or @, so spreadsheets keep it as text");

  vxsim::ProgramOptions sim;
  auto* simCmd = app.add_subcommand("sim", "run the simulated terminal on 127.0.0.1 until interrupted");
  vxsim::addProgramOptions(*simCmd, sim);
  bool sampleCompany = false;
  // Keeps the returned option so the exclusions below can be attached to it.
  auto* sample = simCmd->add_flag("--sample-company", sampleCompany,
                                  "serve the demo's company (users with shifts, rules, March 2008's punches)");
  // With excludes, giving --sample-company together with any of these generated-data options is a
  // parse error, and so a usage exit.
  for (const char* generated : {"--terminal", "--users", "--records", "--data-seed", "--save", "--tft"})
    sample->excludes(simCmd->get_option(generated));

  DemoOptions demo;
  auto* demoCmd = app.add_subcommand("demo", "simulated terminal with a sample company: logs, users and reports into DIR");
  demoCmd->add_option("dir", demo.dir, "output folder")->capture_default_str();

  CollectOptions collect;
  auto* collectCmd = addCollectCommand(app, collect);

  // Applies to each direct subcommand of `vx`, after all of them, `collect` included, have been
  // added, so none passes unknown options up to `vx` itself. `users import` is a grandchild and
  // keeps the fallthrough set above.
  for (CLI::App* command : app.get_subcommands({})) command->fallthrough(false);

  // The pointers point into `args`, which outlives the parse. CLI11's argc/argv form takes the
  // first element as the program name, so `args` must begin with it.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& e) {
    // app.exit prints --help or --version text to io.out with code 0, or the error to io.err with
    // a non-zero code; only the zero case maps to kOk.
    const int code = app.exit(e, io.out, io.err);
    return code == 0 ? kOk : kUsage;
  }
  // A time given for --to alone means a day: the report ends at its last second.
  if (!report.to.empty() && report.to.size() == 10) report.to += " 23:59:59";

  // Each network command runs while a Watchdog built from its --timeout is in scope, so the
  // Watchdog lasts exactly as long as the command call.
  if (infoCmd->parsed()) {
    Watchdog watchdog(info.timeout);
    return infoCommand(info, io);
  }
  if (logsCmd->parsed()) {
    Watchdog watchdog(logs.timeout);
    return logsCommand(logs, io);
  }
  // Checked before `users`: when `users import` is parsed, CLI11 marks `users` parsed too, so the
  // order decides which command runs.
  if (importCmd->parsed()) {
    // These options were bound to the export's struct. The import ignores them, so giving any of
    // them with `import` is reported instead of silently dropped.
    if (!users.output.empty() || users.format != Format::Csv || users.noFormulas) {
      io.err << "vx users import: --output, --format and --no-formulas belong to the export\n";
      return kUsage;
    }
    // The terminal, timeout and encoding were parsed into `users`, since fallthrough sent them
    // there, and are copied to the import here.
    usersImport.target = users.target;
    usersImport.timeout = users.timeout;
    usersImport.encoding = users.encoding;
    Watchdog watchdog(usersImport.timeout);
    return importUsersCommand(usersImport, io);
  }
  if (usersCmd->parsed()) {
    Watchdog watchdog(users.timeout);
    return usersCommand(users, io);
  }
  if (timeCmd->parsed()) {
    Watchdog watchdog(clock.timeout);
    return timeCommand(clock, io);
  }
  using TransferFn = int (*)(const TransferOptions&, Io&);
  // Each tuple pairs a subcommand with its options and handler; the first one parsed runs, and the
  // others are never called.
  for (auto [command, options, fn] : {std::tuple<CLI::App*, TransferOptions*, TransferFn>{backupCmd, &backup, backupCommand},
                                      {restoreCmd, &restore, restoreCommand},
                                      {firmwareCmd, &firmware, firmwareCommand}}) {
    if (command->parsed()) {
      Watchdog watchdog(options->timeout);
      return fn(*options, io);
    }
  }
  if (getCmd->parsed() || putCmd->parsed()) {
    files.put = putCmd->parsed();
    Watchdog watchdog(files.timeout);
    return filesCommand(files, io);
  }
  if (eventsCmd->parsed()) {
    // checkMask already guaranteed that the text parses and fits in 32 bits, so std::stoul cannot
    // throw here. For example, the default "0xFFFF" becomes 65535.
    events.mask = static_cast<int>(std::stoul(mask, nullptr, 0));
    return eventsCommand(events, io);
  }
  if (reportCmd->parsed()) {
    Watchdog watchdog(report.timeout);
    return reportCommand(report, io);
  }
  if (accessCmd->parsed()) {
    Watchdog watchdog(access.timeout);
    return accessCommand(access, io);
  }
  if (doorCmd->parsed()) {
    Watchdog watchdog(door.timeout);
    return doorCommand(door, io);
  }
  if (smsCmd->parsed()) {
    Watchdog watchdog(sms.timeout);
    return smsCommand(sms, io);
  }
  if (workCodesCmd->parsed()) {
    Watchdog watchdog(workCodes.timeout);
    return workCodesCommand(workCodes, io);
  }
  if (offlineCmd->parsed()) {
    // --write turns `offline` into an import into FILE, so the export-only options are refused
    // with exit code 2 rather than ignored.
    if (!offline.write.empty() && (!offline.output.empty() || offline.format != Format::Csv || offline.noFormulas)) {
      io.err << "vx offline: --output, --format and --no-formulas belong to the export\n";
      return kUsage;
    }
    // --text-ids is meaningful only when writing a users file.
    if (offline.textIds && (offline.write.empty() || offline.kind != "users")) {
      io.err << "vx offline: --text-ids belongs to users --write\n";
      return kUsage;
    }
    return offlineCommand(offline, io);
  }
  // These commands get no Watchdog: hrdb and offline work on local files, and collect, sim and
  // demo run for as long as their work or the user decides.
  if (hrdbCmd->parsed()) return hrdbCommand(hrdb, io);
  if (collectCmd->parsed()) return collectCommand(collect, io);
  if (simCmd->parsed()) return simCommand(sim, sampleCompany, io);
  if (demoCmd->parsed()) return demoCommand(demo, io);
  // Fallback if no subcommand handled above reports being parsed.
  return kUsage;
}

}  // namespace vx
