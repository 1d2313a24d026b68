// Device link: connecting to a device and forwarding the device methods to the
// device-access component "vxkeeper.VXDEV" (IVxDev).
//
// Every per-device operation gets the process-wide deviceNumber first. An
// operation's boolean answer becomes the method's 0 / -1 and, where it decides
// the method, lastResult. An error status of the component ends the method
// with an automation error (source "IVxDev", the component's description).
// Without a component (its class is not registered, or it could not be
// created) the device methods answer -1 and call nothing.
#include <string>

#include "ambrix/ambrixctrl.h"
#include "ambrix/hostgeneration.h"
#include "platform/automation/errorinfo.h"
#include "platform/automation/runtime.h"
#include "platform/msgbox.h"
#include "standins/vxkeeper/ivxdev.h"

namespace {

// A text the control owns for the length of a call.
struct OwnedText {
  // Holds a fresh BSTR copy of the given value. Component calls may receive this field's address
  // as an out text, and whatever text it holds when the object goes away is the one freed.
  BSTR text;
  explicit OwnedText(vxa::OleStringView value)
      : text(SysAllocStringLen(value.data(), static_cast<UINT>(value.size()))) {}
  // Runs on every exit, including the automation error thrown through raise, so a failing
  // component call does not leave the text allocated.
  ~OwnedText() { SysFreeString(text); }
  // Copying is deleted so that two owners never free the same BSTR.
  OwnedText(const OwnedText&) = delete;
  OwnedText& operator=(const OwnedText&) = delete;
  // A null text reads as empty; otherwise the copy takes the BSTR's own length, so embedded zero
  // characters are kept rather than cut at the first one.
  vxa::OleString value() const { return text != nullptr ? vxa::OleString(text, SysStringLen(text)) : OLESTR(""); }
};

// Never returns: every path reaches ThrowAutomationError with the failing status passed through
// unchanged.
[[noreturn]] void raise(HRESULT status) {
  vxa::OleString description;
  IErrorInfo* info = nullptr;
  // GetErrorInfo answers S_FALSE with no object when the thread has no error information, so only
  // S_OK with an object is read. Reading it also takes the information off the thread.
  if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
    BSTR text = nullptr;
    // A failing GetDescription leaves text null, and freeing null is allowed, so the free below
    // serves both paths.
    if (SUCCEEDED(info->GetDescription(&text)) && text != nullptr) description.assign(text, SysStringLen(text));
    SysFreeString(text);
    info->Release();
  }
  // An empty description, whether none was set or the component set an empty one, is replaced so
  // the automation error always carries text.
  if (description.empty()) description = OLESTR("the device-access component failed");
  CAmbrixCtrl::ThrowAutomationError(status, OLESTR("IVxDev"), std::move(description));
}

// Runs one component call; its error status raises the automation error. The
// thread's error information is cleared first, so that a description always
// belongs to the call that failed.
template <class Call>
void check(Call call) {
  // Without this, information left behind by an earlier call that set it but then succeeded would
  // be reported as this call's description.
  SetErrorInfo(0, nullptr);
  const HRESULT status = call();
  // Only failure codes raise; S_FALSE and other success codes pass, and the answer is then taken
  // as the operation wrote it.
  if (FAILED(status)) raise(status);
}

// One component operation that answers a boolean; false without a component.
template <class Op>
bool ask(Op op, bool* answer) {
  // Without a component nothing is called and answer keeps the caller's value; every caller in
  // this file starts it at false.
  IVxDev* component = CAmbrixCtrl::deviceComponent;
  if (component == nullptr) return false;
  // Starts false, so a call that succeeds without writing its answer counts as false. Any non-zero
  // VARIANT_BOOL counts as true, not only VARIANT_TRUE.
  VARIANT_BOOL value = VARIANT_FALSE;
  check([&] { return op(component, &value); });
  *answer = value != VARIANT_FALSE;
  return true;
}

// The forwarding pattern: the operation's answer decides the method.
template <class Op>
SHORT forward(Op op) {
  bool answer = false;
  // Without a component the method answers failed and lastResult keeps whatever the last recording
  // call stored.
  if (!ask(op, &answer)) return kFailed;
  // Stored only after the call returns, so a raised error leaves lastResult unchanged.
  CAmbrixCtrl::lastResult = answer ? VARIANT_TRUE : VARIANT_FALSE;
  return answer ? kSucceeded : kFailed;
}

// An operation whose answer is recorded in lastResult without deciding.
template <class Op>
void record(Op op) {
  bool answer = false;
  // Where a forward follows in the same method, as in SetUserTemplate, it overwrites this value;
  // in connectWith this comes last and so decides the result.
  if (ask(op, &answer)) CAmbrixCtrl::lastResult = answer ? VARIANT_TRUE : VARIANT_FALSE;
}

