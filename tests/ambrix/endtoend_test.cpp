// End to end: a host calls the control through IDispatch, the control our
// device-access component, the component the SDK, and the SDK a simulated
// terminal on a loopback port.
#include <gtest/gtest.h>

#include "host.h"
#include "sim/vxsim.h"

namespace ambrixtest {
namespace {

TEST(AmbrixEndToEnd, ConnectsReadsAndWritesThroughTheComponent) {
  TemporaryRegistry registry;
  RegisteredServer component(VXKEEPER_PATH);
  vxsim::Simulator sim;
  // The scripted terminal holds six users and forty attendance records, and the counts asserted
  // after each read and iteration below come from these two numbers.
  sim.setTerminal(vxsim::makeTerminal({.seed = 4, .users = 6, .attendance = 40}));
  sim.setCountersFollowData(true);
  Control control;

  Text model(""), address("127.0.0.1");
  // ASSERT rather than EXPECT ends the test here if connecting fails, since every later call needs
  // the open connection. The port is taken from the simulator rather than fixed.
  ASSERT_EQ(control.method(id::Connect_TCPIP, {bstr(model), i4(1), bstr(address), i4(sim.port()), i4(0)}), 0);
  EXPECT_EQ(control.getText(id::VC), "Vextra Inc.");

  LONG size = 0, enroll = 0, privilege = 0;
  Text name, password;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  EXPECT_EQ(control.method(id::ReadAllUserInfo, {ref(&size)}), 0);
  EXPECT_EQ(size, 6);
  int users = 0;
  // Each call hands out one user and returns 0, and the first nonzero return ends the loop.
  // Counting the passes checks that the iteration yields six users and then stops.
  while (control.method(id::GetAllUserInfo, {ref(&enroll), ref(name), ref(password), ref(&privilege), ref(&enabled)}) ==
         0)
    ++users;
  EXPECT_EQ(users, 6);

  EXPECT_EQ(control.method(id::ReadGeneralLog, {ref(&size)}), 0);
  EXPECT_EQ(size, 40);
  LONG y, mo, d, h, mi, s, verify, inout, work;
  int records = 0;
  while (control.method(id::GetGeneralLog, {ref(&enroll), ref(&y), ref(&mo), ref(&d), ref(&h), ref(&mi), ref(&s),
                                            ref(&verify), ref(&inout), ref(&work)}) == 0)
    ++records;
  EXPECT_EQ(records, 40);

  // Each setter below is followed by its getter, so the value has to reach the simulated terminal
  // and come back unchanged.
  EXPECT_EQ(control.method(id::SetDeviceTime, {i4(2024), i4(5), i4(6), i4(7), i4(8), i4(9)}), 0);
  EXPECT_EQ(control.method(id::GetDeviceTime, {ref(&y), ref(&mo), ref(&d), ref(&h), ref(&mi), ref(&s)}), 0);
  EXPECT_EQ((std::vector<LONG>{y, mo, d, h, mi, s}), (std::vector<LONG>{2024, 5, 6, 7, 8, 9}));

  const std::string week = "08001700080017000800170008001700080017000000000000000000";
  Text zone(week), zoneRead;
  EXPECT_EQ(control.method(id::SetTimezoneInfo, {i4(3), bstr(zone)}), 0);
  EXPECT_EQ(control.method(id::GetTimezoneInfo, {i4(3), ref(zoneRead)}), 0);
  EXPECT_EQ(zoneRead.str(), week);

  Text start("2024-05-06 07:00:00"), content("Fire drill at ten"), startRead, contentRead;
  LONG tag = 0, minutes = 0;
  // Only the start time and content are compared afterwards; tag and minutes are read back but not
  // checked.
  EXPECT_EQ(control.method(id::SetSMS, {i4(5), i4(253), i4(30), bstr(start), bstr(content)}), 0);
  EXPECT_EQ(control.method(id::GetSMS, {i4(5), ref(&tag), ref(&minutes), ref(startRead), ref(contentRead)}), 0);
  EXPECT_EQ(contentRead.str(), "Fire drill at ten");
  EXPECT_EQ(startRead.str(), "2024-05-06 07:00:00");

  Text description("Overtime"), descriptionRead;
  EXPECT_EQ(control.method(id::SSR_SetWorkCode, {i4(12), bstr(description)}), 0);
  EXPECT_EQ(control.method(id::SSR_GetWorkCode, {i4(12), ref(descriptionRead)}), 0);
  EXPECT_EQ(descriptionRead.str(), "Overtime");

  EXPECT_EQ(control.method(id::Disconnect, {}), 0);
  // After Disconnect the simulator must see the exit command within the wait, and a later call
  // must then fail with -1 instead of reaching the terminal.
  EXPECT_TRUE(sim.waitFor(CMD_EXIT, 2000));
  EXPECT_EQ(control.method(id::GetDeviceTime, {ref(&y), ref(&mo), ref(&d), ref(&h), ref(&mi), ref(&s)}), -1);
}

}  // namespace
}  // namespace ambrixtest
