/*
 * Implements the automation object's methods over the device SDK, each one a short body run by
 * answer(), onDevice() or onCurrent(). answer() turns the body's bool into the VARIANT_BOOL result
 * with S_OK, and a thrown Failure or bad_alloc into report()'s HRESULT. onDevice() first finds the
 * link of the given device number through links_, adopting a pending network link, while
 * onCurrent() uses whichever link was last opened or looked up. Helpers move data between the
 * host's BSTRs and LONGs and the SDK's fixed text areas, int outputs, 5-byte card numbers, Base64
 * templates and "a:b:c" zone text. The card_ register is shared state: user reads overwrite it,
 * user writes send it, and GetCardNumber and SetCardNumber reach it directly.
 */
#include "vxdev.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base64.h"
#include "failure.h"
#include "platform/automation/runtime.h"
#include "vxsdk.h"

namespace vxkeeper {
namespace {

// Text areas handed to the SDK: every getter writes at most 100 bytes.
using TextArea = std::array<char, 256>;
// Templates are at most 2048 bytes; the SDK may rewrite one in place within that.
constexpr std::size_t kTemplateArea = 2048;
// Short message contents: 320 bytes on a TFT device, else 60; no terminator.
constexpr std::size_t kMessageArea = 320;
// The SDK's backup number that stands for a whole user.
constexpr LONG kWholeUser = 12;
// Indexes at which the SDK takes the value as an address: the text of a
// "name=value" option (either direction) and the raw table area (reading).
constexpr int kIndexByText = 8999;
constexpr int kIndexRawTable = -5;

// Every SDK call is judged only by equality with VX_OK; any other value counts as a refusal and
// becomes VARIANT_FALSE, not an error HRESULT.
bool ok(int sdkResult) { return sdkResult == VX_OK; }

// The SDK's outputs are int; the automation LONG is a 32-bit long on Windows,
// the same width but another type. An output goes through an int that is
// copied into the caller's LONG when the call's full expression ends.
class IntOut {
 public:
  // The int is seeded with the caller's current value, so an output the SDK leaves untouched goes
  // back to the caller unchanged.
  explicit IntOut(LONG* target) : target_(target), value_(target != nullptr ? static_cast<int>(*target) : 0) {}
  // With a null target nothing is written back. The copy-back also runs when the SDK call fails,
  // so a failed call can still change the caller's LONG to whatever the SDK left there.
  ~IntOut() {
    if (target_ != nullptr) *target_ = value_;
  }
  // Not copyable, because a copy would write back a second time.
  IntOut(const IntOut&) = delete;
  IntOut& operator=(const IntOut&) = delete;
  // Yields null for a null target, so the SDK then gets a null output pointer rather than the
  // address of the local int.
  operator int*() { return target_ != nullptr ? &value_ : nullptr; }

 private:
  LONG* target_;
  int value_;
};
// Relies on guaranteed copy elision for the returned prvalue, so the deleted copy constructor is
// never needed and there is exactly one write-back.
IntOut sdkInt(LONG* target) { return IntOut(target); }

// Throws so that the enclosing answer() reports E_POINTER. Any SDK call after it in the body is
// skipped.
void need(const void* pointer) {
  if (pointer == nullptr) throw Failure{E_POINTER, "an output argument is null"};
}

// The SDK takes narrow C strings, so each BSTR argument is converted through vxa::toAnsi before
// use.
std::string text(BSTR value) { return vxa::toAnsi(value); }

void put(BSTR* target, std::string_view bytes) {
  // The new string is allocated before the old one is freed, so on allocation failure the caller's
  // string is left as it was and bad_alloc reaches answer() as E_OUTOFMEMORY.
  BSTR fresh = vxa::ansiToBstr(bytes);
  if (fresh == nullptr) throw std::bad_alloc();
  // Releases the caller's previous string; SysFreeString accepts null, so an output that arrives
  // holding null is fine.
  SysFreeString(*target);
  *target = fresh;
}

// Up to the first zero byte, at most `limit` bytes.
std::string_view zeroEnded(const char* area, std::size_t limit) {
  // Stops at the first zero or at limit, whichever comes first. For example, "AB\0C" gives "AB",
  // and a 320-byte area with no zero gives all 320 bytes.
  return {area, static_cast<std::size_t>(std::find(area, area + limit, '\0') - area)};
}
// A TextArea is zero-filled before each getter runs, so its unwritten tail ends the text before
// the 256-byte limit.
std::string_view zeroEnded(const TextArea& area) { return zeroEnded(area.data(), area.size()); }

// Automation true is VARIANT_TRUE, with all bits set, not 1.
VARIANT_BOOL flag(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// A template's bytes in the SDK's template area; nullopt for text that is no
// Base64 or longer than a template.
std::optional<std::array<unsigned char, kTemplateArea>> templateArea(BSTR data) {
  const auto bytes = fromBase64(text(data));
  // Empty decoded data is refused too, so an empty BSTR never reaches the SDK as a template.
  if (!bytes || bytes->empty() || bytes->size() > kTemplateArea) return std::nullopt;
  // Zero-filled so that the bytes past a short template are defined when the SDK reads or rewrites
  // the full 2048-byte area.
  std::array<unsigned char, kTemplateArea> area{};
  std::copy(bytes->begin(), bytes->end(), area.begin());
  return area;
}

void putTemplate(BSTR* target, const unsigned char* bytes, int length, LONG* lengthOut) {
  // The SDK's reported length is clamped into 0..2048 before slicing, so it cannot read past the
  // area. For example, -1 encodes nothing and 3000 encodes 2048 bytes.
  const auto n = static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(kTemplateArea)));
  put(target, toBase64({bytes, n}));
  // The length handed back is the byte count before Base64, not the length of the text.
  if (lengthOut != nullptr) *lengthOut = static_cast<LONG>(n);
}

// Card numbers travel as 5 bytes, the number little-endian.
std::array<unsigned char, 5> cardBytes(std::int32_t card) {
  std::array<unsigned char, 5> bytes{};
  // Going through uint32 keeps the bits of negative numbers. For example, 0x01020304 becomes 04 03
  // 02 01 00, and -1 becomes FF FF FF FF 00; byte 4 always stays zero.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(static_cast<std::uint32_t>(card) >> (8 * i));
  return bytes;
}
std::int32_t cardNumber(const std::array<unsigned char, 5>& bytes) {
  std::uint32_t value = 0;
  // Reads bytes 3 down to 0 and ignores byte 4, which inverts cardBytes: 04 03 02 01 xx gives
  // 0x01020304.
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[i];
  return static_cast<std::int32_t>(value);
}

// "a:b:c": up to three time zones, an empty or 0 field for none.
std::string zoneText(const int* zones) {
  // Always emits exactly two colons, and a zone of zero or less leaves its field empty. For
  // example, {3,0,7} gives "3::7" and {0,0,0} gives "::".
  std::string out;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) out += ':';
    if (zones[i] > 0) out += std::to_string(zones[i]);
  }
  return out;
}
// The zones of such a text, taken until the first empty one; zones[3] holds
// their count. nullopt for text of another form.
std::optional<std::array<int, 4>> parseZones(std::string_view text) {
  std::array<int, 4> zones{};
  int field = 0, count = 0;
  bool ended = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(text.find(':', start), text.size());
    // Checked at the top of the loop, so a fourth field, as in "1:2:3:4", refuses the whole text
    // before it is parsed; fewer than three fields, such as "5", are accepted.
    if (field == 3) return std::nullopt;
    const std::string_view part = text.substr(start, end - start);
    // At most three digits per field, so stoi cannot overflow, and signs or spaces are refused;
    // "1234" and " 1" both give nullopt.
    if (part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    const int zone = part.empty() ? 0 : std::stoi(std::string(part));
    // A zone of 0 (an empty field or "0"/"000") closes the list. Later nonzero fields are still
    // checked for form but dropped, so "1::3" yields a single zone, 1.
    if (zone == 0)
      ended = true;
    else if (!ended)
      zones[count++] = zone;
    ++field;
    if (end == text.size()) break;
    start = end + 1;
  }
  // For "" or "::" the count is 0, and the setters then send the SDK a null list instead of the
  // array.
  zones[3] = count;
  return zones;
}