// An operation whose answer is not recorded.
template <class Op>
void quiet(Op op) {
  bool answer = false;
  // The answer is dropped, but an error status from the component still raises through check.
  ask(op, &answer);
}

// Reports the last recorded or forwarded answer, not the last call made: a quiet call after it
// changes nothing here.
SHORT decided() { return CAmbrixCtrl::lastResult != VARIANT_FALSE ? kSucceeded : kFailed; }

constexpr LONG kWholeUser = 12;  // the backup number that stands for the whole user
constexpr LONG kUserCount = 2, kOperationCount = 5, kAttendanceCount = 6;  // status indexes
constexpr LONG kDeviceNumberInfo = 2;                                      // information index

// Steps of a connect after the host check: the key (when CommKey is above 0),
// the link, then the identity of the device into the instance's properties:
// its number into DN, then one text variable (30 spaces at first) through the
// serial number, address, device code and vendor queries, each answer copied
// into its property. Only the vendor query's answer is recorded. A link that
// opened stays open whatever the identity queries answer.
template <class Properties, class Link>
SHORT connectWith(Properties& properties, LONG commKey, Link link) {
  // Sent before the link opens; its answer is overwritten by forward(link) and never stops the
  // connect. A key of 0 or below sends nothing.
  if (commKey > 0) record([&](IVxDev* c, VARIANT_BOOL* a) { return c->SetConnectionKey(commKey, a); });
  // With no component, or a false answer from the link, the identity queries are skipped and SN,
  // MAC, DC and VC keep their earlier values.
  if (forward(link) != kSucceeded) return kFailed;
  const LONG device = CAmbrixCtrl::deviceNumber;
  // The device number information is written straight into DN through its address. DN was zeroed
  // by the caller, so it stays 0 if the component writes nothing there.
  quiet([&](IVxDev* c, VARIANT_BOOL* a) { return c->GetDeviceInfo(device, kDeviceNumberInfo, &properties.DN, a); });
  // One text serves all four queries. A query that writes no text leaves the previous query's text
  // in place, and that text is then copied into the next property.
  OwnedText t(vxa::OleString(30, OLECHAR(' ')));
  quiet([&](IVxDev* c, VARIANT_BOOL* a) { return c->GetDeviceSN(device, &t.text, a); });
  properties.SN = t.value();
  quiet([&](IVxDev* c, VARIANT_BOOL* a) { return c->GetDeviceMAC(device, &t.text, a); });
  properties.MAC = t.value();
  quiet([&](IVxDev* c, VARIANT_BOOL* a) { return c->GetDeviceCode(device, &t.text, a); });
  properties.DC = t.value();
  // Example: the link answers true and lastResult becomes true; if the vendor query then answers
  // false, lastResult becomes false and the connect returns the failed value while the link stays
  // open.
  record([&](IVxDev* c, VARIANT_BOOL* a) { return c->GetVendor(&t.text, a); });
  properties.VC = t.value();
  // An error raised by any identity query ends the method before this, with DN and the earlier
  // properties already written.
  return decided();
}

// After a user getter: the card number of the user read, or 0 when none was.
LONG cardAfter(SHORT result) {
  // Stays 0 when the getter failed or no component exists, so CardNo is reset rather than kept
  // from an earlier user.
  LONG card = 0;
  // Asked only after the getter's answer is already in lastResult; an error status here raises
  // without changing that.
  if (result == kSucceeded && CAmbrixCtrl::deviceComponent != nullptr)
    check([&] { return CAmbrixCtrl::deviceComponent->GetCardNumber(0, &card); });
  return card;
}

// Before a user setter: the card number the user is written with.
void giveCard(LONG card) {
  // Without a component nothing is sent, and the setter's forward that follows then answers failed
  // as well. A CardNo of 0 left by a failed read is sent as 0.
  if (CAmbrixCtrl::deviceComponent != nullptr)
    check([&] { return CAmbrixCtrl::deviceComponent->SetCardNumber(0, card); });
}

}  // namespace

void CAmbrixCtrl::InitDeviceLink() {
  // Run before the lookup, since CLSIDFromProgID and CoCreateInstance need COM set up on the
  // calling thread.
  CoInitialize(nullptr);
  CLSID clsid{};
  // A class that is not registered ends the method here without a message, and any earlier
  // component stays in place.
  if (FAILED(CLSIDFromProgID(OLESTR("vxkeeper.VXDEV"), &clsid))) return;
  IVxDev* created = nullptr;
  // Only an in-process server is requested; a success status with a null pointer is treated the
  // same as a failure.
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVxDev, reinterpret_cast<void**>(&created))) ||
      created == nullptr) {
    // The earlier component, if any, stays in use: no call goes through null.
    vxp::messageBox("Creation Failed", "Ambrix");
    return;
  }
  // The component a new instance replaces is released, not left behind.
  if (deviceComponent != nullptr) deviceComponent->Release();
  // The reference CoCreateInstance returned is kept as the one the control owns and later
  // releases.
  deviceComponent = created;
}

