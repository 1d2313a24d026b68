// vx sms and vx workcodes against the simulated terminal.
#include "vx_fixture.h"

namespace {
using namespace vxtest;

// Puts the command before the sub-command words, then appends what at() returns for the simulator
// and the extra options, for example "sms" "set" "3" followed by those.
std::vector<std::string> args(const char* command, std::vector<std::string> head, const vxsim::Simulator& sim,
                              std::vector<std::string> more = {}) {
  head.insert(head.begin(), command);
  auto a = at(sim, std::move(more));
  head.insert(head.end(), a.begin(), a.end());
  return head;
}

// Stores messages 3 and 5 and lists numbers 1–6 in both formats. The start text comes back with
// seconds, "2026-12-01 08:00:00". Deleting 3 a second time still exits 0 and only notes that there
// is no such message.
TEST(Sms, SetListDeleteClear) {
  vxsim::Simulator sim;
  Outcome o = runVx(args("sms", {"set", "3"}, sim, {"--text", "Welcome", "--start", "2026-12-01 08:00", "--valid", "30"}));
  ASSERT_EQ(o.code, 0) << o.err;
  ASSERT_EQ(runVx(args("sms", {"set", "5"}, sim, {"--text", "Bye", "--start", "2026-12-02"})).code, 0);
  for (const char* format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    o = runVx(args("sms", {"list"}, sim, {"--numbers", "1-6", "--format", format}));
    ASSERT_EQ(o.code, 0) << o.err;
    const auto rows = std::string(format) == "csv" ? csvRecords(o.out) : jsonRecords(o.out);
    ASSERT_EQ(rows.size(), 2u) << o.out;
    EXPECT_EQ(rows[0].at("number"), "3");
    EXPECT_EQ(rows[0].at("text"), "Welcome");
    EXPECT_EQ(rows[0].at("start"), "2026-12-01 08:00:00");
    EXPECT_EQ(rows[0].at("valid_minutes"), "30");
    EXPECT_EQ(rows[1].at("text"), "Bye");
  }
  EXPECT_EQ(runVx(args("sms", {"delete", "3"}, sim)).code, 0);
  EXPECT_EQ(sim.messages().messages.size(), 1u);
  o = runVx(args("sms", {"delete", "3"}, sim));
  EXPECT_EQ(o.code, 0);
  EXPECT_NE(o.err.find("no short message 3"), std::string::npos) << o.err;
  EXPECT_EQ(runVx(args("sms", {"clear"}, sim)).code, 0);
  EXPECT_TRUE(sim.messages().messages.empty());
}

// --pin2 404 resolves to user number 4, so the link is stored as the pair (4, 2). An unknown pin2
// fails at run time (exit 1). A missing user, a missing number, text over 60 characters and an
// unknown sub-command are usage errors (exit 2).
TEST(Sms, LinksAndRefusals) {
  vxsim::Simulator sim;
  vxsim::TerminalData data;
  vxsim::User u;
  u.number = 4;
  u.pin2 = 404;
  data.users.push_back(u);
  sim.setTerminal(data);
  EXPECT_EQ(runVx(args("sms", {"link", "2"}, sim, {"--pin2", "404"})).code, 0);
  EXPECT_EQ(sim.messages().links, (std::set<std::pair<std::uint16_t, std::uint16_t>>{{4, 2}}));
  EXPECT_EQ(runVx(args("sms", {"link", "2"}, sim, {"--pin2", "405"})).code, 1);
  EXPECT_EQ(runVx(args("sms", {"link", "2"}, sim, {"--user", "4", "--remove"})).code, 0);
  EXPECT_TRUE(sim.messages().links.empty());

  EXPECT_EQ(runVx(args("sms", {"link", "2"}, sim)).code, 2) << "no user named";
  EXPECT_EQ(runVx(args("sms", {"delete"}, sim)).code, 2) << "no number";
  EXPECT_EQ(runVx(args("sms", {"set", "1"}, sim, {"--text", std::string(61, 'x')})).code, 2) << "longer than 60";
  EXPECT_EQ(runVx(args("sms", {"show"}, sim)).code, 2);
}

// Numeric and string-ID work codes are kept in separate tables. Listing 1–10 without --string-ids
// shows only code 7, and code 42 appears only when --string-ids is given. The number 1000000000 is
// refused as a usage error.
TEST(WorkCodes, NumericAndStringIdTables) {
  vxsim::Simulator sim;
  ASSERT_EQ(runVx(args("workcodes", {"set", "7"}, sim, {"--value", "-42"})).code, 0);
  ASSERT_EQ(runVx(args("workcodes", {"set", "42"}, sim, {"--string-ids", "--description", "Overtime"})).code, 0);
  Outcome o = runVx(args("workcodes", {"list"}, sim, {"--numbers", "1-10"}));
  ASSERT_EQ(o.code, 0) << o.err;
  auto rows = csvRecords(o.out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("number"), "7");
  EXPECT_EQ(rows[0].at("value"), "-42");
  o = runVx(args("workcodes", {"list"}, sim, {"--numbers", "40-45", "--string-ids", "--format", "json"}));
  ASSERT_EQ(o.code, 0) << o.err;
  rows = jsonRecords(o.out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("description"), "Overtime");

  EXPECT_EQ(runVx(args("workcodes", {"delete", "42"}, sim, {"--string-ids"})).code, 0);
  EXPECT_TRUE(sim.messages().stringWorkCodes.empty());
  EXPECT_EQ(runVx(args("workcodes", {"set", "1000000000"}, sim, {"--string-ids", "--description", "x"})).code, 2);
  EXPECT_EQ(runVx(args("workcodes", {"clear"}, sim)).code, 0);
  EXPECT_TRUE(sim.messages().workCodes.empty());
}
}  // namespace
