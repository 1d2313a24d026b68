// The UDP transport, loaded by name as the engine loads it.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/msgbox.h"
#include "transport.h"
#include "udp_peer.h"

namespace {
using enginetest::Transport;
using enginetest::Peer;

const unsigned char kHello[] = {'h', 'e', 'l', 'l', 'o'};

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(t.lib) << "comms.dll maps to libcomms.so next to the test";
    ASSERT_TRUE(t.init && t.close && t.send && t.read && t.terminalRead && t.preRead && t.broadcast);
    link = t.init(reinterpret_cast<intptr_t>("127.0.0.1"), peer.port, 0);
    ASSERT_NE(link, 0);
  }
  void TearDown() override {
    if (link) t.close(link);
  }
  // The local port a link sends from, learnt by sending one datagram.
  std::uint16_t localPort(EmbLink l) {
    EXPECT_EQ(t.send(l, kHello, 5), 5);
    return peer.receive();
  }
  Transport t;
  Peer peer;
  EmbLink link = 0;
};

TEST_F(TransportTest, SecondLinkToTheSamePortBindsAHigherPort) {
  const std::uint16_t first = localPort(link);
  EmbLink second = t.init(reinterpret_cast<intptr_t>("127.0.0.1"), peer.port, 0);
  ASSERT_NE(second, 0);
  const std::uint16_t next = localPort(second);
  // The device's own port is taken by the peer, so both links stepped up.
  EXPECT_GT(first, peer.port);
  EXPECT_GT(next, first);
  t.close(second);
}

TEST_F(TransportTest, UnresolvableHostGivesNoLink) {
  EXPECT_EQ(t.init(reinterpret_cast<intptr_t>("no-such-host.invalid"), peer.port, 0), 0);
  EXPECT_EQ(t.init(0, peer.port, 0), 0);
}

TEST_F(TransportTest, ReadsOneDatagramFromAnySender) {
  const std::uint16_t local = localPort(link);
  Peer other;
  other.sendTo(local, "abc");
  unsigned char buf[16];
  EXPECT_EQ(t.read(link, buf, sizeof buf, 1000), 3);
  EXPECT_EQ(std::memcmp(buf, "abc", 3), 0);
}

TEST_F(TransportTest, ReadWithTimeoutZeroReturnsAtOnceWhenNothingWaits) {
  unsigned char buf[16];
  EXPECT_EQ(t.read(link, buf, sizeof buf, 0), 0);
  EXPECT_EQ(t.preRead(link), 0);
}

TEST_F(TransportTest, OversizedDatagramIsReportedAndLost) {
  const std::uint16_t local = localPort(link);
  peer.sendTo(local, std::string(100, 'x'));
  unsigned char buf[16];
  EXPECT_EQ(t.read(link, buf, sizeof buf, 1000), -1);
  EXPECT_EQ(t.read(link, buf, sizeof buf, 0), 0);
  // PREREAD takes a waiting datagram off the socket and discards it.
  peer.sendTo(local, "y");
  EXPECT_EQ(t.read(link, nullptr, 0, 1000), -1);
}

TEST_F(TransportTest, SendWaitsForAHeldLinkThenFails) {
  auto reading = std::async(std::launch::async, [&] {
    unsigned char buf[16];
    return t.read(link, buf, sizeof buf, 8000);
  });
  // Once the read holds the link a send gives up after its 1000 ms wait.
  int sent = 1;
  for (int i = 0; i < 3000 && sent != 0; ++i) {
    sent = t.send(link, kHello, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(sent, 0);
  // Cancelling frees the link: the read returns 0 well before its time-out.
  const auto start = std::chrono::steady_clock::now();
  t.terminalRead(link);
  EXPECT_EQ(reading.get(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  EXPECT_EQ(t.send(link, kHello, 5), 5);
}

TEST_F(TransportTest, CancelWithNoReadInProgressChangesNothing) {
  const std::uint16_t local = localPort(link);
  t.terminalRead(link);
  peer.sendTo(local, "later");
  unsigned char buf[16];
  EXPECT_EQ(t.read(link, buf, sizeof buf, 1000), 5);
}

// A device on this host whose port nothing listens on: the link does not
// take that port itself (it would read its own datagrams back as the device's),
// and the refusal ends the next read at once, reported once.
TEST_F(TransportTest, ClosedDevicePortEndsTheReadWithARefusal) {
  if (!enginetest::refusalsReported()) GTEST_SKIP() << "Wine does not report datagrams refused by a closed port";
  std::uint16_t closed = 0;
  {
    Peer gone;
    closed = gone.port;
  }
  EmbLink toClosed = t.init(reinterpret_cast<intptr_t>("127.0.0.1"), closed, 0);
  ASSERT_NE(toClosed, 0);
  ASSERT_EQ(t.send(toClosed, kHello, 5), 5);
  unsigned char buf[16];
  errno = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(t.read(toClosed, buf, sizeof buf, 5000), -1);
  EXPECT_EQ(errno, ECONNREFUSED);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  EXPECT_EQ(t.read(toClosed, buf, sizeof buf, 0), 0);
  t.close(toClosed);
}
}  // namespace
