// Connections over a serial line: the simulator's serial front end on a
// pseudo-terminal, reached through the serial transport by VX_Connect_COM.
#include <cstdlib>
#include <string>
#include <vector>

#include "os.h"
#include "sdk_fixture.h"
#include "sim/serial_line.h"

namespace {
using vxsim::DialOutcome;
using vxsim::ModemConfig;
using vxsim::SerialLine;

// Points serial port number `port` at the line (as VX_COMn) for one test.
struct PortName {
  // Points the environment variable for this port at the line's device path; the destructor
  // removes it, so the mapping lasts only for the object's scope.
  PortName(int port, const SerialLine& line) : name("VX_COM" + std::to_string(port)) {
    sdktest::setEnv(name, line.path());
  }
  ~PortName() { sdktest::unsetEnv(name); }
  std::string name;
};

// A fixed seed gives the same data on every call, so the UDP and serial downloads can be compared
// byte for byte.
vxsim::TerminalData sampleTerminal() { return vxsim::makeTerminal({.seed = 7, .users = 30, .attendance = 300}); }

// What a connection downloads: the user records and the attendance log.
struct Downloads {
  std::vector<std::uint8_t> users, logs;
  bool operator==(const Downloads&) const = default;
};

// Copies each download out of the connection's buffers from the view's start for its length: users
// from userBuffer, the log from bulkBuffer.
Downloads download(void* h) {
  Downloads d;
  auto& c = *vxsdk::fromHandle(h);
  EXPECT_EQ(VX_ReadUserInfo(h), 1);
  d.users.assign(c.userBuffer.data() + c.userView.start, c.userBuffer.data() + c.userView.start + c.userView.length);
  EXPECT_EQ(VX_ReadLog(h, 1), 1);
  d.logs.assign(c.bulkBuffer.data() + c.attLogView.start,
                c.bulkBuffer.data() + c.attLogView.start + c.attLogView.length);
  return d;
}

// The reference download over the simulator's UDP port; the handle is closed before returning.
Downloads downloadOverUdp(const vxsim::TerminalData& data) {
  vxsim::Simulator sim;
  sim.setTerminal(data);
  void* h = sdktest::connect(sim);
  EXPECT_NE(h, nullptr);
  Downloads d = download(h);
  VX_Close(h);
  return d;
}

TEST(SerialLink, ConnectsAtEachBaudWithTheDerivedTimeOutsAndSaysGoodbye) {
  struct Case {
    int baud, shortTimeout, longTimeout;
  } cases[] = {{115200, 8000, 16000}, {9600, 96000, 192000}};
  for (const auto& k : cases) {
    vxsim::Simulator sim;
    SerialLine line({.baud = static_cast<std::uint32_t>(k.baud), .modem = {}});
    line.attach(3, sim);
    PortName port(7, line);
    // Machine number 3 matches the number the simulator was attached under.
    void* h = VX_Connect_COM(7, 3, k.baud, nullptr, 0, 0, nullptr);
    ASSERT_NE(h, nullptr) << k.baud << " last error " << VX_LastError();
    EXPECT_EQ(VX_LastError(), 0);
    auto& c = *vxsdk::fromHandle(h);
    EXPECT_EQ(c.shortTimeout, k.shortTimeout);
    EXPECT_EQ(c.longTimeout, k.longTimeout);
    EXPECT_EQ(c.blockSize, 4096);
    char version[64] = {};
    EXPECT_EQ(VX_GetFirmwareVersion(h, version), 1);
    EXPECT_STREQ(version, "Ver 6.60 Apr 28 2010");
    VX_Close(h);
    EXPECT_TRUE(sim.waitFor(CMD_EXIT, 2000));
  }
}

TEST(SerialLink, RefusesWhatNoLineCanCarry) {
  vxsim::Simulator sim;
  SerialLine line({});
  line.attach(1, sim);
  // With no VX_COM9 variable, port 9 has no line, so the opening fails with VX_OPEN_NO_LINK.
  sdktest::unsetEnv("VX_COM9");
  EXPECT_EQ(VX_Connect_COM(9, 1, 115200, nullptr, 0, 0, nullptr), nullptr) << "no line configured";
  EXPECT_EQ(VX_LastError(), VX_OPEN_NO_LINK);
  PortName port(9, line);
  // 12345 is not a line speed, so even a configured port refuses it with the same error.
  EXPECT_EQ(VX_Connect_COM(9, 1, 12345, nullptr, 0, 0, nullptr), nullptr) << "no such line speed";
  EXPECT_EQ(VX_LastError(), VX_OPEN_NO_LINK);
  // Ports 0 and 256 are refused even though no variable names them; only the null handle is
  // checked.
  EXPECT_EQ(VX_Connect_COM(0, 1, 115200, nullptr, 0, 0, nullptr), nullptr) << "no port 0";
  EXPECT_EQ(VX_Connect_COM(256, 1, 115200, nullptr, 0, 0, nullptr), nullptr) << "no port 256";
}

TEST(SerialLink, DownloadsTheSameBytesAsOverUdpAndUploads) {
  const vxsim::TerminalData data = sampleTerminal();
  const Downloads viaUdp = downloadOverUdp(data);
  // An empty log would make the later equality prove nothing.
  ASSERT_FALSE(viaUdp.logs.empty());

  vxsim::Simulator sim;
  sim.setTerminal(data);
  SerialLine line({.baud = 115200, .modem = {}});
  line.attach(1, sim);
  PortName port(4, line);
  void* h = VX_Connect_COM(4, 1, 115200, nullptr, 0, 0, nullptr);
  ASSERT_NE(h, nullptr) << VX_LastError();
  EXPECT_EQ(download(h), viaUdp);

  // A single write and a batch of writes go the other way.
  ASSERT_EQ(VX_SetUserInfo(h, 500, "Serial", 0, 1, "42", nullptr, 0, 1, nullptr), 1);
  // The write made between BeginBatchUpdate and BatchUpdate must reach the terminal too.
  ASSERT_EQ(VX_BeginBatchUpdate(h, 1), 1);
  ASSERT_EQ(VX_SetUserInfo(h, 501, "Batch", 0, 1, "43", nullptr, 0, 1, nullptr), 1);
  ASSERT_EQ(VX_BatchUpdate(h), 1);
  VX_Close(h);
  int found = 0;
  // Counts users 500 and 501 on the simulated terminal; 2 means both writes arrived.
  for (const auto& u : sim.terminal().users) found += (u.number == 500 || u.number == 501) ? 1 : 0;
  EXPECT_EQ(found, 2);
}

TEST(SerialLink, TwoTerminalsOnOneLineAnswerOnlyTheirMachineNumber) {
  vxsim::Personality first, second;
  first.firmwareVersion = "Ver 6.60 Apr 28 2010";
  second.firmwareVersion = "Ver 6.21 Jan 02 2009";
  vxsim::Simulator one(first), two(second);
  SerialLine line({.baud = 115200, .modem = {}});
  line.attach(1, one);
  line.attach(2, two);
  PortName port(5, line);
  void* a = VX_Connect_COM(5, 1, 115200, nullptr, 0, 0, nullptr);
  // Both handles share one port and line; each terminal answers only its own machine number, which
  // the differing firmware versions show.
  void* b = VX_Connect_COM(5, 2, 115200, nullptr, 0, 0, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  char va[64] = {}, vb[64] = {};
  EXPECT_EQ(VX_GetFirmwareVersion(a, va), 1);
  EXPECT_EQ(VX_GetFirmwareVersion(b, vb), 1);
  EXPECT_STREQ(va, first.firmwareVersion.c_str());
  EXPECT_STREQ(vb, second.firmwareVersion.c_str());
  // Machine 2 already has an open handle, so a second opening for it fails.
  EXPECT_EQ(VX_Connect_COM(5, 2, 115200, nullptr, 0, 0, nullptr), nullptr) << "machine 2 is linked already";
  VX_Close(a);
  VX_Close(b);
  // One connect each: the refused opening sent nothing to either terminal.
  EXPECT_EQ(one.count(CMD_CONNECT), 1u);
  EXPECT_EQ(two.count(CMD_CONNECT), 1u);
}

TEST(SerialLink, DamagedFramesAndNoiseNeverYieldAWrongByte) {
  const vxsim::TerminalData data = sampleTerminal();
  const Downloads viaUdp = downloadOverUdp(data);
  vxsim::Simulator sim;
  sim.setTerminal(data);
  SerialLine line({.baud = 115200, .modem = {}});
  line.attach(1, sim);
  PortName port(6, line);
  void* h = VX_Connect_COM(6, 1, 115200, nullptr, 0, 0, nullptr);
  ASSERT_NE(h, nullptr);
  // Corrupt and cut frames at 4% each plus 8% noise, seeded so every run sees the same damage; the
  // bytes must still equal the UDP download.
  line.setFaults({.seed = 20, .corrupt = 0.04, .cut = 0.04, .noise = 0.08});
  EXPECT_EQ(download(h), viaUdp);
  // With the faults cleared, a plain command must succeed again on the same handle.
  line.setFaults({});
  char version[64] = {};
  EXPECT_EQ(VX_GetFirmwareVersion(h, version), 1) << "the link recovers";
  VX_Close(h);
}

// --- modem links ---

struct ModemLine {
  // Members are built in declaration order (sim, line, port), so the line exists before PortName
  // reads its path.
  explicit ModemLine(ModemConfig modem, int portNumber) : line({.baud = 115200, .modem = modem}), port(portNumber, line) {
    line.attach(1, sim);
  }
  void* dial(const char* number, int key = 0) {
    // Passing a number makes the opening dial through the modem before talking to the terminal.
    return VX_Connect_COM(portNumberOf(), 1, 115200, nullptr, 0, key, number);
  }
  // Reads the port number back from the name after its six-character "VX_COM" prefix.
  int portNumberOf() const { return std::atoi(port.name.c_str() + 6); }
  vxsim::Simulator sim;
  SerialLine line;
  PortName port;
};

TEST(ModemLink, DialsWithTheEchoAndHangsUpAtClose) {
  for (bool echo : {true, false}) {
    ModemLine m({.echo = echo}, 11);
    void* h = m.dial("5551234");
    ASSERT_NE(h, nullptr) << "echo " << echo << " last error " << VX_LastError();
    EXPECT_TRUE(m.line.inCall());
    // With or without echo, the modem receives only "AT" and the dial command before the terminal
    // link.
    EXPECT_EQ(m.line.modemCommands(), (std::vector<std::string>{"AT", "ATD5551234"}));
    char version[64] = {};
    EXPECT_EQ(VX_GetFirmwareVersion(h, version), 1);
    VX_Close(h);
    EXPECT_FALSE(m.line.inCall());
    // Closing sends the escape and the hang-up as one third command.
    EXPECT_EQ(m.line.modemCommands().at(2), "+++ATH");
  }
}

TEST(ModemLink, AFailedDialRefusesTheOpening) {
  for (DialOutcome outcome : {DialOutcome::Busy, DialOutcome::NoCarrier, DialOutcome::NoDialtone}) {
    ModemLine m({.dial = outcome}, 12);
    EXPECT_EQ(m.dial("5551234"), nullptr);
    EXPECT_EQ(VX_LastError(), VX_OPEN_DIAL_FAILED);
    // A failed dial ends the opening before any connect reaches the terminal.
    EXPECT_EQ(m.sim.count(CMD_CONNECT), 0u);
  }
}

TEST(ModemLink, AnAnswerRightAfterTheCommandIsNotLost) {
  // A modem that answers at once: an answer that came back before the engine
  // looked for it would make it write the command a second time.
  ModemLine m({.dial = DialOutcome::Busy}, 16);
  // Each opening against a busy modem must write exactly two commands, so the total grows by two
  // per round.
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(m.dial("5551234"), nullptr);
    ASSERT_EQ(m.line.modemCommands().size(), 2u * (i + 1)) << "opening " << i;
  }
  // The commands alternate "AT" and the dial command, with no repeat of either.
  for (std::size_t i = 0; i < m.line.modemCommands().size(); ++i)
    EXPECT_EQ(m.line.modemCommands()[i], i % 2 == 0 ? "AT" : "ATD5551234");
}

TEST(ModemLink, ABabblingModemIsReadWithinTheEngineBuffer) {
  // 5000 bytes of chatter bury the modem's answer, and the opening ends as a dial failure.
  ModemLine m({.babble = 5000}, 17);
  EXPECT_EQ(m.dial("5551234"), nullptr) << "the answer is lost in the chatter";
  EXPECT_EQ(VX_LastError(), VX_OPEN_DIAL_FAILED);
}

TEST(ModemLink, ATransportWithoutTheModemPairIsRefused) {
  vxsim::Simulator sim;
  // This transport has no modem functions, so dialling is refused with VX_OPEN_NO_FUNCTIONS before
  // anything is sent.
  EXPECT_EQ(VXEMBPRO_INITEX("comms.dll", reinterpret_cast<intptr_t>("127.0.0.1"), sim.port(), 0, nullptr, 0, 0,
                            "5551234"),
            nullptr);
  EXPECT_EQ(VX_LastError(), VX_OPEN_NO_FUNCTIONS);
  EXPECT_EQ(sim.received().size(), 0u) << "nothing reached the terminal";
}

TEST(ModemLink, ASilentModemIsAskedTwice) {
  ModemLine m({.answersAt = false}, 13);
  EXPECT_EQ(m.dial("5551234"), nullptr);
  EXPECT_EQ(VX_LastError(), VX_OPEN_DIAL_FAILED);
  // A modem that never answers "AT" gets it twice and is never dialled.
  EXPECT_EQ(m.line.modemCommands(), (std::vector<std::string>{"AT", "AT"}));
}

TEST(ModemLink, NumbersAreDialledWholeOrNotAtAll) {
  ModemLine m({}, 14);
  // Nineteen digits are dialled whole.
  void* h = m.dial("1234567890123456789");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(m.line.modemCommands().at(1), "ATD1234567890123456789");
  VX_Close(h);
  const std::size_t written = m.line.modemCommands().size();
  // Twenty digits is one too many, and a carriage return or line feed would end the command early;
  // none of these is written at all.
  for (const char* bad : {"12345678901234567890", "555\rATH", "555\n"}) {
    EXPECT_EQ(m.dial(bad), nullptr) << bad;
    EXPECT_EQ(VX_LastError(), VX_OPEN_DIAL_FAILED);
  }
  EXPECT_EQ(m.line.modemCommands().size(), written) << "nothing was written";
}

TEST(ModemLink, RefusedAuthenticationHangsUp) {
  vxsim::Personality p;
  // The terminal expects key 1234 and the dial offers 999, so authentication fails and the line is
  // hung up.
  p.commKey = 1234;
  ModemLine m({}, 15);
  m.sim.setPersonality(p);
  EXPECT_EQ(m.dial("5551234", 999), nullptr);
  EXPECT_EQ(VX_LastError(), VX_OPEN_KEY_REFUSED);
  EXPECT_FALSE(m.line.inCall());
  EXPECT_EQ(m.line.modemCommands().back(), "+++ATH");
}
}  // namespace
