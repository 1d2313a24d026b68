// vx report against the sample company: the period the engine is given, every
// page limited to one user, the CSV for payroll, terminals a report cannot be
// made from, arguments checked before the terminal is contacted, and staging
// folders of killed runs.
#include <unistd.h>

#include "sim/model_report.h"
#include "vx_fixture.h"

namespace {
using namespace vxtest;

// The default personality makes vx refuse a report (see ANumericTerminalGetsNoPages), so every
// fixture run sets tft to get a terminal that report accepts.
vxsim::Personality stringIds() {
  vxsim::Personality p;
  p.tft = true;
  return p;
}

class ReportRun : public ::testing::Test {
 protected:
  // company is declared before sim, so it is built first; the constructor body then loads it into
  // the simulator that sim(stringIds()) created.
  ReportRun() : sim(stringIds()) { vxsim::installSampleCompany(sim, company); }
  Outcome report(std::vector<std::string> more) {
    more.insert(more.begin(), {"--dir", dir.path.string()});
    return runVx(cmd("report", sim, std::move(more)));
  }
  vxsim::SampleCompany company = vxsim::buildSampleCompany();
  vxsim::Simulator sim;
  TempDir dir;
};

// Days of March 2008 on which a person of the sample company has no punches:
// position 7 of the 12-day cycle, for every second person from the first.
std::vector<int> absentDays(std::size_t index) {
  // Only even indices get days. Index 0 needs day ≡ 7 (mod 12), giving 7, 19 and 31. Index 2 needs
  // day + 10 ≡ 7, giving 9 and 21. Odd indices get an empty list.
  std::vector<int> days;
  for (int day = 1; day <= 31; ++day)
    if (index % 2 == 0 && (day + 5 * static_cast<int>(index)) % 12 == 7) days.push_back(day);
  return days;
}

TEST_F(ReportRun, AMonthCoversItsDaysAndNoMore) {
  const Outcome o = report({"--from", "2008-03-01", "--to", "2008-03-31", "--csv"});
  ASSERT_EQ(o.code, 0) << o.err;
  const auto totals = csvRecords(readText(dir.path / "totals.csv"));
  ASSERT_EQ(totals.size(), company.people.size());
  const auto periods = csvRecords(readText(dir.path / "exceptions.csv"));
  EXPECT_EQ(periods.size(), 31 * company.people.size()) << "one period a day for each person";
  for (std::size_t i = 0; i < company.people.size(); ++i) {
    const vxsim::SamplePerson& p = company.people[i];
    SCOPED_TRACE(p.userId);
    EXPECT_EQ(totals[i].at("user_id"), p.userId);
    EXPECT_EQ(totals[i].at("name"), p.name);
    // Day 09:00-18:00 is 9 hours, Early and Late 8: 31 days of them.
    EXPECT_EQ(totals[i].at("scheduled_hours"), p.shift == 1 ? "279.00" : "248.00");
    std::vector<int> absent;
    for (const auto& row : periods) {
      // Every period must fall inside the asked month, so no day of February or April leaks in.
      EXPECT_EQ(row.at("date").substr(0, 8), "2008-03-");
      // Collects the day number, characters 8 onward of YYYY-MM-DD, of each period reported absent
      // for this person.
      if (row.at("user_id") == p.userId && row.at("absent") == "yes") absent.push_back(std::stoi(row.at("date").substr(8)));
    }
    // Absent on the days without punches; some of those fall on the last day.
    for (int day : absentDays(i)) EXPECT_NE(std::find(absent.begin(), absent.end(), day), absent.end()) << day;
    // An absence on day 31 is allowed only for someone with no punches that day, such as index 0,
    // because 31 % 12 == 7. This catches the last day of the period being counted as absent for a
    // person who was present.
    if (std::find(absent.begin(), absent.end(), 31) != absent.end()) {
      const auto days = absentDays(i);
      EXPECT_NE(std::find(days.begin(), days.end(), 31), days.end()) << "absent on the last day though present";
    }
  }
}

TEST_F(ReportRun, OneUserLimitsEveryPage) {
  // Index 2 is an even index, so this person has absent days of their own (9 and 21).
  const vxsim::SamplePerson& asked = company.people[2];
  const Outcome o = report({"--user", asked.userId, "--csv"});
  ASSERT_EQ(o.code, 0) << o.err;
  // --csv is given so the two CSV pages exist alongside the three HTML pages; each page must name
  // the asked person and no one else.
  for (const char* page : {"punches.html", "exceptions.html", "totals.html", "totals.csv", "exceptions.csv"}) {
    const std::string text = readText(dir.path / page);
    EXPECT_NE(text.find(asked.name), std::string::npos) << page;
    for (const auto& other : company.people) {
      if (other.userId != asked.userId) {
        EXPECT_EQ(text.find(other.name), std::string::npos) << page << " " << other.name;
      }
    }
  }
}

TEST_F(ReportRun, CsvForPayrollHasEnglishHeaders) {
  ASSERT_EQ(report({"--kind", "totals", "--csv"}).code, 0);
  // parseCsv keeps the header as rows[0], unlike csvRecords, so the header's exact order can be
  // compared.
  const auto rows = parseCsv(readText(dir.path / "totals.csv"));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (std::vector<std::string>{"user_id", "name", "department", "scheduled_hours", "attended_hours",
                                               "worked_hours", "late_count", "late_minutes", "early_leave_count",
                                               "early_leave_minutes", "absent_count", "absent_hours",
                                               "missing_check_in", "missing_check_out", "exception_count",
                                               "exception_minutes"}));
  // Column 2 is department, so this checks the first person's department text in the first data
  // row.
  EXPECT_EQ(rows[1][2], "Office");
  EXPECT_EQ(parseCsv(readText(dir.path / "exceptions.csv"))[0][0], "date");
}

