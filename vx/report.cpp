// vx report: downloads the report inputs (rules, departments, shifts, users,
// attendance log), saves each right after its download (the downloads share
// one buffer), and writes HTML attendance reports. Everything is made in a
// staging folder and moved into place only when every step succeeded.
#include <stdlib.h>

#include <ostream>

#include "vx/commands.h"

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
};
int readLogs(void* handle) { return VX_ReadLog(handle, 1); }
const DataSet kSets[] = {{"attendance rules", VX_SSR_ReadAttRule, 3, "rule.dat"},
                         {"departments", VX_SSR_ReadDPT, 4, "dept.dat"},
                         {"shifts", VX_SSR_ReadTurn, 5, "turn.dat"},
                         {"users", VX_ReadUserInfo, 2, "user.dat"},
                         {"attendance log", readLogs, 1, "log.dat"}};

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
}  // namespace

ReportResult writeReports(const ReportOptions& options, Io& io) {
  ReportResult result;
  std::vector<const Page*> pages;
  for (const Page& p : kPages) {
    if (options.kind == "all" || options.kind == p.kind) pages.push_back(&p);
  }
  const fs::path dir = options.dir.empty() ? fs::path(".") : fs::path(options.dir);
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::string pattern = (dir / ".vx-report-XXXXXX").string();
  Staging staging;
  if (ec || mkdtemp(pattern.data()) == nullptr) {
    io.err << "vx: " << dir.string() << ": cannot write there\n";
    return result;
  }
  staging.path = pattern;
  Watchdog::removeOnAbort(staging.path);
  auto staged = [&](const char* name) { return (staging.path / name).string(); };

  Connection c(options.target, io);
  if (!c) return result;
  int width = 0;
  VX_GetPINWidth(c.handle(), &width);
  {
    ProgressBar bar(c, io, "report data");
    for (const DataSet& set : kSets) {
      bar.relabel(set.what);
      c.doing(std::string("downloading the ") + set.what);
      const int r = set.download(c.handle());
      if (r != 1 && r != 0) {
        c.fail(std::string("downloading the ") + set.what, r);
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
    }
  }

  if (!options.from.empty() && !options.to.empty()) {
    result.from = *parseStamp(options.from);
    result.to = *parseStamp(options.to);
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
    result.from = options.from.empty() ? Stamp{first.year, first.month, first.day, 0, 0, 0} : *parseStamp(options.from);
    result.to = options.to.empty() ? Stamp{last.year, last.month, last.day, 23, 59, 59} : *parseStamp(options.to);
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
    if (!first && options.user.empty()) {
      c.doing("downloading the users");
      if (const int r = VX_ReadUserInfo(c.handle()); r != 1) {
        c.fail("downloading the users", r);
        return result;
      }
    }
    first = false;
    const Stamp& f = result.from;
    const Stamp& t = result.to;
    int r = 0;
    c.doing(std::string("writing the ") + page->kind + " report");
    {
      // The users are at hand, so the calculation reads only the saved files.
      Watchdog::offline(true);
      QuietStdout quiet;
      r = VX_SSR_OutPutHtml(c.handle(), options.user.c_str(), staged("log.dat").c_str(), staged("user.dat").c_str(),
                            staged("dept.dat").c_str(), staged("turn.dat").c_str(), f.year, f.month, f.day, f.hour,
                            f.minute, f.second, t.year, t.month, t.day, t.hour, t.minute, t.second,
                            staged(page->file).c_str(), work.c_str(), staged("rule.dat").c_str(), page->code,
                            page->label);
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

  // Every step succeeded: move the results into place, each by a rename.
  std::vector<std::string> names;
  for (const Page* page : pages) names.push_back(page->file);
  if (options.keepData) {
    for (const DataSet& set : kSets) names.push_back(set.file);
  }
  for (const std::string& name : names) {
    fs::rename(staging.path / name, dir / name, ec);
    if (ec) {
      io.err << "vx: " << (dir / name).string() << ": cannot be written: " << ec.message() << "\n";
      return result;
    }
  }
  for (const Page* page : pages) result.pages.push_back((dir / page->file).string());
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
