// Each report kind rendered by headless Chromium: the page is parsed by a real
// browser from its GB2312 bytes, and the text it reads back must show the
// expected labels and values.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "support.h"

namespace vxtest {
namespace {

// Returns the first of the two fixed paths that this process may execute, or an empty string when
// neither can be run, which SetUp treats as a reason to skip.
std::string chromiumPath() {
  for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (access(p, X_OK) == 0) return p;
  return {};
}

// Kills and reaps every process left below this one (Chromium's helpers are
// handed to us as their subreaper).
void reapDescendants() {
  // Up to 100 rounds because killing one helper can orphan its children, which are then
  // re-parented to this subreaper and only appear in a later scan; a round that neither kills nor
  // reaps anything ends the loop.
  for (int round = 0; round < 100; ++round) {
    bool any = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      // Only the all-digit entries of /proc are process directories; the rest are skipped.
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream status(entry.path() / "status");
      std::string line;
      while (std::getline(status, line)) {
        // The PPid line names the parent; when it equals our pid the process is a direct child,
        // adopted orphans included, and is killed.
        if (line.rfind("PPid:", 0) == 0) {
          if (std::stol(line.substr(5)) == getpid()) {
            kill(static_cast<pid_t>(std::stol(name)), SIGKILL);
            any = true;
          }
          break;
        }
      }
    }
    while (waitpid(-1, nullptr, WNOHANG) > 0) any = true;
    if (!any) return;
    // Gives the processes just killed 50 ms to die before /proc is scanned again.
    usleep(50 * 1000);
  }
}

// The DOM Chromium builds from the file, serialised as UTF-8; nothing on time-out.
std::optional<std::string> dumpDom(const std::string& chromium, const std::string& file) {
  // A fresh profile directory for each run, so nothing carries over between renders; it outlives
  // the children because they are reaped before this function returns.
  TempDir profile;
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  // Makes this process a subreaper, so browser helpers whose parent dies are re-parented here and
  // reapDescendants can find them.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const pid_t pid = fork();
  if (pid == 0) {
    // The child leads its own process group so that one kill(-pid) later reaches the browser and
    // every helper still in that group.
    setpgid(0, 0);
    // The browser's stdout becomes the pipe that the parent reads the DOM from; stderr goes to
    // /dev/null so browser logging never mixes into the captured page.
    dup2(out[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    close(out[0]);
    const std::string dataDir = "--user-data-dir=" + profile.path().string();
    const std::string url = "file://" + file;
    execl(chromium.c_str(), chromium.c_str(), "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
          "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync",
          dataDir.c_str(), "--dump-dom", url.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit leaves the forked copy of the test process without
    // running its exit handlers, and 127 marks the failed exec.
    _exit(127);
  }
  // The parent drops its write end so that read sees end of file once every process holding that
  // end has closed it.
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return std::nullopt;
  }
  // The parent sets the same group as the child, so the group exists before kill(-pid) whichever
  // side runs first.
  setpgid(pid, pid);
  std::string dom;
  bool timedOut = false;
  // One deadline of 180 s covers the whole read; when it passes, the partial DOM is thrown away.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    // Waits at most the time left; a poll time-out or error loops back so the deadline check
    // decides whether to go on.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[65536];
    const ssize_t n = read(out[0], buf, sizeof buf);
    // End of file or a read error ends collection, and the text read so far is the result.
    if (n <= 0) break;
    dom.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  // Kills the whole process group, then waits for the direct child and reaps anything left below
  // this process.
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  reapDescendants();
  if (timedOut) return std::nullopt;
  return dom;
}

// The text a reader sees: tags dropped, entities decoded, every run of
// white space (no-break and ideographic spaces included) made one space.
std::string pageText(std::string_view html) {
  // First pass: each tag becomes one space and four entities are decoded; the second pass folds
  // white space.
  std::string raw;
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '<') {
      const std::size_t close = html.find('>', i);
      // An unclosed '<' ends the scan, dropping the rest of the input.
      if (close == std::string_view::npos) break;
      i = close;
      // Replacing a tag with a space keeps words from adjacent elements apart; "a</td><td>b"
      // becomes "a  b" here and "a b" after folding.
      raw += ' ';
      continue;
    }
    if (html[i] == '&') {
      const std::pair<std::string_view, std::string_view> entities[] = {
          {"&nbsp;", " "}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}};
      bool done = false;
      for (auto [entity, text] : entities)
        if (html.substr(i, entity.size()) == entity) {
          raw += text;
          // One less than the entity's length, because the loop's own increment moves past its
          // last byte.
          i += entity.size() - 1;
          done = true;
          break;
        }
      if (done) continue;
    }
    raw += html[i];
  }
  std::string out;
  bool space = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    std::size_t width = 0;
    // width is the byte length of the white-space character found at i: one for ASCII, two for the
    // two-byte sequence, three for the three-byte one.
    if (raw[i] == ' ' || raw[i] == '\n' || raw[i] == '\r' || raw[i] == '\t') width = 1;
    else if (raw.compare(i, 2, "\xc2\xa0") == 0) width = 2;
    else if (raw.compare(i, 3, "\xe3\x80\x80") == 0) width = 3;
    if (width) {
      // A pending space is set only after some text has been written and is emitted only before
      // the next character, so leading and trailing white space vanish; "  a \xc2\xa0 b " yields
      // "a b".
      space = !out.empty();
      i += width - 1;
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += raw[i];
  }
  return out;
}

