// Opening and probing a connection, the version thresholds, closing, and the
// first commands.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os.h"
#include "platform/dynload.h"
#include "sdk_fixture.h"
#include "tests/engine/wine.h"

namespace {
using sdktest::connect;
using sdktest::SdkTest;

// The month name becomes its number and moves after the year, so "Aug 07 2007" turns into
// "20070807". An unknown month becomes 13, and a text too short for a date stays as it is.
TEST(VersionText, IsRewrittenSoThatByteOrderIsVersionAndDateOrder) {
  struct Case {
    const char* device;
    const char* normalised;
  } cases[] = {
      {"Ver 6.18 Aug 07 2007", "Ver 6.18 20070807"},
      {"Ver 6.18 Sep 01 2007", "Ver 6.18 20070901"},
      {"Ver 6.60 Dec 31 2010", "Ver 6.60 20101231"},
      {"Ver 6.60 Xyz 28 2010", "Ver 6.60 20101328"},  // an unknown month is 13
      {"Ver 6.60 Jan  5 2011", "Ver 6.60 201101 5"},  // a day with a leading space keeps it
      {"Ver 5.04", "Ver 5.04"},                       // a short text keeps what it shows
      {"", ""},
  };
  for (const auto& c : cases) {
    // The buffer is zeroed and at most 51 bytes are copied into 52, so the text is always
    // terminated.
    char v[52] = {};
    std::strncpy(v, c.device, 51);
    vxsdk::normaliseVersion(v);
    EXPECT_STREQ(v, c.normalised) << c.device;
  }
}

// Each case gives a firmware text, the platform, and what connecting should produce: the real-time
// log format flag and how many CMD_EVENT registrations the simulator receives.
struct ProbeCase {
  const char* firmware;
  bool tft;
  int newRtLogFormat;
  std::size_t eventRegistrations;
};

class Probe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, SetsTheFlagsFromVersionAndPlatform) {
  vxsim::Personality p;
  p.firmwareVersion = GetParam().firmware;
  p.tft = GetParam().tft;
  vxsim::Simulator sim(p);
  void* h = connect(sim);
  ASSERT_NE(h, nullptr);
  auto& c = *vxsdk::fromHandle(h);
  EXPECT_EQ(c.newRtLogFormat, GetParam().newRtLogFormat != 0);
  EXPECT_EQ(c.tftMachine, GetParam().tft);
  EXPECT_EQ(sim.count(CMD_EVENT), GetParam().eventRegistrations);
  if (GetParam().eventRegistrations) {
    auto reg = sim.waitFor(CMD_EVENT, 100);
    ASSERT_TRUE(reg);
    // The registration payload is the 32-bit little-endian value 0x7FFF.
    EXPECT_EQ(reg->data, (vxsim::Bytes{0xFF, 0x7F, 0, 0}));
  }
  EXPECT_EQ(c.shortTimeout, 8000);
  EXPECT_EQ(c.longTimeout, 12000);
  EXPECT_EQ(c.blockSize, 16384);
  EXPECT_EQ(VX_LastError(), 0);
  EXPECT_EQ(VX_Close(h), 1);
}

// The Sep 01 2007 date switches to the new log format only on a non-TFT machine. Of the two Jan
// 2006 firmwares, only 6.00 sends an event registration while connecting.
INSTANTIATE_TEST_SUITE_P(Firmware, Probe,
                         ::testing::Values(ProbeCase{"Ver 6.18 Aug 07 2007", false, 0, 0},
                                           ProbeCase{"Ver 6.18 Sep 01 2007", false, 1, 0},
                                           ProbeCase{"Ver 6.18 Sep 01 2007", true, 0, 0},
                                           ProbeCase{"Ver 6.00 Jan 01 2006", false, 0, 1},
                                           ProbeCase{"Ver 6.01 Jan 01 2006", false, 0, 0}));

