// Device options and information: named options, the numbered option table
// with its conversions, the single-purpose getters and setters, and the PIN
// width.
#include "vxsdk/api/options.h"


#include <array>
#include <cstring>
#include <limits>
#include <random>

#include "platform/bytes.h"
#include "platform/dynload.h"
#include "platform/export.h"
#include "platform/tick.h"
#include "vxsdk.h"
#include "vxsdk/api/firmware.h"

namespace vxsdk {
namespace {
// How many PIN-width requests readPinWidth sends before giving up.
constexpr int kPinWidthTries = 10;
// The width reported when no request succeeds.
constexpr std::int32_t kDefaultPinWidth = 5;
// Extra milliseconds given to the index -6 clear exchange.
constexpr int kClearDataExtraMs = 3000;

// Names of the numbered options; an empty entry has no name.
constexpr std::array<const char*, 71> kNumberedOptions = {
    nullptr,          nullptr,           "DeviceID",       "NewLng",         "IdleMinute",
    "LockOn",         "AlarmAttLog",     "AlarmOpLog",     "AlarmReRec",     "RS232BaudRate",
    "RS232CRC",       "RS232Stop",       nullptr,          "NetworkOn",      "RS232On",
    "RS485On",        "VoiceOn",         "MSpeed",         "IdlePower",      "AutoPowerOff",
    "AutoPowerOn",    "AutoPowerSuspend", "AutoAlarm1",    "MThreshold",     "EThreshold",
    "VThreshold",     "ShowScore",       "UnlockPerson",   "OnlyPINCard",    "HiSpeedNet",
    "MustEnroll",     "TOState",         "TOPin",          "TOMenu",         "DtFmt",
    "Must1To1",       "AutoAlarm2",      "AutoAlarm3",     "AutoAlarm4",     "AutoAlarm5",
    "AutoAlarm6",     "AS1",             "AS2",            "AS3",            "AS4",
    "AS5",            "AS6",             "AS7",            "AS8",            "AS9",
    "AS10",           "AS11",            "AS12",           "AS13",           "AS14",
    "AS15",           "AS16",            "WGFailedID",     "WGDuressID",     "WGSiteCode",
    "WGPulseWidth",   "WGPulseInterval", "~RFSStart",      "~RFSLen",        "~RFFPC",
    "CardKey",        "~ShowState",      "ControlOn",      "ControlStartTime", "ControlMinute",
    "~ProductTime",
};

// Index 0..3 of the numbered call maps to these device values, and languageFromDevice maps them
// back.
constexpr std::array<std::int32_t, 4> kLanguages = {69, 83, 84, 76};
// The numbered call uses the index 0..7 into this table, not the rate itself.
constexpr std::array<std::int32_t, 8> kBaudRates = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// Special indexes of the numbered calls.
constexpr int kIndexByText = 8999;
// Negative indexes that are not options: -5 reads a raw table into the caller's area and -6 clears
// a data set.
constexpr int kIndexRawTable = -5;
constexpr int kIndexClearTable = -6;

// Indexes 23..25 name MThreshold, EThreshold and VThreshold, the options whose values are
// rescaled.
bool isThreshold(int index) { return index >= 23 && index <= 25; }

// The length of a caller's text, or nullopt when it is longer than `limit`.
std::optional<std::size_t> boundedLength(const char* text, std::size_t limit) {
  // Reads at most limit+1 bytes, so a text of exactly limit characters passes, and a longer one is
  // rejected without scanning to its end.
  const std::size_t n = strnlen(text, limit + 1);
  if (n > limit) return std::nullopt;
  return n;
}

// One CMD_OPTIONS_RRQ exchange; the reply area's text is read up to its
// last byte at the latest.
Reply exchangeRead(Connection& c, std::string_view name) {
  // The zeroed request gives the name a terminator; the name plus that zero byte is sent.
  std::array<std::uint8_t, VX_MAX_DATA> request{};
  std::copy(name.begin(), name.end(), request.begin());
  Reply reply = exchange(c, CMD_OPTIONS_RRQ, std::span(request).first(name.size() + 1), kOptionReplyArea);
  // Zeroing the last byte guarantees every text read from the area ends inside it.
  reply.area[kOptionReplyArea - 1] = 0;
  return reply;
}

// The zero-terminated text at `at` of a reply area.
std::string textAt(const Reply& reply, std::size_t at) { return vxbytes::text(reply.area, at, reply.area.size() - at); }

void copyText(const std::string& text, char* out) { std::memcpy(out, text.c_str(), text.size() + 1); }

std::string decimal(std::int32_t value) { return std::to_string(value); }
}  // namespace

OptionReply readOption(Connection& c, std::string_view name) {
  OptionReply reply;
  // A name that is too long is refused locally with CMD_ACK_ERROR_CMD, and no exchange takes
  // place.
  if (name.size() > kMaxOptionName) {
    reply.code = static_cast<std::uint16_t>(CMD_ACK_ERROR_CMD);
    return reply;
  }
  const Reply answer = exchangeRead(c, name);
  reply.code = answer.code;
  // The value starts one byte past the name's length: for "IPAddress" it is read from offset 10.
  if (answer.ok()) reply.value = textAt(answer, name.size() + 1);
  return reply;
}

int writeOptionText(Connection& c, std::string_view text, int replyArea) {
  // The whole "name=value" text plus its terminator must fit one request.
  if (text.size() + 1 > VX_MAX_DATA) return kRefused;
  std::array<std::uint8_t, VX_MAX_DATA> request{};
  std::copy(text.begin(), text.end(), request.begin());
  return exchange(c, CMD_OPTIONS_WRQ, std::span(request).first(text.size() + 1), replyArea).status();
}

int writeOption(Connection& c, std::string_view name, std::string_view value, ValueForm form, int replyArea) {
  std::string text(name);
  text += '=';
  // Scrambled only for the Auto form, a name starting with '~', and a device without hasOsOption;
  // the Plain form never scrambles.
  const bool scrambled = form == ValueForm::Auto && !name.empty() && name.front() == '~' && !c.hasOsOption;
  if (scrambled) {
    // A scrambled value doubles in length, so it has a lower limit than a plain one.
    if (value.size() > kMaxScrambledValue) return kRefused;
    text += scrambleValue(value, drawScrambleKey());
  } else {
    text += value;
  }
  return writeOptionText(c, text, replyArea);
}

// Writes the key as two hex digits, then each running XOR of the key with the characters so far.
// Key 0x10 and value "A" (0x41) give "10" then 0x51, so "1051": 2*(n+1) characters.
std::string scrambleValue(std::string_view value, std::uint8_t key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * (value.size() + 1));
  std::uint8_t k = key;
  auto put = [&](std::uint8_t b) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  };
  put(k);
  for (const char ch : value) {
    k = static_cast<std::uint8_t>(k ^ static_cast<std::uint8_t>(ch));
    put(k);
  }
  return out;
}