// ---- connecting ----

SHORT CAmbrixCtrl::Connect_TCPIP(BSTR, LONG DeviceNo, BSTR IpAddress, LONG PortNo, LONG CommKey) {
  // Cleared before the host check, so a connect refused by that check still leaves DN at 0.
  properties_.DN = 0;
  // The check comes before deviceNumber changes, so a refused connect keeps the previous device
  // number for the other methods.
  if (ambrix::hostGeneration() == 0) return kNothingLeft;
  // Set before connecting because the link and every identity query in connectWith read the
  // process-wide deviceNumber.
  deviceNumber = DeviceNo;
  return connectWith(properties_, CommKey,
                     [&](IVxDev* c, VARIANT_BOOL* a) { return c->ConnectNetwork(IpAddress, PortNo, a); });
}

SHORT CAmbrixCtrl::Connect_COMM(BSTR, LONG DeviceNo, LONG CommPort, LONG BaudRate, LONG CommKey) {
  properties_.DN = 0;
  if (ambrix::hostGeneration() == 0) return kNothingLeft;
  // The serial link below also reads deviceNumber as its second argument, so it receives this
  // DeviceNo.
  deviceNumber = DeviceNo;
  return connectWith(properties_, CommKey,
                     [&](IVxDev* c, VARIANT_BOOL* a) { return c->ConnectSerial(CommPort, deviceNumber, BaudRate, a); });
}

SHORT CAmbrixCtrl::Disconnect() {
  // Read once; whether it is null decides both the calls and the method's answer, whatever the
  // component answers.
  IVxDev* component = deviceComponent;
  if (component != nullptr) {
    // The preparation's answer is dropped, so a false answer does not stop the disconnect.
    quiet([&](IVxDev* c, VARIANT_BOOL* a) { return c->PrepareDisconnect(deviceNumber, a); });
    // DisconnectDevice gives no boolean answer; only an error status matters, and it raises before
    // the reset below, leaving deviceNumber and DN as they were.
    check([&] { return component->DisconnectDevice(); });
  }
  deviceNumber = 0;
  properties_.DN = 0;
  // With a component the method succeeds whatever PrepareDisconnect answered, and lastResult is
  // not touched.
  return component != nullptr ? kSucceeded : kFailed;
}

// ---- device control and information ----