std::string startText(int year, int month, int day, int hour, int minute, int second) {
  char out[64];
  // Gives the "YYYY-MM-DD hh:mm:ss" form that SetSMS's sscanf reads back; snprintf truncates
  // rather than overruns if the device reports out-of-range numbers.
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  return out;
}

}  // namespace

std::atomic<long>& liveCount() {
  // A function-local static exists before any object or the factory first touches it, whatever the
  // order of static initialization. DllCanUnloadNow compares it with zero.
  static std::atomic<long> count{0};
  return count;
}

// Each live object counts against unloading the library, in the same counter that LockServer
// moves.
VxDev::VxDev() { ++liveCount(); }
VxDev::~VxDev() { --liveCount(); }

// Runs the body and stores its bool in *result. The SDK refusing is not an error: it yields S_OK
// with VARIANT_FALSE. When the body throws, *result is not assigned and report() supplies the
// HRESULT.
template <class Body>
HRESULT VxDev::answer(VARIANT_BOOL* result, Body&& body) {
  try {
    // Inside the try, so a null result pointer becomes E_POINTER through the same catch, before
    // the body runs and before any device exchange.
    need(result);
    *result = flag(body());
    return S_OK;
  } catch (const Failure& failure) {
    return report(failure);
  } catch (const std::bad_alloc&) {
    return report(Failure{E_OUTOFMEMORY, "out of memory"});
  }
}

// The link is looked up before the body runs, and that lookup makes it current. A number with no
// link, and no pending network link to adopt, yields S_OK with VARIANT_FALSE; the body's own
// need() checks are then never reached.
template <class Body>
HRESULT VxDev::onDevice(LONG deviceNumber, VARIANT_BOOL* result, Body&& body) {
  return answer(result, [&] {
    void* h = links_.handle(deviceNumber);
    return h != nullptr && body(h);
  });
}

// Uses the link that the last opening or handle() lookup made current. After that link is closed
// or forgotten, current is null and these operations answer false until another lookup or opening.
template <class Body>
HRESULT VxDev::onCurrent(VARIANT_BOOL* result, Body&& body) {
  return answer(result, [&] {
    void* h = links_.current();
    return h != nullptr && body(h);
  });
}

// ---- IUnknown, IDispatch ----

HRESULT VxDev::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // All three interfaces are answered with the same pointer, so identity comparisons through
  // IUnknown hold.
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IVxDev) {
    *object = static_cast<IVxDev*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG VxDev::AddRef() { return ++references_; }

ULONG VxDev::Release() {
  // The count is read into left before the delete, so the object is never touched after it is
  // freed.
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

// No type information is offered, so dispatch clients cannot discover members through ITypeInfo.
HRESULT VxDev::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}
HRESULT VxDev::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}
// Name lookup and Invoke find no member, so the methods are reached only through the IVxDev
// vtable.
HRESULT VxDev::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }
HRESULT VxDev::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

// ---- links ----

HRESULT VxDev::ConnectNetwork(BSTR IpAddress, LONG PortNo, VARIANT_BOOL* result) {
  return answer(result, [&] { return links_.openNetwork(text(IpAddress), PortNo); });
}
HRESULT VxDev::ConnectSerial(LONG CommPort, LONG DeviceNumber, LONG BaudRate, VARIANT_BOOL* result) {
  return answer(result, [&] { return links_.openSerial(CommPort, DeviceNumber, BaudRate); });
}
HRESULT VxDev::SetConnectionKey(LONG CommKey, VARIANT_BOOL* result) {
  return answer(result, [&] {
    // Always answers true. The key is consumed by the next ConnectNetwork or ConnectSerial,
    // whether or not that link opens.
    links_.setKey(CommKey);
    return true;
  });
}
// Lets the device take input again (a host may have disabled it) and chooses
// its link for DisconnectDevice.
HRESULT VxDev::PrepareDisconnect(LONG DeviceNumber, VARIANT_BOOL* result) {
  return answer(result, [&] {
    // selectForClosing has already looked up the link and made it current, so the handle() call
    // below returns the same one.
    if (!links_.selectForClosing(DeviceNumber)) return false;
    // VX_EnableDevice's own result is ignored; the answer reflects only whether the number has a
    // link.
    VX_EnableDevice(links_.handle(DeviceNumber));
    return true;
  });
}
HRESULT VxDev::DisconnectDevice() {
  // Returns S_OK whether or not anything was chosen or closed. A second call closes nothing
  // because the choice has been cleared.
  links_.closeSelected();
  return S_OK;
}

// ---- device control and information ----

