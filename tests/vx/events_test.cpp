// `vx events` decodes the terminal's attendance events (someone punched) in
// both of their forms, and shows a payload that cannot be a punch raw, with a
// note, instead of misreading it.
#include <chrono>
#include <functional>
#include <thread>

#include "sim/program.h"
#include "vx_fixture.h"

namespace {
using namespace vxtest;

// 2010-04-28 08:59:30 as a device time.
constexpr std::int32_t kPunchTime = ((((10 * 12 + 3) * 31 + 27) * 24 + 8) * 60 + 59) * 60 + 30;

// The tft flag picks the string-ID form of punches, while the numeric form names a user only by
// number.
vxsim::Personality tft(bool on) {
  vxsim::Personality p;
  p.tft = on;
  return p;
}

// Waits until the host registered for events (the simulator applied its mask).
bool registered(const vxsim::Simulator& sim) {
  // The mask is polled with yields for up to five seconds; a mask still at zero after that counts
  // as not registered.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (sim.eventMask() == 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

// Runs `vx events --count N ...` and, once it registered, `act`.
Outcome watch(vxsim::Simulator& sim, int count, std::vector<std::string> more, const std::function<void()>& act) {
  // The count goes first in the argument list; the run ends once that many events have been
  // printed.
  more.insert(more.begin(), {"--count", std::to_string(count)});
  Outcome o;
  std::thread run([&] { o = runVx(cmd("events", sim, more)); });
  // act runs only after registration has been seen, while join waits for the command to end in
  // either case.
  if (registered(sim)) act();
  run.join();
  return o;
}

// Each byte becomes two lowercase hex digits, so {1, 2, 0xab} gives "0102ab", the form of the data
// column.
std::string hex(const vxsim::Bytes& bytes) {
  std::string s;
  char b[3];
  for (auto c : bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    s += b;
  }
  return s;
}

TEST(AttendanceEvents, AreDecodedInBothIdFormsAsCsvAndJson) {
  for (const char* format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    vxsim::Simulator sim(tft(true));
    const vxsim::AttendanceRecord byText{
        .number = 7, .userId = "A-17", .time = kPunchTime, .verifyMode = 1, .state = 0};
    const vxsim::AttendanceRecord byNumber{.number = 7, .time = kPunchTime + 3600, .verifyMode = 15, .state = 5};
    bool sent = false;
    const Outcome o = watch(sim, 2, {"--format", format}, [&] {
      // The first punch is sent while the terminal is string-ID; the personality is then switched,
      // so the second punch goes out in the numeric form.
      sent = sim.punch(byText);
      sim.setPersonality(tft(false));  // a terminal that names its users by number
      // sent ends up true only if both punches were delivered.
      sent = sim.punch(byNumber) && sent;
    });
    EXPECT_TRUE(sent);
    ASSERT_EQ(o.code, 0) << o.err;
    const auto rows = std::string(format) == "csv" ? csvRecords(o.out) : jsonRecords(o.out);
    ASSERT_EQ(rows.size(), 2u) << o.out;
    EXPECT_EQ(rows[0].at("event"), "1");
    EXPECT_EQ(rows[0].at("user"), "A-17");
    EXPECT_EQ(rows[0].at("time"), "2010-04-28 08:59:30");
    EXPECT_EQ(rows[0].at("verify"), "1");
    EXPECT_EQ(rows[0].at("state"), "0");
    // The string-ID form is 32 bytes long, and the numeric form is 8.
    EXPECT_EQ(rows[0].at("length"), "32");
    EXPECT_EQ(rows[1].at("user"), "7");
    // The second punch is kPunchTime plus 3600 seconds, so its time reads one hour later.
    EXPECT_EQ(rows[1].at("time"), "2010-04-28 09:59:30");
    EXPECT_EQ(rows[1].at("verify"), "15");
    EXPECT_EQ(rows[1].at("state"), "5");
    EXPECT_EQ(rows[1].at("length"), "8");
    // A decoded punch carries either no note column or an empty one.
    for (const auto& row : rows) EXPECT_TRUE(!row.contains("note") || row.at("note").empty()) << row.at("note");
    // The terminal keeps what was punched, as its log shows.
    EXPECT_EQ(sim.terminal().attendance, (std::vector{byText, byNumber}));
  }
}

// A host that registered for other events only is sent no punches; they are
// still stored.
TEST(AttendanceEvents, GoOnlyToAHostRegisteredForThem) {
  // With no host registered, punch reports that nothing was sent, yet the record is still stored.
  vxsim::Simulator sim;
  EXPECT_FALSE(sim.punch({.number = 1, .time = kPunchTime})) << "nobody registered";
  bool sent = true;
  // Mask 0x0006 leaves out attendance events, so only the event 4 that follows reaches the host
  // and meets the count of 1.
  const Outcome o = watch(sim, 1, {"--mask", "0x0006"}, [&] {
    sent = sim.punch({.number = 2, .time = kPunchTime});
    sim.sendEvent(4, {}, 301);
  });
  EXPECT_FALSE(sent);
  ASSERT_EQ(o.code, 0) << o.err;
  const auto rows = csvRecords(o.out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("event"), "4");
  // Both punches are stored: the one sent before registration and the one sent during it.
  EXPECT_EQ(sim.terminal().attendance.size(), 2u);
}

TEST(AttendanceEvents, PayloadsThatCannotBeAPunchAreShownRawWithANote) {
  // numeric builds the 8-byte numeric form and textId the 32-byte string-ID form.
  auto numeric = [](std::uint16_t number, std::uint32_t time) {
    return vxsim::attendanceEvent({.number = number, .time = static_cast<std::int32_t>(time)}, false);
  };
  auto textId = [](std::string id) {
    return vxsim::attendanceEvent({.userId = std::move(id), .time = kPunchTime}, true);
  };
  vxsim::Bytes dirtyPadding = textId("12");
  dirtyPadding[5] = 'X';  // after the ID's end
  vxsim::Bytes reservedSet = textId("12");
  // This sets the last byte of the 32-byte string-ID payload.
  reservedSet[31] = 1;
  struct Case {
    const char* what;
    vxsim::Bytes payload;
    const char* note;
  };
  // Each note is matched as a substring, so every case has to name only the reason it expects.
  const std::vector<Case> cases{
      {"too short", {1, 2, 3, 4, 5}, "attendance event of 5 bytes"},
      {"one byte too long",
       [&] {
         auto b = numeric(3, kPunchTime);
         b.push_back(0);
         return b;
       }(),
       "of 9 bytes"},
      {"no user number", numeric(0, kPunchTime), "without a user number"},
      {"30 February", numeric(3, ((((10 * 12 + 1) * 31 + 29) * 24) * 60) * 60), "impossible time"},
      {"beyond the time field's range", numeric(3, 0xF0000000u), "impossible time"},
      {"control character in the ID", textId("A\x01"), "garbled user ID"},
      {"empty ID", textId(""), "garbled user ID"},
      {"bytes after the ID's end", dirtyPadding, "garbled user ID"},
      {"reserved bytes set", reservedSet, "garbled user ID"},
  };
  vxsim::Simulator sim;
  // The count is one more than the cases, so the final event 2 is the one that ends the command.
  const Outcome o = watch(sim, static_cast<int>(cases.size()) + 1, {}, [&] {
    std::uint16_t sequence = 200;
    // Sequence numbers start at 201, and each event gets its own.
    for (const Case& c : cases) sim.sendEvent(vxsim::kAttendanceEvent, c.payload, ++sequence);
    // Another event with a punch's shape is not taken for one.
    sim.sendEvent(2, numeric(3, kPunchTime), ++sequence);
  });
  ASSERT_EQ(o.code, 0) << o.err;
  const auto rows = csvRecords(o.out);
  ASSERT_EQ(rows.size(), cases.size() + 1) << o.out;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    // A rejected payload leaves user and time empty, and its bytes appear in hex in the data
    // column.
    EXPECT_EQ(rows[i].at("user"), "");
    EXPECT_EQ(rows[i].at("time"), "");
    EXPECT_EQ(rows[i].at("data"), hex(cases[i].payload));
    EXPECT_NE(rows[i].at("note").find(cases[i].note), std::string::npos) << rows[i].at("note");
    EXPECT_NE(rows[i].at("note").find("shown raw"), std::string::npos);
  }
  // An event other than 1 is not decoded as a punch, even though its payload has the same shape as
  // one.
  EXPECT_EQ(rows.back().at("event"), "2");
  EXPECT_EQ(rows.back().at("user"), "");
  EXPECT_EQ(rows.back().at("note"), "");
}

// `vx sim --punch-every` (and vxsim's) has the terminal's users punch in turn.
TEST(AttendanceEvents, SimulatorProgramPunchesByItself) {
  vxsim::ProgramOptions options;
  options.port = 0;
  options.personality.tft = true;
  // punchEvery is set to 1, and the puncher runs beside the program simulator until it is
  // destroyed.
  options.punchEvery = 1;
  const auto sim = vxsim::startProgramSimulator(options, vxsim::makeTerminal({.seed = 4, .users = 2}));
  const auto puncher = vxsim::startProgramPuncher(options, *sim);
  ASSERT_TRUE(puncher);
  const Outcome o = runVx(cmd("events", *sim, {"--count", "3"}));
  ASSERT_EQ(o.code, 0) << o.err;
  const auto rows = csvRecords(o.out);
  ASSERT_EQ(rows.size(), 3u);
  const auto users = sim->terminal().users;
  for (const auto& row : rows) {
    EXPECT_EQ(row.at("event"), "1");
    EXPECT_EQ(row.at("verify"), "1");
    // The terminal has two users, so every punch must belong to one of them.
    EXPECT_TRUE(row.at("user") == users[0].userId || row.at("user") == users[1].userId) << row.at("user");
  }
  // Consecutive punches come from different users.
  EXPECT_NE(rows[0].at("user"), rows[1].at("user")) << "users punch in turn";
}
}  // namespace
