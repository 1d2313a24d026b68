// Opening, command exchange, events and closing against the simulator.
#include <vector>

#include "engine_fixture.h"
#include "platform/trace.h"

namespace {
using enginetest::EngineTest;
using enginetest::EventLog;
using enginetest::openEngine;
using vxsim::Bytes;

// An unassigned command code the simulator does not know on its own.
constexpr std::uint16_t kProbe = 4000;

// The probe must carry the simulator's session id and reply id 1. Closing the engine must send
// CMD_EXIT.
TEST(EngineOpening, ConnectsAndAdoptsTheSessionId) {
  vxsim::Simulator sim;
  EngineHandle engine = openEngine(sim);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(VXEMBPRO_LASTERROR(), 0);
  std::uint16_t code = kProbe;
  VXEMBPRO_SENDCMD(engine, &code, nullptr, 0, 0, 1000);
  EXPECT_EQ(code, CMD_ACK_UNKNOWN);
  auto probe = sim.waitFor(kProbe, 1000);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->sessionId, sim.sessionId());
  EXPECT_EQ(probe->replyId, 1) << "the first request after connecting carries reply id 1";
  VXEMBPRO_CLOSE(engine);
  EXPECT_TRUE(sim.waitFor(CMD_EXIT, 1000));
}

// A matching key costs exactly one CMD_AUTH. A wrong key against a fresh simulator fails the open
// with last error -6.
TEST(EngineOpening, AuthenticatesWithTheCommKey) {
  vxsim::Personality p;
  p.commKey = 123456;
  vxsim::Simulator sim(p);
  EngineHandle engine = openEngine(sim, nullptr, 123456);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(VXEMBPRO_LASTERROR(), 0);
  EXPECT_EQ(sim.count(CMD_AUTH), 1u);
  VXEMBPRO_CLOSE(engine);

  // A terminal of its own for the wrong key: the first one's late answer to
  // CMD_EXIT may reach a new socket that got the same local port (Wine hands
  // it out again at once), and that answer is taken for a connect without a key.
  vxsim::Simulator other(p);
  EXPECT_EQ(openEngine(other, nullptr, 654321), nullptr);
  EXPECT_EQ(VXEMBPRO_LASTERROR(), -6);
}

// The order of these calls matters. The unloadable library is checked last because it must leave
// the -2 from the previous call untouched.
TEST(EngineOpening, FailuresLeaveTheirStepInTheLastError) {
  vxsim::Simulator sim;
  // A library that exists but is no transport.
  EXPECT_EQ(VXEMBPRO_INIT("vxplatform.dll", reinterpret_cast<intptr_t>("127.0.0.1"), sim.port(), 0, nullptr, 0, 0),
            nullptr);
  EXPECT_EQ(VXEMBPRO_LASTERROR(), -1);
  // The transport cannot open the link.
  EXPECT_EQ(VXEMBPRO_INIT("comms.dll", reinterpret_cast<intptr_t>("no-such-host.invalid"), sim.port(), 0, nullptr, 0, 0),
            nullptr);
  EXPECT_EQ(VXEMBPRO_LASTERROR(), -2);
  // A library that cannot be loaded leaves the last error as it was.
  EXPECT_EQ(VXEMBPRO_INIT("no-such-transport.dll", 0, 0, 0, nullptr, 0, 0), nullptr);
  EXPECT_EQ(VXEMBPRO_LASTERROR(), -2);
}

// CMD_CONNECT is sent twice, the open fails with -7, and no CMD_EXIT follows because no session
// was opened.
TEST(EngineOpening, UnansweredConnectIsTriedTwiceThenFails) {
  vxsim::Simulator sim;
  sim.dropRequests(CMD_CONNECT, 100);
  EXPECT_EQ(openEngine(sim), nullptr);
  EXPECT_EQ(VXEMBPRO_LASTERROR(), -7);
  EXPECT_EQ(sim.count(CMD_CONNECT), 2u);
  EXPECT_EQ(sim.count(CMD_EXIT), 0u);
}