HRESULT VxDev::EnableDevice(LONG DeviceNumber, VARIANT_BOOL Flag, VARIANT_BOOL* result) {
  // Flag is compared with VARIANT_FALSE, so any nonzero value enables, not only VARIANT_TRUE.
  return onDevice(DeviceNumber, result,
                  [&](void* h) { return ok(Flag != VARIANT_FALSE ? VX_EnableDevice(h) : VX_DisableDevice(h, 0)); });
}
HRESULT VxDev::GetVendor(BSTR* Vendor, VARIANT_BOOL* result) {
  // Works on the current link and names no device, so with no current link it answers false before
  // Vendor is even checked.
  return onCurrent(result, [&](void* h) {
    need(Vendor);
    TextArea area{};
    if (!ok(VX_GetVendor(h, area.data()))) return false;
    put(Vendor, zeroEnded(area));
    return true;
  });
}

namespace {
// A text getter of the SDK: (handle, area).
template <class Getter>
bool readText(void* h, BSTR* out, Getter getter) {
  // The output is checked before the exchange, so a null BSTR* fails with E_POINTER and nothing is
  // read. On an SDK refusal the caller's string is left unchanged.
  need(out);
  TextArea area{};
  if (!ok(getter(h, area.data()))) return false;
  put(out, zeroEnded(area));
  return true;
}
}  // namespace

HRESULT VxDev::GetDeviceSN(LONG DeviceNumber, BSTR* SerialNumber, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) { return readText(h, SerialNumber, VX_GetSerialNumber); });
}
HRESULT VxDev::GetDeviceMAC(LONG DeviceNumber, BSTR* MAC, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    // The MAC is read as the system option named "MAC", into the same 256-byte text area as the
    // other getters.
    return readText(h, MAC, [](void* handle, char* area) { return VX_GetSysOption(handle, "MAC", area); });
  });
}
// The device code is the product name the device reports.
HRESULT VxDev::GetDeviceCode(LONG DeviceNumber, BSTR* DeviceCode, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) { return readText(h, DeviceCode, VX_GetProductName); });
}
// The component's version is that of the SDK it is built on.
HRESULT VxDev::GetComponentVersion(BSTR* Version, VARIANT_BOOL* result) {
  return answer(result, [&] {
    need(Version);
    TextArea area{};
    // The SDK's result is not checked, so this answers true whenever the string can be allocated,
    // and it needs no link.
    VX_GetSDKVersion(area.data());
    put(Version, zeroEnded(area));
    return true;
  });
}
HRESULT VxDev::GetFirmwareVersion(LONG DeviceNumber, BSTR* FirmwareVersion, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) { return readText(h, FirmwareVersion, VX_GetFirmwareVersion); });
}
HRESULT VxDev::UpdateFirmware(BSTR FileName, VARIANT_BOOL* result) {
  // The converted path is a temporary that lives to the end of the full expression, so its c_str()
  // stays valid for the whole SDK call; the other text setters rely on the same rule.
  return onCurrent(result, [&](void* h) { return ok(VX_UpdateFirmware(h, text(FileName).c_str())); });
}
HRESULT VxDev::GetDeviceIP(LONG DeviceNumber, BSTR* IPAddr, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) { return readText(h, IPAddr, VX_GetIPAddress); });
}
HRESULT VxDev::SetDeviceIP(LONG DeviceNumber, BSTR IPAddr, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) { return ok(VX_SetIPAddress(h, text(IPAddr).c_str())); });
}
// The SDK would take the host's number as an address at a few indexes (a
// text to read or write, a table area); those are refused with no exchange.
HRESULT VxDev::GetDeviceInfo(LONG DeviceNumber, LONG InfoIndex, LONG* Value, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    // Value is checked before the index refusal, so a null Value gives E_POINTER even for a
    // refused index.
    need(Value);
    if (InfoIndex == kIndexByText || InfoIndex == kIndexRawTable) return false;
    return ok(VX_GetDeviceInfo(h, InfoIndex, sdkInt(Value)));
  });
}
HRESULT VxDev::SetDeviceInfo(LONG DeviceNumber, LONG InfoIndex, LONG Value, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    // Compared after taking the remainder by 10000; for example, 18999 % 10000 is 8999, so it is
    // refused too.
    if (InfoIndex % 10000 == kIndexByText) return false;
    return ok(VX_SetDeviceInfo(h, InfoIndex, Value));
  });
}
HRESULT VxDev::GetDeviceStatus(LONG DeviceNumber, LONG StatusIndex, LONG* Value, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    need(Value);
    return ok(VX_GetDeviceStatus(h, StatusIndex, sdkInt(Value)));
  });
}
HRESULT VxDev::SetDeviceCommKey(LONG DeviceNumber, LONG CommKey, VARIANT_BOOL* result) {
  // This changes only the device's stored key; the key Links uses for the next link is set by
  // SetConnectionKey.
  return onDevice(DeviceNumber, result, [&](void* h) { return ok(VX_SetDeviceCommPwd(h, CommKey)); });
}
HRESULT VxDev::GetDeviceTime(LONG DeviceNumber, LONG* Year, LONG* Month, LONG* Day, LONG* Hour, LONG* Minute,
                             LONG* Second, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    for (const void* p : {Year, Month, Day, Hour, Minute, Second}) need(p);
    // All six outputs are checked first, so a null one stops the call before VX_GetTime. Each
    // sdkInt temporary writes its LONG back after the call returns, even if it failed.
    return ok(VX_GetTime(h, sdkInt(Year), sdkInt(Month), sdkInt(Day), sdkInt(Hour), sdkInt(Minute), sdkInt(Second)));
  });
}
HRESULT VxDev::SetDeviceTime(LONG DeviceNumber, LONG Year, LONG Month, LONG Day, LONG Hour, LONG Minute, LONG Second,
                             VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result,
                  [&](void* h) { return ok(VX_SetTime(h, Year, Month, Day, Hour, Minute, Second)); });
}
HRESULT VxDev::SetDeviceTimeLocal(LONG DeviceNumber, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills a caller-owned tm with the host's local time. tm_year counts from 1900 and
    // tm_mon from 0, hence the +1900 and +1 below.
    if (localtime_r(&now, &local) == nullptr) return false;
    return ok(VX_SetTime(h, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                         local.tm_sec));
  });
}
HRESULT VxDev::UnlockDoor(LONG DeviceNumber, LONG Delay, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) { return ok(VX_Unlock(h, Delay)); });
}
HRESULT VxDev::GetDoorState(LONG DeviceNumber, LONG* State, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    need(State);
    return ok(VX_GetDoorState(h, sdkInt(State)));
  });
}
HRESULT VxDev::GetWiegandFormat(LONG DeviceNumber, BSTR* WiegandFormat, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) { return readText(h, WiegandFormat, VX_GetWiegandFmt); });
}
HRESULT VxDev::SetWiegandFormat(LONG DeviceNumber, BSTR WiegandFormat, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) { return ok(VX_SetWiegandFmt(h, text(WiegandFormat).c_str())); });
}
HRESULT VxDev::BackupData(BSTR DataFile, VARIANT_BOOL* result) {
  // Backup and restore name no device and act on the current link; the file path is passed to the
  // SDK as narrow text.
  return onCurrent(result, [&](void* h) { return ok(VX_BackupData(h, text(DataFile).c_str())); });
}
HRESULT VxDev::RestoreData(BSTR DataFile, VARIANT_BOOL* result) {
  return onCurrent(result, [&](void* h) { return ok(VX_RestoreData(h, text(DataFile).c_str())); });
}
HRESULT VxDev::ClearAllData(LONG DeviceNumber, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) { return ok(VX_ClearData(h)); });
}
HRESULT VxDev::ClearAdministrator(LONG DeviceNumber, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) { return ok(VX_ClearAdministrators(h)); });
}

