// The control's device methods, called through IDispatch as a host calls
// them, against a recording device-access component.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "fake_vxdev.h"
#include "host.h"
#include "platform/msgbox.h"

namespace ambrixtest {
namespace {

// {0B7C3F10-5D2A-4C61-8E0F-2A9D41C7E5B3}
constexpr CLSID kFakeClass = {0x0B7C3F10, 0x5D2A, 0x4C61, {0x8E, 0x0F, 0x2A, 0x9D, 0x41, 0xC7, 0xE5, 0xB3}};

// The control keeps its component for the life of the process, so fakes live as long.
FakeVxDev& newFake() {
  static std::deque<FakeVxDev> fakes;
  return fakes.emplace_back();
}

class FakeFactory final : public IClassFactory {
 public:
  FakeVxDev* current = nullptr;
  bool fail = false;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID riid, void** object) override {
    if (fail) return E_OUTOFMEMORY;
    return current->QueryInterface(riid, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

class AmbrixDeviceLink : public ::testing::Test {
 protected:
  AmbrixDeviceLink() : fake(newFake()) {
    CoInitialize(nullptr);  // class objects are registered in the apartment
    factory.current = &fake;
    vxa::ClassRegistration entry{};
    entry.clsid = kFakeClass;
    entry.progId = "vxkeeper.VXDEV";
    entry.name = "recording device-access component";
    EXPECT_EQ(vxa::registerClass(entry), S_OK);
    EXPECT_EQ(CoRegisterClassObject(kFakeClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  }
  // The fake's class goes again, and the ProgID with it (on Windows the
  // registry outlives the test).
  ~AmbrixDeviceLink() override {
    CoRevokeClassObject(cookie);
    vxa::unregisterClass(kFakeClass);
    CoUninitialize();
  }

  // Connects with device number 3 and forgets the calls of the connect.
  void connect(Control& control) {
    Text model(""), address("10.0.0.5");
    ASSERT_EQ(control.method(id::Connect_TCPIP, {bstr(model), i4(3), bstr(address), i4(4370), i4(0)}), 0);
    fake.calls.clear();
  }

  TemporaryRegistry registry;
  FakeVxDev& fake;
  FakeFactory factory;
  DWORD cookie = 0;
};

const std::string kSpaces(30, ' ');

TEST_F(AmbrixDeviceLink, ConnectSendsTheKeyLinksAndReadsTheIdentity) {
  struct Case {
    LONG commKey;
    std::vector<std::string> calls;
  };
  const std::vector<std::string> identity{"GetDeviceInfo(3, 2, &0)", "GetDeviceSN(3, &\"" + kSpaces + "\")",
                                          "GetDeviceMAC(3, &\"S-1\")", "GetDeviceCode(3, &\"M-1\")",
                                          "GetVendor(&\"D-1\")"};
  for (const LONG key : {0, 1}) {
    SCOPED_TRACE(key);
    Control control;
    fake.calls.clear();
    fake.outputs = {{"GetDeviceInfo", {"5"}},
                    {"GetDeviceSN", {"S-1"}},
                    {"GetDeviceMAC", {"M-1"}},
                    {"GetDeviceCode", {"D-1"}},
                    {"GetVendor", {"V-1"}}};
    Text model("any model"), address("10.0.0.5");
    EXPECT_EQ(control.method(id::Connect_TCPIP, {bstr(model), i4(3), bstr(address), i4(4370), i4(key)}), 0);
    std::vector<std::string> expected;
    if (key > 0) expected.push_back("SetConnectionKey(1)");
    expected.push_back("ConnectNetwork(\"10.0.0.5\", 4370)");
    expected.insert(expected.end(), identity.begin(), identity.end());
    EXPECT_EQ(fake.calls, expected);
    EXPECT_EQ(control.getLong(id::DN), 5);
    EXPECT_EQ(control.getText(id::SN), "S-1");
    EXPECT_EQ(control.getText(id::MAC), "M-1");
    EXPECT_EQ(control.getText(id::DC), "D-1");
    EXPECT_EQ(control.getText(id::VC), "V-1");
  }
}

TEST_F(AmbrixDeviceLink, SerialConnectPassesPortDeviceAndSpeed) {
  Control control;
  fake.calls.clear();
  Text model("");
  EXPECT_EQ(control.method(id::Connect_COMM, {bstr(model), i4(7), i4(2), i4(115200), i4(0)}), 0);
  ASSERT_FALSE(fake.calls.empty());
  EXPECT_EQ(fake.calls[0], "ConnectSerial(2, 7, 115200)");
}

TEST_F(AmbrixDeviceLink, FailedLinkStopsTheConnect) {
  Control control;
  Text old("old"), model(""), address("10.0.0.5");
  control.put(id::SN, bstr(old));
  fake.answers["ConnectNetwork"] = false;
  fake.calls.clear();
  EXPECT_EQ(control.method(id::Connect_TCPIP, {bstr(model), i4(3), bstr(address), i4(4370), i4(0)}), -1);
  EXPECT_EQ(fake.calls, std::vector<std::string>{"ConnectNetwork(\"10.0.0.5\", 4370)"});
  EXPECT_EQ(control.getLong(id::DN), 0);
  EXPECT_EQ(control.getText(id::SN), "old");
}

TEST_F(AmbrixDeviceLink, VendorAnsweringFalseFailsTheConnectWithTheLinkOpen) {
  Control control;
  fake.answers["GetVendor"] = false;
  fake.outputs = {{"GetDeviceInfo", {"9"}}, {"GetDeviceSN", {"S-2"}}};
  Text model(""), address("10.0.0.5");
  EXPECT_EQ(control.method(id::Connect_TCPIP, {bstr(model), i4(3), bstr(address), i4(4370), i4(0)}), -1);
  EXPECT_EQ(control.getLong(id::DN), 9);
  EXPECT_EQ(control.getText(id::SN), "S-2");
  for (const auto& call : fake.calls) EXPECT_EQ(call.find("Disconnect"), std::string::npos) << call;
}

TEST_F(AmbrixDeviceLink, DisconnectReturnsToDeviceZero) {
  Control control;
  fake.outputs = {{"GetDeviceInfo", {"3"}}};
  connect(control);
  EXPECT_EQ(control.method(id::Disconnect, {}), 0);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"PrepareDisconnect(3)", "DisconnectDevice()"}));
  EXPECT_EQ(control.getLong(id::DN), 0);
  fake.calls.clear();
  LONG y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  control.method(id::GetDeviceTime, {ref(&y), ref(&mo), ref(&d), ref(&h), ref(&mi), ref(&s)});
  EXPECT_EQ(fake.calls, std::vector<std::string>{"GetDeviceTime(0, &0, &0, &0, &0, &0, &0)"});
}

TEST_F(AmbrixDeviceLink, UserGettersAndSettersCarryTheCardNumber) {
  Control control;
  connect(control);
  Text name("Bo"), password("1");
  control.put(id::CardNo, i4(55));
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(control.method(id::SetUserInfo, {i4(10 + i), bstr(name), bstr(password), i4(0), boolean(true)}), 0);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"SetCardNumber(0, 55)", "SetUserInfo(3, 10, \"Bo\", \"1\", 0, -1)",
                                                  "SetCardNumber(0, 55)", "SetUserInfo(3, 11, \"Bo\", \"1\", 0, -1)"}));
  EXPECT_EQ(control.getLong(id::CardNo), 55);

