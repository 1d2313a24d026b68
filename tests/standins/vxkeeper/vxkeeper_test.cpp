// The device-access component over the SDK against simulated terminals.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "standins/vxkeeper/base64.h"
#include "platform/automation/errorinfo.h"
#include "platform/automation/runtime.h"
#include "sim/vxsim.h"
#include "standins/vxkeeper/vxdev.h"

namespace {

// A text argument or result owned by the test.
struct Text {
  // Owns one BSTR and frees it on destruction. Copies are deleted so that two objects never free
  // the same string. Out parameters write straight into b.
  BSTR b = nullptr;
  Text() = default;
  explicit Text(std::string_view value) : b(vxa::ansiToBstr(value)) {}
  ~Text() { SysFreeString(b); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  std::string str() const { return vxa::toAnsi(b); }
};

// GetErrorInfo with reserved 0 hands over the thread's error object and clears it. A second call
// therefore answers S_FALSE, and this returns an empty string. The description string is freed
// after conversion.
std::string takeErrorDescription() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK) return "";
  BSTR text = nullptr;
  info->GetDescription(&text);
  info->Release();
  std::string out = vxa::toAnsi(text);
  SysFreeString(text);
  return out;
}

class VxKeeper : public ::testing::Test {
 protected:
  // Links device number `device` to `terminal` (the link is filed under the
  // number of the first operation after it).
  bool link(const vxsim::Simulator& terminal, LONG device) {
    Text address("127.0.0.1");
    VARIANT_BOOL linked = VARIANT_FALSE, answered = VARIANT_FALSE;
    LONG value = 0;
    EXPECT_EQ(dev.ConnectNetwork(address.b, terminal.port(), &linked), S_OK);
    // This first operation after the connect carries `device`, which gives the link its number.
    // Neither the value nor the answer at index 2 is checked.
    EXPECT_EQ(dev.GetDeviceInfo(device, 2, &value, &answered), S_OK);
    // Only the connect result decides whether the link counts as made.
    return linked == VARIANT_TRUE;
  }
  struct Clock {
    LONG year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  };
  VARIANT_BOOL readClock(LONG device, Clock& c) {
    // answer starts as true, so a VARIANT_FALSE result can only come from the component.
    VARIANT_BOOL answer = VARIANT_TRUE;
    EXPECT_EQ(dev.GetDeviceTime(device, &c.year, &c.month, &c.day, &c.hour, &c.minute, &c.second, &answer), S_OK);
    return answer;
  }

  vxsim::Simulator sim;
  vxkeeper::VxDev dev;  // closes its links before the simulator stops
};

TEST(VxKeeperBase64, RoundTripsAndRefusesBrokenText) {
  const std::vector<std::uint8_t> bytes{0x00, 0xFF, 0x10, 0x80, 0x7F};
  // Prefixes of length 0 to 5 cover every remainder modulo 3. Encodings with no, one and two
  // padding characters all round-trip, and 0x00 and 0xFF test the byte extremes.
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + n);
    EXPECT_EQ(vxkeeper::fromBase64(vxkeeper::toBase64(part)), part) << n;
  }
  EXPECT_EQ(vxkeeper::toBase64(std::vector<std::uint8_t>{'M', 'a', 'n'}), "TWFu");
  // Refused inputs: a length that is not a multiple of 4, padding before data, a character outside
  // the alphabet, data after padding, padding alone, and data after a padding character.
  for (const char* broken : {"TWF", "TW=u", "T@Fu", "TWFu=AAA", "====", "TQ=A"})
    EXPECT_FALSE(vxkeeper::fromBase64(broken)) << broken;
}

TEST_F(VxKeeper, EachDeviceNumberHasItsOwnLink) {
  // Two simulators on different clocks show that each device number reaches its own terminal. A
  // clock of 100 reads back as year 2000, while 400000000 gives another year.
  vxsim::Simulator other;
  other.setClock(100);
  sim.setClock(400000000);
  ASSERT_TRUE(link(sim, 1));
  ASSERT_TRUE(link(other, 2));
  Clock first, second;
  EXPECT_EQ(readClock(1, first), VARIANT_TRUE);
  EXPECT_EQ(readClock(2, second), VARIANT_TRUE);
  EXPECT_NE(first.year, second.year);
  EXPECT_EQ(second.year, 2000);
  // A number without a link answers false and reaches no terminal.
  sim.clearRecords();
  other.clearRecords();
  Clock none;
  EXPECT_EQ(readClock(3, none), VARIANT_FALSE);
  EXPECT_TRUE(sim.received().empty());
  EXPECT_TRUE(other.received().empty());
}

