// vx access and vx door against the simulated terminal's door-control tables.
#include <string>

#include "vx_fixture.h"

namespace {
using vxtest::cmd;
using vxtest::Outcome;
using vxtest::runVx;

// Each table runs against a fresh simulator. Its arguments are the table name followed by every
// --set pair, and only the start of the output is compared.
TEST(Access, SetsAndShowsEachTable) {
  struct Case {
    const char* table;
    std::vector<std::string> sets;
    std::string expectedCsv;  // the rows the terminal then holds (time zones: the first two only)
  };
  // Short rows are filled in. Group 7 gets holiday false and verify_type 1, and combination 0 gets
  // zeros. One time range applies to all seven days, while zone 1 stays at 00:00-00:00.
  const Case cases[] = {
      {"groups", {"--set", "2=1,2,3,1,4", "--set", "7=5,0,0"},
       "group,tz1,tz2,tz3,holiday,verify_type\n2,1,2,3,true,4\n7,5,0,0,false,1\n"},
      {"holidays", {"--set", "1=12-24,12-26,5"}, "holiday,start,end,tz\n1,12-24,12-26,5\n"},
      {"combinations", {"--set", "0=5,7", "--set", "10=1,2,3,4,5"},
       "combination,group1,group2,group3,group4,group5\n0,5,7,0,0,0\n10,1,2,3,4,5\n"},
      {"timezones", {"--set", "2=08:00-17:30"},
       "zone,day1,day2,day3,day4,day5,day6,day7\n"
       "1,00:00-00:00,00:00-00:00,00:00-00:00,00:00-00:00,00:00-00:00,00:00-00:00,00:00-00:00\n"
       "2,08:00-17:30,08:00-17:30,08:00-17:30,08:00-17:30,08:00-17:30,08:00-17:30,08:00-17:30\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    vxsim::Simulator sim;
    std::vector<std::string> args{c.table};
    args.insert(args.end(), c.sets.begin(), c.sets.end());
    const Outcome o = runVx(cmd("access", sim, args));
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out.substr(0, c.expectedCsv.size()), c.expectedCsv);
  }
}

TEST(Access, JsonRowsAndBadValuesRefusedBeforeTheTerminalIsTouched) {
  vxsim::Simulator sim;
  Outcome o = runVx(cmd("access", sim, {"holidays", "--set", "3=01-01,01-02,1", "--format", "json"}));
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"holiday\":3,\"start\":\"01-01\",\"end\":\"01-02\",\"tz\":1}\n");

  // Records are cleared so that the write counts below start from zero.
  sim.clearRecords();
  // Each case must end with code 2: the holiday number 25, month 13, hour 24, group value 51,
  // combination 11, and the unknown table "doors".
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"holidays", "--set", "25=01-01,01-02,1"},
        {"holidays", "--set", "3=13-01,01-02,1"},
        {"timezones", "--set", "1=24:00-25:00"},
        {"groups", "--set", "1=51,0,0"},
        {"combinations", "--set", "11=1"},
        {"doors"}}) {
    EXPECT_EQ(runVx(cmd("access", sim, bad)).code, 2) << bad[0] << " " << bad.back();
  }
  // No write command reached the terminal for any of the refused cases.
  EXPECT_EQ(sim.count(CMD_HOLIDAYTZ_WRQ) + sim.count(CMD_TZ_WRQ) + sim.count(CMD_GRPTZ_WRQ) +
                sim.count(CMD_UNLOCKGRP_WRQ),
            0u);
}

TEST(Door, OpensWithTheDelayAndReadsTheSensor) {
  vxsim::Simulator sim;
  Outcome o = runVx(cmd("door", sim, {"open", "--delay", "8"}));
  ASSERT_EQ(o.code, 0) << o.err;
  // The delay reaches the terminal as the value of its single unlock request.
  EXPECT_EQ(sim.unlockRequests(), std::vector<std::int32_t>{8});

  sim.setDoorState(1);
  o = runVx(cmd("door", sim, {"state", "--format", "json"}));
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"state\":1}\n");

  // One error reply to the state request makes the command fail with code 1 and name the step that
  // failed.
  sim.setReply(CMD_DOORSTATE_RRQ, {CMD_ACK_ERROR, 0, {}}, vxsim::kOnce);
  o = runVx(cmd("door", sim, {"state"}));
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("reading the door state"), std::string::npos) << o.err;
}
}  // namespace