  fake.outputs["GetCardNumber"] = {"77"};
  Text nameOut, passwordOut;
  LONG privilege = 0;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  fake.calls.clear();
  EXPECT_EQ(control.method(id::GetUserInfo, {i4(10), ref(nameOut), ref(passwordOut), ref(&privilege), ref(&enabled)}),
            0);
  EXPECT_EQ(fake.calls.back(), "GetCardNumber(0, &0)");
  EXPECT_EQ(control.getLong(id::CardNo), 77);

  fake.answers["GetUserInfo"] = false;
  fake.calls.clear();
  EXPECT_EQ(control.method(id::GetUserInfo, {i4(99), ref(nameOut), ref(passwordOut), ref(&privilege), ref(&enabled)}),
            -1);
  EXPECT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(control.getLong(id::CardNo), 0);
}

TEST_F(AmbrixDeviceLink, GeneralLogTakesTheModesBeforeTheTimeAndClearsSeconds) {
  Control control;
  connect(control);
  fake.outputs["GetGeneralLogRecord"] = {"42", "1", "2", "2024", "3", "4", "5", "6", std::nullopt, "9"};
  LONG enroll = -1, y = -1, mo = -1, d = -1, h = -1, mi = -1, s = 59, verify = -1, inout = -1, work = -1;
  EXPECT_EQ(control.method(id::GetGeneralLog, {ref(&enroll), ref(&y), ref(&mo), ref(&d), ref(&h), ref(&mi), ref(&s),
                                               ref(&verify), ref(&inout), ref(&work)}),
            0);
  EXPECT_EQ(fake.calls.back(), "GetGeneralLogRecord(3, &-1, &-1, &-1, &-1, &-1, &-1, &-1, &-1, &0, &-1, &0)");
  EXPECT_EQ((std::vector<LONG>{enroll, verify, inout, y, mo, d, h, mi, s, work}),
            (std::vector<LONG>{42, 1, 2, 2024, 3, 4, 5, 6, 0, 9}));
}