SHORT CAmbrixCtrl::EnableDevice() {
  // Flag 1 enables the device; DisableDevice sends the same operation with 0.
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->EnableDevice(deviceNumber, 1, a); });
}
SHORT CAmbrixCtrl::DisableDevice() {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->EnableDevice(deviceNumber, 0, a); });
}
SHORT CAmbrixCtrl::GetVendor(BSTR* Vendor) {
  // The vendor query takes no device number, so it does not depend on a connect having set
  // deviceNumber.
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->GetVendor(Vendor, a); });
}
SHORT CAmbrixCtrl::GetDeviceSN(BSTR* SerialNumber) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->GetDeviceSN(deviceNumber, SerialNumber, a); });
}
SHORT CAmbrixCtrl::GetDeviceMAC(BSTR* MAC) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->GetDeviceMAC(deviceNumber, MAC, a); });
}
SHORT CAmbrixCtrl::GetDeviceCode(BSTR* DeviceCode) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->GetDeviceCode(deviceNumber, DeviceCode, a); });
}
// Base 1 asks the component for its version; any other base gives the
// control's own version without a call.
SHORT CAmbrixCtrl::GetSDKVersion(BSTR* SDKVersion, LONG Base) {
  // Only this branch records into lastResult; the other writes the text without a call and leaves
  // lastResult unchanged.
  if (Base == 1) return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->GetComponentVersion(SDKVersion, a); });
  // A null out pointer gets nothing; lastResult is not touched in this case either.
  if (SDKVersion == nullptr) return kFailed;
  // The caller's previous text is freed before it is replaced; SysFreeString accepts null.
  SysFreeString(*SDKVersion);
  *SDKVersion = SysAllocString(OLESTR("2.1.017"));
  return kSucceeded;
}
SHORT CAmbrixCtrl::GetFirmwareVersion(BSTR* FirmwareVersion) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->GetFirmwareVersion(deviceNumber, FirmwareVersion, a); });
}
SHORT CAmbrixCtrl::UpdateFirmware(BSTR FileName) {
  // Only the file name is passed, no device number; BackupData and RestoreData below do the same.
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->UpdateFirmware(FileName, a); });
}
SHORT CAmbrixCtrl::GetDeviceIP(BSTR* IPAddr) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->GetDeviceIP(deviceNumber, IPAddr, a); });
}
SHORT CAmbrixCtrl::SetDeviceIP(BSTR IPAddr) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->SetDeviceIP(deviceNumber, IPAddr, a); });
}
SHORT CAmbrixCtrl::GetDeviceInfo(LONG InfoIndex, LONG* Value) {
  // Index and value go to the component unchecked; the indexes connectWith and the log readers use
  // are the constants near the top.
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->GetDeviceInfo(deviceNumber, InfoIndex, Value, a); });
}
SHORT CAmbrixCtrl::SetDeviceInfo(LONG InfoIndex, LONG Value) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->SetDeviceInfo(deviceNumber, InfoIndex, Value, a); });
}
SHORT CAmbrixCtrl::GetDeviceStatus(LONG StatusIndex, LONG* Value) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->GetDeviceStatus(deviceNumber, StatusIndex, Value, a); });
}
SHORT CAmbrixCtrl::SetDeviceCommKey(LONG CommKey) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->SetDeviceCommKey(deviceNumber, CommKey, a); });
}
SHORT CAmbrixCtrl::GetDeviceTime(LONG* Year, LONG* Month, LONG* Day, LONG* Hour, LONG* Minute, LONG* Second) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) {
    return c->GetDeviceTime(deviceNumber, Year, Month, Day, Hour, Minute, Second, a);
  });
}
SHORT CAmbrixCtrl::SetDeviceTime(LONG Year, LONG Month, LONG Day, LONG Hour, LONG Minute, LONG Second) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) {
    return c->SetDeviceTime(deviceNumber, Year, Month, Day, Hour, Minute, Second, a);
  });
}
SHORT CAmbrixCtrl::SetDeviceTimeLocal() {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->SetDeviceTimeLocal(deviceNumber, a); });
}
SHORT CAmbrixCtrl::UnlockDoor(LONG Delay) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->UnlockDoor(deviceNumber, Delay, a); });
}
SHORT CAmbrixCtrl::GetDoorState(LONG* State) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->GetDoorState(deviceNumber, State, a); });
}
SHORT CAmbrixCtrl::GetWiegandFormat(BSTR* WiegandFormat) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->GetWiegandFormat(deviceNumber, WiegandFormat, a); });
}
SHORT CAmbrixCtrl::SetWiegandFormat(BSTR WiegandFormat) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->SetWiegandFormat(deviceNumber, WiegandFormat, a); });
}
SHORT CAmbrixCtrl::BackupData(BSTR DataFile) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->BackupData(DataFile, a); });
}
SHORT CAmbrixCtrl::RestoreData(BSTR DataFile) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->RestoreData(DataFile, a); });
}
SHORT CAmbrixCtrl::ClearAllData() {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->ClearAllData(deviceNumber, a); });
}
SHORT CAmbrixCtrl::ClearAdministrator() {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->ClearAdministrator(deviceNumber, a); });
}

// ---- users and templates ----

SHORT CAmbrixCtrl::GetUserInfo(LONG EnrollNo, BSTR* Name, BSTR* Password, LONG* Privilege, VARIANT_BOOL* Enabled) {
  const SHORT result = forward([&](IVxDev* c, VARIANT_BOOL* a) {
    return c->GetUserInfo(deviceNumber, EnrollNo, Name, Password, Privilege, Enabled, a);
  });
  // Stored even on failure, as 0, so a SetUserInfo after a failed read writes the user with card
  // 0.
  properties_.CardNo = cardAfter(result);
  return result;
}
SHORT CAmbrixCtrl::SetUserInfo(LONG EnrollNo, BSTR Name, BSTR Password, LONG Privilege, VARIANT_BOOL Enabled) {
  // Staged before the write so the component writes the user with this card.
  giveCard(properties_.CardNo);
  return forward([&](IVxDev* c, VARIANT_BOOL* a) {
    return c->SetUserInfo(deviceNumber, EnrollNo, Name, Password, Privilege, Enabled, a);
  });
}
SHORT CAmbrixCtrl::GetUserTemplate(LONG EnrollNo, LONG EnrollId, BSTR* EnrollData) {
  // Receives an extra out value from the component that the method does not pass on.
  LONG scratch = 0;
  return forward([&](IVxDev* c, VARIANT_BOOL* a) {
    return c->GetUserTemplate(deviceNumber, EnrollNo, EnrollId, EnrollData, &scratch, a);
  });
}
// A template is written over a deleted one; the delete's answer does not stop the write.
SHORT CAmbrixCtrl::SetUserTemplate(LONG EnrollNo, LONG EnrollId, BSTR EnrollData) {
  // Its answer is overwritten by the forward below, so the method reports only the write.
  record([&](IVxDev* c, VARIANT_BOOL* a) { return c->DeleteUserTemplate(deviceNumber, EnrollNo, EnrollId, a); });
  return forward(
      [&](IVxDev* c, VARIANT_BOOL* a) { return c->SetUserTemplate(deviceNumber, EnrollNo, EnrollId, EnrollData, a); });
}
SHORT CAmbrixCtrl::ReadAllUserInfo(LONG* UserSize) {
  // The user count goes into UserSize before the read; its answer is dropped, so the read runs
  // even when the count was not given.
  quiet([&](IVxDev* c, VARIANT_BOOL* a) { return c->GetDeviceStatus(deviceNumber, kUserCount, UserSize, a); });
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->ReadAllUsers(deviceNumber, a); });
}
SHORT CAmbrixCtrl::GetAllUserInfo(LONG* EnrollNo, BSTR* Name, BSTR* Password, LONG* Privilege, VARIANT_BOOL* Enabled) {
  const SHORT result = forward([&](IVxDev* c, VARIANT_BOOL* a) {
    return c->GetAllUserInfo(deviceNumber, EnrollNo, Name, Password, Privilege, Enabled, a);
  });
  properties_.CardNo = cardAfter(result);
  return result;
}
SHORT CAmbrixCtrl::DeleteUserData(LONG EnrollNo) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) {
    // deviceNumber is passed twice, as the device and again after the user number; kWholeUser
    // selects the whole user rather than one backup.
    return c->DeleteEnrollData(deviceNumber, EnrollNo, deviceNumber, kWholeUser, a);
  });
}
SHORT CAmbrixCtrl::DeleteUserTemplate(LONG EnrollNo, LONG EnrollId) {
  return forward(
      [&](IVxDev* c, VARIANT_BOOL* a) { return c->DeleteUserTemplate(deviceNumber, EnrollNo, EnrollId, a); });
}
SHORT CAmbrixCtrl::GetUserVerType(LONG EnrollNo, LONG* VerType) {
  // Receives a byte from the component that is dropped; SetUserVerType below passes one the same
  // way.
  BYTE scratch = 0;
  return forward(
      [&](IVxDev* c, VARIANT_BOOL* a) { return c->GetUserVerType(deviceNumber, EnrollNo, VerType, &scratch, a); });
}
SHORT CAmbrixCtrl::SetUserVerType(LONG EnrollNo, LONG VerType) {
  BYTE scratch = 0;
  return forward(
      [&](IVxDev* c, VARIANT_BOOL* a) { return c->SetUserVerType(deviceNumber, EnrollNo, VerType, &scratch, a); });
}