TEST_F(ReportRun, ATerminalWithoutShiftsOrRulesFails) {
  struct Case {
    const char* missing;
    vxsim::ReportData data;
  };
  // ReportData is filled as {rule, departments, shifts}. The first case empties the shifts and the
  // second empties the rule.
  const Case cases[] = {{"shifts", {company.report.rule, company.report.departments, {}}},
                        {"attendance rules", {{}, company.report.departments, company.report.shifts}}};
  for (const Case& c : cases) {
    // Each case uses a fresh simulator loaded from a copy of the company, so the fixture's sim and
    // company stay complete.
    vxsim::Simulator bare(stringIds());
    vxsim::SampleCompany without = company;
    without.report = c.data;
    vxsim::installSampleCompany(bare, without);
    const Outcome o = runVx(cmd("report", bare, {"--dir", dir.path.string()}));
    EXPECT_EQ(o.code, 1) << c.missing;
    EXPECT_NE(o.err.find(std::string("the terminal holds no ") + c.missing), std::string::npos) << o.err;
    // A refused report must leave the output folder empty, with no partial pages and no staging
    // folder.
    EXPECT_TRUE(dir.names().empty()) << c.missing;
  }
}

TEST(ReportRefusal, ANumericTerminalGetsNoPages) {
  vxsim::Simulator sim;  // numeric user IDs, 28-byte users, compressed log
  // A generated terminal rather than the sample company; only the personality matters for this
  // refusal.
  sim.setTerminal(vxsim::makeTerminal({.seed = 3, .users = 20, .attendance = 200}));
  TempDir dir;
  const Outcome o = runVx(cmd("report", sim, {"--dir", dir.path.string()}));
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("reports need a terminal with user ID texts"), std::string::npos) << o.err;
  EXPECT_TRUE(dir.names().empty());
}

TEST_F(ReportRun, ArgumentsAreCheckedBeforeTheLongDownloads) {
  const Outcome reversed = report({"--from", "2008-03-15", "--to", "2008-03-01"});
  EXPECT_EQ(reversed.code, 1);
  EXPECT_NE(reversed.err.find("the period ends before it starts"), std::string::npos) << reversed.err;
  // The date order is checked with no connection at all.
  EXPECT_EQ(sim.count(CMD_CONNECT), 0u) << "refused before connecting";

  // An unknown user can only be found after the terminal is reached, so a connection is allowed
  // here, but no log request may follow.
  const Outcome unknown = report({"--user", "9999"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_NE(unknown.err.find("no user with the ID 9999"), std::string::npos) << unknown.err;
  // sim's counters add up over both runs, so this also covers the first run.
  EXPECT_EQ(sim.count(CMD_ATTLOG_RRQ) + sim.count(CMD_NEWLOG_RRQ), 0u) << "refused before the log download";
  EXPECT_TRUE(dir.names().empty());
}

TEST_F(ReportRun, AStopRequestEndsTheDownloadsAndLeavesNothing) {
  // The stop flag is already set when the run begins, so the run must end at its first check and
  // still leave nothing behind.
  const std::atomic<bool> stop{true};
  const Outcome o = runVx(cmd("report", sim, {"--dir", dir.path.string()}), &stop);
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("interrupted"), std::string::npos) << o.err;
  EXPECT_EQ(sim.count(CMD_ATTLOG_RRQ) + sim.count(CMD_NEWLOG_RRQ), 0u);
  EXPECT_TRUE(dir.names().empty());
}

TEST_F(ReportRun, StagingFoldersOfKilledRunsAreRemoved) {
  // A process number above the system's limit is a run that is gone; this
  // process's own folder is a run still going.
  const fs::path abandoned = dir.path / ".vx-report-99999999-abcdef";
  const fs::path running = dir.path / (".vx-report-" + std::to_string(::getpid()) + "-abcdef");
  for (const fs::path& p : {abandoned, running}) {
    fs::create_directories(p);
    std::ofstream(p / "log.dat") << "partial";
  }
  // Only a successful run is checked for the sweep.
  ASSERT_EQ(report({"--kind", "totals"}).code, 0);
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(running));
}

}  // namespace