// ---- users and templates ----

HRESULT VxDev::GetCardNumber(LONG Register, LONG* CardNumber) {
  if (CardNumber == nullptr) return report(Failure{E_POINTER, "an output argument is null"});
  // There is one card register, card_, shared with the user calls: user getters overwrite it with
  // the card they read, and the user setters send it. A card to be written must therefore be set
  // after any user read.
  if (Register != 0) return report(Failure{E_INVALIDARG, "there is only card register 0"});
  *CardNumber = card_;
  return S_OK;
}
HRESULT VxDev::SetCardNumber(LONG Register, LONG CardNumber) {
  if (Register != 0) return report(Failure{E_INVALIDARG, "there is only card register 0"});
  // Any value is kept, including 0 and negative numbers; cardBytes later sends its 32 bits as
  // given.
  card_ = CardNumber;
  return S_OK;
}

// User numbers are those people use: the PIN2 on a device whose PIN width is
// above 5, else the internal number (as the SDK's own calls take them).
HRESULT VxDev::GetUserInfo(LONG DeviceNumber, LONG EnrollNo, BSTR* Name, BSTR* Password, LONG* Privilege,
                           VARIANT_BOOL* Enabled, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    for (const void* p : {static_cast<const void*>(Name), static_cast<const void*>(Password),
                          static_cast<const void*>(Privilege), static_cast<const void*>(Enabled)})
      need(p);
    TextArea name{}, password{};
    std::array<unsigned char, 5> card{};
    int privilege = 0, enabled = 0, pin2 = EnrollNo;
    // On a PIN2 device the internal number goes in as 0 and EnrollNo as pin2, so the SDK looks the
    // user up by PIN2. Otherwise EnrollNo is the internal number and no PIN2 pointer is passed.
    const int found = byPin2(h) ? VX_QueryUserInfo(h, 0, name.data(), &privilege, &enabled, password.data(),
                                                   card.data(), &pin2, nullptr, nullptr)
                                : VX_QueryUserInfo(h, EnrollNo, name.data(), &privilege, &enabled, password.data(),
                                                   card.data(), nullptr, nullptr, nullptr);
    if (!ok(found)) return false;
    put(Name, zeroEnded(name));
    put(Password, zeroEnded(password));
    *Privilege = privilege;
    *Enabled = flag(enabled != 0);
    // Overwrites the card register with the card read, so a following SetUserInfo writes the same
    // card back unless SetCardNumber changes it in between.
    card_ = cardNumber(card);
    return true;
  });
}
// A user written again keeps its group and its own time zones.
HRESULT VxDev::SetUserInfo(LONG DeviceNumber, LONG EnrollNo, BSTR Name, BSTR Password, LONG Privilege,
                           VARIANT_BOOL Enabled, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    const bool pin2Numbers = byPin2(h);
    // group starts at 1 and is the value sent if the query leaves it untouched; zones start with
    // -1 in the first slot.
    int group = 1, pin2 = EnrollNo;
    int zones[4] = {-1, 0, 0, 0};
    const int found =
        pin2Numbers
            ? VX_QueryUserInfo(h, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &pin2, &group, zones)
            : VX_QueryUserInfo(h, EnrollNo, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &group, zones);
    // A negative query result fails the write. Any other result that is not VX_OK still writes the
    // user, but with no zones. Only a successful query passes the zones it read back to the SDK.
    if (found < 0) return false;
    const auto card = cardBytes(card_);
    const std::string name = text(Name), password = text(Password);
    const int enabled = Enabled != VARIANT_FALSE ? 1 : 0;
    // The same numbering switch as the read: on a PIN2 device the internal number is 0 and
    // EnrollNo goes as PIN2, and otherwise the reverse.
    return ok(VX_SetUserInfo(h, pin2Numbers ? 0 : EnrollNo, name.c_str(), Privilege, enabled, password.c_str(),
                             card.data(), pin2Numbers ? EnrollNo : 0, group, ok(found) ? zones : nullptr));
  });
}
HRESULT VxDev::GetUserTemplate(LONG DeviceNumber, LONG EnrollNo, LONG EnrollId, BSTR* EnrollData, LONG* Length,
                               VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    need(EnrollData);
    std::array<unsigned char, kTemplateArea> area{};
    // length starts at the area size, 2048, telling the SDK how much room it has; putTemplate
    // clamps the length it reports.
    int length = static_cast<int>(area.size());
    if (!ok(VX_GetUserTmp(h, EnrollNo, EnrollId, area.data(), &length))) return false;
    putTemplate(EnrollData, area.data(), length, Length);
    return true;
  });
}
HRESULT VxDev::SetUserTemplate(LONG DeviceNumber, LONG EnrollNo, LONG EnrollId, BSTR EnrollData, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    auto area = templateArea(EnrollData);
    // Text that is not Base64, is empty, or decodes past 2048 bytes answers false with no
    // exchange.
    return area && ok(VX_SetUserTmp(h, EnrollNo, EnrollId, area->data()));
  });
}
HRESULT VxDev::ReadAllUsers(LONG DeviceNumber, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) { return ok(VX_ReadUserInfo(h)); });
}
HRESULT VxDev::GetAllUserInfo(LONG DeviceNumber, LONG* EnrollNo, BSTR* Name, BSTR* Password, LONG* Privilege,
                              VARIANT_BOOL* Enabled, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    for (const void* p :
         {static_cast<const void*>(EnrollNo), static_cast<const void*>(Name), static_cast<const void*>(Password),
          static_cast<const void*>(Privilege), static_cast<const void*>(Enabled)})
      need(p);
    TextArea name{}, password{};
    std::array<unsigned char, 5> card{};
    int number = 0, privilege = 0, enabled = 0, pin2 = 0;
    if (!ok(VX_GetUserInfo(h, &number, name.data(), &privilege, &enabled, password.data(), card.data(), &pin2, nullptr,
                           nullptr)))
      return false;
    *EnrollNo = byPin2(h) && pin2 != 0 ? pin2 : number;
    put(Name, zeroEnded(name));
    put(Password, zeroEnded(password));
    *Privilege = privilege;
    *Enabled = flag(enabled != 0);
    // Each user read replaces the card register, so after a walk it holds the last user's card.
    card_ = cardNumber(card);
    return true;
  });
}
// Backup numbers: 12 the whole user, 0 to 9 the template of that finger.
HRESULT VxDev::DeleteEnrollData(LONG DeviceNumber, LONG EnrollNo, LONG, LONG BackupNumber, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    // The second LONG is unnamed and never read. A backup number other than 12 or 0..9, such as 10
    // or -1, answers false without an exchange.
    if (BackupNumber == kWholeUser) return ok(VX_DelUser(h, EnrollNo));
    return BackupNumber >= 0 && BackupNumber <= 9 && ok(VX_DelUserTmp(h, EnrollNo, BackupNumber));
  });
}
HRESULT VxDev::DeleteUserTemplate(LONG DeviceNumber, LONG EnrollNo, LONG EnrollId, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) { return ok(VX_DelUserTmp(h, EnrollNo, EnrollId)); });
}
// The BYTE* argument is unnamed and is never read or written.
HRESULT VxDev::GetUserVerType(LONG DeviceNumber, LONG EnrollNo, LONG* VerType, BYTE*, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    need(VerType);
    // On a PIN2 device the number goes in the second slot with 0 in the first; otherwise EnrollNo
    // goes first.
    return ok(byPin2(h) ? VX_GetUserInfoEx(h, 0, EnrollNo, sdkInt(VerType))
                        : VX_GetUserInfoEx(h, EnrollNo, 0, sdkInt(VerType)));
  });
}
HRESULT VxDev::SetUserVerType(LONG DeviceNumber, LONG EnrollNo, LONG VerType, BYTE*, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    return ok(byPin2(h) ? VX_SetUserInfoEx(h, 0, EnrollNo, VerType) : VX_SetUserInfoEx(h, EnrollNo, 0, VerType));
  });
}