// ---- access control ----

SHORT CAmbrixCtrl::GetUserGroup(LONG EnrollNo, LONG* UserGroup) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->GetUserGroup(deviceNumber, EnrollNo, UserGroup, a); });
}
// The user first returns to its group's time zones ("::"), then changes group.
SHORT CAmbrixCtrl::SetUserGroup(LONG EnrollNo, LONG UserGroup) {
  // Owned until the method returns, so the text outlives the call it is passed to and is freed
  // afterwards.
  OwnedText groupZones(OLESTR("::"));
  // Its answer is overwritten by the group change's answer below, which alone decides the method.
  record([&](IVxDev* c, VARIANT_BOOL* a) { return c->SetUserTimezone(deviceNumber, EnrollNo, groupZones.text, a); });
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->SetUserGroup(deviceNumber, EnrollNo, UserGroup, a); });
}
SHORT CAmbrixCtrl::GetUserTimezone(LONG EnrollNo, BSTR* Timezone) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->GetUserTimezone(deviceNumber, EnrollNo, Timezone, a); });
}
SHORT CAmbrixCtrl::SetUserTimezone(LONG EnrollNo, BSTR Timezone) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->SetUserTimezone(deviceNumber, EnrollNo, Timezone, a); });
}
SHORT CAmbrixCtrl::GetGroupTimezone(LONG GroupId, BSTR* Timezone) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->GetGroupTimezone(deviceNumber, GroupId, Timezone, a); });
}
SHORT CAmbrixCtrl::SetGroupTimezone(LONG GroupId, BSTR Timezone) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->SetGroupTimezone(deviceNumber, GroupId, Timezone, a); });
}
SHORT CAmbrixCtrl::GetTimezoneInfo(LONG TimezoneId, BSTR* TimezoneInfo) {
  return forward(
      [&](IVxDev* c, VARIANT_BOOL* a) { return c->GetTimezoneInfo(deviceNumber, TimezoneId, TimezoneInfo, a); });
}
SHORT CAmbrixCtrl::SetTimezoneInfo(LONG TimezoneId, BSTR TimezoneInfo) {
  return forward(
      [&](IVxDev* c, VARIANT_BOOL* a) { return c->SetTimezoneInfo(deviceNumber, TimezoneId, TimezoneInfo, a); });
}
SHORT CAmbrixCtrl::GetUnlockGroup(BSTR* UnlockGroup) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->GetUnlockGroup(deviceNumber, UnlockGroup, a); });
}
SHORT CAmbrixCtrl::SetUnlockGroup(BSTR UnlockGroup) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->SetUnlockGroup(deviceNumber, UnlockGroup, a); });
}

// ---- logs ----

