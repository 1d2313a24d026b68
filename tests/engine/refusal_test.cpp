// A device port where nothing listens: the ICMP "port unreachable" it causes
// ends an opening or an exchange at once instead of after every retry.
#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "engine_fixture.h"
#include "udp_peer.h"
#include "wirecore/packet.h"

namespace {
using Clock = std::chrono::steady_clock;
using enginetest::Peer;

// Answers one CMD_CONNECT with CMD_ACK_OK and session id 7; false when none came.
bool acceptConnect(Peer& device) {
  std::string request;
  const std::uint16_t host = device.receive(&request);
  if (host == 0 || request.size() < 8) return false;
  const wire::Header h = wire::Header::decode({reinterpret_cast<const std::uint8_t*>(request.data()), request.size()});
  if (h.code != CMD_CONNECT) return false;
  std::uint8_t reply[8];
  wire::buildPacket(reply, CMD_ACK_OK, 7, h.replyId, {});
  device.sendTo(host, std::string(reply, reply + sizeof reply));
  return true;
}

std::int64_t msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

EngineHandle openOn(std::uint16_t port) {
  return VXEMBPRO_INIT("comms.dll", reinterpret_cast<intptr_t>("127.0.0.1"), port, 0, nullptr, 0, 0);
}

// Unanswered, an opening takes two tries of 2 s and a command with a reply
// buffer four tries of its time-out, twice; refused, both end well before.
TEST(EngineRefusal, ClosedPortFailsTheOpeningAndTheExchangeAtOnce) {
  if (!enginetest::refusalsReported()) GTEST_SKIP() << "Wine does not report datagrams refused by a closed port";
  std::uint16_t closedPort = 0;
  {
    Peer gone;
    closedPort = gone.port;
  }
  auto start = Clock::now();
  EXPECT_EQ(openOn(closedPort), nullptr);
  EXPECT_EQ(VXEMBPRO_LASTERROR(), -7);
  EXPECT_LT(msSince(start), 1500);

  std::optional<Peer> device(std::in_place);
  auto answered = std::async(std::launch::async, [&] { return acceptConnect(*device); });
  EngineHandle engine = openOn(device->port);
  ASSERT_TRUE(answered.get());
  ASSERT_NE(engine, nullptr);
  device.reset();  // the terminal's program ends: its port is closed
  std::uint8_t reply[16];
  std::uint16_t code = CMD_VERSION_RRQ;
  start = Clock::now();
  EXPECT_EQ(VXEMBPRO_SENDCMD(engine, &code, reply, sizeof reply, 0, 3000), -2);
  EXPECT_EQ(code, CMD_ACK_NO);
  EXPECT_LT(msSince(start), 3000);
  VXEMBPRO_CLOSE(engine);
}
}  // namespace