std::uint8_t drawScrambleKey() {
  std::uint32_t random = 0;
  try {
    std::random_device device;
    // random_device can throw when the platform has no random source; the key is then made from
    // the tick count alone.
    random = device();
  } catch (...) {
    // Without a random source the tick count alone varies the key.
  }
  // Only the low 8 bits of the product are kept. Because 1000 is a multiple of 8, the key's low
  // three bits are always zero.
  return static_cast<std::uint8_t>((random + vxp::tickCount()) * 1000u);
}

std::int32_t parseDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // The magnitude is capped at 2^31 while digits are read, so long inputs cannot overflow:
    // "99999999999" stops at 2147483648.
    value = std::min(value * 10 + (text[i] - '0'), kLimit);
  }
  // The cap lets "-2147483648" come out exactly; a positive value is capped again at 2147483647.
  // An empty or non-numeric text yields 0.
  if (negative) return static_cast<std::int32_t>(-value);
  return static_cast<std::int32_t>(std::min<std::int64_t>(value, kLimit - 1));
}

std::int32_t languageToDevice(std::int32_t value) {
  // An index outside 0..3 falls back to the table's second entry.
  if (value < 0 || value >= static_cast<std::int32_t>(kLanguages.size())) return kLanguages[1];
  return kLanguages[static_cast<std::size_t>(value)];
}

std::int32_t languageFromDevice(std::int32_t value) {
  switch (value) {
    case 69: return 0;
    case 84: return 2;
    case 76: return 3;
    // Any device value not in the table, including the second entry's, maps to index 1.
    default: return 1;
  }
}