SHORT CAmbrixCtrl::ReadGeneralLog(LONG* LogSize) {
  // The attendance log count goes into LogSize before reading; its answer is dropped and does not
  // stop the read.
  quiet([&](IVxDev* c, VARIANT_BOOL* a) { return c->GetDeviceStatus(deviceNumber, kAttendanceCount, LogSize, a); });
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->ReadGeneralLogs(deviceNumber, a); });
}
// The component takes the user number and the two modes before the time.
SHORT CAmbrixCtrl::GetGeneralLog(LONG* EnrollNo, LONG* Year, LONG* Month, LONG* Day, LONG* Hour, LONG* Minute,
                                 LONG* Second, LONG* VerifyMode, LONG* InOutMode, LONG* WorkCode) {
  // Zeroed first, so Second reads 0 when no record is delivered, for example without a component;
  // the other outputs keep the caller's values.
  if (Second != nullptr) *Second = 0;
  // Receives a trailing out value that the method does not pass on.
  LONG scratch = 0;
  return forward([&](IVxDev* c, VARIANT_BOOL* a) {
    // The outputs are reordered to the component's order: EnrollNo, VerifyMode and InOutMode
    // before the time fields, WorkCode after them.
    return c->GetGeneralLogRecord(deviceNumber, EnrollNo, VerifyMode, InOutMode, Year, Month, Day, Hour, Minute, Second,
                                  WorkCode, &scratch, a);
  });
}
SHORT CAmbrixCtrl::DeleteGeneralLog() {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->DeleteGeneralLog(deviceNumber, a); });
}
SHORT CAmbrixCtrl::ReadSuperLog(LONG* LogSize) {
  // The operation log count goes into LogSize before reading; its answer is dropped.
  quiet([&](IVxDev* c, VARIANT_BOOL* a) { return c->GetDeviceStatus(deviceNumber, kOperationCount, LogSize, a); });
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->ReadSuperLogs(deviceNumber, a); });
}
// P7 is not passed on and stays 0.
SHORT CAmbrixCtrl::GetSuperLog(LONG* P1, LONG* P2, LONG* P3, LONG* P4, LONG* P5, LONG* P6, LONG* P7, LONG* P8, LONG* P9,
                               LONG* P10, LONG* P11, LONG* P12) {
  if (P7 != nullptr) *P7 = 0;
  // A copy is handed over so that a value the component writes in that slot cannot change the
  // process-wide deviceNumber.
  LONG machine = deviceNumber;
  return forward([&](IVxDev* c, VARIANT_BOOL* a) {
    // After the machine number, the component's outputs go in order to P1, P11, P8, P9, P12, P10,
    // then P2 through P6.
    return c->GetSuperLogRecord(deviceNumber, &machine, P1, P11, P8, P9, P12, P10, P2, P3, P4, P5, P6, a);
  });
}
SHORT CAmbrixCtrl::DeleteSuperLog() {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->DeleteSuperLog(deviceNumber, a); });
}

// ---- short messages ----

SHORT CAmbrixCtrl::GetSMS(LONG Id, LONG* Tag, LONG* ValidMinutes, BSTR* StartTime, BSTR* Content) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) {
    return c->GetSMS(deviceNumber, Id, Tag, ValidMinutes, StartTime, Content, a);
  });
}
SHORT CAmbrixCtrl::SetSMS(LONG Id, LONG Tag, LONG ValidMinutes, BSTR StartTime, BSTR Content) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) {
    return c->SetSMS(deviceNumber, Id, Tag, ValidMinutes, StartTime, Content, a);
  });
}
SHORT CAmbrixCtrl::SetUserSMS(LONG EnrollNo, LONG Id) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->SetUserSMS(deviceNumber, EnrollNo, Id, a); });
}
SHORT CAmbrixCtrl::DeleteSMS(LONG Id) {
  // The message number is passed as given; what an unknown number does is left to the component's
  // answer.
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->DeleteSMS(deviceNumber, Id, a); });
}
SHORT CAmbrixCtrl::DeleteUserSMS(LONG EnrollNo, LONG Id) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->DeleteUserSMS(deviceNumber, EnrollNo, Id, a); });
}
SHORT CAmbrixCtrl::ClearSMS() {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->ClearSMS(deviceNumber, a); });
}
SHORT CAmbrixCtrl::ClearUserSMS() {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->ClearUserSMS(deviceNumber, a); });
}

// ---- text user numbers ----