// Cell texts of each table row of the page, in order.
std::vector<std::vector<std::string>> tableRows(const std::string& dom) {
  std::vector<std::vector<std::string>> rows;
  // Each "<tr" starts a row; its cells are the "<td" found before the next "</tr>", and when no
  // "</tr>" follows, end is npos and every later "<td" is taken.
  for (std::size_t at = dom.find("<tr"); at != std::string::npos; at = dom.find("<tr", at + 1)) {
    const std::size_t end = dom.find("</tr>", at);
    std::vector<std::string> cells;
    for (std::size_t td = dom.find("<td", at); td != std::string::npos && td < end; td = dom.find("<td", td + 1)) {
      // The cell text starts after the '>' closing the opening tag and stops at the next "</td>";
      // any tags inside it are removed by pageText.
      const std::size_t open = dom.find('>', td) + 1;
      cells.push_back(pageText(dom.substr(open, dom.find("</td>", open) - open)));
    }
    rows.push_back(cells);
  }
  return rows;
}

// Text between the first occurrence of open and the next close after it, folded by pageText; empty
// when open is absent, and running to the end when close is missing.
std::string between(const std::string& dom, const std::string& open, const std::string& close) {
  const std::size_t a = dom.find(open);
  if (a == std::string::npos) return {};
  const std::size_t b = dom.find(close, a + open.size());
  return pageText(dom.substr(a + open.size(), b - a - open.size()));
}

// Formats v as at least two digits with a leading zero, e.g. 7 gives "07".
std::string two(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}
// Month and day of a device timestamp as "MM-DD".
std::string date(std::int32_t t) {
  const CalendarTime c = decodeDeviceTime(t);
  return two(c.month) + "-" + two(c.day);
}
// Hours and minutes derived from t alone by division; t = 28680 gives 7 hours, 58 minutes,
// "07:58".
std::string clock(std::int32_t t) { return two((t / 3600) % 24) + ":" + two((t / 60) % 60); }
// For non-negative t both parts are non-negative, so their sum is zero only at 00:00, which is
// shown blank.
std::string clockOrBlank(std::int32_t t) { return (t / 3600) % 24 + (t / 60) % 60 == 0 ? "" : clock(t); }
// Joins with one space, leaving out an empty side, so no stray spaces appear; two empty strings
// give "".
std::string joined(const std::string& a, const std::string& b) { return a.empty() ? b : b.empty() ? a : a + " " + b; }

// divisor turns stored seconds into the report's unit; label is printed after the value.
struct Unit {
  long divisor;
  std::string label;
};
// Codes 1 to 3 pick minutes, hours and days; any other code, 0 included, gives divisor 1, which
// the statistics test reads as a count rather than as seconds.
Unit unitOf(int u) {
  switch (u) {
    case 1: return {60, "分钟"};
    case 2: return {3600, "小时"};
    case 3: return {86400, "天"};
    default: return {1, "次"};
  }
}

// Each test builds one generated company plus user 200, writes its files into dir_, and renders
// one report kind through Chromium.
class Browser : public testing::Test {
 protected:
  void SetUp() override {
    chromium_ = chromiumPath();
    if (chromium_.empty()) GTEST_SKIP() << "chromium is not installed (apt-get install chromium): browser check skipped";
    // generateCompany builds the departments, shifts, users and log; the numbers are passed as
    // given.
    company_ = generateCompany(21, 8, 40, 31);
    // User 200's name contains '&', so the page must escape it; the exception test looks for
    // "&amp;" in the DOM.
    company_.users.push_back(user(200, "12", gb("李四 R&D"), 1, {1, 2, 0, 0}));
    // Two punches for user 200 on one day, the second with status 1, so the listing test sees this
    // user's block.
    company_.log.push_back(punch(200, at(2008, 3, 2, 7, 58)));
    company_.log.push_back(punch(200, at(2008, 3, 2, 17, 32), 1));
    // Writes the company's files and keeps the request that every render copies.
    request_ = company_.write(dir_);
  }

