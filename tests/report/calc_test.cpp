// The calculation on hand-built schedules: which punch becomes the check-in
// and check-out of each period, which are extra, and what the periods, the
// exception pairs and the totals record.
#include <gtest/gtest.h>

#include "support.h"
#include "vxsdk/report/calc.h"

namespace vxtest {
namespace {

// Every scenario's times are offsets from this day.
const std::int32_t D = at(2008, 3, 3);  // the day most scenarios run on
// Hours above 23 reach later days: t(26) is D + 93600, two o'clock on the following day.
std::int32_t t(int hour, int minute = 0, int second = 0) { return D + (hour * 60 + minute) * 60 + second; }

// The calculation records these bytes as the letters 'I', 'O', 'T', 'B', 'i' and 'o', as the
// expected records below show.
constexpr std::uint8_t I = 0, O = 1, T = 2, B = 3, In = 4, Out = 5;  // status bytes

// The four files one calculation run writes, read back in file order.
struct Outcome {
  std::vector<PunchRecord> punches;
  std::vector<ExceptionRecord> exceptions;
  std::vector<PeriodRecord> periods;
  std::vector<UserTotalsRecord> totals;
};

// Runs the calculation for the given users over [start, end]; with `injected`
// the punches are handed in instead of read from the log.
Outcome calculate(const Company& c, std::int32_t start, std::int32_t end, std::vector<std::int32_t> users = {1},
                  const std::vector<Punch>* injected = nullptr) {
  // Each calculation writes into its own temporary directory.
  TempDir dir;
  const ReportRequest q = c.write(dir);
  {
    Run run(openEngineFiles(
        EnginePaths{q.workDirectory, q.ruleFile, q.logFile, q.userFile, q.departmentFile, q.shiftFile}));
    run.prepareRun();
    for (std::int32_t u : users) {
      // Injected punches carry their kind as a character, so kinds such as '0' and '1' that no
      // status byte produces can be fed in.
      if (injected)
        run.calculateUser(u, start, end, *injected);
      else
        run.calculateUser(u, start, end);
    }
    run.finishRun();
  }
  return Outcome{readRecords<PunchRecord>(dir.file(kPunchFileName)),
                 readRecords<ExceptionRecord>(dir.file(kExceptionFileName)),
                 readRecords<PeriodRecord>(dir.file(kPeriodFileName)),
                 readRecords<UserTotalsRecord>(dir.file(kTotalsFileName))};
}

// User 1 on shift 1, 08:00 to 17:00, with the given punches.
Company dayShift(std::vector<AttLogRecord> log, AttRuleRecord rule = baseRule()) {
  Company c;
  c.rule = rule;
  // One shift, number 1, from 08:00 to 17:00.
  c.turns = {turn(1, "Day", 8, 0, 17, 0)};
  // User 1's first shift slot holds shift 1; the other slots are 0.
  c.users = {user(1, "1", "Li", 1, {1, 0, 0, 0})};
  c.log = std::move(log);
  return c;
}

// A range of one day, from its first second to its last.
Outcome oneDay(const Company& c) { return calculate(c, D, t(23, 59, 59)); }

// Expected punch record: recorded letter, the role letter ('I' check-in, 'O' check-out, ' ' none)
// and the reason code the tests expect (0 taken, 1 extra, 2 too close, 4 and 5 exception pairs).
PunchRecord rec(std::int32_t time, char status, char expected, std::uint16_t reason, std::int32_t user = 1) {
  return PunchRecord{user, time, static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(expected), reason};
}

TEST(Calculation, RegularDayTakesCheckInAndCheckOutAndTheNextDayIsAbsent) {
  // The log is out of order; the punch file comes out sorted by time.
  const Outcome r = oneDay(dayShift({punch(1, t(17, 5), O), punch(1, t(7, 55), I)}));
  EXPECT_EQ(r.punches, (std::vector<PunchRecord>{rec(t(7, 55), 'I', 'I', 0), rec(t(17, 5), 'O', 'O', 0)}));
  ASSERT_EQ(r.periods.size(), 2u);  // the schedule reaches one day past the end
  const PeriodRecord& p = r.periods[0];
  EXPECT_EQ(p.userNumber, 1);
  EXPECT_EQ(p.periodIndex, 0);
  EXPECT_EQ(p.shift, 1);
  EXPECT_EQ(p.day, D);
  EXPECT_EQ(p.scheduledStart, t(8));
  EXPECT_EQ(p.scheduledEnd, t(17));
  EXPECT_EQ(p.checkIn, t(7, 55));
  EXPECT_EQ(p.checkOut, t(17, 5));
  EXPECT_EQ(p.inState, 0);
  EXPECT_EQ(p.outState, 0);
  EXPECT_EQ(p.absent, 0);
  EXPECT_EQ(p.inRequired, 1);
  EXPECT_EQ(p.outRequired, 1);
  EXPECT_EQ(p.lateSeconds, 0);
  EXPECT_EQ(p.earlySeconds, 0);
  // units equals the scheduled hours of the 08:00 to 17:00 shift here.
  EXPECT_EQ(p.units, 9.0f);
  // Work is check-out minus check-in: 17:05 minus 07:55 is 9 h 10 min, early arrival and late
  // leaving included.
  EXPECT_EQ(p.workSeconds, 9 * 3600 + 10 * 60);
  const PeriodRecord& next = r.periods[1];
  EXPECT_EQ(next.periodIndex, 1);
  EXPECT_EQ(next.day, D + 86400);
  EXPECT_EQ(next.absent, 1);
  // A day with no punches records state 2 for both ends.
  EXPECT_EQ(next.inState, 2);
  EXPECT_EQ(next.outState, 2);
  EXPECT_EQ(next.workSeconds, 0);

  ASSERT_EQ(r.totals.size(), 1u);
  const UserTotalsRecord& u = r.totals[0];
  EXPECT_EQ(u.userNumber, 1);
  // Two scheduled periods of 9 h each; only the first was attended and the second counts 9 h
  // absent.
  EXPECT_EQ(u.scheduledSeconds, 2 * 9 * 3600);
  EXPECT_EQ(u.scheduledUnitSeconds, 2u * 9 * 3600);
  EXPECT_EQ(u.attendedSeconds, 9 * 3600);
  EXPECT_EQ(u.attendedUnitSeconds, 9u * 3600);
  EXPECT_EQ(u.absentSeconds, 9 * 3600);
  EXPECT_EQ(u.absentUnitSeconds, 9u * 3600);
  EXPECT_EQ(u.absentCount, 1);
  // The absent next day accounts for the one missing check-in and one missing check-out.
  EXPECT_EQ(u.inNotDoneCount, 1);
  EXPECT_EQ(u.outNotDoneCount, 1);
  EXPECT_EQ(u.checkInCount, 1);
  EXPECT_EQ(u.checkOutCount, 1);
  // Two required punches for each of the two periods.
  EXPECT_EQ(u.requiredPunches, 4);
  EXPECT_EQ(u.workSeconds, 9 * 3600 + 10 * 60);
  EXPECT_EQ(u.workedPeriods, 1);
  EXPECT_EQ(u.lateCount + u.earlyCount + u.exception0Count + u.exception1Count, 0);
}

TEST(Calculation, MergeVerdicts) {
  struct Case {
    const char* what;
    std::vector<AttLogRecord> log;
    std::vector<PunchRecord> punches;
    std::int32_t checkIn, checkOut;
  };
  // Each case gives the log, the expected punch file and the first period's check-in and check-out
  // (0 when none was taken).
  const Case cases[] = {
      {"two punches in the check-out window: the later is taken",
       {punch(1, t(7, 55)), punch(1, t(16, 50), O), punch(1, t(17, 10), O)},
       {rec(t(7, 55), 'I', 'I', 0), rec(t(16, 50), 'O', ' ', 1), rec(t(17, 10), 'O', 'O', 0)},
       t(7, 55), t(17, 10)},
      {"a second punch in the check-in window lies before the check-out window",
       {punch(1, t(7, 55)), punch(1, t(8, 30)), punch(1, t(17))},
       {rec(t(7, 55), 'I', 'I', 0), rec(t(8, 30), 'I', ' ', 1), rec(t(17), 'I', 'O', 0)},
       t(7, 55), t(17)},
      {"a punch before the check-in window is extra",
       {punch(1, t(3, 29, 59)), punch(1, t(3, 30))},
       {rec(t(3, 29, 59), 'I', ' ', 1), rec(t(3, 30), 'I', 'I', 0)},
       t(3, 30), 0},
      {"a punch past the check-in window passes it and becomes the check-out",
       {punch(1, t(12, 30))},
       {rec(t(12, 30), 'I', 'O', 0)},
       0, t(12, 30)},
      {"a punch past the check-out window is extra against the next day",
       {punch(1, t(7, 59)), punch(1, t(21, 30), O)},
       {rec(t(7, 59), 'I', 'I', 0), rec(t(21, 30), 'O', ' ', 1)},
       t(7, 59), 0},
      {"kind repair: a check-in followed by another kind in the window swaps kinds",
       {punch(1, t(7, 50), I), punch(1, t(7, 58), O)},
       {rec(t(7, 50), 'O', 'I', 0), rec(t(7, 58), 'I', ' ', 1)},
       t(7, 50), 0},
      {"same kinds: no repair",
       {punch(1, t(7, 50), I), punch(1, t(7, 58), I)},
       {rec(t(7, 50), 'I', 'I', 0), rec(t(7, 58), 'I', ' ', 1)},
       t(7, 50), 0},
      {"in the check-out window the punch after next becomes an O unless it is an I",
       {punch(1, t(7, 55)), punch(1, t(16, 50), T), punch(1, t(17, 10), T), punch(1, t(17, 20), B)},
       {rec(t(7, 55), 'I', 'I', 0), rec(t(16, 50), 'T', ' ', 1), rec(t(17, 10), 'T', ' ', 1),
        rec(t(17, 20), 'O', 'O', 0)},
       t(7, 55), t(17, 20)},
      {"status bytes beyond the table read as N",
       {punch(1, t(7, 55), 9), punch(1, t(17), 6)},
       {rec(t(7, 55), 'N', 'I', 0), rec(t(17), 'N', 'O', 0)},
       t(7, 55), t(17)},
      {"equal times: the later record of the file goes first",
       {punch(1, t(7, 55)), punch(1, t(16, 50), T), punch(1, t(16, 50), B)},
       {rec(t(7, 55), 'I', 'I', 0), rec(t(16, 50), 'B', ' ', 1), rec(t(16, 50), 'T', 'O', 0)},
       t(7, 55), t(16, 50)},
  };
  // SCOPED_TRACE names the failing case, since all cases share one loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome r = oneDay(dayShift(c.log));
    EXPECT_EQ(r.punches, c.punches);
    ASSERT_FALSE(r.periods.empty());
    EXPECT_EQ(r.periods[0].checkIn, c.checkIn);
    EXPECT_EQ(r.periods[0].checkOut, c.checkOut);
  }
}

TEST(Calculation, LongShiftPassesItsCheckOutToTheNextDaysCheckIn) {
  // 08:00 to 22:00: the check-out window reaches 05:00 next day and overlaps
  // the next check-in window (from 01:00); a punch at 02:00 followed by one
  // beyond the next start belongs to the next day.
  Company c = dayShift({punch(1, t(7, 58)), punch(1, t(26), O), punch(1, t(47), O)});
  c.turns = {turn(1, "Long", 8, 0, 22, 0)};
  // Two days, so the next day's period and its check-in at 02:00 are calculated.
  const Outcome r = calculate(c, D, t(47, 59, 59));
  EXPECT_EQ(r.punches, (std::vector<PunchRecord>{rec(t(7, 58), 'I', 'I', 0), rec(t(26), 'I', 'I', 0),
                                                 rec(t(47), 'O', 'O', 0)}));
  ASSERT_GE(r.periods.size(), 2u);
  // The check-out at 02:00 is passed on, so the first period has no check-out and records outState
  // 1, unlike the 2 of a day with no punches.
  EXPECT_EQ(r.periods[0].checkOut, 0);
  EXPECT_EQ(r.periods[0].outState, 1);
  // The 02:00 punch becomes the next day's check-in, early enough to be neither late nor early.
  EXPECT_EQ(r.periods[1].checkIn, t(26));
  EXPECT_EQ(r.periods[1].lateSeconds, 0);
  EXPECT_EQ(r.periods[1].earlySeconds, 0);
}

TEST(Calculation, WindowsBetweenAdjacentShiftsAreCutHalfway) {
  // 08:00-12:00 and 13:00-17:00: the first check-out window ends at 12:29,
  // the second check-in window starts at 12:30.
  struct Case {
    std::int32_t punch;
    std::int32_t firstCheckOut, secondCheckIn;
    std::uint16_t reason;
  };
  // 12:28:59 is the first period's check-out, 12:29:00 falls in neither window and is extra with
  // reason 1, and 12:30:00 is the second check-in.
  const Case cases[] = {{t(12, 28, 59), t(12, 28, 59), 0, 0},
                        {t(12, 29), 0, 0, 1},
                        {t(12, 30), 0, t(12, 30), 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.punch - D);
    Company c = dayShift({punch(1, t(7, 58)), punch(1, k.punch, O), punch(1, t(17))});
    c.turns = {turn(1, "AM", 8, 0, 12, 0), turn(2, "PM", 13, 0, 17, 0)};
    c.users = {user(1, "1", "Li", 1, {1, 2, 0, 0})};
    const Outcome r = oneDay(c);
    // Two shifts on each of two days.
    ASSERT_EQ(r.periods.size(), 4u);
    EXPECT_EQ(r.periods[0].checkOut, k.firstCheckOut);
    EXPECT_EQ(r.periods[1].checkIn, k.secondCheckIn);
    EXPECT_EQ(r.periods[1].checkOut, t(17));
    ASSERT_EQ(r.punches.size(), 3u);
    EXPECT_EQ(r.punches[1].reason, k.reason);
  }
}

TEST(Calculation, GraceIsExclusiveAtTheLimit) {
  AttRuleRecord rule = baseRule();
  rule.graceMinutes = 5;
  struct Case {
    std::int32_t in, out;
    std::int32_t late, early;
  };
  // Exactly five minutes late or early counts nothing; one second more counts the whole 301 s
  // rather than the excess; punches outside the shift count neither.
  const Case cases[] = {{t(8, 5), t(16, 55), 0, 0},
                        {t(8, 5, 1), t(16, 54, 59), 301, 301},
                        {t(7, 0), t(18, 0), 0, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.late);
    const Outcome r = oneDay(dayShift({punch(1, k.in), punch(1, k.out, O)}, rule));
    ASSERT_FALSE(r.periods.empty());
    EXPECT_EQ(r.periods[0].lateSeconds, k.late);
    EXPECT_EQ(r.periods[0].earlySeconds, k.early);
    // Work is always out minus in, e.g. 07:00 to 18:00 gives 11 h.
    EXPECT_EQ(r.periods[0].workSeconds, k.out - k.in);
    EXPECT_EQ(r.totals[0].lateCount, k.late ? 1 : 0);
    EXPECT_EQ(r.totals[0].lateSeconds, k.late);
    EXPECT_EQ(r.totals[0].earlyCount, k.early ? 1 : 0);
    EXPECT_EQ(r.totals[0].earlySeconds, k.early);
  }
}

TEST(Calculation, LateAndEarlyAbsenceRules) {
  struct Case {
    bool lateRule, earlyRule;
    std::int32_t in, out;
    std::uint8_t absent;
    std::int32_t late, early, work;
  };
  // With a 30-minute limit, 30:00 late or early is still counted as such, while 30:01 makes the
  // period absent, clears the late or early seconds and zeroes work; without the rule, 30:01 is
  // counted as 1801 s late.
  const Case cases[] = {
      {true, false, t(8, 30), t(17), 0, 1800, 0, t(17) - t(8, 30)},
      {true, false, t(8, 30, 1), t(17), 1, 0, 0, 0},
      {false, false, t(8, 30, 1), t(17), 0, 1801, 0, t(17) - t(8, 30, 1)},
      {false, true, t(8), t(16, 30), 0, 0, 1800, t(16, 30) - t(8)},
      {false, true, t(8), t(16, 29, 59), 1, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.in - D);
    SCOPED_TRACE(k.out - D);
    AttRuleRecord rule = baseRule();
    rule.lateAsAbsent = k.lateRule;
    rule.lateAbsentMinutes = 30;
    rule.earlyAsAbsent = k.earlyRule;
    rule.earlyAbsentMinutes = 30;
    const Outcome r = oneDay(dayShift({punch(1, k.in), punch(1, k.out, O)}, rule));
    const PeriodRecord& p = r.periods.at(0);
    EXPECT_EQ(p.absent, k.absent);
    EXPECT_EQ(p.lateSeconds, k.late);
    EXPECT_EQ(p.earlySeconds, k.early);
    EXPECT_EQ(p.workSeconds, k.work);
    EXPECT_EQ(p.checkIn, k.in);  // the punches stay recorded
    EXPECT_EQ(r.totals[0].absentCount, 1 + k.absent);  // the next day is absent too
  }
}

TEST(Calculation, PunchSpacing) {
  struct Case {
    std::int32_t gapMinutes;
    std::uint16_t reason;
  };
  // 08:01 is three minutes after the 07:58 check-in: with a five-minute gap it is marked too close
  // (reason 2); with 0 or 2 it is only extra (reason 1).
  for (const Case& k : {Case{5, 2}, Case{0, 1}, Case{2, 1}}) {
    SCOPED_TRACE(k.gapMinutes);
    AttRuleRecord rule = baseRule();
    rule.minPunchGapMinutes = k.gapMinutes;
    const Outcome r = oneDay(dayShift({punch(1, t(7, 58)), punch(1, t(8, 1)), punch(1, t(17))}, rule));
    ASSERT_EQ(r.punches.size(), 3u);
    EXPECT_EQ(r.punches[1], rec(t(8, 1), 'I', ' ', k.reason));
  }
}

TEST(Calculation, ExceptionPairsOfBothRules) {
  // A pair inside the afternoon: reason, type, expected characters, overlap.
  struct Case {
    const char* what;
    std::uint8_t ruleA, ruleB;
    char first, second;
    std::int32_t type;
    std::uint16_t reason;
    char c1, c2;
  };
  // Rule A byte 1 gives type 1 and byte 3 type 0, both with reason 5; rule B bytes 1 and 2 give
  // types 2 and 3 with reason 4; types 1 and 3 record '0' and '1' as the pair's role letters,
  // types 0 and 2 record 'i' and 'o'.
  const Case cases[] = {
      {"rule A, byte 1", 1, 0, 'i', 'o', 1, 5, '0', '1'},
      {"rule A, other byte", 3, 0, 'i', 'o', 0, 5, 'i', 'o'},
      {"rule B, byte 1", 0, 1, '0', '1', 2, 4, 'i', 'o'},
      {"rule B, byte 2", 0, 2, '0', '1', 3, 4, '0', '1'},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    AttRuleRecord rule = baseRule();
    rule.exceptionRuleA = k.ruleA;
    rule.exceptionRuleB = k.ruleB;
    rule.exceptionLimitMinutes = 60;
    const Company c = dayShift({}, rule);
    // Punches are injected because rule B's '0' and '1' kinds come from no status byte.
    const std::vector<Punch> punches{{t(7, 58), 'I'}, {t(13), k.first}, {t(14), k.second}, {t(17), 'O'}};
    const Outcome r = calculate(c, D, t(23, 59, 59), {1}, &punches);
    EXPECT_EQ(r.punches, (std::vector<PunchRecord>{rec(t(7, 58), 'I', 'I', 0), rec(t(13), k.first, k.c1, k.reason),
                                                   rec(t(14), k.second, k.c2, k.reason), rec(t(17), 'O', 'O', 0)}));
    ASSERT_EQ(r.exceptions.size(), 1u);
    const ExceptionRecord& x = r.exceptions[0];
    EXPECT_EQ(x.userNumber, 1);
    EXPECT_EQ(x.start, t(13));
    EXPECT_EQ(x.end, t(14));
    EXPECT_EQ(x.type, k.type);
    EXPECT_EQ(x.code, k.type);
    // 13:00 to 14:00 lies inside 08:00 to 17:00, so duration, clipped duration and overlap are all
    // 3600 s, and units match the period's 9.
    EXPECT_EQ(x.duration, 3600);
    EXPECT_EQ(x.clippedDuration, 3600);
    EXPECT_EQ(x.scheduledOverlap, 3600);
    EXPECT_EQ(x.units, 9.0f);
    EXPECT_EQ(x.day, D);
    const UserTotalsRecord& u = r.totals.at(0);
    // Only the counter of the pair's own type moves, by one pair and 3600 s.
    const std::int32_t counts[] = {u.exception0Count, u.exception1Count, u.exception2Count, u.exception3Count};
    const std::int32_t seconds[] = {u.exception0Seconds, u.exception1Seconds, u.exception2Seconds,
                                    u.exception3Seconds};
    for (int type = 0; type < 4; ++type) {
      EXPECT_EQ(counts[type], type == k.type ? 1 : 0);
      EXPECT_EQ(seconds[type], type == k.type ? 3600 : 0);
    }
    // A pair inside the period leaves it as it was.
    EXPECT_EQ(r.periods.at(0).exceptionCode, 0);
    EXPECT_EQ(r.periods[0].checkOut, t(17));
  }
}

TEST(Calculation, ExceptionLimitAcceptsGapsUpToTheLimit) {
  AttRuleRecord rule = baseRule();
  rule.exceptionRuleA = 1;
  rule.exceptionLimitMinutes = 60;
  const auto run = [&](std::int32_t secondPunch) {
    return oneDay(dayShift({punch(1, t(7, 58)), punch(1, t(13), In), punch(1, secondPunch, Out), punch(1, t(17), O)},
                           rule));
  };
  // A gap of exactly 60 minutes is accepted; one second more yields no exception.
  const Outcome atLimit = run(t(14));
  EXPECT_EQ(atLimit.exceptions.size(), 1u);
  const Outcome over = run(t(14, 0, 1));
  EXPECT_TRUE(over.exceptions.empty());
  ASSERT_EQ(over.punches.size(), 4u);
  EXPECT_EQ(over.punches[1], rec(t(13), 'i', ' ', 1));  // exception kinds stay extra
  EXPECT_EQ(over.punches[2], rec(t(14, 0, 1), 'o', ' ', 1));
}

TEST(Calculation, ExceptionCoveringTheStartExcusesTheCheckIn) {
  AttRuleRecord rule = baseRule();
  rule.exceptionRuleA = 1;
  rule.exceptionLimitMinutes = 240;
  // The leave punch shares the check-in's second; the later file record goes first.
  const Outcome r = oneDay(dayShift({punch(1, t(8), In), punch(1, t(8), I), punch(1, t(10), Out), punch(1, t(17), O)},
                                    rule));
  ASSERT_EQ(r.exceptions.size(), 1u);
  const PeriodRecord& p = r.periods.at(0);
  EXPECT_EQ(p.checkIn, t(8));
  EXPECT_EQ(p.inState, 2);
  EXPECT_EQ(p.outState, 0);
  EXPECT_EQ(p.exceptionCode, 1);
  EXPECT_EQ(p.absent, 0);
  EXPECT_EQ(r.totals[0].inNotDoneCount, 2);  // this period and the absent next day
}

TEST(Calculation, ExceptionPairsOfEachTypeOnThePeriodTheyCover) {
  // Both punches of a pair carry the rule's kinds (rule B's '0' and '1' are
  // handed in directly). "start": the pair begins at the scheduled start
  // right after the check-in was taken; "whole": a night shift ending before
  // it starts lies inside any pair that spans its end and its start.
  struct Rule {
    std::uint8_t ruleA, ruleB;
    char first, second;
    std::uint8_t code;  // what a covered period records: type 0 changes nothing
  };
  // The last field is the code a covered period records; rule A byte 3 gives type 0, which leaves
  // the period unchanged.
  const Rule rules[] = {{1, 0, 'i', 'o', 1}, {3, 0, 'i', 'o', 0}, {0, 1, '0', '1', 2}, {0, 2, '0', '1', 3}};
  for (const Rule& k : rules) {
    SCOPED_TRACE(testing::Message() << "rule A " << int(k.ruleA) << ", rule B " << int(k.ruleB));
    AttRuleRecord rule = baseRule();
    rule.exceptionRuleA = k.ruleA;
    rule.exceptionRuleB = k.ruleB;
    rule.exceptionLimitMinutes = 240;
    {
      SCOPED_TRACE("start");
      // The pair's first punch shares the check-in's second and is listed first.
      const std::vector<Punch> punches{{t(8), k.first}, {t(8), 'I'}, {t(10), k.second}, {t(17), 'O'}};
      const Outcome r = calculate(dayShift({}, rule), D, t(23, 59, 59), {1}, &punches);
      ASSERT_EQ(r.exceptions.size(), 1u);
      EXPECT_EQ(r.exceptions[0].start, t(8));
      const PeriodRecord& p = r.periods.at(0);
      EXPECT_EQ(p.checkIn, t(8));
      EXPECT_EQ(p.checkOut, t(17));
      EXPECT_EQ(p.exceptionCode, k.code);
      EXPECT_EQ(p.inState, k.code ? 2 : 0);
      EXPECT_EQ(p.outState, 0);
      EXPECT_EQ(p.absent, 0);
      EXPECT_EQ(r.totals.at(0).inNotDoneCount, k.code ? 2 : 1);  // the absent next day counts too
    }
    {
      SCOPED_TRACE("whole");
      Company c = dayShift({}, rule);
      c.turns = {turn(1, "Night", 22, 0, 6, 0)};
      // The inverted period starts at 22:00 and ends at 06:00; the 07:00 to 10:00 pair begins
      // before that start and ends after that end, so it counts as covering the whole period.
      const std::vector<Punch> punches{{t(7), k.first}, {t(10), k.second}};
      const Outcome r = calculate(c, D, t(23, 59, 59), {1}, &punches);
      ASSERT_EQ(r.exceptions.size(), 1u);
      const PeriodRecord& p = r.periods.at(0);
      EXPECT_EQ(p.exceptionCode, k.code);
      // An excused whole period records absent 2; with type 0 it stays at the plain 1.
      EXPECT_EQ(p.absent, k.code ? 2 : 1);
      EXPECT_EQ(p.inState, 2);
      EXPECT_EQ(p.outState, 2);
      const UserTotalsRecord& u = r.totals.at(0);
      EXPECT_EQ(u.absentCount, k.code ? 1 : 2);
      // When excused, attended time is the period's negative length, t(6) - t(22) = -57600 s.
      EXPECT_EQ(u.attendedSeconds, k.code ? t(6) - t(22) : 0);
    }
  }
}

TEST(Calculation, NightShiftEndingBeforeItStarts) {
  // 22:00 to 06:00 on one day: the windows turn inside out and the unit count
  // comes from the unsigned difference. A leave pair between end and start
  // covers the inverted period and excuses it.
  AttRuleRecord rule = baseRule();
  rule.exceptionRuleA = 1;
  rule.exceptionLimitMinutes = 240;
  Company c = dayShift({punch(1, t(7), In), punch(1, t(10), Out)}, rule);
  c.turns = {turn(1, "Night", 22, 0, 6, 0)};
  const Outcome r = oneDay(c);
  // -57600 as uint32 is 4294909696, and 4294909696 / 3600 = 1193030 after truncation.
  const float units = static_cast<float>(static_cast<std::uint32_t>(6 * 3600 - 22 * 3600) / 3600u);
  EXPECT_EQ(units, 1193030.0f);
  // The pair is recorded with type 1 role letters '0' and '1' and rule A's reason 5.
  EXPECT_EQ(r.punches, (std::vector<PunchRecord>{rec(t(7), 'i', '0', 5), rec(t(10), 'o', '1', 5)}));
  ASSERT_EQ(r.exceptions.size(), 1u);
  // The pair overlaps none of the inverted period.
  EXPECT_EQ(r.exceptions[0].scheduledOverlap, 0);
  ASSERT_EQ(r.periods.size(), 2u);
  const PeriodRecord& p = r.periods[0];
  EXPECT_EQ(p.scheduledStart, t(22));
  EXPECT_EQ(p.scheduledEnd, t(6));
  EXPECT_EQ(p.units, units);
  EXPECT_EQ(p.absent, 2);
  EXPECT_EQ(p.exceptionCode, 1);
  EXPECT_EQ(p.inState, 2);
  EXPECT_EQ(p.outState, 2);
  // workSeconds is the period's negative length, -57600 s, although there are no punches in it.
  EXPECT_EQ(p.workSeconds, t(6) - t(22));
  EXPECT_EQ(r.periods[1].absent, 1);
  const UserTotalsRecord& u = r.totals.at(0);
  EXPECT_EQ(u.scheduledSeconds, 2 * (t(6) - t(22)));
  // Each period adds 1193030 * 3600 = 4294908000 unit seconds; twice that wraps modulo 2^32 to
  // 4294848704.
  EXPECT_EQ(u.scheduledUnitSeconds, static_cast<std::uint32_t>(2ull * 1193030 * 3600 % 4294967296ull));
  EXPECT_EQ(u.exception1Count, 1);
  // The 07:00 to 10:00 pair lasts three hours.
  EXPECT_EQ(u.exception1Seconds, 3 * 3600);
  EXPECT_EQ(u.workSeconds, 0);
}

TEST(Calculation, ApplyingExceptionsToAPeriod) {
  const std::int64_t a = 1000, b = 2000;
  struct Case {
    const char* what;
    std::vector<ExceptionSpan> exceptions;
    std::uint8_t code, inState, outState, absent;
    std::int32_t late, early;
  };
  // The period starts late (100 s) and leaves early (100 s).
  const Case cases[] = {
      {"whole period", {{900, 2100, 1, 1}}, 1, 2, 2, 2, 0, 0},
      {"exactly the period", {{1000, 2000, 3, 3}}, 3, 2, 2, 2, 0, 0},
      {"its start", {{900, 1500, 2, 2}}, 2, 2, 0, 0, 0, 100},
      {"its end", {{1500, 2100, 1, 1}}, 1, 0, 2, 0, 100, 0},
      {"start then end: the first code stays", {{900, 1000, 3, 3}, {2000, 2500, 1, 1}}, 3, 2, 2, 0, 0, 0},
      {"inside", {{1200, 1800, 1, 1}}, 0, 0, 0, 0, 100, 100},
      {"before", {{100, 999, 1, 1}}, 0, 0, 0, 0, 100, 100},
      {"type 0 changes nothing", {{900, 2100, 0, 0}}, 0, 0, 0, 0, 100, 100},
      {"code -1 changes nothing", {{900, 2100, 1, -1}}, 0, 0, 0, 0, 100, 100},
      {"code 0 falls back to the type", {{900, 2100, 2, 0}}, 2, 2, 2, 2, 0, 0},
      {"whole cover ends the search", {{900, 2100, 1, 1}, {900, 2100, 3, 3}}, 1, 2, 2, 2, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Every field not set here keeps its default.
    PeriodRecord r;
    r.lateSeconds = 100;
    r.earlySeconds = 100;
    applyExceptions(r, a, b, k.exceptions);
    EXPECT_EQ(r.exceptionCode, k.code);
    EXPECT_EQ(r.inState, k.inState);
    EXPECT_EQ(r.outState, k.outState);
    EXPECT_EQ(r.absent, k.absent);
    EXPECT_EQ(r.lateSeconds, k.late);
    EXPECT_EQ(r.earlySeconds, k.early);
  }
}

TEST(Calculation, CrossMidnightPeriodsBelongToTheLaterDay) {
  // A report starting at noon puts a 10:00-14:00 shift at 22:00-02:00.
  for (int cross : {0, 1}) {
    SCOPED_TRACE(cross);
    AttRuleRecord rule = baseRule();
    // With crossMidnight set, a period crossing midnight is dated by its later day.
    rule.crossMidnight = cross;
    Company c = dayShift({punch(1, t(21, 58)), punch(1, t(26, 3), O)}, rule);
    c.turns = {turn(1, "Late", 10, 0, 14, 0)};
    // The range starts at noon, so the 10:00 to 14:00 shift lands at 22:00 to 02:00.
    const Outcome r = calculate(c, t(12), t(36));
    ASSERT_EQ(r.periods.size(), 2u);
    EXPECT_EQ(r.periods[0].scheduledStart, t(22));
    EXPECT_EQ(r.periods[0].scheduledEnd, t(26));
    EXPECT_EQ(r.periods[0].checkIn, t(21, 58));
    EXPECT_EQ(r.periods[0].checkOut, t(26, 3));
    EXPECT_EQ(r.periods[0].day, cross ? D + 86400 : D);
  }
}

TEST(Calculation, CrossMidnightExceptionDayDependsOnTheType) {
  // Noon start: shifts 08:00-10:00 and 14:00-16:00 fall at 20:00-22:00 and
  // 02:00-04:00; a leave pair from 23:59:30 to 01:00 crosses midnight.
  struct Case {
    int cross;
    char first, second;
    std::uint8_t ruleA, ruleB;
    std::int32_t day;
  };
  // Type 1 pairs crossing midnight move to the next day only with crossMidnight; the type 3 pair
  // stays on D even with it.
  const Case cases[] = {{1, 'i', 'o', 1, 0, D + 86400}, {0, 'i', 'o', 1, 0, D}, {1, '0', '1', 0, 2, D}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.first);
    SCOPED_TRACE(k.cross);
    AttRuleRecord rule = baseRule();
    rule.crossMidnight = k.cross;
    rule.exceptionRuleA = k.ruleA;
    rule.exceptionRuleB = k.ruleB;
    rule.exceptionLimitMinutes = 120;
    Company c = dayShift({}, rule);
    c.turns = {turn(1, "A", 8, 0, 10, 0), turn(2, "B", 14, 0, 16, 0)};
    c.users = {user(1, "1", "Li", 1, {1, 2, 0, 0})};
    // No check-out for A: a punch in its window would turn the pair's second kind into 'O'.
    const std::vector<Punch> punches{{t(19, 58), 'I'}, {t(23, 59, 30), k.first},
                                     {t(25), k.second}, {t(25, 58), 'I'}, {t(28, 5), 'O'}};
    const Outcome r = calculate(c, t(12), t(36), {1}, &punches);
    ASSERT_EQ(r.exceptions.size(), 1u);
    EXPECT_EQ(r.exceptions[0].day, k.day);
    EXPECT_EQ(r.periods.at(1).checkIn, t(25, 58));
    EXPECT_EQ(r.periods.at(0).checkIn, t(19, 58));
  }
}

TEST(Calculation, PunchesAreLoadedOverTheWholeScheduledRange) {
  const Company c = dayShift({punch(1, t(7, 58)), punch(1, t(17, 2), O), punch(1, t(24)), punch(1, t(31, 58))});
  // The period's end names its last day: that day is scheduled and its punches count.
  const Outcome lastDay = calculate(c, D, D);
  ASSERT_EQ(lastDay.periods.size(), 1u);
  EXPECT_EQ(lastDay.periods[0].absent, 0);
  EXPECT_EQ(lastDay.periods[0].checkIn, t(7, 58));
  EXPECT_EQ(lastDay.periods[0].checkOut, t(17, 2));
  // 23:59:59 reaches into the next day: it is scheduled, and its punches are loaded too.
  for (const std::int32_t end : {t(23, 59, 59), t(24)}) {
    const Outcome r = calculate(c, D, end);
    ASSERT_EQ(r.periods.size(), 2u) << end;
    EXPECT_EQ(r.periods[1].checkIn, t(31, 58)) << end;
    EXPECT_EQ(r.punches.size(), 4u) << end;
  }
}

TEST(Calculation, UsersWithoutScheduleOrPunchesWriteNothing) {
  Company c = dayShift({punch(1, t(7, 58)), punch(2, t(7, 58)), punch(4, t(7, 58))});
  c.users.push_back(user(2, "2", "Wang", 1, {0, 0, 0, 0}));
  c.users.push_back(user(3, "3", "Zhao", 1, {1, 0, 0, 0}));
  // None of the three users writes a punch, period or totals record.
  const Outcome r = calculate(c, D, t(23, 59, 59), {2, 3, 4});  // no shifts; no punches; not in the user file
  EXPECT_TRUE(r.punches.empty());
  EXPECT_TRUE(r.periods.empty());
  EXPECT_TRUE(r.totals.empty());
}

TEST(Calculation, MissingShiftFileLeavesEveryPunchExtraAndAnEmptyTotal) {
  AttRuleRecord rule = baseRule();
  rule.minPunchGapMinutes = 5;
  Company c = dayShift({punch(1, t(7, 58)), punch(1, t(8)), punch(1, t(17))}, rule);
  c.turns.clear();
  const Outcome r = oneDay(c);
  // Spacing looks at the last punch taken (none here) and the next one.
  EXPECT_EQ(r.punches, (std::vector<PunchRecord>{rec(t(7, 58), 'I', ' ', 2), rec(t(8), 'I', ' ', 1),
                                                 rec(t(17), 'I', ' ', 1)}));
  EXPECT_TRUE(r.periods.empty());
  ASSERT_EQ(r.totals.size(), 1u);
  // Every field of the one totals record stays at its default.
  EXPECT_EQ(r.totals[0], UserTotalsRecord{});
}

TEST(Calculation, AtMostAThousandPunchesPerUser) {
  Company c = dayShift({});
  // 1005 punches ten seconds apart; only the first 1000 by time are kept, the last at t(9) + 9990.
  for (int i = 0; i < 1005; ++i) c.log.push_back(punch(1, t(9) + i * 10, T));
  const Outcome r = oneDay(c);
  EXPECT_EQ(r.punches.size(), 1000u);
  EXPECT_EQ(r.punches.back().time, t(9) + 999 * 10);
}

TEST(Calculation, PunchesFromTheEndMarkerOnAreIgnored) {
  // NoMoreTime falls on 2059-11-20 16:00:00; a period over that day loads
  // no punch from then on (they would be taken for real ones past the marker).
  const std::int32_t day = at(2059, 11, 20);
  ASSERT_EQ(day + 16 * 3600, NoMoreTime);
  // Both the 16:00:01 and the 17:00 punches lie past the marker and are dropped; the check-out is
  // the 12:02 punch.
  Company c = dayShift({punch(1, day + 16 * 3600 + 1, O), punch(1, day + 7 * 3600 + 58 * 60),
                        punch(1, day + 17 * 3600, O), punch(1, day + 12 * 3600 + 2 * 60, O)});
  c.turns = {turn(1, "AM", 8, 0, 12, 0)};
  const Outcome r = calculate(c, day, day + 86399);
  EXPECT_EQ(r.punches, (std::vector<PunchRecord>{rec(day + 7 * 3600 + 58 * 60, 'I', 'I', 0),
                                                 rec(day + 12 * 3600 + 2 * 60, 'O', 'O', 0)}));
  EXPECT_EQ(r.periods.at(0).checkOut, day + 12 * 3600 + 2 * 60);
}

TEST(Calculation, ZeroWorkUnitGivesZeroUnitsInsteadOfDividingByZero) {
  AttRuleRecord rule = baseRule();
  // A work unit of 0 gives zero units and no worked periods, while work seconds are still counted.
  rule.workUnitMinutes = 0;
  const Outcome r = oneDay(dayShift({punch(1, t(7, 58)), punch(1, t(17), O)}, rule));
  ASSERT_FALSE(r.periods.empty());
  EXPECT_EQ(r.periods[0].units, 0.0f);
  EXPECT_EQ(r.totals[0].scheduledUnitSeconds, 0u);
  EXPECT_EQ(r.totals[0].workedPeriods, 0);
  EXPECT_EQ(r.totals[0].workSeconds, t(17) - t(7, 58));
}

TEST(Calculation, ProgressLines) {
  const Company c = dayShift({punch(1, t(7, 58)), punch(1, t(17), O)});
  testing::internal::CaptureStdout();
  // User 9 has no schedule or punches, so the lines between the two d1/d2 lines come from user 1
  // alone.
  calculate(c, D, t(23, 59, 59), {1, 9});
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string d12 = "d1: " + std::to_string(D) + "\td2: " + std::to_string(t(23, 59, 59)) + "\n";
  EXPECT_EQ(out, d12 + "logcount: 2\nuser.tineszone: 1\t0\t0\t0\nafter GetEasyWorkTime User: 1\nafter prepare!\n" + d12);
}

}  // namespace
}  // namespace vxtest
