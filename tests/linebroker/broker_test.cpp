// The broker program end to end: a pseudo-terminal for the line, client
// processes that follow lbclient.h.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "tests/linebroker/broker_harness.h"
#include "tests/linebroker/pty.h"

namespace {
using namespace lbtest;

// Message numbers that only the test and a forked holder post to each other: the holder sends
// kChildReady with its thread id and register reply, then waits for kChildGo.
constexpr std::uint32_t kChildReady = 2000, kChildGo = 2001;
constexpr std::uint32_t kBaud = 57600;

// True only when the port's shared block exists under /dev/shm with exactly kBlockSize bytes; the
// quit and signal tests expect it gone once the broker exits.
bool blockExists(int port) {
  struct stat st {};
  return ::stat(("/dev/shm/" + blockName(port)).c_str(), &st) == 0 && st.st_size == static_cast<off_t>(kBlockSize);
}

// A broker on "COM<port>" whose line is a pseudo-terminal, and one client.
struct Broker : ::testing::Test {
  static constexpr int kPort = 84;
  PtyPair pty;
  std::unique_ptr<BrokerProcess> broker;
  std::unique_ptr<Client> client;

  // The variable is set before the broker starts, so its process inherits it and opens the
  // pseudo-terminal as COM84; a failed start prints what the broker wrote.
  void SetUp() override {
    ::setenv("VX_COM84", pty.path.c_str(), 1);
    broker = std::make_unique<BrokerProcess>(std::vector<std::string>{"COM84", std::to_string(kBaud)});
    ASSERT_TRUE(broker->ready()) << broker->output();
    client = std::make_unique<Client>(kPort);
    ASSERT_TRUE(client->ok());
  }
  // A child client that registers with key, tells us, and waits for our word.
  pid_t liveHolder(std::uint8_t key, pid_t& tid) {
    const pid_t parent = client->tid();
    pid_t pid = forkClient(kPort, [&](Client& c) {
      ThreadMessage r = c.call(kMsgRegister, key);
      vxipc::postThreadMessage(parent, kChildReady, static_cast<std::uint64_t>(c.tid()), r.wParam);
      c.await(kChildGo);
      return 0;
    });
    // The ready message carries the holder's thread id in wParam and its register reply's wParam
    // in lParam, so lParam equals kPort only if the broker accepted the key.
    ThreadMessage ready = client->await(kChildReady);
    tid = static_cast<pid_t>(ready.wParam);
    EXPECT_EQ(ready.lParam, static_cast<std::uint64_t>(kPort)) << "the holder registered";
    return pid;
  }
  void release(pid_t pid, pid_t tid) {
    vxipc::postThreadMessage(tid, kChildGo, 0, 0);
    EXPECT_EQ(childExit(pid), 0);
  }
  std::pair<std::uint64_t, std::uint64_t> reply(const ThreadMessage& m) { return {m.wParam, m.lParam}; }
  using Pair = std::pair<std::uint64_t, std::uint64_t>;
  const Pair accepted{kPort, kBaud};
};

// With no arguments the broker opens COM1 at 115200; the quit message's parameters are printed in
// hex, so 0x1234 and 0xAB appear as 1234,AB.
TEST(BrokerProgram, StartsOnCom1At115200AndQuitRemovesTheBlock) {
  PtyPair pty;
  ::setenv("VX_COM1", pty.path.c_str(), 1);
  BrokerProcess broker({});
  ASSERT_TRUE(broker.ready());
  EXPECT_EQ(broker.output(), "hCom->Open success\nOpen ComPort=COM1,BaudRate=115200 ... ...\r\n");
  EXPECT_TRUE(blockExists(1));
  ASSERT_EQ(vxipc::postNamed(brokerName(1), kMsgQuit, 0x1234, 0xAB), 0);
  EXPECT_EQ(broker.exitCode(), 0);
  EXPECT_TRUE(broker.output().ends_with("Quit: CLIENT=1234,AB\nExit!"));
  EXPECT_FALSE(blockExists(1));
}

TEST(BrokerProgram, EndSignalsEndItLikeQuit) {
  // Each signal gets a fresh pseudo-terminal and broker on COM83, and each run must end with code
  // 0, print Exit! last and remove the block.
  for (int sig : {SIGINT, SIGTERM}) {
    PtyPair pty;
    ::setenv("VX_COM83", pty.path.c_str(), 1);
    BrokerProcess broker({"COM83"});
    ASSERT_TRUE(broker.ready());
    broker.signal(sig);
    EXPECT_EQ(broker.exitCode(), 0) << sig;
    EXPECT_TRUE(broker.output().ends_with("Exit!"));
    EXPECT_FALSE(blockExists(83));
  }
}

TEST(BrokerProgram, PortThatCannotOpenEndsWithMinus1111) {
  ::setenv("VX_COM82", "/nonexistent/vx-tty", 1);
  BrokerProcess broker({"COM82", "9600"});
  // Only the low eight bits of an exit status survive, so -1111 is seen as 169.
  EXPECT_EQ(broker.exitCode(), (-1111) & 0xFF);
  EXPECT_EQ(broker.output(), "Handle Exception, Message:No such file or directory\n");
  EXPECT_FALSE(blockExists(82));
}

TEST_F(Broker, RegistrationAndQueryByKey) {
  EXPECT_EQ(reply(client->call(kMsgRegister, 7)), accepted);
  EXPECT_EQ(reply(client->call(kMsgRegister, 7)), accepted) << "again with the same key";
  // A query sets the kKeyHeld bit in wParam when the key is held and leaves it clear otherwise;
  // lParam is the rate either way.
  EXPECT_EQ(reply(client->call(kMsgQuery, 7)), (Pair{kPort | kKeyHeld, kBaud}));
  EXPECT_EQ(reply(client->call(kMsgQuery, 8)), (Pair{kPort, kBaud}));
  EXPECT_EQ(reply(client->call(kMsgRegister, 8)), accepted) << "a new key for a registered thread";
  EXPECT_EQ(reply(client->call(kMsgQuery, 7)), (Pair{kPort, kBaud})) << "the old key is free";

  pid_t holderTid = 0;
  // Key 9 is held by a child that stays alive until release, so this thread's register is refused
  // with zeros; once the child has exited the key reads as free without any unregister.
  pid_t holder = liveHolder(9, holderTid);
  EXPECT_EQ(reply(client->call(kMsgRegister, 9)), (Pair{0, 0})) << "held by a live client";
  EXPECT_EQ(reply(client->call(kMsgQuery, 9)), (Pair{kPort | kKeyHeld, kBaud}));
  release(holder, holderTid);
  EXPECT_EQ(reply(client->call(kMsgQuery, 9)), (Pair{kPort, kBaud})) << "its holder has ended";
  EXPECT_EQ(reply(client->call(kMsgRegister, 9)), accepted);

  // One entry for the thread all along: one unregister empties the table.
  EXPECT_EQ(reply(client->call(kMsgUnregister, 0)), accepted);
  EXPECT_EQ(broker->exitCode(), 0);
  // The broker prints the unregistering thread id in uppercase hex without leading zeros, then the
  // lParam 0; with no entries left, NO CLIENT! and Exit! follow.
  EXPECT_TRUE(broker->output().ends_with("UnRegister: CLIENT=" + [&] {
    char t[32];
    std::snprintf(t, sizeof t, "%X", static_cast<unsigned>(client->tid()));
    return std::string(t);
  }() + ",0\nNO CLIENT!\nExit!"));
}

TEST_F(Broker, DeadClientsDoNotKeepItAlive) {
  // The child returns 0 only if its register was accepted, then exits without unregistering; its
  // entry must not count as a client when the main thread unregisters.
  pid_t dead = forkClient(kPort, [](Client& c) { return c.call(kMsgRegister, 1).wParam == kPort ? 0 : 1; });
  EXPECT_EQ(childExit(dead), 0);
  EXPECT_EQ(reply(client->call(kMsgRegister, 2)), accepted);
  EXPECT_EQ(reply(client->call(kMsgUnregister, 0)), accepted);
  EXPECT_EQ(broker->exitCode(), 0);
  EXPECT_TRUE(broker->output().ends_with("NO CLIENT!\nExit!"));
}

TEST_F(Broker, TheTableHolds255LiveClientsAndMakesRoomFromDeadOnes) {
  // Stand-in clients: a listener under each thread-queue name is all the broker
  // looks at. The ids are far above any real thread id.
  std::vector<int> listeners;
  auto fakeTid = [](int i) { return 4000000 + i; };
  for (int i = 0; i < 256; ++i) {
    int error = 0;
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string name = vxipc::threadQueueName(fakeTid(i));
    // Copying one byte past sun_path's start leaves the first byte zero, which binds in the
    // abstract namespace; the address length counts that zero and the name but no terminator.
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    error = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(error, 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    listeners.push_back(fd);
  }
  for (int i = 0; i < 255; ++i)
    ASSERT_EQ(vxipc::postNamed(brokerName(kPort), kMsgRegister, fakeTid(i), static_cast<std::uint64_t>(i)), 0);
  EXPECT_EQ(reply(client->call(kMsgRegister, 255)), (Pair{0, 0})) << "the 256th is refused";
  ::close(listeners[17]);  // one of them ends
  EXPECT_EQ(reply(client->call(kMsgRegister, 255)), accepted) << "room from the dead entry";
  for (int fd : listeners) ::close(fd);
}

TEST_F(Broker, DataIsAnnouncedWithoutAnyClientMessageAndRebuildsAcrossTheRingEnd) {
  ASSERT_EQ(reply(client->call(kMsgRegister, 1)), accepted);
  std::mt19937 random(19);
  std::vector<std::uint8_t> sent, received;
  std::uint64_t lastStart = 0, wraps = 0;
  // Writing 50000 bytes past one ring length makes the announced ranges wrap exactly once, as the
  // final check demands.
  while (sent.size() < kRingSize + 50000) {
    std::vector<std::uint8_t> burst(1 + random() % 4000);
    for (auto& b : burst) b = static_cast<std::uint8_t>(random());
    pty.write(burst);
    sent.insert(sent.end(), burst.begin(), burst.end());
    // Past half a ring and before the wrap, every burst overwrites the published position with
    // 123; the last check shows it still ends at sent.size() modulo kRingSize.
    if (sent.size() > kRingSize / 2 && wraps == 0) {
      // A client scribbling over the published position changes nothing.
      std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(client->block().data() + kRingPosOffset))
          .store(123);
    }
    while (received.size() < sent.size()) {
      ThreadMessage m = client->await(kMsgData);
      ASSERT_EQ(m.message, kMsgData) << "announced after " << received.size();
      // Each range must start at the count received so far modulo the ring: after 5000 bytes the
      // next starts at 5000, and after exactly one ring at 0.
      ASSERT_EQ(m.wParam, received.size() % kRingSize) << "each range starts where the last ended";
      ASSERT_LE(m.lParam, 10240u * 16);
      if (m.wParam < lastStart) ++wraps;
      lastStart = m.wParam;
      auto bytes = client->ring(m.wParam, m.lParam);
      received.insert(received.end(), bytes.begin(), bytes.end());
    }
  }
  EXPECT_EQ(received, sent);
  EXPECT_EQ(wraps, 1u);
  EXPECT_EQ(std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(client->block().data() + kRingPosOffset))
                .load(),
            sent.size() % kRingSize);
}