std::int32_t baudRateToDevice(std::int32_t value) {
  // An index outside 0..7 selects 115200.
  if (value < 0 || value >= static_cast<std::int32_t>(kBaudRates.size())) return kBaudRates.back();
  return kBaudRates[static_cast<std::size_t>(value)];
}

std::int32_t baudRateFromDevice(std::int32_t value) {
  for (std::size_t i = 0; i < kBaudRates.size(); ++i) {
    if (kBaudRates[i] == value) return static_cast<std::int32_t>(i);
  }
  // An unknown device rate reads back as index 7, the table's last entry.
  return static_cast<std::int32_t>(kBaudRates.size() - 1);
}

// Firmware from "Ver 5.04" on keeps matching thresholds on another scale:
// 0..9 are spread three apart, 10..50 sit 20 higher.
std::int32_t thresholdToDevice(const Connection& c, std::int32_t x) {
  // Without the new scale both directions shift by 20. With it, 5 goes to 15 and 30 to 50, and
  // values above 50 cap at 70.
  if (!hasThresholdScale(c)) return x + 20;
  if (x < 0) return 0;
  if (x <= 9) return 3 * x;
  if (x <= 50) return x + 20;
  return 70;
}

std::int32_t thresholdFromDevice(const Connection& c, std::int32_t v) {
  if (!hasThresholdScale(c)) return v - 20;
  if (v < 0) return 0;
  // Device values 0..29 map back as v/3: 15 gives 5, and 28 or 29 give 9. Values above 70 read as
  // 50.
  if (v <= 29) return v / 3;
  if (v <= 70) return v - 20;
  return 50;
}

const char* numberedOptionName(std::int32_t index) {
  // Out-of-range indexes return null, which both numbered calls refuse.
  if (index < 0 || index >= static_cast<std::int32_t>(kNumberedOptions.size())) return nullptr;
  return kNumberedOptions[static_cast<std::size_t>(index)];
}

int readPinWidth(Connection& c, std::int32_t& width) {
  // width holds the default until a request succeeds, so a caller always gets a value.
  width = kDefaultPinWidth;
  std::uint16_t code = 0;
  for (int i = 0; i < kPinWidthTries; ++i) {
    const std::array<std::uint8_t, 2> request{};
    const Reply reply = exchange(c, CMD_PINWIDTH_RRQ, request, 2);
    code = reply.code;
    if (reply.ok()) {
      // The first reply byte is read as a signed width and cached in c.pinWidth.
      width = static_cast<std::int8_t>(reply.area[0]);
      c.pinWidth = width;
      return VX_OK;
    }
  }
  // A device without the command, or one that refuses it, has the classic width.
  return code == CMD_ACK_ERROR || code == CMD_ACK_UNKNOWN ? VX_OK : VX_ERR_EXCHANGE;
}

namespace {
// The module a function of it was loaded from, as a base address.
std::int32_t moduleOf(const void* function) {
  // The module base is cut to 32 bits.
  return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(vxp::Library::moduleBase(function)));
}

// Numbered reads that hand out the low 32 bits of an internal handle; they
// always return 4, as none of them is an option.
int handOutHandle(Connection& c, int index, std::int32_t* value) {
  // -1 gives this library's module, -2 the module holding VXEMBPRO_SENDCMD, -3 the connection's
  // address and -4 the engine pointer.
  switch (index) {
    case -1: *value = moduleOf(reinterpret_cast<const void*>(&VX_GetDeviceInfo)); break;
    case -2: *value = moduleOf(reinterpret_cast<const void*>(&VXEMBPRO_SENDCMD)); break;
    case -3: *value = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(&c)); break;
    default: *value = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(c.engine)); break;
  }
  return kRefused;
}

// Index 8999: the caller's text names the option and receives the whole reply.
int readByText(Connection& c, char* text) {
  // The caller's buffer both names the option and receives the reply, so it must hold the whole
  // reply text and not only the name.
  const auto length = boundedLength(text, kMaxOptionName);
  if (!length) return kRefused;
  const Reply reply = exchangeRead(c, std::string_view(text, *length));
  if (!reply.ok()) return VX_ERR_EXCHANGE;
  // Unlike readOption, this copies the reply from offset 0, name included.
  const std::string whole = textAt(reply, 0);
  std::memcpy(text, whole.c_str(), whole.size() + 1);
  return VX_OK;
}