  // Runs the report of that kind and returns the DOM Chromium reads from it.
  std::string render(int kind) {
    // A copy, so each render changes only the report kind and request_ stays as SetUp left it.
    ReportRequest q = request_;
    q.reportKind = kind;
    const auto users = company_.userBytes();
    UserList list{users, 0};
    // The report run prints progress lines to stdout; they are captured and thrown away to keep
    // them out of the test log.
    testing::internal::CaptureStdout();
    EXPECT_EQ(runReport(q, &list, nullptr), 1);
    testing::internal::GetCapturedStdout();
    const auto dom = dumpDom(chromium_, q.outputFile);
    EXPECT_TRUE(dom.has_value()) << "chromium did not finish";
    // An empty DOM on time-out lets the following expectations fail instead of crashing.
    return dom.value_or("");
  }

  // User number 0 never matches, so a record with that number yields null and blank name, id and
  // department cells.
  const IdUserRecord* findUser(std::int32_t number) const {
    for (const auto& u : company_.users)
      if (u.userNumber != 0 && u.userNumber == number) return &u;
    return nullptr;
  }
  std::string department(const IdUserRecord* u) const {
    if (!u) return "";
    // Only the first 16 departments are searched; a department beyond them, or none, gives an
    // empty cell.
    for (std::size_t i = 0; i < company_.departments.size() && i < 16; ++i)
      if (company_.departments[i].number == u->department) return utf8FromGb(company_.departments[i].name);
    return "";
  }
  std::string id(const IdUserRecord* u) const {
    if (!u) return "";
    // Ids shorter than five characters are padded with leading zeros, e.g. "12" gives "00012";
    // longer ids are kept as they are.
    return u->userId.size() >= 5 ? u->userId : std::string(5 - u->userId.size(), '0') + u->userId;
  }
  std::string name(const IdUserRecord* u) const { return u ? utf8FromGb(u->name) : ""; }

  std::string chromium_;
  TempDir dir_;
  Company company_;
  ReportRequest request_;
};

TEST_F(Browser, ExceptionReportShowsEveryPeriod) {
  // Kind 2 is the exception report; it is checked against the periods the run wrote to
  // AttAbnormite.dat.
  const std::string dom = render(2);
  EXPECT_EQ(between(dom, "<title>", "</title>"), "考勤异常");
  EXPECT_NE(dom.find(utf8FromGb(company_.rule.title)), std::string::npos);
  const auto rows = tableRows(dom);
  const auto periods = readRecords<PeriodRecord>(dir_.file("AttAbnormite.dat"));
  // Two header rows precede one row for each period record.
  ASSERT_EQ(rows.size(), periods.size() + 2);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"日期", "工号", "姓名", "部门", "班次", "上班时间", "签到时间", "异常",
                                               "工作时长", "加班", "请假", "其它"}));
  // The second header row holds the sub-columns below the two combined time headers of the first.
  EXPECT_EQ(rows[1], (std::vector<std::string>{"上班时间", "签到时间"}));
  const Unit late = unitOf(company_.rule.lateUnit), early = unitOf(company_.rule.earlyUnit);
  for (std::size_t i = 0; i < periods.size(); ++i) {
    const PeriodRecord& p = periods[i];
    const IdUserRecord* u = findUser(p.userNumber);
    // A period whose shift number matches no shift shows this placeholder.
    std::string shift = "未设定";
    for (const auto& t : company_.turns)
      if (t.number == p.shift) {
        shift = utf8FromGb(t.name);
        break;
      }
    // An absent period shows the absence label in place of late and early.
    std::string irregular = "旷工";
    if (!p.absent) {
      // Integer division drops part units: 150 late seconds with a minutes unit give "2", while 59
      // give 0 and the late part is left out.
      const long l = p.lateSeconds / late.divisor, e = p.earlySeconds / early.divisor;
      irregular = joined(l >= 1 ? "迟到(" + std::to_string(l) + late.label + ")" : "",
                         e >= 1 ? "早退(" + std::to_string(e) + early.label + ")" : "");
    }
    const std::vector<std::string> want{date(p.day),
                                        id(u),
                                        name(u),
                                        department(u),
                                        shift,
                                        joined(clockOrBlank(p.scheduledStart), clockOrBlank(p.scheduledEnd)),
                                        joined(clockOrBlank(p.checkIn), clockOrBlank(p.checkOut)),
                                        irregular,
                                        std::to_string(p.workSeconds / 3600),
                                        "",
                                        "",
                                        ""};
    EXPECT_EQ(rows[i + 2], want) << "row " << i;
  }
  // Checked in the raw DOM because pageText would turn the "&amp;" back into '&'.
  EXPECT_NE(dom.find("李四 R&amp;D"), std::string::npos);
}