TEST_F(Broker, SendWritesTheAreaAndFreesTheFlag) {
  ASSERT_EQ(reply(client->call(kMsgRegister, 1)), accepted);
  const auto all = allByteValues();
  // All 256 byte values pass through the send area; the reply is the count twice, the flag returns
  // to 0 and the line carries the same bytes.
  EXPECT_EQ(reply(client->send(all)), (Pair{256, 256}));
  EXPECT_EQ(client->sendFlag().load(), 0u);
  EXPECT_EQ(pty.read(256), all);

  EXPECT_EQ(reply(client->call(kMsgSend, kSendAreaSize + 1)), (Pair{0, 0})) << "more than the area holds";
  EXPECT_FALSE(pty.hasInput());
}

TEST_F(Broker, SendFromAnUnregisteredThreadIsNotWrittenButFreesItsFlag) {
  // The flag is taken with this thread's id and ten bytes are placed in the area as a sender
  // would, but this thread never registered.
  client->sendFlag().store(static_cast<std::uint32_t>(client->tid()));
  std::memset(client->block().data() + kSendAreaOffset, 'x', 10);
  ASSERT_EQ(client->post(kMsgSend, 10), 0);
  client->call(kMsgQuery, 1);  // handled after the send
  EXPECT_EQ(client->sendFlag().load(), 0u);
  EXPECT_FALSE(pty.hasInput());

  // A flag that another thread holds is not the sender's to free.
  client->sendFlag().store(1);
  ASSERT_EQ(client->post(kMsgSend, 10), 0);
  client->call(kMsgQuery, 1);
  EXPECT_EQ(client->sendFlag().load(), 1u);
}