// Index -5: the raw table read into the caller's area, whose first byte names
// the data set and whose second 32-bit word gives the area's size (at least
// those 8 bytes).
int readRawTable(void* handle, unsigned char* area) {
  // Bytes 4..7 of the caller's area give its size; a size below 8 is refused before anything is
  // read.
  const auto size = static_cast<std::int32_t>(vxbytes::readU32(area + 4));
  if (size < 8) return kRefused;
  return VX_ReadData(handle, area, size);
}

// Index -6: empties the data set named by the area's first byte.
int clearTable(Connection& c, const unsigned char* area) {
  // Sends only the area's first byte as the data-set kind, with a 4-byte reply area.
  return exchange(c, CMD_CLEAR_DATA, {area, 1}, 4, kClearDataExtraMs).status();
}

// Only indexes 3, 9 and 23..25 are converted; every other value passes through as the device sent
// it.
std::int32_t fromDevice(const Connection& c, int index, std::int32_t v) {
  if (index == 3) return languageFromDevice(v);
  if (index == 9) return baudRateFromDevice(v);
  if (isThreshold(index)) return thresholdFromDevice(c, v);
  return v;
}

std::int32_t toDevice(const Connection& c, int index, std::int32_t x) {
  if (index == 3) return languageToDevice(x);
  if (index == 9) return baudRateToDevice(x);
  if (isThreshold(index)) return thresholdToDevice(c, x);
  return x;
}

// A named option read into the caller's text buffer. `fallback` is the text
// handed out, with result 1, when the device does not know the option.
int getText(void* handle, const char* name, char* out, const char* fallback) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || out == nullptr) return VX_ERR_NULL;
  // Any reply code other than OK or a plain refusal is a failure, even when a fallback exists.
  const OptionReply reply = readOption(*c, name);
  if (reply.code == CMD_ACK_OK) {
    copyText(reply.value, out);
    return VX_OK;
  }
  // A device refusal yields the fallback text and VX_OK; out must hold that text and its
  // terminator.
  if (reply.code == CMD_ACK_ERROR && fallback != nullptr) {
    std::memcpy(out, fallback, std::strlen(fallback) + 1);
    return VX_OK;
  }
  return VX_ERR_EXCHANGE;
}

// A named option read as a decimal number.
template <class T>
int getNumber(void* handle, const char* name, T* out) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || out == nullptr) return VX_ERR_NULL;
  const OptionReply reply = readOption(*c, name);
  if (reply.code != CMD_ACK_OK) return VX_ERR_EXCHANGE;
  *out = static_cast<T>(parseDecimal(reply.value));
  return VX_OK;
}

// A named option written from a caller's text (plain or scrambled as the name asks).
int setText(void* handle, const char* name, const char* value, ValueForm form, int replyArea) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || value == nullptr) return VX_ERR_NULL;
  // Only the value's length is checked here; writeOptionText then checks that the full
  // "name=value" text fits.
  const auto length = boundedLength(value, VX_MAX_DATA);
  if (!length) return kRefused;
  return writeOption(*c, name, std::string_view(value, *length), form, replyArea);
}

int setNumber(void* handle, const char* name, std::int32_t value, int replyArea) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  // Numbers are sent as decimal text, scrambled for '~' names where writeOption scrambles.
  return writeOption(*c, name, decimal(value), ValueForm::Auto, replyArea);
}
}  // namespace
}  // namespace vxsdk

using vxsdk::Connection;
using vxsdk::fromHandle;
using vxsdk::kOptionReplyArea;
using vxsdk::ValueForm;

VX_EXPORT int VX_GetSysOption(void* handle, const char* option, char* value) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || option == nullptr || value == nullptr) return VX_ERR_NULL;
  // Names over kMaxOptionName are refused before any exchange.
  const auto length = vxsdk::boundedLength(option, vxsdk::kMaxOptionName);
  if (!length) return vxsdk::kRefused;
  const vxsdk::OptionReply reply = vxsdk::readOption(*c, std::string_view(option, *length));
  if (reply.code != CMD_ACK_OK) return VX_ERR_EXCHANGE;
  vxsdk::copyText(reply.value, value);
  return VX_OK;
}