SHORT CAmbrixCtrl::SSR_GetGeneralLog(BSTR* EnrollNo, LONG* Year, LONG* Month, LONG* Day, LONG* Hour, LONG* Minute,
                                     LONG* Second, LONG* VerifyMode, LONG* InOutMode, LONG* WorkCode) {
  // Unlike GetGeneralLog, Second is not zeroed first and no trailing value is requested.
  return forward([&](IVxDev* c, VARIANT_BOOL* a) {
    return c->SSR_GetGeneralLogRecord(deviceNumber, EnrollNo, VerifyMode, InOutMode, Year, Month, Day, Hour, Minute,
                                      Second, WorkCode, a);
  });
}
SHORT CAmbrixCtrl::SSR_GetAllUserInfo(BSTR* EnrollNo, BSTR* Name, BSTR* Password, LONG* Privilege,
                                      VARIANT_BOOL* Enabled) {
  const SHORT result = forward([&](IVxDev* c, VARIANT_BOOL* a) {
    return c->SSR_GetAllUserInfo(deviceNumber, EnrollNo, Name, Password, Privilege, Enabled, a);
  });
  // As in GetUserInfo, the card is read only after a true answer and is otherwise set to 0.
  properties_.CardNo = cardAfter(result);
  return result;
}
SHORT CAmbrixCtrl::SSR_GetUserInfo(BSTR EnrollNo, BSTR* Name, BSTR* Password, LONG* Privilege, VARIANT_BOOL* Enabled) {
  const SHORT result = forward([&](IVxDev* c, VARIANT_BOOL* a) {
    return c->SSR_GetUserInfo(deviceNumber, EnrollNo, Name, Password, Privilege, Enabled, a);
  });
  properties_.CardNo = cardAfter(result);
  return result;
}
SHORT CAmbrixCtrl::SSR_SetUserInfo(BSTR EnrollNo, BSTR Name, BSTR Password, LONG Privilege, VARIANT_BOOL Enabled) {
  // Staged from CardNo, which the SSR and numeric getters both fill, before the write.
  giveCard(properties_.CardNo);
  return forward([&](IVxDev* c, VARIANT_BOOL* a) {
    return c->SSR_SetUserInfo(deviceNumber, EnrollNo, Name, Password, Privilege, Enabled, a);
  });
}
SHORT CAmbrixCtrl::SSR_GetUserTemplate(BSTR EnrollNo, LONG EnrollId, BSTR* EnrollData) {
  LONG scratch = 0;
  return forward([&](IVxDev* c, VARIANT_BOOL* a) {
    return c->SSR_GetUserTemplate(deviceNumber, EnrollNo, EnrollId, EnrollData, &scratch, a);
  });
}
SHORT CAmbrixCtrl::SSR_SetUserTemplate(BSTR EnrollNo, LONG EnrollId, BSTR EnrollData) {
  // The delete's answer is overwritten by the write's, so a missing template does not stop the
  // write.
  record([&](IVxDev* c, VARIANT_BOOL* a) { return c->SSR_DeleteUserTemplate(deviceNumber, EnrollNo, EnrollId, a); });
  return forward([&](IVxDev* c, VARIANT_BOOL* a) {
    return c->SSR_SetUserTemplate(deviceNumber, EnrollNo, EnrollId, EnrollData, a);
  });
}
SHORT CAmbrixCtrl::SSR_DeleteUserData(BSTR EnrollNo) {
  // Unlike DeleteUserData, the device number is passed only once here.
  return forward(
      [&](IVxDev* c, VARIANT_BOOL* a) { return c->SSR_DeleteEnrollData(deviceNumber, EnrollNo, kWholeUser, a); });
}
SHORT CAmbrixCtrl::SSR_DeleteUserTemplate(BSTR EnrollNo, LONG EnrollId) {
  return forward(
      [&](IVxDev* c, VARIANT_BOOL* a) { return c->SSR_DeleteUserTemplate(deviceNumber, EnrollNo, EnrollId, a); });
}
SHORT CAmbrixCtrl::SSR_SetUnLockGroup(LONG CombNo, LONG Group1, LONG Group2, LONG Group3, LONG Group4, LONG Group5) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) {
    return c->SSR_SetUnLockGroup(deviceNumber, CombNo, Group1, Group2, Group3, Group4, Group5, a);
  });
}
SHORT CAmbrixCtrl::SSR_GetUnlockGroup(LONG CombNo, LONG* Group1, LONG* Group2, LONG* Group3, LONG* Group4,
                                      LONG* Group5) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) {
    return c->SSR_GetUnlockGroup(deviceNumber, CombNo, Group1, Group2, Group3, Group4, Group5, a);
  });
}
SHORT CAmbrixCtrl::SSR_SetGroupTimeZone(LONG GroupNo, LONG TZ1, LONG TZ2, LONG TZ3, LONG ValidHoliday, LONG VerType) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) {
    return c->SSR_SetGroupTimeZone(deviceNumber, GroupNo, TZ1, TZ2, TZ3, ValidHoliday, VerType, a);
  });
}
SHORT CAmbrixCtrl::SSR_GetGroupTimeZone(LONG GroupId, LONG* TZ1, LONG* TZ2, LONG* TZ3, LONG* ValidHoliday,
                                        LONG* VerType) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) {
    return c->SSR_GetGroupTimeZone(deviceNumber, GroupId, TZ1, TZ2, TZ3, ValidHoliday, VerType, a);
  });
}
SHORT CAmbrixCtrl::SSR_SetHoliday(LONG HolidayId, LONG BeginMonth, LONG BeginDay, LONG EndMonth, LONG EndDay,
                                  LONG TZgrp) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) {
    return c->SSR_SetHoliday(deviceNumber, HolidayId, BeginMonth, BeginDay, EndMonth, EndDay, TZgrp, a);
  });
}
SHORT CAmbrixCtrl::SSR_GetHoliday(LONG HolidayId, LONG* BeginMonth, LONG* BeginDay, LONG* EndMonth, LONG* EndDay,
                                  LONG* TZgrp) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) {
    return c->SSR_GetHoliday(deviceNumber, HolidayId, BeginMonth, BeginDay, EndMonth, EndDay, TZgrp, a);
  });
}
SHORT CAmbrixCtrl::SSR_SetUserSMS(BSTR EnrollNo, LONG Id) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->SSR_SetUserSMS(deviceNumber, EnrollNo, Id, a); });
}
SHORT CAmbrixCtrl::SSR_DeleteUserSMS(BSTR EnrollNo, LONG Id) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->SSR_DeleteUserSMS(deviceNumber, EnrollNo, Id, a); });
}

