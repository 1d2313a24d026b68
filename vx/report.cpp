// vx report: downloads the report inputs (users, rules, departments, shifts,
// attendance log), saves each right after its download (the downloads share
// one buffer), and writes HTML attendance reports. Everything is made in a
// staging folder and moved into place only when every step succeeded.
#include <ostream>

#include "platform/bytes.h"
#include "vx/commands.h"
#include "vx/report_csv.h"
#include "vx/system.h"

namespace vx {
namespace fs = std::filesystem;
namespace {
struct Page {
  const char* kind;
  int code;
  const char* file;
  const char* label;
};
const Page kPages[] = {{"punches", 1, "punches.html", "Punches"},
                       {"exceptions", 2, "exceptions.html", "Exceptions"},
                       {"totals", 3, "totals.html", "Totals"}};

struct DataSet {
  const char* what;
  int (*download)(void*);
  int saveKind;
  const char* file;
  bool required;  // the reports mean nothing without it
};
int readLogs(void* handle) { return VX_ReadLog(handle, 1); }
// The users come first, so that an unknown --user is found before the long
// download of the attendance log.
const DataSet kSets[] = {{"users", VX_ReadUserInfo, 2, "user.dat", true},
                         {"attendance rules", VX_SSR_ReadAttRule, 3, "rule.dat", true},
                         {"departments", VX_SSR_ReadDPT, 4, "dept.dat", false},
                         {"shifts", VX_SSR_ReadTurn, 5, "turn.dat", true},
                         {"attendance log", readLogs, 1, "log.dat", false}};

// Staging folders are named after the process that made them, so that a
// later run can tell one left by a killed run from one still in use.
constexpr std::string_view kStagingPrefix = ".vx-report-";

// Removes the staging folders in `dir` whose process is gone.
void removeAbandonedStaging(const fs::path& dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kStagingPrefix, 0) != 0 || !entry.is_directory(ec)) continue;
    const long pid = std::strtol(name.c_str() + kStagingPrefix.size(), nullptr, 10);
    if (pid > 0 && sys::processMayBeAlive(pid)) continue;
    fs::remove_all(entry.path(), ec);
  }
}

// A folder removed with everything in it when it goes out of scope.
struct Staging {
  fs::path path;
  ~Staging() {
    std::error_code ec;
    if (path.empty()) return;
    fs::remove_all(path, ec);
    Watchdog::forget(path);
  }
};

using Bytes = std::vector<std::uint8_t>;
Bytes readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
bool writeFile(const fs::path& p, const Bytes& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// The 72-byte user record whose ID text (offset 48) is `userId`, if any.
std::optional<Bytes> findUser(const Bytes& users, const std::string& userId) {
  for (std::size_t at = 0; at + 72 <= users.size(); at += 72) {
    if (vxbytes::text(users, at + 48, 24) == userId)
      return Bytes(users.begin() + static_cast<std::ptrdiff_t>(at), users.begin() + static_cast<std::ptrdiff_t>(at + 72));
  }
  return std::nullopt;
}
}  // namespace