TEST_F(AmbrixDeviceLink, SuperLogPassesItsFieldsInTheComponentsOrderAndClearsP7) {
  Control control;
  connect(control);
  // The component's order: the device number, P1, P11, P8, P9, P12, P10, P2 to P6.
  fake.outputs["GetSuperLogRecord"] = {std::nullopt, "101", "111", "108", "109", "112",
                                       "110",        "102", "103", "104", "105", "106"};
  LONG p[12];
  std::fill(std::begin(p), std::end(p), -1);
  p[6] = 99;
  EXPECT_EQ(control.method(id::GetSuperLog, {ref(&p[0]), ref(&p[1]), ref(&p[2]), ref(&p[3]), ref(&p[4]), ref(&p[5]),
                                             ref(&p[6]), ref(&p[7]), ref(&p[8]), ref(&p[9]), ref(&p[10]), ref(&p[11])}),
            0);
  EXPECT_EQ(fake.calls.back().substr(0, 24), "GetSuperLogRecord(3, &3,");
  for (int k = 0; k < 12; ++k) EXPECT_EQ(p[k], k == 6 ? 0 : 101 + k) << "P" << k + 1;
}

TEST_F(AmbrixDeviceLink, ComponentErrorStatusBecomesAnAutomationError) {
  Control control;
  connect(control);
  fake.failures["GetDeviceTime"] = {E_ACCESSDENIED, "the terminal is locked"};
  LONG y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  const Outcome out = control.call(id::GetDeviceTime, {ref(&y), ref(&mo), ref(&d), ref(&h), ref(&mi), ref(&s)});
  EXPECT_EQ(out.status, DISP_E_EXCEPTION);
  EXPECT_EQ(out.scode, E_ACCESSDENIED);
  EXPECT_EQ(out.source, "IVxDev");
  EXPECT_EQ(out.description, "the terminal is locked");

  // A failure that leaves no description of its own gets a general one, not
  // the description of an earlier failure.
  vxa::setErrorDescription(OLESTR("IVxDev"), OLESTR("stale"));
  fake.failures["GetDoorState"] = {E_FAIL, ""};
  LONG state = 0;
  const Outcome bare = control.call(31, {ref(&state)});  // GetDoorState
  EXPECT_EQ(bare.scode, E_FAIL);
  EXPECT_EQ(bare.description, "the device-access component failed");
}

TEST_F(AmbrixDeviceLink, TwoInstancesShareOneLink) {
  Control first, second;
  connect(first);
  LONG y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  second.method(id::GetDeviceTime, {ref(&y), ref(&mo), ref(&d), ref(&h), ref(&mi), ref(&s)});
  EXPECT_EQ(fake.calls, std::vector<std::string>{"GetDeviceTime(3, &0, &0, &0, &0, &0, &0)"});
  EXPECT_EQ(second.getLong(id::DN), 0);  // the properties are each instance's own
}