// A timeout of 0 gives CMD_ACK_NO with result -2 after one packet.
TEST_F(EngineTest, TimeoutZeroSendsExactlyOnePacket) {
  sim.setHandler(kProbe, [](const vxsim::Request&) { return std::vector<vxsim::Packet>{}; });
  int result = 0;
  EXPECT_EQ(command(kProbe, nullptr, 0, 0, 0, &result), CMD_ACK_NO);
  EXPECT_EQ(result, -2);
  // The call returns without waiting, so the packet may still be on its way.
  ASSERT_TRUE(sim.waitFor(kProbe, 2000));
  EXPECT_EQ(sim.count(kProbe), 1u);
}

// With a 50 ms timeout, a command without a reply buffer is sent 4 times. One with a buffer is
// sent 8 more, which is why the count reaches 12: the counts accumulate across both calls.
TEST_F(EngineTest, UnansweredCommandIsSentFourTimesOrEightWithAReplyBuffer) {
  sim.setHandler(kProbe, [](const vxsim::Request&) { return std::vector<vxsim::Packet>{}; });
  EXPECT_EQ(command(kProbe, nullptr, 0, 0, 50), CMD_ACK_NO);
  EXPECT_EQ(sim.count(kProbe), 4u);
  unsigned char reply[8];
  EXPECT_EQ(command(kProbe, reply, sizeof reply, 0, 50), CMD_ACK_NO);
  EXPECT_EQ(sim.count(kProbe), 12u);
}

// Dropping the single CMD_EXIT still yields CMD_ACK_OK, and the exit is never resent.
TEST_F(EngineTest, ExitReportsOkEvenWhenUnanswered) {
  sim.dropRequests(CMD_EXIT, 1);
  EXPECT_EQ(command(CMD_EXIT, nullptr, 0, 0, 10), CMD_ACK_OK);
  ASSERT_TRUE(sim.waitFor(CMD_EXIT, 2000));
  EXPECT_EQ(sim.count(CMD_EXIT), 1u);
}

// retryFirst makes all four packets answer CMD_ACK_RETRY. The unsigned difference of the ticks
// survives counter wraparound, and 190 leaves 10 ms of slack against the 200 ms pause.
TEST_F(EngineTest, RetryOnEveryTryEndsWithNoReply) {
  sim.retryFirst(kProbe, 100);
  EXPECT_EQ(command(kProbe, nullptr, 0, 0, 500), CMD_ACK_NO);
  // Two attempts of two tries; every CMD_ACK_RETRY costs a 200 ms pause.
  EXPECT_EQ(sim.count(kProbe), 4u);
  const auto got = sim.received();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].replyId, got[1].replyId) << "a try repeats the packet byte for byte";
  EXPECT_GE(static_cast<std::uint32_t>(got[1].tick - got[0].tick), 190u);
}

// One retry, then an answer with 42, all within two packets.
TEST_F(EngineTest, RetryThenAnswerSucceedsWithinOneExchange) {
  sim.retryFirst(kProbe, 1);
  sim.setReply(kProbe, {CMD_ACK_OK, 42, {}}, vxsim::kAlways);
  int result = 0;
  EXPECT_EQ(command(kProbe, nullptr, 0, 0, 1000, &result), CMD_ACK_OK);
  EXPECT_EQ(result, 42);
  EXPECT_EQ(sim.count(kProbe), 2u);
}