VX_EXPORT int VX_SetSysOption(void* handle, const char* option, const char* value) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || option == nullptr || value == nullptr) return VX_ERR_NULL;
  // An empty name is refused, so a bare "=value" is never sent.
  if (option[0] == '\0') return vxsdk::kRefused;
  const auto nameLength = vxsdk::boundedLength(option, VX_MAX_DATA);
  const auto valueLength = vxsdk::boundedLength(value, VX_MAX_DATA);
  if (!nameLength || !valueLength) return vxsdk::kRefused;
  return vxsdk::writeOption(*c, std::string_view(option, *nameLength), std::string_view(value, *valueLength),
                            ValueForm::Auto, 0);
}

VX_EXPORT int VX_GetDeviceInfo(void* handle, int index, int* value) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || value == nullptr) return VX_ERR_NULL;
  switch (index) {
    // Indexes 1, 10, 11 and 12 return fixed values without asking the device.
    case 1: *value = 500; return VX_OK;
    case 10:
    case 11: *value = 0; return VX_OK;
    case 12: *value = 1; return VX_OK;
    case 65: return vxsdk::kRefused;  // the card key is never read back
    // For these indexes value is not a number but points at the caller's text or data area.
    case vxsdk::kIndexByText: return vxsdk::readByText(*c, reinterpret_cast<char*>(value));
    case vxsdk::kIndexRawTable: return vxsdk::readRawTable(handle, reinterpret_cast<unsigned char*>(value));
    case vxsdk::kIndexClearTable: return vxsdk::clearTable(*c, reinterpret_cast<const unsigned char*>(value));
    case -1:
    case -2:
    case -3:
    case -4: return vxsdk::handOutHandle(*c, index, value);
    default: break;
  }
  const char* name = vxsdk::numberedOptionName(index);
  if (name == nullptr) return vxsdk::kRefused;
  const vxsdk::OptionReply reply = vxsdk::readOption(*c, name);
  if (reply.code != CMD_ACK_OK) return VX_ERR_EXCHANGE;
  *value = vxsdk::fromDevice(*c, index, vxsdk::parseDecimal(reply.value));
  return VX_OK;
}

VX_EXPORT int VX_SetDeviceInfo(void* handle, int index, intptr_t value) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  // Only the index's last four digits count, so 18999 acts as 8999. A negative index keeps its
  // sign, and -5 or -6 fall to the name look-up and are refused.
  index %= 10000;
  // For numbered options only the low 32 bits of value are used; for 8999 value is a text pointer.
  const auto number = static_cast<std::int32_t>(value);
  switch (index) {
    case 1: return VX_OK;
    case 10:
    // These read-only indexes accept only the value GetDeviceInfo reports, 0 for 10 and 11 and 1
    // for 12.
    case 11: return number == 0 ? VX_OK : VX_ERR_UNSUPPORTED;
    case 12: return number == 1 ? VX_OK : VX_ERR_UNSUPPORTED;
    case vxsdk::kIndexByText: {
      const auto* text = reinterpret_cast<const char*>(value);
      if (text == nullptr) return VX_ERR_NULL;
      const auto length = vxsdk::boundedLength(text, VX_MAX_DATA);
      if (!length) return vxsdk::kRefused;
      // The caller's text is sent as the whole "name=value" request, with no scrambling.
      return vxsdk::writeOptionText(*c, std::string_view(text, *length), 0);
    }
    default: break;
  }
  const char* name = vxsdk::numberedOptionName(index);
  if (name == nullptr) return vxsdk::kRefused;
  // The caller's value is converted to the device's form, e.g. baud index 3 becomes "9600".
  return vxsdk::writeOption(*c, name, vxsdk::decimal(vxsdk::toDevice(*c, index, number)), ValueForm::Auto, 0);
}

VX_EXPORT int VX_GetDeviceStrInfo(void* handle, int index, char* value) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || value == nullptr) return VX_ERR_NULL;
  // Only index 1 is served, and it has no fallback text.
  if (index != 1) return vxsdk::kRefused;
  return vxsdk::getText(handle, "~ProductTime", value, nullptr);
}

VX_EXPORT int VX_RefreshOptions(void* handle) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  return vxsdk::exchange(*c, CMD_REFRESH_OPTIONS).status();
}

VX_EXPORT int VX_GetSerialNumber(void* handle, char* serialNumber) {
  return vxsdk::getText(handle, "~SerialNumber", serialNumber, "0");
}

VX_EXPORT int VX_GetProductName(void* handle, char* productName) {
  return vxsdk::getText(handle, "~DeviceName", productName, "Tavix I");
}

