// The serial transport's functions over a pseudo-terminal; the test plays the
// terminal (and the modem) on the master end.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "embudp.h"
#include "platform/dynload.h"
#include "standins/brokerlink/lineframe.h"
#include "tests/linebroker/pty.h"

namespace {
using Bytes = std::vector<std::uint8_t>;
// The port number names the environment variable VX_COM43 that tells the library which device path
// to open.
constexpr int kPort = 43;

// Members initialise in declaration order, so library must stay first: every fn call below looks
// up a symbol in the already loaded library.
struct Transport {
  std::unique_ptr<vxp::Library> library = vxp::Library::load("brokerlink.dll", nullptr);
  template <class Fn>
  Fn fn(const char* name) const {
    return reinterpret_cast<Fn>(library->symbol(name));
  }
  EMBUDP_INIT_FN init = fn<EMBUDP_INIT_FN>("EMBUDP_INIT");
  EMBUDP_CLOSE_FN close = fn<EMBUDP_CLOSE_FN>("EMBUDP_CLOSE");
  EMBUDP_SEND_FN send = fn<EMBUDP_SEND_FN>("EMBUDP_SEND");
  EMBUDP_READ_FN read = fn<EMBUDP_READ_FN>("EMBUDP_READ");
  EMBUDP_TERMINALREAD_FN cancel = fn<EMBUDP_TERMINALREAD_FN>("EMBUDP_TERMINALREAD");
  EMBUDP_SENDTOMODEM_FN toModem = fn<EMBUDP_SENDTOMODEM_FN>("EMBUDP_SENDTOMODEM");
  EMBUDP_READFROMMODEM_FN fromModem = fn<EMBUDP_READFROMMODEM_FN>("EMBUDP_READFROMMODEM");
};

// The destructor closes the link before the members are destroyed, so the library is still loaded
// and the pty still open when close runs.
struct Rig {
  Rig() {
    ::setenv(("VX_COM" + std::to_string(kPort)).c_str(), pty.path.c_str(), 1);
    link = t.init(kPort, 1, 115200);
  }
  ~Rig() {
    if (link != 0) t.close(link);
  }
  void device(const Bytes& bytes) const { pty.write(bytes); }
  void deviceText(const std::string& text) const { pty.write(Bytes(text.begin(), text.end())); }
  PtyPair pty;
  Transport t;
  EmbLink link = 0;
};

Bytes packet(std::uint8_t tag, std::size_t size = 12) { return Bytes(size, tag); }

// init is expected to return 0 for a missing variable, an unsupported speed, ports 0 and 256, a
// machine that already has a link, and a speed other than the one the open line runs at.
TEST(BrokerLink, OpensOnlyAConfiguredLineAtAStandardSpeed) {
  PtyPair pty;
  Transport t;
  ::unsetenv("VX_COM44");
  EXPECT_EQ(t.init(44, 1, 115200), 0);
  ::setenv("VX_COM44", pty.path.c_str(), 1);
  for (int baud : {0, 300, 14400, 230400, -1}) EXPECT_EQ(t.init(44, 1, baud), 0) << baud;
  EXPECT_EQ(t.init(0, 1, 115200), 0);
  EXPECT_EQ(t.init(256, 1, 115200), 0);
  const EmbLink a = t.init(44, 1, 9600);
  ASSERT_NE(a, 0);
  EXPECT_EQ(t.init(44, 1, 9600), 0) << "machine 1 has its link";
  EXPECT_EQ(t.init(44, 2, 19200), 0) << "the line runs at 9600";
  const EmbLink b = t.init(44, 2, 9600);
  EXPECT_NE(b, 0) << "a second terminal on the same line";
  t.close(b);
  t.close(a);
}

TEST(BrokerLink, ReadsOnlyItsOwnTerminalsPackets) {
  Rig r;
  ASSERT_NE(r.link, 0);
  Bytes line;
  // Only the third and fourth frames are to-host frames for machine 1; the other two must be
  // skipped silently.
  for (const Bytes& f : {lineframe::encodeFrame(lineframe::kToHost, 2, packet(0x22)),     // another terminal
                         lineframe::encodeFrame(lineframe::kToDevice, 1, packet(0x11)),   // our own echo
                         lineframe::encodeFrame(lineframe::kToHost, 1, packet(0x33)),
                         lineframe::encodeFrame(lineframe::kToHost, 1, packet(0x44, 200))})
    line.insert(line.end(), f.begin(), f.end());
  r.device(line);
  unsigned char buffer[1032];
  ASSERT_EQ(r.t.read(r.link, buffer, sizeof buffer, 10000), 12);
  EXPECT_EQ(buffer[0], 0x33);
  // The 200-byte packet does not fit 100 bytes, so read returns -1 and the packet is dropped,
  // which the zero-timeout read then confirms.
  EXPECT_EQ(r.t.read(r.link, buffer, 100, 10000), -1) << "longer than the buffer: lost";
  EXPECT_EQ(r.t.read(r.link, buffer, sizeof buffer, 0), 0) << "nothing else came";

  // send frames the 12 bytes for machine 1 towards the device, and exactly that frame must appear
  // on the master end.
  EXPECT_EQ(r.t.send(r.link, packet(0x55).data(), 12), 12);
  const Bytes expected = lineframe::encodeFrame(lineframe::kToDevice, 1, packet(0x55));
  EXPECT_EQ(r.pty.read(expected.size()), expected);
}

TEST(BrokerLink, TerminalReadEndsAPendingReadAndNothingElse) {
  Rig r;
  ASSERT_NE(r.link, 0);
  r.t.cancel(r.link);  // with no read pending: no effect on the next one
  r.device(lineframe::encodeFrame(lineframe::kToHost, 1, packet(0x66)));
  unsigned char buffer[1032];
  EXPECT_EQ(r.t.read(r.link, buffer, sizeof buffer, 10000), 12);

  for (bool modem : {false, true}) {
    std::atomic<bool> done{false};
    int result = -99;
    // The read waits up to 600000 with nothing arriving, so it can only end through cancel.
    std::thread reader([&] {
      result = modem ? r.t.fromModem(r.link, buffer, 3, 600000) : r.t.read(r.link, buffer, sizeof buffer, 600000);
      done = true;
    });
    // Cancelling in a loop is needed because one cancel could come before the read starts and, as
    // the first check shows, would then be lost.
    while (!done) {
      r.t.cancel(r.link);
      std::this_thread::yield();
    }
    reader.join();
    // Both packet and modem reads report a cancelled wait as 0.
    EXPECT_EQ(result, 0) << (modem ? "modem read" : "packet read");
  }
}

TEST(BrokerLink, ModemAnswersComeWithTheEchoAndStayInTheEnginesBuffer) {
  Rig r;
  ASSERT_NE(r.link, 0);
  unsigned char buffer[1100];
  struct Case {
    std::string answer;    // what the modem sends after "AT\r"
    std::string expected;  // what the engine gets
  } cases[] = {
      {"AT\r\r\nOK\r\n", "AT\r\r\nOK\r\n"},  // echo on
      {"\r\nOK\r\n", "AT\r\r\nOK\r\n"},      // echo off: handed over as if echoed
      {"AT\r\r\nRING\r\n\r\nERROR\r\n", "AT\r\r\nRING\r\n\r\nERROR\r\n"},
  };
  for (const auto& c : cases) {
    // Modem text goes out raw, not framed, so the master reads exactly the three characters.
    ASSERT_EQ(r.t.toModem(r.link, "AT\r", 3), 3);
    EXPECT_EQ(r.pty.read(3), (Bytes{'A', 'T', '\r'}));
    r.deviceText(c.answer);
    // The 0xEE fill means the string comparison only passes if fromModem wrote its own terminating
    // zero.
    std::memset(buffer, 0xEE, sizeof buffer);
    ASSERT_NE(r.t.fromModem(r.link, buffer, 3, 10000), 0) << c.answer;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), c.expected);
  }
  // Chatter without a result line: nothing is handed over, and a long one
  // never writes past the engine's 1,032 bytes.
  ASSERT_EQ(r.t.toModem(r.link, "AT\r", 3), 3);
  r.pty.read(3);
  // 5000 bytes with no result line: the short-timeout read hands nothing over.
  r.deviceText(std::string(5000, 'x'));
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(r.t.fromModem(r.link, buffer, 3, 200), 0);
  r.deviceText("\r\nCONNECT 9600\r\n");
  ASSERT_NE(r.t.fromModem(r.link, buffer, 3, 10000), 0);
  // The chatter stayed buffered, so the CONNECT answer arrives behind it and is cut to 1031
  // characters plus the terminating zero, 1032 bytes in all.
  EXPECT_EQ(std::strlen(reinterpret_cast<char*>(buffer)), 1031u);
  for (std::size_t i = 1032; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
}
}  // namespace