// ---- access control ----

HRESULT VxDev::GetUserGroup(LONG DeviceNumber, LONG EnrollNo, LONG* UserGroup, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    need(UserGroup);
    return ok(VX_GetUserGroup(h, EnrollNo, sdkInt(UserGroup)));
  });
}
HRESULT VxDev::SetUserGroup(LONG DeviceNumber, LONG EnrollNo, LONG UserGroup, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) { return ok(VX_SetUserGroup(h, EnrollNo, UserGroup)); });
}
HRESULT VxDev::GetUserTimezone(LONG DeviceNumber, LONG EnrollNo, BSTR* Timezone, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    need(Timezone);
    int zones[4] = {}, negative = 0;
    if (!ok(VX_GetUserTZs(h, EnrollNo, zones, &negative))) return false;
    // A first zone of -1 is shown as "::", the same text zoneText gives for three zeros and the
    // text SetUserTimezone accepts for no zones.
    put(Timezone, zones[0] == -1 ? std::string("::") : zoneText(zones));
    return true;
  });
}
// "::" (no zones) returns the user to its group's time zones.
HRESULT VxDev::SetUserTimezone(LONG DeviceNumber, LONG EnrollNo, BSTR Timezone, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    const auto zones = parseZones(text(Timezone));
    // Zero parsed zones send a null list; otherwise the four-int array goes with its count in slot
    // 3. For example, "2:5" sends {2,5,0,2}, and malformed text answers false with no exchange.
    return zones && ok(VX_SetUserTZs(h, EnrollNo, (*zones)[3] > 0 ? zones->data() : nullptr));
  });
}
HRESULT VxDev::GetGroupTimezone(LONG DeviceNumber, LONG GroupId, BSTR* Timezone, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    need(Timezone);
    int zones[4] = {};
    if (!ok(VX_GetGroupTZs(h, GroupId, zones))) return false;
    put(Timezone, zoneText(zones));
    return true;
  });
}
HRESULT VxDev::SetGroupTimezone(LONG DeviceNumber, LONG GroupId, BSTR Timezone, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    const auto zones = parseZones(text(Timezone));
    // Parsed the same way as the user's zones; "" or "::" sends the group a null list.
    return zones && ok(VX_SetGroupTZs(h, GroupId, (*zones)[3] > 0 ? zones->data() : nullptr));
  });
}
HRESULT VxDev::GetTimezoneInfo(LONG DeviceNumber, LONG TimezoneId, BSTR* TimezoneInfo, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    // The lambda captures TimezoneId so the SDK call fits readText's (handle, area) getter shape.
    return readText(h, TimezoneInfo, [&](void* handle, char* area) { return VX_GetTZInfo(handle, TimezoneId, area); });
  });
}
HRESULT VxDev::SetTimezoneInfo(LONG DeviceNumber, LONG TimezoneId, BSTR TimezoneInfo, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result,
                  [&](void* h) { return ok(VX_SetTZInfo(h, TimezoneId, text(TimezoneInfo).c_str())); });
}
HRESULT VxDev::GetUnlockGroup(LONG DeviceNumber, BSTR* UnlockGroup, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) { return readText(h, UnlockGroup, VX_GetUnlockGroups); });
}
HRESULT VxDev::SetUnlockGroup(LONG DeviceNumber, BSTR UnlockGroup, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) { return ok(VX_SetUnlockGroups(h, text(UnlockGroup).c_str())); });
}

// ---- logs ----
// The SDK's record getters answer 0 both at the end of the records and for a
// record the device marked to skip; the two cannot be told apart here, so 0
// ends the walk (a skipped record ends it early).