TEST_F(Broker, AHungUpLineIsReportedOnceAndMessagesAreStillServed) {
  ASSERT_EQ(reply(client->call(kMsgRegister, 1)), accepted);
  pty.hangUp();
  EXPECT_TRUE(broker->waitFor("Handle Exception, Message:Input/output error\n"));
  EXPECT_EQ(reply(client->call(kMsgQuery, 1)), (Pair{kPort | kKeyHeld, kBaud}));
  EXPECT_EQ(reply(client->call(kMsgUnregister, 0)), accepted);
  EXPECT_EQ(broker->exitCode(), 0);
  const std::string& out = broker->output();
  EXPECT_EQ(out.find("Handle Exception"), out.rfind("Handle Exception")) << "reported once, no busy loop";
}

TEST_F(Broker, TwoClientsSendingAtOnceDoNotInterleave) {
  // Each sender writes 150 frames of 100 bytes, byte 0 the frame index and the rest its key, so a
  // frame mixing two senders shows a byte differing from byte 1.
  constexpr int kFrames = 150, kFrame = 100;
  auto sender = [](std::uint8_t key) {
    return [key](Client& c) {
      if (c.call(kMsgRegister, key).wParam != kPort) return 1;
      for (int i = 0; i < kFrames; ++i) {
        std::vector<std::uint8_t> frame(kFrame, key);
        frame[0] = static_cast<std::uint8_t>(i);
        if (c.send(frame).wParam != kFrame) return 2;
      }
      return 0;
    };
  };
  ASSERT_EQ(reply(client->call(kMsgRegister, 1)), accepted);  // keeps the broker up
  // A gone owner's flag is taken back by the next sender.
  pid_t gone = forkClient(kPort, [](Client& c) {
    // The child leaves the send flag set to its own thread id and exits, so the senders find it
    // held by a thread that no longer exists.
    c.sendFlag().store(static_cast<std::uint32_t>(c.tid()));
    return 0;
  });
  EXPECT_EQ(childExit(gone), 0);
  pid_t a = forkClient(kPort, sender('A'));
  pid_t b = forkClient(kPort, sender('B'));
  // 30000 bytes in all; frames are checked at multiples of 100, which lines up only while neither
  // sender's frame is split by the other.
  auto line = pty.read(2 * kFrames * kFrame);
  ASSERT_EQ(line.size(), 2u * kFrames * kFrame);
  int next[256] = {};
  for (std::size_t at = 0; at < line.size(); at += kFrame) {
    const std::uint8_t who = line[at + 1];
    ASSERT_TRUE(who == 'A' || who == 'B');
    // next counts frames per sender, so each sender's indexes must run 0, 1, 2 in the order they
    // were sent.
    EXPECT_EQ(line[at], next[who]++) << "frames of one client in order";
    for (int i = 1; i < kFrame; ++i) ASSERT_EQ(line[at + i], who) << "frame at " << at << " is mixed";
  }
  EXPECT_EQ(childExit(a), 0);
  EXPECT_EQ(childExit(b), 0);
}

}  // namespace