TEST_F(VxKeeper, DisconnectClosesTheChosenLink) {
  ASSERT_TRUE(link(sim, 4));
  VARIANT_BOOL answer = VARIANT_FALSE;
  // PrepareDisconnect picks the link that DisconnectDevice then closes. Number 5 has no link and
  // is refused; number 4 is accepted.
  EXPECT_EQ(dev.PrepareDisconnect(5, &answer), S_OK);
  EXPECT_EQ(answer, VARIANT_FALSE);
  EXPECT_EQ(dev.PrepareDisconnect(4, &answer), S_OK);
  EXPECT_EQ(answer, VARIANT_TRUE);
  EXPECT_EQ(dev.DisconnectDevice(), S_OK);
  // The terminal must receive CMD_EXIT within the wait, and device 4 answers false afterwards.
  EXPECT_TRUE(sim.waitFor(CMD_EXIT, 2000));
  Clock c;
  EXPECT_EQ(readClock(4, c), VARIANT_FALSE);
}

TEST(VxKeeperKey, TheKeyServesOneLink) {
  vxsim::Personality keyed;
  keyed.commKey = 1234;
  vxsim::Simulator sim(keyed);
  vxkeeper::VxDev dev;
  Text address("127.0.0.1");
  VARIANT_BOOL answer = VARIANT_FALSE;
  // The key serves only the first connection. The keyed simulator accepts that one and refuses the
  // second, which goes without the key.
  EXPECT_EQ(dev.SetConnectionKey(1234, &answer), S_OK);
  EXPECT_EQ(dev.ConnectNetwork(address.b, sim.port(), &answer), S_OK);
  EXPECT_EQ(answer, VARIANT_TRUE);
  EXPECT_EQ(dev.ConnectNetwork(address.b, sim.port(), &answer), S_OK);
  EXPECT_EQ(answer, VARIANT_FALSE);
}

