// Recovery on a lossy link: the engine asks again soon after a loss, yet
// never accepts a wrong byte, never applies a command twice and never gives
// up on a slow terminal sooner than its tries and time-outs allow.
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {
using enginetest::openEngine;
using vxsim::Bytes;
using vxsim::FaultKind;

struct Fault {
  FaultKind kind;
  const char* name;
};

constexpr Fault kFaults[] = {{FaultKind::Drop, "Drop"},
                             {FaultKind::Duplicate, "Duplicate"},
                             {FaultKind::Delay, "Delay"},
                             {FaultKind::Reorder, "Reorder"}};

// Every fourth or fifth packet the terminal sends meets the fault.
vxsim::FaultPlan planFor(FaultKind kind, std::uint32_t seed) {
  vxsim::FaultPlan plan;
  plan.seed = seed;
  plan.rules.push_back({kind, 0.2, {}, {}, -1, kind == FaultKind::Delay ? 30 : 0});
  return plan;
}

Bytes randomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto& v : b) v = static_cast<std::uint8_t>(rng());
  return b;
}

class LossyLink : public ::testing::TestWithParam<Fault> {};

// Both read paths (query with range reads, and announcement on an old
// terminal) deliver exactly the set, however the link mangles the stream.
TEST_P(LossyLink, ReadsDeliverTheSameBytesOnBothPaths) {
  for (bool oldFirmware : {false, true}) {
    const Bytes set = randomBytes(40 * 1024 + 17, 26);
    enginetest::OpenedEngine t(enginetest::firmware(oldFirmware), set);
    ASSERT_NE(t.engine, nullptr);
    t.sim.setFaults(planFor(GetParam().kind, oldFirmware ? 2 : 1));
    for (int round = 0; round < 2; ++round) {
      Bytes out(set.size() + 1024, 0);
      std::uint16_t code = CMD_ATTLOG_RRQ;
      const int got = VXEMBPRO_READDATA(t.engine, &code, out.data(), static_cast<int>(out.size()), 0, 16384, 3000);
      ASSERT_EQ(code, CMD_ACK_OK) << oldFirmware << "/" << round;
      ASSERT_EQ(got, static_cast<int>(set.size())) << oldFirmware << "/" << round;
      EXPECT_TRUE(std::equal(set.begin(), set.end(), out.begin())) << oldFirmware << "/" << round;
    }
    t.sim.setFaults({});
  }
}

// Commands with and without reply data get their own answers, whatever is
// lost, arrives late, twice or out of order.
TEST_P(LossyLink, CommandsGetTheirOwnAnswers) {
  vxsim::Simulator sim;
  EngineHandle engine = openEngine(sim);
  ASSERT_NE(engine, nullptr);
  sim.setOption("Name", "front door");
  sim.setFaults(planFor(GetParam().kind, 3));
  for (int i = 0; i < 30; ++i) {
    char buffer[64] = "Name";
    std::uint16_t code = CMD_OPTIONS_RRQ;
    VXEMBPRO_SENDCMD(engine, &code, reinterpret_cast<unsigned char*>(buffer), sizeof buffer, 5, 1000);
    ASSERT_EQ(code, CMD_ACK_OK) << i;
    EXPECT_STREQ(buffer, "Name=front door") << i;
    char setting[] = "Name=front door";
    code = CMD_OPTIONS_WRQ;
    VXEMBPRO_SENDCMD(engine, &code, reinterpret_cast<unsigned char*>(setting), 0, sizeof setting, 1000);
    EXPECT_EQ(code, CMD_ACK_OK) << i;
  }
  sim.setFaults({});
  VXEMBPRO_CLOSE(engine);
}

INSTANTIATE_TEST_SUITE_P(Faults, LossyLink, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

class Recovery : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    sim.answerRepeats(true);
    // A few answered commands teach the engine the link's round trip.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(command(CMD_ENABLEDEVICE), CMD_ACK_OK);
    sim.clearRecords();
  }
};

// The reply to a command is lost: the engine sends the request again with
// the same reply id, the terminal answers CMD_ACK_REPEAT, and the command
// was applied once.
TEST_F(Recovery, RepeatAfterALostReplyIsAppliedOnce) {
  sim.setFaults({1, {{FaultKind::Drop, 1.0, {CMD_ACK_OK}, {}, 1, 0}}});
  char setting[] = "Name=front door";
  EXPECT_EQ(command(CMD_OPTIONS_WRQ, reinterpret_cast<unsigned char*>(setting), 0, sizeof setting, 2000), CMD_ACK_OK);
  EXPECT_EQ(sim.option("Name"), "front door");
  EXPECT_EQ(sim.applications(CMD_OPTIONS_WRQ), 1u);
  std::vector<std::uint16_t> replyIds;
  for (const auto& r : sim.received())
    if (r.code == CMD_OPTIONS_WRQ) replyIds.push_back(r.replyId);
  ASSERT_EQ(replyIds.size(), 2u);
  EXPECT_EQ(replyIds[0], replyIds[1]);
  const auto sent = sim.sent();
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const auto& p) { return p.code == CMD_ACK_REPEAT; }));
}

// A terminal that answers only after 3 s still gets its answer within the
// tries' time-outs (4 × 1000 ms), though the request went out again early.
TEST_F(Recovery, SlowTerminalIsWaitedFor) {
  sim.answerLate(CMD_GET_FREE_SIZES, 3000);
  unsigned char table[16] = {};
  EXPECT_EQ(command(CMD_GET_FREE_SIZES, table, sizeof table, 0, 1000), CMD_ACK_OK);
  EXPECT_EQ(sim.applications(CMD_GET_FREE_SIZES), 1u);
  sim.answerLate(CMD_GET_FREE_SIZES, 0);
}

// A terminal that never answers is given up on with -2 after every try was
// sent and the whole described time (2 attempts × 4 tries × 300 ms) passed.
TEST_F(Recovery, SilentTerminalFailsAfterTheDescribedTime) {
  sim.dropRequests(CMD_GET_FREE_SIZES, 100);
  unsigned char table[16] = {};
  int result = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(command(CMD_GET_FREE_SIZES, table, sizeof table, 0, 300, &result), CMD_ACK_NO);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result, VXEMBPRO_UNANSWERED);
  EXPECT_EQ(sim.count(CMD_GET_FREE_SIZES), 8u);
  EXPECT_GE(waited, std::chrono::milliseconds(2 * 4 * 300));
  sim.dropRequests(CMD_GET_FREE_SIZES, 0);
}
}  // namespace