// Methods that call more than one operation, or fill in arguments.
TEST_F(AmbrixDeviceLink, CompositeMethods) {
  Control control;
  connect(control);
  Text data("AAAA"), none;
  LONG size = -1;
  struct Case {
    DISPID id;
    std::vector<VARIANT> args;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases{
      {id::EnableDevice, {}, {"EnableDevice(3, 1)"}},
      {id::DisableDevice, {}, {"EnableDevice(3, 0)"}},
      {id::SetUserTemplate,
       {i4(8), i4(2), bstr(data)},
       {"DeleteUserTemplate(3, 8, 2)", "SetUserTemplate(3, 8, 2, \"AAAA\")"}},
      {id::SetUserGroup, {i4(8), i4(4)}, {"SetUserTimezone(3, 8, \"::\")", "SetUserGroup(3, 8, 4)"}},
      {id::DeleteUserData, {i4(8)}, {"DeleteEnrollData(3, 8, 3, 12)"}},
      {id::ReadAllUserInfo, {ref(&size)}, {"GetDeviceStatus(3, 2, &-1)", "ReadAllUsers(3)"}},
      {id::ReadGeneralLog, {ref(&size)}, {"GetDeviceStatus(3, 6, &-1)", "ReadGeneralLogs(3)"}},
      {id::SSR_ClearWorkCode, {}, {"SSR_ClearWorkCode()", "FinishWorkCodeChange()"}},
      {id::GetSDKVersion, {ref(none), i4(1)}, {"GetComponentVersion(&\"\")"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls.front());
    fake.calls.clear();
    const Outcome result = control.call(c.id, c.args);
    EXPECT_EQ(result.status, S_OK);
    EXPECT_EQ(result.result, 0);
    EXPECT_EQ(fake.calls, c.calls);
  }
}

TEST_F(AmbrixDeviceLink, OwnVersionWithoutTheComponent) {
  Control control;
  fake.answers["GetDeviceTime"] = false;
  LONG y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  EXPECT_EQ(control.method(id::GetDeviceTime, {ref(&y), ref(&mo), ref(&d), ref(&h), ref(&mi), ref(&s)}), -1);
  fake.calls.clear();
  Text version;
  EXPECT_EQ(control.method(id::GetSDKVersion, {ref(version), i4(0)}), 0);
  EXPECT_EQ(version.str(), "2.1.017");
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(AmbrixDeviceLink, DecryptLogDecodesPairsOfCharacters) {
  Control control;
  struct Case {
    const char* encrypted;
    std::string decrypted;
  };
  for (const Case& c : {Case{"", ""}, Case{"wy", "\xFF"}, Case{"wyx", "\xFF\x06"}, Case{"hj", ""}, Case{"xz", ""},
                        Case{"wyhjwy", "\xFF"}, Case{"yz{|", "\x10\x32"}}) {
    Text in(c.encrypted), out("previous");
    EXPECT_EQ(control.method(id::DecryptLog, {bstr(in), ref(out)}), 0) << c.encrypted;
    EXPECT_EQ(out.str(), c.decrypted) << c.encrypted;
  }
  EXPECT_TRUE(fake.calls.empty());
}

// Each instance creates a component; the one it replaces is released, so
// instances leave no references behind.
TEST_F(AmbrixDeviceLink, ReplacedComponentIsReleased) {
  { Control control; }
  const ULONG held = fake.references;
  for (int i = 0; i < 3; ++i) Control control;
  EXPECT_EQ(fake.references, held);
}

// A component that cannot be created is reported once, and the methods keep
// using the component they had: no call goes through a null reference.
TEST_F(AmbrixDeviceLink, CreationFailureKeepsTheEarlierComponent) {
  { Control control; }
  std::vector<std::string> boxes;
  auto previous = vxp::setMessageBoxHandler([&](const char* text, const char*) {
    boxes.emplace_back(text);
    return vxp::kIdOk;
  });
  factory.fail = true;
  Control control;
  vxp::setMessageBoxHandler(previous);
  EXPECT_EQ(boxes, std::vector<std::string>{"Creation Failed"});
  fake.calls.clear();
  LONG y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  EXPECT_EQ(control.method(id::GetDeviceTime, {ref(&y), ref(&mo), ref(&d), ref(&h), ref(&mi), ref(&s)}), 0);
  EXPECT_EQ(fake.calls.size(), 1u);
}

}  // namespace
}  // namespace ambrixtest