TEST_F(Browser, StatisticsReportShowsEveryUser) {
  // Kind 3 is the statistics report, with one row per totals record in AttDay.dat after the
  // header.
  const std::string dom = render(3);
  EXPECT_EQ(between(dom, "<title>", "</title>"), "考勤统计");
  const auto rows = tableRows(dom);
  const auto totals = readRecords<UserTotalsRecord>(dir_.file("AttDay.dat"));
  ASSERT_EQ(rows.size(), totals.size() + 1);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"工号", "姓名", "部门", "应到", "实到", "迟到", "早退", "旷工",
                                               "工作时长", "请假", "加班", "其它"}));
  const Unit schedule = unitOf(company_.rule.scheduleUnit), late = unitOf(company_.rule.lateUnit),
             early = unitOf(company_.rule.earlyUnit), absent = unitOf(company_.rule.absentUnit);
  auto value = [](long v, const Unit& u) { return std::to_string(v / u.divisor) + "(" + u.label + ")"; };
  // Scheduled, attended and work time divide the stored 32-bit value as unsigned.
  auto unsignedValue = [](std::int32_t v, long divisor) {
    // A negative stored value, such as the night shift's in the calculation tests, becomes large:
    // -1 divided by 3600 as unsigned gives 4294967295 / 3600 = 1193046.
    return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(v) / static_cast<std::uint32_t>(divisor)));
  };
  for (std::size_t i = 0; i < totals.size(); ++i) {
    const UserTotalsRecord& r = totals[i];
    const IdUserRecord* u = findUser(r.userNumber);
    const std::vector<std::string> want{
        id(u), name(u), department(u), unsignedValue(r.scheduledSeconds, schedule.divisor) + "(" + schedule.label + ")",
        unsignedValue(r.attendedSeconds, schedule.divisor) + "(" + schedule.label + ")",
        value(late.divisor == 1 ? r.lateCount : r.lateSeconds, late),
        value(early.divisor == 1 ? r.earlyCount : r.earlySeconds, early),
        value(absent.divisor == 1 ? r.absentCount : r.absentSeconds, absent), unsignedValue(r.workSeconds, 3600),
        "", "", ""};
    EXPECT_EQ(rows[i + 1], want) << "row " << i;
  }
}

TEST_F(Browser, PunchListingShowsEachUsersDays) {
  // Kind 1 is the punch listing: one bordered table per user who has punches, titled and labelled
  // as checked below.
  const std::string dom = render(1);
  const std::string label = "员工";
  EXPECT_EQ(between(dom, "<title>", "</title>"), label);
  EXPECT_EQ(between(dom, "<p align=\"center\">", "</p>"), "流水纪录");
  std::vector<std::string> blocks;
  const std::string open = "<table border=\"1\"";
  // Splits the DOM at each bordered table's opening; each block runs to the next one, and the last
  // to the end of the page.
  for (std::size_t at = dom.find(open); at != std::string::npos;) {
    const std::size_t next = dom.find(open, at + 1);
    blocks.push_back(pageText(dom.substr(at, next == std::string::npos ? std::string::npos : next - at)));
    at = next;
  }
  // The expected listing covers 31 days from this start.
  const std::int32_t start = at(2008, 3, 1);
  std::vector<std::string> want;
  for (const auto& u : company_.users) {
    std::vector<std::vector<std::int32_t>> days(31);
    bool any = false;
    for (const auto& p : company_.log)
      if (p.userNumber == u.userNumber && p.time > 0 && p.time >= start && p.time < start + 31 * 86400) {
        any = true;
        // Day index is the whole number of days since start.
        days[static_cast<std::size_t>((p.time - start) / 86400)].push_back(p.time);
      }
    // A user with no punch in range gets no block.
    if (!any) continue;
    // The user line is folded by pageText as well, so its white space matches the page text.
    std::string text = label + ":" + u.userId + " " + label + ":" + name(&u) + " " + label + ":" + department(&u);
    text = pageText(text);
    auto word = [&](const std::string& w) {
      text += ' ';
      text += w;
    };
    for (int d = 0; d < 31; ++d) {
      // Day numbers 01 to 16 come before the first day's times and 17 to 31 before the seventeenth
      // day's, so the table reads as two halves, each header row followed by that half's times.
      if (d == 0)
        for (int n = 1; n <= 16; ++n) word(two(n));
      if (d == 16)
        for (int n = 17; n <= 31; ++n) word(two(n));
      // Times inside one day are listed in ascending order.
      std::sort(days[static_cast<std::size_t>(d)].begin(), days[static_cast<std::size_t>(d)].end());
      for (std::int32_t t : days[static_cast<std::size_t>(d)]) word(clock(t));
    }
    want.push_back(text);
  }
  EXPECT_EQ(blocks, want);
}

}  // namespace
}  // namespace vxtest