HRESULT VxDev::ReadGeneralLogs(LONG DeviceNumber, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) { return ok(VX_ReadLog(h, 1)); });
}
HRESULT VxDev::GetGeneralLogRecord(LONG DeviceNumber, LONG* EnrollNo, LONG* VerifyMode, LONG* InOutMode, LONG* Year,
                                   LONG* Month, LONG* Day, LONG* Hour, LONG* Minute, LONG* Second, LONG* WorkCode,
                                   LONG* Reserved, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    for (const void* p : {EnrollNo, VerifyMode, InOutMode, Year, Month, Day, Hour, Minute, Second, WorkCode, Reserved})
      need(p);
    unsigned char verify = 0, state = 0;
    // The verify and in/out modes come back as bytes and are widened into the LONGs only on
    // success. The other outputs go through sdkInt and are written back even when the call fails.
    if (!ok(VX_GetExtLog(h, sdkInt(EnrollNo), &verify, &state, sdkInt(Year), sdkInt(Month), sdkInt(Day), sdkInt(Hour),
                         sdkInt(Minute), sdkInt(Second), sdkInt(WorkCode), sdkInt(Reserved))))
      return false;
    *VerifyMode = verify;
    *InOutMode = state;
    return true;
  });
}
HRESULT VxDev::SSR_GetGeneralLogRecord(LONG DeviceNumber, BSTR* EnrollNo, LONG* VerifyMode, LONG* InOutMode, LONG* Year,
                                       LONG* Month, LONG* Day, LONG* Hour, LONG* Minute, LONG* Second, LONG* WorkCode,
                                       VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    need(EnrollNo);
    for (const void* p : {VerifyMode, InOutMode, Year, Month, Day, Hour, Minute, Second, WorkCode}) need(p);
    TextArea userId{};
    unsigned char verify = 0, state = 0;
    if (!ok(VX_SSR_GetLog(h, userId.data(), &verify, &state, sdkInt(Year), sdkInt(Month), sdkInt(Day), sdkInt(Hour),
                          sdkInt(Minute), sdkInt(Second), sdkInt(WorkCode))))
      return false;
    // The user ID of a record is text here; the zero-filled area ends it.
    put(EnrollNo, zeroEnded(userId));
    *VerifyMode = verify;
    *InOutMode = state;
    return true;
  });
}
HRESULT VxDev::DeleteGeneralLog(LONG DeviceNumber, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) { return ok(VX_ClearLogData(h)); });
}
HRESULT VxDev::ReadSuperLogs(LONG DeviceNumber, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) { return ok(VX_ReadOpLog(h, 1)); });
}
HRESULT VxDev::GetSuperLogRecord(LONG DeviceNumber, LONG* MachineNumber, LONG* Admin, LONG* Parameter4,
                                 LONG* Parameter1, LONG* Parameter2, LONG* Operation, LONG* Parameter3, LONG* Year,
                                 LONG* Month, LONG* Day, LONG* Hour, LONG* Minute, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    for (const void* p : {MachineNumber, Admin, Parameter4, Parameter1, Parameter2, Operation, Parameter3, Year, Month,
                          Day, Hour, Minute})
      need(p);
    // MachineNumber is not read from the device; it echoes the caller's DeviceNumber. The record's
    // four parameters arrive as an array and are spread out by position, with parameters[3] going
    // to Parameter4.
    int parameters[4] = {}, second = 0;
    if (!ok(VX_GetOpLog(h, sdkInt(Admin), sdkInt(Operation), parameters, sdkInt(Year), sdkInt(Month), sdkInt(Day),
                        sdkInt(Hour), sdkInt(Minute), &second)))
      return false;
    *MachineNumber = DeviceNumber;
    *Parameter1 = parameters[0];
    *Parameter2 = parameters[1];
    *Parameter3 = parameters[2];
    *Parameter4 = parameters[3];
    return true;
  });
}
HRESULT VxDev::DeleteSuperLog(LONG DeviceNumber, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) { return ok(VX_ClearOpLogData(h)); });
}

// ---- short messages ----

HRESULT VxDev::GetSMS(LONG DeviceNumber, LONG Id, LONG* Tag, LONG* ValidMinutes, BSTR* StartTime, BSTR* Content,
                      VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    for (const void* p : {static_cast<const void*>(Tag), static_cast<const void*>(ValidMinutes),
                          static_cast<const void*>(StartTime), static_cast<const void*>(Content)})
      need(p);
    // One byte beyond the 320-byte maximum. The content is cut at its first zero or at 320 bytes,
    // because the SDK writes no terminator.
    std::array<unsigned char, kMessageArea + 1> content{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!ok(VX_GetSMS(h, Id, sdkInt(Tag), sdkInt(ValidMinutes), &year, &month, &day, &hour, &minute, &second,
                      content.data())))
      return false;
    // The six fields become one "YYYY-MM-DD hh:mm:ss" text, the form SetSMS takes back.
    put(StartTime, startText(year, month, day, hour, minute, second));
    put(Content, zeroEnded(reinterpret_cast<const char*>(content.data()), kMessageArea));
    return true;
  });
}
HRESULT VxDev::SetSMS(LONG DeviceNumber, LONG Id, LONG Tag, LONG ValidMinutes, BSTR StartTime, BSTR Content,
                      VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char rest = 0;
    // The trailing %c catches anything after the seconds: extra text makes sscanf return 7 and the
    // time is refused, and so do fewer than six numbers. For example, "1-2-3 4:5:6" is taken, but
    // the same text with a trailing space is not.
    if (std::sscanf(text(StartTime).c_str(), "%d-%d-%d %d:%d:%d%c", &year, &month, &day, &hour, &minute, &second,
                    &rest) != 6)
      return false;
    const std::string content = text(Content);
    std::array<unsigned char, kMessageArea + 1> area{};
    // Content longer than 320 bytes is cut. The zero fill ends shorter content, and the 321st byte
    // stays zero even after a full 320.
    std::copy_n(content.begin(), std::min(content.size(), kMessageArea), area.begin());
    return ok(VX_SetSMS(h, Id, Tag, ValidMinutes, year, month, day, hour, minute, second, area.data()));
  });
}
HRESULT VxDev::SetUserSMS(LONG DeviceNumber, LONG EnrollNo, LONG Id, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    // Attaches message Id to a user, with the same PIN2 numbering switch as the user calls.
    return ok(byPin2(h) ? VX_SetUData(h, 0, EnrollNo, Id) : VX_SetUData(h, EnrollNo, 0, Id));
  });
}
HRESULT VxDev::DeleteSMS(LONG DeviceNumber, LONG Id, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) { return ok(VX_DeleteSMS(h, Id)); });
}
HRESULT VxDev::DeleteUserSMS(LONG DeviceNumber, LONG EnrollNo, LONG Id, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    return ok(byPin2(h) ? VX_DeleteUData(h, 0, EnrollNo, Id) : VX_DeleteUData(h, EnrollNo, 0, Id));
  });
}
HRESULT VxDev::ClearSMS(LONG DeviceNumber, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) { return ok(VX_ClearSMS(h)); });
}
HRESULT VxDev::ClearUserSMS(LONG DeviceNumber, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) { return ok(VX_ClearUData(h)); });
}

