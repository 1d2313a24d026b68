// A control without a device-access component (none is registered): the
// device methods answer -1 and call nothing; DecryptLog and the control's own
// version still work.
#include <gtest/gtest.h>

#include "host.h"

namespace ambrixtest {
namespace {

TEST(AmbrixWithoutComponent, DeviceMethodsAnswerFailure) {
  TemporaryRegistry registry;
  Control control;
  Text model(""), address("127.0.0.1"), version, decrypted;
  EXPECT_EQ(control.method(id::Connect_TCPIP, {bstr(model), i4(1), bstr(address), i4(4370), i4(1)}), -1);
  LONG y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  EXPECT_EQ(control.method(id::GetDeviceTime, {ref(&y), ref(&mo), ref(&d), ref(&h), ref(&mi), ref(&s)}), -1);
  EXPECT_EQ(control.method(id::Disconnect, {}), -1);
  EXPECT_EQ(control.method(id::GetSDKVersion, {ref(version), i4(0)}), 0);
  EXPECT_EQ(version.str(), "2.1.017");
  Text encrypted("wy");
  EXPECT_EQ(control.method(id::DecryptLog, {bstr(encrypted), ref(decrypted)}), 0);
  EXPECT_EQ(decrypted.str(), "\xFF");
}

}  // namespace
}  // namespace ambrixtest
