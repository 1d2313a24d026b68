// The simulated terminal as `vx sim` and the vxsim program run it: counters
// that follow what it stores, and its options checked like vx's.
#include <sys/wait.h>

#include <cstdlib>

#include "sim/program.h"
#include "vx_fixture.h"

namespace {
using namespace vxtest;

// Runs vx info in JSON form and returns its first record. On no output it returns an empty map, so
// every key read by operator[] then gives "".
std::map<std::string, std::string> infoOf(std::uint16_t port) {
  const Outcome o = runVx({"info", "--host", "127.0.0.1", "--port", std::to_string(port), "--format", "json"});
  EXPECT_EQ(o.code, 0) << o.err;
  const auto records = jsonRecords(o.out);
  return records.empty() ? std::map<std::string, std::string>{} : records.front();
}

// An import and a cleared log show in the counters, as on a terminal.
TEST(SimProgram, CountersFollowTheStoredData) {
  vxsim::ProgramOptions options;
  // Port 0 lets the program take any free port, which sim->port() reports back.
  options.port = 0;
  const auto sim = vxsim::startProgramSimulator(options, vxsim::makeTerminal({.seed = 2, .users = 5, .attendance = 30}));
  auto info = infoOf(sim->port());
  EXPECT_EQ(info["users"], "5");
  EXPECT_EQ(info["attendance_records"], "30");

  vxsim::Simulator source;
  // Twelve users from another seed overlap the program's five by ID, so the import both replaces
  // and adds users.
  auto more = vxsim::makeTerminal({.seed = 3, .users = 12});
  more.templates.clear();
  source.setTerminal(more);
  TempDir dir;
  const auto file = dir.path / "users.csv";
  ASSERT_EQ(runVx(cmd("users", source, {"-o", file.string()})).code, 0);
  const Outcome imported =
      runVx({"users", "import", file.string(), "--host", "127.0.0.1", "--port", std::to_string(sim->port())});
  ASSERT_EQ(imported.code, 0) << imported.err;
  // Cuts the log to 10 records directly, as a cleared log would look; the counters must follow it.
  sim->editTerminal([](vxsim::TerminalData& d) { d.attendance.resize(10); });

  info = infoOf(sim->port());
  EXPECT_EQ(info["users"], "12") << "users 1 to 5 replaced, 6 to 12 added";
  EXPECT_EQ(info["attendance_records"], "10");
}

TEST(SimProgram, OptionsThatDoNothingAloneAreWarnedAbout) {
  // The stop flag is set from the start, so each vx sim returns at once. Any warning must
  // therefore be written before serving begins.
  const std::atomic<bool> stopped{true};
  const Outcome delay = runVx({"sim", "--port", "0", "--delay", "50"}, &stopped);
  EXPECT_EQ(delay.code, 0) << delay.err;
  EXPECT_NE(delay.err.find("vx: warning: --delay does nothing without --delay-share"), std::string::npos) << delay.err;
  const Outcome share = runVx({"sim", "--port", "0", "--delay-share", "0.5"}, &stopped);
  EXPECT_NE(share.err.find("vx: warning: --delay-share does nothing without --delay"), std::string::npos) << share.err;
  const Outcome both = runVx({"sim", "--port", "0", "--delay", "50", "--delay-share", "0.5"}, &stopped);
  // With both options given, neither warning may appear.
  EXPECT_EQ(both.err.find("warning"), std::string::npos) << both.err;
}

// The vxsim program's usage errors exit with 2, like vx's.
TEST(SimProgram, UsageErrorExitsWithTwo) {
  // The program's stderr is thrown away; only its exit status matters.
  const std::string command = std::string(VXSIM_PROGRAM) + " --no-such-option 2>/dev/null";
  const int status = std::system(command.c_str());
  // std::system returns a wait status, so the exit code is read only after a normal exit is
  // confirmed.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}
}  // namespace
