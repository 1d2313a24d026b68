// Two client processes download over one serial line that linebroker owns:
// the serial transport finds the broker of the port and goes through it.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/serial_line.h"
#include "sim/vxsim.h"
#include "tests/linebroker/broker_harness.h"
#include "vxsdk.h"
#include "vxsdk/api/connection.h"

namespace {
// The port number appears in three places: the VX_COM variable naming the simulated line, the
// broker's "COM" argument, and the first argument of each client process.
constexpr int kPort = 61;

// Builds the reference bytes by downloading the same terminal data over the network transport from
// a separate simulator. It uses serial_download's layout (users, then attendance log, each
// preceded by its 32-bit length), so the client files can be compared byte for byte.
std::vector<std::uint8_t> udpDownload(const vxsim::TerminalData& data) {
  vxsim::Simulator sim;
  sim.setTerminal(data);
  void* h = VX_Connect_NET("127.0.0.1", sim.port(), nullptr, 0, 0);
  EXPECT_NE(h, nullptr);
  auto& c = *vxsdk::fromHandle(h);
  std::vector<std::uint8_t> out;
  auto put = [&](const std::uint8_t* p, std::int32_t n) {
    // The length goes out lowest byte first, matching the put helper in serial_download.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    out.insert(out.end(), p, p + n);
  };
  EXPECT_EQ(VX_ReadUserInfo(h), 1);
  put(c.userBuffer.data() + c.userView.start, c.userView.length);
  EXPECT_EQ(VX_ReadLog(h, 1), 1);
  put(c.bulkBuffer.data() + c.attLogView.start, c.attLogView.length);
  VX_Close(h);
  return out;
}

// Starts serial_download with the port, the machine number, 115200 baud and the output path, and
// returns -1 when the spawn fails. The argv pointers point into args, which outlives the
// posix_spawn call, and the child gets this process's environment, including VX_COM61.
pid_t spawnClient(int machine, const std::string& outFile) {
  std::vector<std::string> args{SERIAL_DOWNLOAD_PATH, std::to_string(kPort), std::to_string(machine), "115200",
                                outFile};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, SERIAL_DOWNLOAD_PATH, nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file yields an empty vector, which can never equal a reference
  // download.
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(BrokerLink, TwoProcessesDownloadOverOneBrokeredLine) {
  const auto first = vxsim::makeTerminal({.seed = 3, .users = 20, .attendance = 200});
  const auto second = vxsim::makeTerminal({.seed = 4, .users = 25, .attendance = 150});
  vxsim::Simulator one, two;
  one.setTerminal(first);
  two.setTerminal(second);
  // Both simulated terminals hang on one line as machine numbers 1 and 2, and each client reaches
  // its own terminal by that number.
  vxsim::SerialLine line({.baud = 115200, .modem = {}});
  line.attach(1, one);
  line.attach(2, two);
  ::setenv(("VX_COM" + std::to_string(kPort)).c_str(), line.path().c_str(), 1);
  lbtest::BrokerProcess broker({"COM" + std::to_string(kPort), "115200"});
  ASSERT_TRUE(broker.ready());
  broker.discardOutput();

  const std::string dir = ::testing::TempDir();
  const std::string out1 = dir + "/vx-broker-1.bin", out2 = dir + "/vx-broker-2.bin";
  // Both clients are started before either is waited on, so they share the brokered line at the
  // same time.
  const pid_t a = spawnClient(1, out1);
  const pid_t b = spawnClient(2, out2);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_EQ(lbtest::childExit(a), 0);
  EXPECT_EQ(lbtest::childExit(b), 0);
  // Matching each file against the reference of its own terminal shows that machine 1 and machine
  // 2 were not mixed up.
  EXPECT_EQ(fileBytes(out1), udpDownload(first));
  EXPECT_EQ(fileBytes(out2), udpDownload(second));
  std::remove(out1.c_str());
  std::remove(out2.c_str());
}
}  // namespace
