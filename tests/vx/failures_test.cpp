// Failures: a terminal that stops answering in the middle of a download, a
// wrong communication key, nothing listening, and usage errors.
#include <chrono>

#include "vx_fixture.h"

namespace {
using namespace vxtest;

TEST(Failures, AFailedReportLeavesNoPagesAndNoStagingFolder) {
  vxsim::Personality p;
  p.tft = true;
  vxsim::Simulator sim(p);
  vxsim::installSampleCompany(sim, vxsim::buildSampleCompany());
  // The departments download is refused after the rules came in.
  sim.setReply(CMD_DEPT_RRQ, {CMD_ACK_UNKNOWN, 0, {}}, vxsim::kAlways);
  TempDir dir;
  const Outcome o = runVx(cmd("report", sim, {"--dir", dir.path.string()}));
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find(": downloading the departments failed: result -2 (the exchange failed or the terminal refused)"),
            std::string::npos)
      << o.err;
  EXPECT_TRUE(dir.names().empty());
}

TEST(Failures, WrongCommunicationKey) {
  vxsim::Personality p;
  p.commKey = 4321;
  vxsim::Simulator sim(p);
  const Outcome wrong = runVx(cmd("info", sim, {"--key", "1234"}));
  EXPECT_EQ(wrong.code, 1);
  EXPECT_TRUE(wrong.out.empty());
  EXPECT_NE(wrong.err.find("vx: 127.0.0.1:" + std::to_string(sim.port()) +
                           ": connecting failed: last error -6 (the terminal refused the communication key)"),
            std::string::npos)
      << wrong.err;
  EXPECT_EQ(runVx(cmd("time", sim, {"--key", "4321"})).code, 0);
}

// The refusal of a closed port ends the opening at once: no retries, no
// waiting for --timeout (an unanswered opening takes about four seconds).
TEST(Failures, NothingListensOnThePort) {
  if (!vxtest::refusalsReported()) GTEST_SKIP() << "Wine does not report datagrams refused by a closed port";
  // A port that was just free on loopback: nothing answers there.
  std::uint16_t port = 0;
  {
    vxsim::Simulator probe;
    port = probe.port();
  }
  for (const char* command : {"info", "users"}) {
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = runVx({command, "--host", "127.0.0.1", "--port", std::to_string(port), "--timeout", "30"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << command;
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("vx: 127.0.0.1:" + std::to_string(port) + ": connecting failed: last error -7"),
              std::string::npos)
        << o.err;
  }
}

TEST(Failures, UsageErrorsExitWithTwoAndHelpWithZero) {
  const std::vector<std::vector<std::string>> usage{
      {},
      {"nosuch"},
      {"logs"},
      {"logs", "--host", "h", "--format", "xml"},
      {"logs", "--host", "h", "--since", "March"},
      {"info", "--host", "h", "--port", "70000"},
      {"events", "--host", "h", "--mask", "0xZZ"},
      {"report", "--host", "h", "--kind", "weekly"},
      {"users", "import", "file.csv"},
      // Days that do not exist are refused before any terminal is asked.
      {"time", "--host", "h", "--set", "2023-02-29 10:00"},
      {"logs", "--host", "h", "--since", "2010-02-30"},
      {"report", "--host", "h", "--from", "2010-04-31"},
  };
  for (const auto& args : usage) {
    const Outcome o = runVx(args);
    EXPECT_EQ(o.code, 2) << (args.empty() ? "" : args[0]);
    EXPECT_FALSE(o.err.empty());
  }
  for (const char* command : {"info", "logs", "users", "time", "events", "report", "sim", "demo"}) {
    const Outcome o = runVx({command, "--help"});
    EXPECT_EQ(o.code, 0) << command;
    EXPECT_NE(o.out.find("Usage:"), std::string::npos) << command;
  }
  const Outcome help = runVx({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("vx users import FILE"), std::string::npos) << help.out;
  const Outcome version = runVx({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("vx, SDK ", 0), 0u) << version.out;
}
}  // namespace