// ---- text user numbers ----

HRESULT VxDev::SSR_GetAllUserInfo(LONG DeviceNumber, BSTR* EnrollNo, BSTR* Name, BSTR* Password, LONG* Privilege,
                                  VARIANT_BOOL* Enabled, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    for (const void* p :
         {static_cast<const void*>(EnrollNo), static_cast<const void*>(Name), static_cast<const void*>(Password),
          static_cast<const void*>(Privilege), static_cast<const void*>(Enabled)})
      need(p);
    TextArea userId{}, name{}, password{};
    int number = 0, privilege = 0, enabled = 0, card = 0;
    // The card comes back here as a plain int rather than 5 bytes, and it replaces the card
    // register.
    if (!ok(SSR_VX_GetUserInfo(h, &number, userId.data(), name.data(), &privilege, &enabled, password.data(), &card,
                               nullptr, nullptr)))
      return false;
    put(EnrollNo, zeroEnded(userId));
    put(Name, zeroEnded(name));
    put(Password, zeroEnded(password));
    *Privilege = privilege;
    *Enabled = flag(enabled != 0);
    card_ = card;
    return true;
  });
}
HRESULT VxDev::SSR_GetUserInfo(LONG DeviceNumber, BSTR EnrollNo, BSTR* Name, BSTR* Password, LONG* Privilege,
                               VARIANT_BOOL* Enabled, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    for (const void* p : {static_cast<const void*>(Name), static_cast<const void*>(Password),
                          static_cast<const void*>(Privilege), static_cast<const void*>(Enabled)})
      need(p);
    TextArea name{}, password{};
    int privilege = 0, enabled = 0, card = 0;
    if (!ok(SSR_VX_QueryUserInfo(h, text(EnrollNo).c_str(), name.data(), &privilege, &enabled, password.data(), &card,
                                 nullptr, nullptr, nullptr)))
      return false;
    put(Name, zeroEnded(name));
    put(Password, zeroEnded(password));
    *Privilege = privilege;
    *Enabled = flag(enabled != 0);
    card_ = card;
    return true;
  });
}
// A user written again keeps its department and shifts.
HRESULT VxDev::SSR_SetUserInfo(LONG DeviceNumber, BSTR EnrollNo, BSTR Name, BSTR Password, LONG Privilege,
                               VARIANT_BOOL Enabled, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    const std::string userId = text(EnrollNo), name = text(Name), password = text(Password);
    int department = 0, shifts[4] = {};
    // Only the department and shifts are queried, so that a rewrite can send them back unchanged.
    const int found = SSR_VX_QueryUserInfo(h, userId.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, &department,
                                           shifts, nullptr);
    // The same three-way rule as SetUserInfo applies: a negative result fails, VX_OK sends the
    // shifts read back, and any other result writes the user with department 0 and no shifts.
    if (found < 0) return false;
    // Copied to a local because the SDK takes the card by pointer.
    const int card = card_;
    return ok(SSR_VX_SetUserInfo(h, userId.c_str(), name.c_str(), Privilege, Enabled != VARIANT_FALSE ? 1 : 0,
                                 password.c_str(), &card, department, ok(found) ? shifts : nullptr));
  });
}
HRESULT VxDev::SSR_GetUserTemplate(LONG DeviceNumber, BSTR EnrollNo, LONG EnrollId, BSTR* EnrollData, LONG* Length,
                                   VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    need(EnrollData);
    std::array<unsigned char, kTemplateArea> area{};
    int length = static_cast<int>(area.size());
    if (!ok(SSR_VX_GetUserTmp(h, text(EnrollNo).c_str(), EnrollId, area.data(), &length))) return false;
    putTemplate(EnrollData, area.data(), length, Length);
    return true;
  });
}
// Templates by user ID are sent with the device's flag 1 (a valid template).
HRESULT VxDev::SSR_SetUserTemplate(LONG DeviceNumber, BSTR EnrollNo, LONG EnrollId, BSTR EnrollData,
                                   VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    auto area = templateArea(EnrollData);
    // templateArea's rules apply before any exchange, so bad Base64 or an oversized template
    // answers false.
    return area && ok(SSR_VX_SetUserTmpExt(h, 1, text(EnrollNo).c_str(), EnrollId, area->data()));
  });
}
HRESULT VxDev::SSR_DeleteEnrollData(LONG DeviceNumber, BSTR EnrollNo, LONG BackupNumber, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    const std::string userId = text(EnrollNo);
    if (BackupNumber == kWholeUser) return ok(SSR_VX_DelUserExt(h, userId.c_str()));
    // The same backup-number rule as DeleteEnrollData applies, with the user given by its text ID.
    return BackupNumber >= 0 && BackupNumber <= 9 && ok(SSR_VX_DelUserTmpExt(h, userId.c_str(), BackupNumber));
  });
}
HRESULT VxDev::SSR_DeleteUserTemplate(LONG DeviceNumber, BSTR EnrollNo, LONG EnrollId, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result,
                  [&](void* h) { return ok(SSR_VX_DelUserTmpExt(h, text(EnrollNo).c_str(), EnrollId)); });
}
HRESULT VxDev::SSR_SetUnLockGroup(LONG DeviceNumber, LONG CombNo, LONG Group1, LONG Group2, LONG Group3, LONG Group4,
                                  LONG Group5, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result,
                  [&](void* h) { return ok(VX_SetlockComb(h, CombNo, Group1, Group2, Group3, Group4, Group5)); });
}
HRESULT VxDev::SSR_GetUnlockGroup(LONG DeviceNumber, LONG CombNo, LONG* Group1, LONG* Group2, LONG* Group3,
                                  LONG* Group4, LONG* Group5, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    for (const void* p : {Group1, Group2, Group3, Group4, Group5}) need(p);
    // All five outputs are checked before the exchange and written back through sdkInt after it.
    return ok(
        VX_GetlockComb(h, CombNo, sdkInt(Group1), sdkInt(Group2), sdkInt(Group3), sdkInt(Group4), sdkInt(Group5)));
  });
}
HRESULT VxDev::SSR_SetGroupTimeZone(LONG DeviceNumber, LONG GroupNo, LONG TZ1, LONG TZ2, LONG TZ3, LONG ValidHoliday,
                                    LONG VerType, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result,
                  [&](void* h) { return ok(VX_SetGroupTZ(h, GroupNo, TZ1, TZ2, TZ3, ValidHoliday, VerType)); });
}
HRESULT VxDev::SSR_GetGroupTimeZone(LONG DeviceNumber, LONG GroupId, LONG* TZ1, LONG* TZ2, LONG* TZ3,
                                    LONG* ValidHoliday, LONG* VerType, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    for (const void* p : {TZ1, TZ2, TZ3, ValidHoliday, VerType}) need(p);
    return ok(VX_GetGroupTZ(h, GroupId, sdkInt(TZ1), sdkInt(TZ2), sdkInt(TZ3), sdkInt(ValidHoliday), sdkInt(VerType)));
  });
}
HRESULT VxDev::SSR_SetHoliday(LONG DeviceNumber, LONG HolidayId, LONG BeginMonth, LONG BeginDay, LONG EndMonth,
                              LONG EndDay, LONG TZgrp, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    return ok(VX_SetHolidayTZ(h, HolidayId, BeginMonth, BeginDay, EndMonth, EndDay, TZgrp));
  });
}
HRESULT VxDev::SSR_GetHoliday(LONG DeviceNumber, LONG HolidayId, LONG* BeginMonth, LONG* BeginDay, LONG* EndMonth,
                              LONG* EndDay, LONG* TZgrp, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) {
    for (const void* p : {BeginMonth, BeginDay, EndMonth, EndDay, TZgrp}) need(p);
    // Each output is seeded with the caller's value and written back whether or not the call
    // succeeds; only the answer tells the caller whether the values came from the device.
    return ok(VX_GetHolidayTZ(h, HolidayId, sdkInt(BeginMonth), sdkInt(BeginDay), sdkInt(EndMonth), sdkInt(EndDay),
                              sdkInt(TZgrp)));
  });
}
HRESULT VxDev::SSR_SetUserSMS(LONG DeviceNumber, BSTR EnrollNo, LONG Id, VARIANT_BOOL* result) {
  // The user's text ID is passed as a narrow string, and the message Id as given.
  return onDevice(DeviceNumber, result, [&](void* h) { return ok(VX_SetSsrUData(h, text(EnrollNo).c_str(), Id)); });
}
HRESULT VxDev::SSR_DeleteUserSMS(LONG DeviceNumber, BSTR EnrollNo, LONG Id, VARIANT_BOOL* result) {
  return onDevice(DeviceNumber, result, [&](void* h) { return ok(VX_DelSsrUData(h, text(EnrollNo).c_str(), Id)); });
}