TEST(Probe, OsOptionNeedsAUsableValue) {
  struct Case {
    const char* value;  // nullptr: the device refuses the option
    int flag;
  } cases[] = {{"1", 1}, {"NONE", 0}, {"", 0}, {nullptr, 0}};
  // ~OS must be "1" to set the flag; "NONE", an empty value and a refused option all leave it
  // unset.
  for (const auto& k : cases) {
    vxsim::Simulator sim;
    if (k.value) {
      sim.setOption("~OS", k.value);
    } else {
      // ~OS is the first option asked; five refusals make it absent.
      sim.setReply(CMD_OPTIONS_RRQ, {CMD_ACK_ERROR, 0, {}}, 5);
    }
    void* h = connect(sim);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(vxsdk::fromHandle(h)->hasOsOption, k.flag != 0) << (k.value ? k.value : "(refused)");
    VX_Close(h);
  }
}

TEST(Probe, ExtendFormatIsTheDecimalOptionValue) {
  vxsim::Simulator sim;
  sim.setOption("~ExtendFmt", "1");
  void* h = connect(sim);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(vxsdk::fromHandle(h)->extendFormat, 1);
  VX_Close(h);
}

TEST(Opening, FailedVersionReadClosesTheEngine) {
  vxsim::Simulator sim;
  // The version read is always refused, so connecting fails, yet the device still receives
  // CMD_EXIT within two seconds.
  sim.setReply(CMD_VERSION_RRQ, {CMD_ACK_ERROR, 0, {}}, vxsim::kAlways);
  EXPECT_EQ(connect(sim), nullptr);
  EXPECT_TRUE(sim.waitFor(CMD_EXIT, 2000)) << "the device is told goodbye";
}

TEST(Opening, WrongCommKeyGivesNullAndTheEngineReason) {
  vxsim::Personality p;
  p.commKey = 4711;
  vxsim::Simulator sim(p);
  // The simulator expects key 4711, so key 1234 gives a null handle and last error -6.
  EXPECT_EQ(connect(sim, 1234), nullptr);
  EXPECT_EQ(VX_LastError(), -6);
  void* h = connect(sim, 4711);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(VX_LastError(), 0);
  // A later failure elsewhere does not change the last opening error.
  EXPECT_EQ(VX_RegEvent(nullptr, 1), -1);
  EXPECT_EQ(VX_LastError(), 0);
  VX_Close(h);
}

// Nothing listens on the port: the opening fails at once, as an unanswered
// one does after its retries (about four seconds).
TEST(Opening, ClosedPortFailsAtOnce) {
  if (enginetest::underWine()) GTEST_SKIP() << "Wine does not report datagrams refused by a closed port";
  std::uint16_t port = 0;
  {
    // The simulator is created and destroyed only to obtain a port that nothing listens on
    // afterwards.
    vxsim::Simulator gone;
    port = gone.port();
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(VX_Connect_NET("127.0.0.1", port, nullptr, 0, 0), nullptr);
  // The limit of 1500 ms lies well under the roughly four seconds that retries to an unanswered
  // port take.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(VX_LastError(), -7);
}

TEST(Opening, SerialWithoutBaudRateOpensNothing) {
  vxsim::Simulator sim;
  void* ok = connect(sim);  // last error 0
  ASSERT_NE(ok, nullptr);
  // A baud rate of 0 gives a null handle and leaves last error at the 0 of the earlier successful
  // connect.
  EXPECT_EQ(VX_Connect_COM(1, 1, 0, nullptr, 0, 0, nullptr), nullptr);
  EXPECT_EQ(VX_LastError(), 0) << "no transport was loaded";
  VX_Close(ok);
}

TEST(Opening, SerialWithoutConfiguredLineOpensNoLink) {
  if (!vxp::Library::load("brokerlink.dll", nullptr)) GTEST_SKIP() << "this build has no serial transport";
  // No line is configured for the port: the transport opens no link.
  sdktest::unsetEnv("VX_COM1");
  EXPECT_EQ(VX_Connect_COM(1, 1, 115200, nullptr, 0, 0, nullptr), nullptr);
  EXPECT_EQ(VX_LastError(), VX_OPEN_NO_LINK);
  EXPECT_EQ(VX_Connect_COM(1, 1, 9600, nullptr, 0, 0, "0123456789"), nullptr);
  EXPECT_EQ(VX_LastError(), VX_OPEN_NO_LINK);
}

TEST(NullHandles, AreRefused) {
  char text[64];
  EXPECT_EQ(VX_Close(nullptr), -1);
  EXPECT_EQ(VX_RegEvent(nullptr, 1), -1);
  EXPECT_EQ(VX_GetFirmwareVersion(nullptr, text), -1);
  EXPECT_EQ(VX_EnableDevice(nullptr), -1);
  EXPECT_EQ(VX_DisableDevice(nullptr, 0), -1);
  EXPECT_EQ(VX_Connect_NET(nullptr, 4370, nullptr, 0, 0), nullptr);
}

// Prefilling with 'x' makes the string comparison fail unless the call writes its own terminator.
TEST(SdkVersion, NeedsNoConnection) {
  char text[16];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(VX_GetSDKVersion(text), 1);
  EXPECT_STREQ(text, "6.0.1.16");
}

// The firmware version goes back to the caller as the device sent it. The 30 given to
// DisableDevice travels as a 32-bit little-endian value, and a single ACK_ERROR reply makes
// EnableDevice return -2.
TEST_F(SdkTest, CommandsReportSuccessOnlyForAckOk) {
  char version[50];
  EXPECT_EQ(VX_GetFirmwareVersion(handle, version), 1);
  EXPECT_STREQ(version, sim.personality().firmwareVersion.c_str());
  EXPECT_STREQ(conn().firmwareVersion, "Ver 6.60 20100428") << "the probe's copy is normalised, the caller's is not";
  EXPECT_EQ(VX_EnableDevice(handle), 1);
  EXPECT_EQ(VX_DisableDevice(handle, 30), 1);
  auto disable = sim.waitFor(CMD_DISABLEDEVICE, 100);
  ASSERT_TRUE(disable);
  EXPECT_EQ(disable->data, (vxsim::Bytes{30, 0, 0, 0}));
  EXPECT_EQ(VX_RegEvent(handle, 0xFFFF), 1);
  sim.setReply(CMD_ENABLEDEVICE, {CMD_ACK_ERROR, 0, {}}, vxsim::kOnce);
  EXPECT_EQ(VX_EnableDevice(handle), -2);
}

TEST_F(SdkTest, CloseSaysGoodbye) {
  EXPECT_EQ(VX_Close(handle), 1);
  // VX_Close has already ended the connection, so the handle is cleared and not used again.
  handle = nullptr;
  EXPECT_TRUE(sim.waitFor(CMD_EXIT, 1000));
}
}  // namespace