// ---- work codes (no device number) ----

SHORT CAmbrixCtrl::SSR_GetWorkCode(LONG WorkId, BSTR* WorkDesc) {
  // Work code operations take no device number, so they need no connect to have set deviceNumber.
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->SSR_GetWorkCode(WorkId, WorkDesc, a); });
}
SHORT CAmbrixCtrl::SSR_SetWorkCode(LONG WorkId, BSTR WorkDesc) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->SSR_SetWorkCode(WorkId, WorkDesc, a); });
}
SHORT CAmbrixCtrl::SSR_DeleteWorkCode(LONG WorkId) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->SSR_DeleteWorkCode(WorkId, a); });
}
SHORT CAmbrixCtrl::SSR_ClearWorkCode() {
  // Kept before the finishing call, whose answer is dropped, so the method and lastResult both
  // reflect the clear.
  const SHORT result = forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->SSR_ClearWorkCode(a); });
  // Runs even when the clear answered false; only an error raised by the clear skips it, since
  // raise leaves the method.
  quiet([&](IVxDev* c, VARIANT_BOOL* a) { return c->FinishWorkCodeChange(a); });
  return result;
}

// ---- templates and log text ----

SHORT CAmbrixCtrl::ConvertFPToOFIS(BSTR EnrollData1, BSTR* EnrollData2, LONG* EnrollSize) {
  return forward(
      [&](IVxDev* c, VARIANT_BOOL* a) { return c->ConvertFPToOFIS(EnrollData1, EnrollData2, EnrollSize, a); });
}
SHORT CAmbrixCtrl::ConvertFPToFT(BSTR EnrollData1, BSTR* EnrollData2, LONG* EnrollSize) {
  return forward([&](IVxDev* c, VARIANT_BOOL* a) { return c->ConvertFPToFT(EnrollData1, EnrollData2, EnrollSize, a); });
}

// Each pair of bytes (a, b) of the text, b 0 past its end, gives one byte:
// the low four bits of a - 120, then those of b - 122. The result ends at its
// first zero byte. Computed here, without the component; always 0.
SHORT CAmbrixCtrl::DecryptLog(BSTR Encrypted, BSTR* Decrypted) {
  // A null text is read with length 0 and so gives an empty result.
  const std::string in = vxa::toAnsi(Encrypted, Encrypted != nullptr ? SysStringLen(Encrypted) : 0);
  std::string out;
  // i counts output bytes, each built from the pair at 2i and 2i + 1; an odd-length text ends with
  // a pair whose b is 0.
  for (std::size_t i = 0; 2 * i < in.size(); ++i) {
    const int a = static_cast<unsigned char>(in[2 * i]);
    const int b = 2 * i + 1 < in.size() ? static_cast<unsigned char>(in[2 * i + 1]) : 0;
    // Example: a = 124 and b = 123 give (4 << 4) | 1 = 0x41. Values below the offsets wrap within
    // four bits: a = 119 gives 15, and a missing b gives (0 - 122) & 0x0F = 6.
    const char byte = static_cast<char>((((a - 120) & 0x0F) << 4) | ((b - 122) & 0x0F));
    // A pair such as a = 120, b = 122 yields 0 and ends the output, so the pairs after it are
    // ignored.
    if (byte == 0) break;
    out += byte;
  }
  // A null Decrypted receives nothing, yet the method still answers success; lastResult is never
  // touched here.
  if (Decrypted != nullptr) {
    // The caller's previous text is freed before the new one is stored in its place.
    SysFreeString(*Decrypted);
    *Decrypted = vxa::ansiToBstr(out);
  }
  return kSucceeded;
}