// At these indexes the SDK would take the value as an address (a text or a
// table area); they are refused without an exchange.
TEST_F(VxKeeper, IndexesTakenAsAddressesAreRefused) {
  ASSERT_TRUE(link(sim, 1));
  sim.clearRecords();
  VARIANT_BOOL answer = VARIANT_TRUE;
  for (const LONG index : {8999, -5}) {
    // 0x41414141 is a marker: a refused read must leave it untouched.
    LONG value = 0x41414141;
    EXPECT_EQ(dev.GetDeviceInfo(1, index, &value, &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_FALSE) << index;
    EXPECT_EQ(value, 0x41414141) << index;
  }
  for (const LONG index : {8999, 18999}) {
    EXPECT_EQ(dev.SetDeviceInfo(1, index, 0x1000, &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_FALSE) << index;
  }
  // No packet reached the simulator, so all four refusals happened inside the component.
  EXPECT_TRUE(sim.received().empty());
}

TEST_F(VxKeeper, FailuresInsideAreErrorStatusesWithDescriptions) {
  ASSERT_TRUE(link(sim, 1));
  VARIANT_BOOL answer = VARIANT_TRUE;
  // Null output pointers give E_POINTER and a description rather than a crash.
  EXPECT_EQ(dev.GetDeviceTime(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &answer), E_POINTER);
  EXPECT_EQ(takeErrorDescription(), "an output argument is null");
  Text serial;
  // A null answer pointer alone is enough for E_POINTER.
  EXPECT_EQ(dev.GetDeviceSN(1, &serial.b, nullptr), E_POINTER);
  LONG card = 0;
  // Only card register 0 exists, so register 1 is an invalid argument.
  EXPECT_EQ(dev.GetCardNumber(1, &card), E_INVALIDARG);
  EXPECT_EQ(takeErrorDescription(), "there is only card register 0");
  EXPECT_EQ(takeErrorDescription(), "");  // taking it clears it
}

// The user numbers the component speaks are those people use: the PIN2 on a
// terminal whose PIN width is above 5.
TEST_F(VxKeeper, UsersCarryTheirCardNumbers) {
  // Each width gets a fresh terminal and a new link for device 1. At width 9 the first of the
  // three users is numbered 20001 instead of 1.
  for (const int width : {5, 9}) {
    SCOPED_TRACE(width);
    sim.setTerminal(vxsim::makeTerminal({.seed = 3, .users = 3}));
    sim.setPinWidth(static_cast<std::int8_t>(width));
    ASSERT_TRUE(link(sim, 1));
    const LONG first = width > 5 ? 20001 : 1;
    VARIANT_BOOL answer = VARIANT_FALSE, enabled = VARIANT_FALSE;
    LONG number = 0, privilege = -1;
    Text name, password;
    EXPECT_EQ(dev.ReadAllUsers(1, &answer), S_OK);
    EXPECT_EQ(dev.GetAllUserInfo(1, &number, &name.b, &password.b, &privilege, &enabled, &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_TRUE);
    EXPECT_EQ(number, first);

    // Card register 0 is set before SetUserInfo, which sends it with the user. It is then zeroed,
    // so the later GetCardNumber can only show a value that GetUserInfo brought back.
    EXPECT_EQ(dev.SetCardNumber(0, 987654), S_OK);
    Text newName("Ann"), newPassword("123");
    EXPECT_EQ(dev.SetUserInfo(1, first + 1, newName.b, newPassword.b, 0, VARIANT_TRUE, &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_TRUE);
    EXPECT_EQ(dev.SetCardNumber(0, 0), S_OK);
    EXPECT_EQ(dev.GetUserInfo(1, first + 1, &name.b, &password.b, &privilege, &enabled, &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_TRUE);
    EXPECT_EQ(name.str(), "Ann");
    EXPECT_EQ(password.str(), "123");
    EXPECT_EQ(enabled, VARIANT_TRUE);
    LONG card = 0;
    EXPECT_EQ(dev.GetCardNumber(0, &card), S_OK);
    EXPECT_EQ(card, 987654);
    // first + 40 is past the three generated users, so the lookup answers false.
    EXPECT_EQ(dev.GetUserInfo(1, first + 40, &name.b, &password.b, &privilege, &enabled, &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_FALSE);
  }
}

TEST_F(VxKeeper, TemplatesTravelAsBase64) {
  // Two users with one finger each give two templates, so storing a third raises the count to 3.
  sim.setTerminal(vxsim::makeTerminal({.seed = 5, .users = 2, .fingersPerUser = 1}));
  ASSERT_TRUE(link(sim, 1));
  Text data;
  LONG length = 0;
  VARIANT_BOOL answer = VARIANT_FALSE;
  EXPECT_EQ(dev.GetUserTemplate(1, 1, 0, &data.b, &length, &answer), S_OK);
  ASSERT_EQ(answer, VARIANT_TRUE);
  // The text must decode, its byte count must equal the reported length, and the bytes must equal
  // the simulator's first template.
  const auto bytes = vxkeeper::fromBase64(data.str());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(static_cast<LONG>(bytes->size()), length);
  EXPECT_EQ(*bytes, sim.terminal().templates.at(0).bytes);

  EXPECT_EQ(dev.SetUserTemplate(1, 2, 3, data.b, &answer), S_OK);
  EXPECT_EQ(answer, VARIANT_TRUE);
  EXPECT_EQ(sim.terminal().templates.size(), 3u);
  // Text that is not Base64 is refused with a false answer and an S_OK status.
  Text broken("not base64!");
  EXPECT_EQ(dev.SetUserTemplate(1, 2, 4, broken.b, &answer), S_OK);
  EXPECT_EQ(answer, VARIANT_FALSE);
}

TEST_F(VxKeeper, TimeZoneListsAsText) {
  sim.setTerminal(vxsim::makeTerminal({.seed = 3, .users = 3}));
  ASSERT_TRUE(link(sim, 1));
  VARIANT_BOOL answer = VARIANT_FALSE;
  struct Case {
    const char* written;
    bool taken;
    const char* read;
  };
  // Each case writes user 2's list and reads it back. Up to three colon-separated numbers are
  // taken, and missing fields read back empty ("4" becomes "4::"). Letters or a fourth field are
  // refused.
  for (const Case& c : {Case{"2:3:", true, "2:3:"}, Case{"::", true, "::"}, Case{"4", true, "4::"},
                        Case{"a:b", false, ""}, Case{"1:2:3:4", false, ""}}) {
    Text written(c.written), read;
    EXPECT_EQ(dev.SetUserTimezone(1, 2, written.b, &answer), S_OK);
    EXPECT_EQ(answer != VARIANT_FALSE, c.taken) << c.written;
    if (!c.taken) continue;
    EXPECT_EQ(dev.GetUserTimezone(1, 2, &read.b, &answer), S_OK);
    EXPECT_EQ(read.str(), c.read);
  }
}

TEST_F(VxKeeper, LogWalkEndsWithTheRecords) {
  sim.setTerminal(vxsim::makeTerminal({.seed = 9, .users = 5, .attendance = 120}));
  ASSERT_TRUE(link(sim, 1));
  VARIANT_BOOL answer = VARIANT_FALSE;
  EXPECT_EQ(dev.ReadGeneralLogs(1, &answer), S_OK);
  EXPECT_EQ(answer, VARIANT_TRUE);
  LONG number, verify, state, year, month, day, hour, minute, second, work, reserved;
  int records = 0;
  // Each call hands out the next record. The loop ends on the first false answer or failing
  // status, so the count should equal the 120 generated records.
  while (dev.GetGeneralLogRecord(1, &number, &verify, &state, &year, &month, &day, &hour, &minute, &second, &work,
                                 &reserved, &answer) == S_OK &&
         answer == VARIANT_TRUE)
    ++records;
  EXPECT_EQ(records, 120);
}

TEST_F(VxKeeper, ShortMessagesKeepTheirTimeAndText) {
  ASSERT_TRUE(link(sim, 1));
  VARIANT_BOOL answer = VARIANT_FALSE;
  Text start("2024-03-01 08:30:00"), content("Meeting at nine");
  // The message must come back with its tag 253, its 60 minutes and both texts unchanged.
  EXPECT_EQ(dev.SetSMS(1, 7, 253, 60, start.b, content.b, &answer), S_OK);
  EXPECT_EQ(answer, VARIANT_TRUE);
  LONG tag = 0, minutes = 0;
  Text startRead, contentRead;
  EXPECT_EQ(dev.GetSMS(1, 7, &tag, &minutes, &startRead.b, &contentRead.b, &answer), S_OK);
  EXPECT_EQ(answer, VARIANT_TRUE);
  EXPECT_EQ(tag, 253);
  EXPECT_EQ(minutes, 60);
  EXPECT_EQ(startRead.str(), "2024-03-01 08:30:00");
  EXPECT_EQ(contentRead.str(), "Meeting at nine");
  // A start text that is not a date and time is refused with a false answer.
  Text badStart("tomorrow");
  EXPECT_EQ(dev.SetSMS(1, 8, 253, 60, badStart.b, content.b, &answer), S_OK);
  EXPECT_EQ(answer, VARIANT_FALSE);
}

}  // namespace

namespace {

// The server as the runtime loads it: its class by CLSID, registration under
// the ProgID, and unloading only when no object and no lock is left.
TEST(VxKeeperServer, ServesRegistersAndUnloadsAsAnInProcessServer) {
  // A registry folder named after the process id keeps registration apart from other runs. It is
  // set before any server call and removed at the end.
  const auto registry = std::filesystem::temp_directory_path() / ("vxkeeper-registry-" + std::to_string(getpid()));
  setenv("VX_AUTOMATION_REGISTRY", registry.c_str(), 1);
  void* library = dlopen(VXKEEPER_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto get = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(dlsym(library, "DllGetClassObject"));
  const auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllCanUnloadNow"));
  const auto registerIt = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
  const auto unregisterIt = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllUnregisterServer"));
  ASSERT_TRUE(get && canUnload && registerIt && unregisterIt);

  void* object = nullptr;
  // An interface ID given in place of the class ID names no class the server serves.
  EXPECT_EQ(get(IID_IVxDev, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(get(CLSID_VxDev, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IVxDev* dev = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IVxDev, reinterpret_cast<void**>(&dev)), S_OK);
  // A live object keeps the server loaded. After its release the server may unload even though the
  // factory is still held, while LockServer(TRUE) keeps it loaded until it is unlocked.
  EXPECT_EQ(canUnload(), S_FALSE);
  dev->Release();
  EXPECT_EQ(canUnload(), S_OK);
  factory->LockServer(TRUE);
  EXPECT_EQ(canUnload(), S_FALSE);
  factory->LockServer(FALSE);
  EXPECT_EQ(canUnload(), S_OK);
  factory->Release();

  // Registration makes the ProgID resolve to CLSID_VxDev; unregistration makes the lookup fail
  // again.
  EXPECT_EQ(registerIt(), S_OK);
  CLSID found{};
  EXPECT_EQ(CLSIDFromProgID(u"vxkeeper.VXDEV", &found), S_OK);
  EXPECT_TRUE(IsEqualCLSID(found, CLSID_VxDev));
  EXPECT_EQ(unregisterIt(), S_OK);
  EXPECT_NE(CLSIDFromProgID(u"vxkeeper.VXDEV", &found), S_OK);
  std::filesystem::remove(registry);
}

}  // namespace