VX_EXPORT int VX_GetVendor(void* handle, char* vendor) {
  return vxsdk::getText(handle, "~OEMVendor", vendor, "Vextra Inc.");
}

// A device that refuses these options yields an empty text and VX_OK.
VX_EXPORT int VX_GetSensorSN(void* handle, char* sensorSN) { return vxsdk::getText(handle, "GUID", sensorSN, ""); }

VX_EXPORT int VX_ReadCustData(void* handle, char* data) { return vxsdk::getText(handle, "~CustData", data, ""); }

VX_EXPORT int VX_WriteCustData(void* handle, const char* data) {
  // Written Plain, so the value is not scrambled although the name starts with '~'.
  return vxsdk::setText(handle, "~CustData", data, ValueForm::Plain, kOptionReplyArea);
}

VX_EXPORT int VX_GetLanguage(void* handle, int* language) { return vxsdk::getNumber(handle, "Language", language); }

VX_EXPORT int VX_SetLanguage(void* handle, int language) {
  return vxsdk::setNumber(handle, "Language", language, kOptionReplyArea);
}

VX_EXPORT int VX_GetIPAddress(void* handle, char* ipAddress) {
  return vxsdk::getText(handle, "IPAddress", ipAddress, nullptr);
}

VX_EXPORT int VX_SetIPAddress(void* handle, const char* ipAddress) {
  return vxsdk::setText(handle, "IPAddress", ipAddress, ValueForm::Auto, kOptionReplyArea);
}

VX_EXPORT int VX_GetDevicePort(void* handle, unsigned short* port) {
  return vxsdk::getNumber(handle, "UDPPort", port);
}

VX_EXPORT int VX_SetDevicePort(void* handle, int port) {
  // The port is cut to 16 bits before it is written: 70000 becomes 4464.
  return vxsdk::setNumber(handle, "UDPPort", static_cast<std::uint16_t>(port), 0);
}

VX_EXPORT int VX_GetDeviceNumber(void* handle, unsigned short* number) {
  return vxsdk::getNumber(handle, "DeviceID", number);
}

VX_EXPORT int VX_SetDeviceNumber(void* handle, int number) {
  return vxsdk::setNumber(handle, "DeviceID", static_cast<std::uint16_t>(number), 0);
}

VX_EXPORT int VX_GetCardFun(void* handle, int* cardFun) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || cardFun == nullptr) return VX_ERR_NULL;
  const vxsdk::OptionReply onlyCard = vxsdk::readOption(*c, "~IsOnlyRFMachine");
  // A device reporting card-only use gives 1 without reading the second option; a failed read here
  // falls through to ~RFCardOn.
  if (onlyCard.code == CMD_ACK_OK && vxsdk::parseDecimal(onlyCard.value) == 1) {
    *cardFun = 1;
    return VX_OK;
  }
  const vxsdk::OptionReply reader = vxsdk::readOption(*c, "~RFCardOn");
  if (reader.code != CMD_ACK_OK) return VX_ERR_EXCHANGE;
  *cardFun = vxsdk::parseDecimal(reader.value) == 1 ? 2 : 0;
  return VX_OK;
}

VX_EXPORT int VX_GetACFun(void* handle, int* acFun) { return vxsdk::getNumber(handle, "~LockFunOn", acFun); }

VX_EXPORT int VX_GetPINWidth(void* handle, int* width) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || width == nullptr) return VX_ERR_NULL;
  std::int32_t w = 0;
  // The width is handed out even when the result is a failure, and then holds the default 5.
  const int result = vxsdk::readPinWidth(*c, w);
  *width = w;
  return result;
}

VX_EXPORT int VX_IsTFTMachine(void* handle, int* tft) {
  // The output is zeroed before the handle check, so a caller with a bad handle still reads 0.
  if (tft != nullptr) *tft = 0;
  Connection* c = fromHandle(handle);
  if (c == nullptr || tft == nullptr) return VX_ERR_NULL;
  *tft = c->tftMachine ? 1 : 0;
  return VX_OK;
}

VX_EXPORT int VX_SetDeviceCommPwd(void* handle, int commKey) {
  // Sent as a decimal number with a reply area of kOptionReplyArea.
  return vxsdk::setNumber(handle, "COMKey", commKey, kOptionReplyArea);
}