ReportResult writeReports(const ReportOptions& options, Io& io) {
  ReportResult result;
  // Everything the command line says is checked before the terminal is contacted.
  const auto from = options.from.empty() ? std::nullopt : parseStamp(options.from);
  const auto to = options.to.empty() ? std::nullopt : parseStamp(options.to);
  if ((!options.from.empty() && !from) || (!options.to.empty() && !to)) {
    io.err << "vx: --from and --to take YYYY-MM-DD[ HH:MM[:SS]]\n";
    return result;
  }
  if (from && to && *to < *from) {
    io.err << "vx: the period ends before it starts (" << from->text() << " to " << to->text() << ")\n";
    return result;
  }
  const std::string userId = options.user;
  std::string terminalUserId;
  if (!userId.empty()) {
    const auto converted = toTerminal(userId, options.encoding);
    if (!converted || converted->size() > 24) {
      io.err << "vx: --user " << userId << ": not a user ID a terminal can hold (at most 24 characters in "
             << options.encoding << ")\n";
      return result;
    }
    terminalUserId = *converted;
  }
  if (!knownEncoding(options.encoding)) {
    io.err << "vx: --encoding " << options.encoding << ": not a code page this computer can convert\n";
    return result;
  }

  std::vector<const Page*> pages;
  for (const Page& p : kPages) {
    if (options.kind == "all" || options.kind == p.kind) pages.push_back(&p);
  }
  const fs::path dir = options.dir.empty() ? fs::path(".") : fs::path(options.dir);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!ec) removeAbandonedStaging(dir);
  Staging staging;
  if (ec || !sys::createUniqueFolder(dir, std::string(kStagingPrefix) + std::to_string(sys::processId()) + "-",
                                     staging.path)) {
    io.err << "vx: " << dir.string() << ": cannot write there\n";
    return result;
  }
  Watchdog::removeOnAbort(staging.path);
  auto staged = [&](const char* name) { return (staging.path / name).string(); };

  Connection c(options.target, io);
  if (!c) return result;
  // The report engine reads users with ID texts (72-byte records) and the
  // attendance log in its string-ID form; a numeric terminal has neither,
  // and its records read as those would give pages of garbage.
  int tft = 0;
  if (VX_IsTFTMachine(c.handle(), &tft) != 1 || tft == 0) {
    io.err << "vx: " << c.target().where()
           << ": reports need a terminal with user ID texts; this one keeps numeric user IDs, whose users carry "
              "no shifts (use `vx logs` and `vx users` instead)\n";
    return result;
  }
  int width = 0;
  VX_GetPINWidth(c.handle(), &width);
  {
    ProgressBar bar(c, io, "report data");
    for (const DataSet& set : kSets) {
      if (io.stopRequested()) {
        io.err << "vx: interrupted\n";
        return result;
      }
      bar.relabel(set.what);
      c.doing(std::string("downloading the ") + set.what);
      const int r = set.download(c.handle());
      if (r != 1 && r != 0) {
        c.fail(std::string("downloading the ") + set.what, r);
        return result;
      }
      if (r == 0 && set.required) {
        io.err << "vx: " << c.target().where() << ": the terminal holds no " << set.what
               << "; attendance reports need users, shifts and attendance rules set up on the terminal\n";
        return result;
      }
      if (r == 1) {
        if (const int s = VX_SSR_SaveDate(c.handle(), staged(set.file).c_str(), set.saveKind); s != 1) {
          c.fail(std::string("saving the ") + set.what, s);
          return result;
        }
      } else {
        // The terminal holds none: the report reads an empty file.
        std::ofstream(staged(set.file), std::ios::binary | std::ios::trunc);
        io.err << "vx: " << c.target().where() << ": warning: the terminal holds no " << set.what << "\n";
      }
      if (set.saveKind == 2 && !userId.empty()) {
        // Every page is limited to the user: the engine's user file holds that user alone.
        const auto one = findUser(readFile(staged(set.file)), terminalUserId);
        if (!one) {
          io.err << "vx: " << c.target().where() << ": no user with the ID " << userId << "\n";
          return result;
        }
        if (!writeFile(staged(set.file), *one)) {
          io.err << "vx: " << staged(set.file) << ": cannot be written\n";
          return result;
        }
      }
    }
  }

  if (from && to) {
    result.from = *from;
    result.to = *to;
  } else {
    // The period the attendance log covers, in whole days.
    const auto records = walkLogs(c.handle());
    if (records.empty()) {
      io.err << "vx: " << c.target().where() << ": no attendance records to find the period in; give --from and --to\n";
      return result;
    }
    Stamp first = records.front().time, last = records.front().time;
    for (const LogRecord& r : records) {
      first = std::min(first, r.time);
      last = std::max(last, r.time);
    }
    result.from = from ? *from : Stamp{first.year, first.month, first.day, 0, 0, 0};
    result.to = to ? *to : Stamp{last.year, last.month, last.day, 23, 59, 59};
  }
  if (result.to < result.from) {
    io.err << "vx: the period ends before it starts (" << result.from.text() << " to " << result.to.text() << ")\n";
    return result;
  }

  const std::string work = staging.path.string() + "/";
  bool first = true;
  for (const Page* page : pages) {
    // A run over every user walks the users from the connection's cursor:
    // download them again so that each page covers everyone.
    if (!first && userId.empty()) {
      c.doing("downloading the users");
      if (const int r = VX_ReadUserInfo(c.handle()); r != 1) {
        c.fail("downloading the users", r);
        return result;
      }
    }
    first = false;
    // The engine works in whole days: from the start of the first day to the
    // end of the day its period's end falls on, which it is given as that
    // day's start.
    const Stamp f{result.from.year, result.from.month, result.from.day, 0, 0, 0};
    const Stamp t{result.to.year, result.to.month, result.to.day, 0, 0, 0};
    int r = 0;
    c.doing(std::string("writing the ") + page->kind + " report");
    {
      // The users are at hand, so the calculation reads only the saved files.
      Watchdog::offline(true);
      QuietStdout quiet;
      r = VX_SSR_OutPutHtml(c.handle(), terminalUserId.c_str(), staged("log.dat").c_str(),
                            staged("user.dat").c_str(), staged("dept.dat").c_str(), staged("turn.dat").c_str(),
                            f.year, f.month, f.day, f.hour, f.minute, f.second, t.year, t.month, t.day, t.hour,
                            t.minute, t.second, staged(page->file).c_str(), work.c_str(), staged("rule.dat").c_str(),
                            page->code, page->label);
      Watchdog::offline(false);
    }
    if (r != 1) {
      c.fail(std::string("writing the ") + page->kind + " report" + (r == 0 ? " (no users to report on)" : ""), r);
      return result;
    }
    if (!fs::exists(staged(page->file))) {
      io.err << "vx: " << c.target().where() << ": the " << page->kind << " report was not written\n";
      return result;
    }
  }
  c.close();

  std::vector<std::string> names;
  for (const Page* page : pages) names.push_back(page->file);
  if (options.csv) {
    std::string error;
    if (!writeReportCsv(staging.path, options.encoding, error)) {
      io.err << "vx: " << error << "\n";
      return result;
    }
    names.insert(names.end(), {"totals.csv", "exceptions.csv"});
  }
  if (options.keepData) {
    for (const DataSet& set : kSets) names.push_back(set.file);
  }
  // Every step succeeded: move the results into place, each by a rename.
  for (const std::string& name : names) {
    fs::rename(staging.path / name, dir / name, ec);
    if (ec) {
      io.err << "vx: " << (dir / name).string() << ": cannot be written: " << ec.message() << "\n";
      return result;
    }
  }
  for (const std::string& name : names) {
    if (name.ends_with(".html") || name.ends_with(".csv")) result.pages.push_back((dir / name).string());
  }
  result.ok = true;
  return result;
}

int reportCommand(const ReportOptions& options, Io& io) {
  const ReportResult r = writeReports(options, io);
  if (!r.ok) return kFailed;
  io.out << "period " << r.from.text() << " to " << r.to.text() << "\n";
  for (const std::string& page : r.pages) io.out << page << "\n";
  io.out.flush();
  return kOk;
}

}  // namespace vx