// Without a reply buffer, CMD_ACK_REPEAT counts as success after one packet. With a buffer, the
// repeat causes a resend, which is answered with 7 and {1, 2, 3}, bringing the total to 3.
TEST_F(EngineTest, RepeatIsSuccessWithoutReplyDataAndRetriedWithIt) {
  sim.setReply(kProbe, {CMD_ACK_REPEAT, 0, {}}, vxsim::kOnce);
  EXPECT_EQ(command(kProbe), CMD_ACK_OK);
  EXPECT_EQ(sim.count(kProbe), 1u);

  sim.setReply(kProbe, {CMD_ACK_REPEAT, 0, {}}, vxsim::kOnce);
  sim.setReply(kProbe, {CMD_ACK_OK, 7, {1, 2, 3}}, vxsim::kOnce);
  unsigned char reply[8] = {};
  int result = 0;
  EXPECT_EQ(command(kProbe, reply, sizeof reply, 0, 1000, &result), CMD_ACK_OK);
  EXPECT_EQ(result, 7);
  EXPECT_EQ(reply[2], 3);
  EXPECT_EQ(sim.count(kProbe), 3u);
}

// Of the 100 reply bytes (values 1 to 100), only 10 are copied: buffer[9] holds 10 and buffer[10]
// keeps its 0xEE fill.
TEST_F(EngineTest, ReplyIsCutToTheCapacity) {
  Bytes data(100);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i + 1);
  sim.setReply(kProbe, {CMD_ACK_OK, 0, data}, vxsim::kAlways);
  unsigned char buffer[16];
  std::fill(std::begin(buffer), std::end(buffer), 0xEE);
  EXPECT_EQ(command(kProbe, buffer, 10, 0), CMD_ACK_OK);
  EXPECT_EQ(buffer[9], 10);
  EXPECT_EQ(buffer[10], 0xEE);
}

// The fourth argument is the request length. 1025 bytes is refused with CMD_ACK_ERROR_CMD and
// result 0, and nothing is sent. 1024 bytes arrives whole with a valid checksum, as the only
// packet received.
TEST_F(EngineTest, RequestDataTravelsAndOversizedRequestsNeverReachTheTransport) {
  std::vector<unsigned char> request(1025, 0x5A);
  int result = 1;
  EXPECT_EQ(command(kProbe, request.data(), 0, 1025, 1000, &result), CMD_ACK_ERROR_CMD);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(command(kProbe, request.data(), 0, 1024, 1000), CMD_ACK_UNKNOWN);
  auto got = sim.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data.size(), 1024u);
  EXPECT_TRUE(got[0].checksumOk);
}

// Sequence 777 sent twice is acknowledged twice but delivered once. Sequence 778 is delivered, and
// sequence 0 is delivered both times and acknowledged twice, for four events in all.
TEST_F(EngineTest, RepeatedEventIsDeliveredOnceAndAcknowledgedEachTime) {
  const Bytes payload = {1, 2, 3, 4, 5};
  ASSERT_TRUE(sim.sendEvent(8, payload, 777));
  ASSERT_TRUE(sim.waitEventAck(777, 2000, 1));
  ASSERT_TRUE(sim.sendEvent(8, payload, 777));
  ASSERT_TRUE(sim.waitEventAck(777, 2000, 2));
  ASSERT_TRUE(events.waitCount(1, 1000));
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(events.events[0].code, 8);
  EXPECT_EQ(events.events[0].data, (std::vector<unsigned char>{1, 2, 3, 4, 5}));
  // A new sequence number is a new event; sequence number 0 is always new.
  ASSERT_TRUE(sim.sendEvent(9, {}, 778));
  ASSERT_TRUE(events.waitCount(2, 2000));
  ASSERT_TRUE(sim.sendEvent(10, {}, 0));
  ASSERT_TRUE(events.waitCount(3, 2000));
  ASSERT_TRUE(sim.sendEvent(10, {}, 0));
  ASSERT_TRUE(events.waitCount(4, 2000));
  EXPECT_TRUE(sim.waitEventAck(0, 2000, 2));
  // Commands keep working between events.
  EXPECT_EQ(command(kProbe), CMD_ACK_UNKNOWN);
}