// ---- work codes ----

HRESULT VxDev::SSR_GetWorkCode(LONG WorkId, BSTR* WorkDesc, VARIANT_BOOL* result) {
  return onCurrent(result, [&](void* h) {
    // Work-code calls name no device, so the last opening or per-device call chooses the device
    // they act on.
    return readText(h, WorkDesc, [&](void* handle, char* area) { return VX_SSR_GetWorkCode(handle, WorkId, area); });
  });
}
HRESULT VxDev::SSR_SetWorkCode(LONG WorkId, BSTR WorkDesc, VARIANT_BOOL* result) {
  return onCurrent(result, [&](void* h) { return ok(VX_SSR_SetWorkCode(h, WorkId, text(WorkDesc).c_str())); });
}
HRESULT VxDev::SSR_DeleteWorkCode(LONG WorkId, VARIANT_BOOL* result) {
  return onCurrent(result, [&](void* h) { return ok(VX_SSR_DeleteWorkCode(h, WorkId)); });
}
HRESULT VxDev::SSR_ClearWorkCode(VARIANT_BOOL* result) {
  return onCurrent(result, [&](void* h) { return ok(VX_SSR_ClearWorkCode(h)); });
}
HRESULT VxDev::FinishWorkCodeChange(VARIANT_BOOL* result) {
  // Calls VX_RefreshData on the current link; like the other work-code calls, it answers false
  // when no link is current.
  return onCurrent(result, [&](void* h) { return ok(VX_RefreshData(h)); });
}

// ---- templates without a device ----

namespace {
template <class Convert>
bool convertTemplate(BSTR in, BSTR* out, LONG* size, Convert convert) {
  need(out);
  need(size);
  const auto source = templateArea(in);
  if (!source) return false;
  // The destination is 4096 bytes, twice a template, to give the converter room; the encoded
  // result is still clamped to 2048 bytes, so a reported 3000 encodes 2048.
  std::array<unsigned char, 2 * kTemplateArea> destination{};
  // length starts at 0, so a converter that succeeds without setting it yields an empty string and
  // a size of 0.
  int length = 0;
  if (!ok(convert(source->data(), destination.data(), &length))) return false;
  const auto n = static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(kTemplateArea)));
  put(out, toBase64({destination.data(), n}));
  *size = static_cast<LONG>(n);
  return true;
}
}  // namespace

HRESULT VxDev::ConvertFPToOFIS(BSTR EnrollData1, BSTR* EnrollData2, LONG* EnrollSize, VARIANT_BOOL* result) {
  // Needs no link; it decodes the Base64 text, converts it and re-encodes the result on its own.
  return answer(result, [&] { return convertTemplate(EnrollData1, EnrollData2, EnrollSize, VX_FPTempConvert); });
}
HRESULT VxDev::ConvertFPToFT(BSTR EnrollData1, BSTR* EnrollData2, LONG* EnrollSize, VARIANT_BOOL* result) {
  // Takes the same path as ConvertFPToOFIS with the SDK's other converter; the input and output
  // size limits are the same.
  return answer(result, [&] { return convertTemplate(EnrollData1, EnrollData2, EnrollSize, VX_FPTempConvertNew); });
}

}  // namespace vxkeeper