namespace {
// The shared exchange hands out at most one packet's data, whatever capacity a
// caller asks for, and zeros where neither the request nor the reply wrote.
TEST_F(SdkTest, ExchangeKeepsTheReplyInsideOnePacketAndZeroed) {
  // The reply size is the capacity clamped to 0..VX_MAX_DATA. For capacity 4, the reply's AA BB
  // overwrite the first two request bytes, the request's 3 stays, and the rest is 0, giving AA BB
  // 03 00.
  struct Case {
    int capacity;
    std::size_t size;
  } cases[] = {{0, 0}, {4, 4}, {VX_MAX_DATA, VX_MAX_DATA}, {VX_MAX_DATA + 4096, VX_MAX_DATA}, {-5, 0}};
  for (const auto& c : cases) {
    sim.setReply(CMD_STATE_RRQ, {CMD_ACK_OK, 7, {0xAA, 0xBB}}, vxsim::kOnce);
    const std::uint8_t request[] = {1, 2, 3};
    const vxsdk::Reply reply = vxsdk::exchange(conn(), CMD_STATE_RRQ, request, c.capacity);
    EXPECT_TRUE(reply.ok()) << c.capacity;
    EXPECT_EQ(reply.result, 7) << c.capacity;
    ASSERT_EQ(reply.bytes().size(), c.size) << c.capacity;
    const std::vector<std::uint8_t> expected = {0xAA, 0xBB, 3};
    for (std::size_t i = 0; i < reply.size; ++i)
      EXPECT_EQ(reply.bytes()[i], i < expected.size() ? expected[i] : 0) << c.capacity << " at " << i;
  }
  // A request longer than a packet's data is not sent at all.
  const std::vector<std::uint8_t> tooLong(VX_MAX_DATA + 1, 0x55);
  // Clearing the records lets the count show that the over-long request never reached the device.
  sim.clearRecords();
  EXPECT_EQ(vxsdk::exchange(conn(), CMD_STATE_RRQ, tooLong, 4).code, CMD_ACK_ERROR_CMD);
  EXPECT_EQ(sim.count(CMD_STATE_RRQ), 0u);
}
}  // namespace