// The first CMD_ACK_UNKNOWN reply is always corrupted, so the answer arrives on the second packet.
TEST_F(EngineTest, CorruptAndStaleRepliesAreDroppedAndSurfaceAsTimeouts) {
  vxsim::FaultPlan plan;
  plan.seed = 3;
  plan.rules.push_back({vxsim::FaultKind::Corrupt, 1.0, {CMD_ACK_UNKNOWN}, {}, 1, 0});
  sim.setFaults(plan);
  // The first answer is corrupted, the repeat of the try gets through.
  EXPECT_EQ(command(kProbe, nullptr, 0, 0, 300), CMD_ACK_UNKNOWN);
  EXPECT_EQ(sim.count(kProbe), 2u);
}

// A 400 ms delay outlasts the 100 ms timeout. The second command must return 99, not the first
// command's late CMD_ACK_UNKNOWN.
TEST_F(EngineTest, LateAnswerToAnEarlierRequestIsNotTakenForTheNextOne) {
  sim.answerLate(kProbe, 400);
  EXPECT_EQ(command(kProbe, nullptr, 0, 0, 100, nullptr), CMD_ACK_NO);
  sim.answerLate(kProbe, 0);
  sim.setReply(kProbe, {CMD_ACK_OK, 99, {}}, vxsim::kAlways);
  int result = 0;
  EXPECT_EQ(command(kProbe, nullptr, 0, 0, 2000, &result), CMD_ACK_OK);
  EXPECT_EQ(result, 99);
}

// Runs the same commands, an event and the close over commsnt.dll.
TEST(EngineTransport, WorksWithoutACancellableRead) {
  vxsim::Simulator sim;
  EventLog events;
  EngineHandle engine = openEngine(sim, &events, 0, "commsnt.dll");
  ASSERT_NE(engine, nullptr);
  for (int i = 0; i < 5; ++i) {
    std::uint16_t code = kProbe;
    VXEMBPRO_SENDCMD(engine, &code, nullptr, 0, 0, 1000);
    EXPECT_EQ(code, CMD_ACK_UNKNOWN);
  }
  ASSERT_TRUE(sim.sendEvent(3, {}, 4242));
  EXPECT_TRUE(events.waitCount(1, 2000));
  VXEMBPRO_CLOSE(engine);
  EXPECT_TRUE(sim.waitFor(CMD_EXIT, 1000));
}

// The inner scope closes the engine and destroys the simulator before the sink is cleared. The
// expected lines must match verbatim, including their spacing.
TEST(EngineTrace, ExchangeWritesItsTraceLines) {
  std::mutex m;
  std::string text;
  vxp::setTraceSink([&](std::string_view line) {
    std::lock_guard lock(m);
    text.append(line);
  });
  {
    vxsim::Simulator sim;
    EngineHandle engine = openEngine(sim);
    ASSERT_NE(engine, nullptr);
    VXEMBPRO_CLOSE(engine);
  }
  vxp::setTraceSink({});
  std::lock_guard lock(m);
  EXPECT_NE(text.find("---------[0] Try(1) SendCmd:CMD_CONNECT------------\n"), std::string::npos);
  EXPECT_NE(text.find("###################3send cmd=1000 to   firmware###################\n"), std::string::npos);
  EXPECT_NE(text.find("Reply CMD_ACK_OK(Length=0)\n"), std::string::npos);
  EXPECT_NE(text.find("->Finish Read Thread.\n"), std::string::npos);
}

// A null engine gives -1 and CMD_ACK_ERROR_CMD, and closing it must simply return.
TEST(EngineHandleChecks, NullEngineIsRefused) {
  std::uint16_t code = kProbe;
  EXPECT_EQ(VXEMBPRO_SENDCMD(nullptr, &code, nullptr, 0, 0, 10), -1);
  EXPECT_EQ(code, CMD_ACK_ERROR_CMD);
  VXEMBPRO_CLOSE(nullptr);
}
}  // namespace
