// vx reaches a terminal on a serial line (--serial) as it does over the network.
#include <cstdlib>

#include "sim/serial_line.h"
#include "vx_fixture.h"

namespace {
using vxtest::Outcome;
using vxtest::runVx;

// The simulator sits behind a simulated serial line as machine 9, and the same simulator also
// answers over the network, so the two outputs can be compared byte for byte.
TEST(SerialTarget, LogsOverTheLineMatchTheNetwork) {
  vxsim::Simulator sim;
  sim.setTerminal(vxsim::makeTerminal({.seed = 5, .users = 10, .attendance = 40}));
  vxsim::SerialLine line({.baud = 38400, .modem = {}});
  // The serial run is expected to reach this line through VX_COM41, which is set to the line's
  // path and removed at the end of the test.
  line.attach(9, sim);
  ::setenv("VX_COM41", line.path().c_str(), 1);
  const Outcome serial = runVx({"logs", "--serial", "COM41", "--baud", "38400", "--machine", "9", "--allow-mismatch"});
  const Outcome network = runVx(vxtest::cmd("logs", sim, {"--allow-mismatch"}));
  ASSERT_EQ(serial.code, 0) << serial.err;
  EXPECT_EQ(serial.out, network.out);
  // The target is named as PORT#MACHINE in vx's messages.
  EXPECT_NE(serial.err.find("COM41#9"), std::string::npos) << serial.err;
  ::unsetenv("VX_COM41");
}

TEST(SerialTarget, OptionsAreChecked) {
  struct Case {
    std::vector<std::string> args;
  } cases[] = {
      {{"info"}},                                           // neither --host nor --serial
      {{"info", "--host", "127.0.0.1", "--serial", "1"}},  // both
      {{"info", "--serial", "COM0"}},
      {{"info", "--serial", "serial0"}},
      {{"info", "--serial", "2", "--baud", "1234"}},
  };
  // Each case only has to fail with a nonzero code. c.args.back() names the case in the failure
  // message.
  for (const auto& c : cases) {
    const Outcome o = runVx(c.args);
    EXPECT_NE(o.code, 0) << c.args.back();
  }
}
}  // namespace
