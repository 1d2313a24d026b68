// Access control: weekly time zones, user groups, the time-zone lists of users
// and groups, unlock combinations, the holiday table and holiday time zones,
// the Wiegand output format, and the door itself. Every call is one exchange;
// nothing is kept in the connection.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/bytes.h"
#include "platform/export.h"
#include "vxsdk.h"
#include "vxsdk/api/connection.h"
#include "vxsdk/api/options.h"
#include "vxsdk/api/users.h"
#include "vxsdk/api/viewwalk.h"

namespace vxsdk {
namespace {
constexpr int kDays = 7;
constexpr std::size_t kZoneDigits = 8 * kDays;  // 56
constexpr std::size_t kZoneBytes = 4 * kDays;   // 28
constexpr int kZoneReply = 100;

constexpr std::int32_t kHolidayTable = 103;  // selector ahead of the holiday entries
constexpr std::size_t kHolidays = 23;
constexpr std::size_t kHolidayDigits = 8 * kHolidays;  // 184
constexpr std::size_t kHolidayRequest = 100;
constexpr int kHolidayReply = 210;
constexpr std::size_t kHolidayReplyCounted = 4 * kHolidays;  // bytes that can carry digits

constexpr int kUnlockGroupsArea = 200;
constexpr int kListReply = 100;
constexpr const char* kWiegandOption = "WiegandFmt";
constexpr std::size_t kMaxWiegand = 88;  // "WiegandFmt=" and a zero fill the rest of 100 bytes
constexpr std::size_t kWiegandArea = 100;
constexpr std::size_t kRecordSize = 8;
constexpr std::uint8_t kHolidayBit = 0x80;

using Record = std::array<std::uint8_t, kRecordSize>;

// A pair of characters read as a two-digit number, kept in 8 bits; no other
// check is made on the characters.
std::uint8_t digitPair(const char* p) {
  return static_cast<std::uint8_t>(10 * (p[0] - '0') + (p[1] - '0'));
}

// Bytes as text, exactly two digits each: a byte of 100 or more shows its
// last two digits, so the text never outgrows the caller's area.
void writeDigits(char* out, std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes) {
    const int v = b % 100;
    *out++ = static_cast<char>('0' + v / 10);
    *out++ = static_cast<char>('0' + v % 10);
  }
  *out = '\0';
}

// The device's internal number for a user number. Below a TFT device it is
// the PIN2 look-up; a TFT device knows users by ID text, and an ID it does not
// hold resolves to nothing (not to whoever was created last). -2 in `failed`
// when the user table could not be downloaded.
struct Resolved {
  std::optional<int> number;
  int failure = VX_NONE;
};
Resolved resolveUser(Connection& c, int number) {
  if (!c.tftMachine) return {fromPin2(c, number)};
  if (!c.userBuffer.allocated() || c.userCapacity <= 0) {
    const int rc = readUsers(c);
    if (rc != VX_OK && rc != VX_NONE) return {std::nullopt, VX_ERR_EXCHANGE};
  }
  const std::string id = std::to_string(number);
  const auto at = findUserById(c, id.c_str());
  if (!at) return {};
  return {numberOf(c.userBuffer.span().subspan(*at, IdUserRecord::kSize))};
}

// Reads the int32 list a user or group time-zone read answers.
int readTimeZoneList(Connection& c, std::uint16_t command, std::int32_t number, int* list, int* flag) {
  std::array<std::uint8_t, 4> request{};
  vxbytes::puti32(request, 0, number);
  // What the reply did not carry reads as zero, as a short list does.
  const Reply reply = readExchange(c, command, request, kListReply);
  if (!reply.ok()) return VX_ERR_EXCHANGE;
  const auto bytes = reply.bytes();
  if (c.tftMachine) {
    // Four raw 16-bit values; the first doubles as the flag.
    for (std::size_t i = 0; i < 4; ++i) list[i] = vxbytes::u16(bytes, 2 * i);
    put(flag, list[0]);
    return VX_OK;
  }
  std::fill_n(list, 3, 0);
  std::int32_t count = vxbytes::i32(bytes, 0);
  if (number < 0) {
    count = ~count;
    put(flag, 1);
  } else {
    put(flag, 0);
  }
  for (std::int32_t i = 0; i < std::min<std::int32_t>(count, 3); ++i)
    list[i] = vxbytes::i32(bytes, 4 + 4 * static_cast<std::size_t>(i));
  return VX_OK;
}

// Writes a list: number, count, three zones; or the number alone to clear.
int writeTimeZoneList(Connection& c, std::uint16_t command, std::int32_t number, const int* list) {
  std::array<std::uint8_t, 20> request{};
  vxbytes::puti32(request, 0, number);
  if (list == nullptr) return exchange(c, command, std::span(request).first(4), kListReply).status();
  std::int32_t count = 3;
  if (c.tftMachine) {
    count = list[3];
  } else {
    for (std::int32_t i = 0; i < 3; ++i)
      if (list[i] == 0) {
        count = i;
        break;
      }
  }
  vxbytes::puti32(request, 4, count);
  for (std::size_t i = 0; i < 3; ++i) vxbytes::puti32(request, 8 + 4 * i, list[i]);
  return exchange(c, command, request, kListReply).status();
}

// One 8-byte record read: the reply's record, or the result to return.
struct RecordReply {
  Record record{};
  int result = VX_OK;
};
RecordReply readRecord(Connection& c, std::uint16_t command, const Record& request) {
  const Reply reply = exchange(c, command, request, kRecordSize);
  RecordReply out;
  if (reply.ok()) {
    std::copy_n(reply.area.begin(), kRecordSize, out.record.begin());
  } else {
    out.result = reply.code == CMD_ACK_ERROR ? VX_ERR_UNSUPPORTED : VX_ERR_EXCHANGE;
  }
  return out;
}

int writeRecord(Connection& c, std::uint16_t command, const Record& record) {
  return exchange(c, command, record, 0).status();
}

bool within(int value, int low, int high) { return value >= low && value <= high; }
}  // namespace
}  // namespace vxsdk

using vxsdk::Connection;
using vxsdk::fromHandle;
using vxsdk::put;

VX_EXPORT int VX_GetUserGroup(void* handle, int number, int* group) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  // Always the PIN2 look-up, also on a TFT device, as the device's own
  // clients read it.
  std::array<std::uint8_t, 4> request{};
  vxbytes::puti32(request, 0, vxsdk::fromPin2(*c, number));
  const vxsdk::Reply reply = vxsdk::exchange(*c, CMD_USERGRP_RRQ, request, 4);
  if (!reply.ok()) return VX_ERR_EXCHANGE;
  put(group, reply.area[0]);
  return VX_OK;
}

VX_EXPORT int VX_SetUserGroup(void* handle, int number, int group) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  const auto user = vxsdk::resolveUser(*c, number);
  if (!user.number) return user.failure;
  std::array<std::uint8_t, 5> request{};
  vxbytes::puti32(request, 0, *user.number);
  request[4] = static_cast<std::uint8_t>(group);
  return vxsdk::exchange(*c, CMD_USERGRP_WRQ, request, 8).status();
}

VX_EXPORT int VX_GetTZInfo(void* handle, int zone, char* text) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || text == nullptr) return VX_ERR_NULL;
  std::array<std::uint8_t, 4> request{};
  vxbytes::puti32(request, 0, zone);
  // A reply without the whole time zone is no time zone.
  const vxsdk::Reply reply = vxsdk::readExchange(*c, CMD_TZ_RRQ, request, vxsdk::kZoneReply);
  if (!reply.ok() || reply.carried < vxsdk::kZoneBytes) return VX_ERR_EXCHANGE;
  vxsdk::writeDigits(text, std::span(reply.area).first(vxsdk::kZoneBytes));
  return VX_OK;
}

VX_EXPORT int VX_SetTZInfo(void* handle, int zone, const char* text) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || text == nullptr) return VX_ERR_NULL;
  if (strnlen(text, vxsdk::kZoneDigits) < vxsdk::kZoneDigits) return VX_ERR_ARGUMENT;
  std::array<std::uint8_t, 4 + vxsdk::kZoneBytes> request{};
  vxbytes::puti32(request, 0, zone);
  for (std::size_t i = 0; i < vxsdk::kZoneBytes; ++i) {
    const std::uint8_t v = vxsdk::digitPair(text + 2 * i);
    const bool hour = i % 2 == 0;
    if (v >= (hour ? 24 : 60)) return VX_ERR_ARGUMENT;
    request[4 + i] = v;
  }
  return vxsdk::exchange(*c, CMD_TZ_WRQ, request, 0).status();
}

VX_EXPORT int VX_GetUnlockGroups(void* handle, char* text) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || text == nullptr) return VX_ERR_NULL;
  text[0] = '\0';
  const vxsdk::Reply reply = vxsdk::exchange(*c, CMD_UNLOCKGRP_RRQ, {}, vxsdk::kUnlockGroupsArea);
  if (!reply.ok()) return VX_ERR_EXCHANGE;
  // At most 199 characters, always terminated.
  const auto bytes = reply.bytes().first(std::min<std::size_t>(reply.size, vxsdk::kUnlockGroupsArea - 1));
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  const auto n = static_cast<std::size_t>(end - bytes.begin());
  std::copy_n(bytes.begin(), n, text);
  text[n] = '\0';
  return VX_OK;
}

VX_EXPORT int VX_SetUnlockGroups(void* handle, const char* text) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || text == nullptr) return VX_ERR_NULL;
  // The reply lands in the exchange's own area; the caller's text stays as it is.
  const std::size_t length = strnlen(text, VX_MAX_DATA + 1);
  const auto request = std::span(reinterpret_cast<const std::uint8_t*>(text), length);
  return vxsdk::exchange(*c, CMD_UNLOCKGRP_WRQ, request, static_cast<int>(length)).status();
}

VX_EXPORT int VX_GetGroupTZs(void* handle, int group, int* zones) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || zones == nullptr) return VX_ERR_NULL;
  std::fill_n(zones, 3, 0);
  return vxsdk::readTimeZoneList(*c, CMD_GRPTZ_RRQ, group, zones, nullptr);
}

VX_EXPORT int VX_SetGroupTZs(void* handle, int group, const int* zones) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  return vxsdk::writeTimeZoneList(*c, CMD_GRPTZ_WRQ, group, zones);
}

VX_EXPORT int VX_GetUserTZs(void* handle, int number, int* zones, int* flag) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || zones == nullptr) return VX_ERR_NULL;
  const int first = zones[0];
  put(flag, 0);
  const auto user = vxsdk::resolveUser(*c, number);
  if (!user.number) return user.failure;
  int found = 0;
  const int result = vxsdk::readTimeZoneList(*c, CMD_USERTZ_RRQ, *user.number, zones, &found);
  put(flag, found);
  if (first == -1 && found != 0) {
    zones[2] = zones[0];
    zones[0] = -1;
  }
  return result;
}

VX_EXPORT int VX_SetUserTZs(void* handle, int number, const int* zones) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  const auto user = vxsdk::resolveUser(*c, number);
  if (!user.number) return user.failure;
  return vxsdk::writeTimeZoneList(*c, CMD_USERTZ_WRQ, *user.number, zones);
}

VX_EXPORT int VX_Unlock(void* handle, int delay) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  std::array<std::uint8_t, 4> request{};
  vxbytes::puti32(request, 0, delay);
  return vxsdk::exchange(*c, CMD_UNLOCK, request, 0).status();
}

VX_EXPORT int VX_GetDoorState(void* handle, int* state) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  const vxsdk::Reply reply = vxsdk::exchange(*c, CMD_DOORSTATE_RRQ, {}, 1);
  if (!reply.ok()) return VX_ERR_EXCHANGE;
  put(state, reply.area[0]);
  return VX_OK;
}

VX_EXPORT int VX_GetWiegandFmt(void* handle, char* format) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || format == nullptr) return VX_ERR_NULL;
  const vxsdk::OptionReply reply = vxsdk::readOption(*c, vxsdk::kWiegandOption);
  if (reply.code == CMD_ACK_ERROR) {
    format[0] = '\0';
    return VX_OK;
  }
  if (reply.code != CMD_ACK_OK) return VX_ERR_EXCHANGE;
  const std::size_t n = std::min(reply.value.size(), vxsdk::kWiegandArea - 1);
  std::copy_n(reply.value.data(), n, format);
  format[n] = '\0';
  return VX_OK;
}

VX_EXPORT int VX_SetWiegandFmt(void* handle, const char* format) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || format == nullptr) return VX_ERR_NULL;
  const std::string_view value(format, strnlen(format, vxsdk::kMaxWiegand + 1));
  if (value.size() > vxsdk::kMaxWiegand) return VX_ERR_ARGUMENT;
  const int rc = vxsdk::writeOption(*c, vxsdk::kWiegandOption, value, vxsdk::ValueForm::Plain,
                                    static_cast<int>(vxsdk::kWiegandArea));
  return rc == VX_OK ? VX_OK : VX_ERR_EXCHANGE;
}

VX_EXPORT int VX_GetHoliday(void* handle, char* text, int* length) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || text == nullptr) return VX_ERR_NULL;
  std::array<std::uint8_t, 4> request{};
  vxbytes::puti32(request, 0, vxsdk::kHolidayTable);
  // Entries the reply did not carry read as zero, as in a short table.
  const vxsdk::Reply reply = vxsdk::readExchange(*c, CMD_HOLIDAY_RRQ, request, vxsdk::kHolidayReply);
  if (!reply.ok()) return VX_ERR_EXCHANGE;
  // Only the bytes that become digits count towards the length.
  const auto entries = std::span(reply.area).first(vxsdk::kHolidayReplyCounted);
  const auto zero = std::find(entries.begin(), entries.end(), std::uint8_t{0});
  put(length, 2 * (zero - entries.begin()));
  vxsdk::writeDigits(text, entries);
  return VX_OK;
}

VX_EXPORT int VX_SetHoliday(void* handle, const char* text) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || text == nullptr) return VX_ERR_NULL;
  // Whole groups of 8 digits within the 23 entries; what follows is ignored.
  const std::size_t length = strnlen(text, vxsdk::kHolidayDigits);
  if (length == 0 || length % 8 != 0) return VX_ERR_ARGUMENT;
  std::array<std::uint8_t, vxsdk::kHolidayRequest> request{};
  vxbytes::puti32(request, 0, vxsdk::kHolidayTable);
  for (std::size_t i = 0; i < length / 2; ++i) {
    const std::uint8_t v = vxsdk::digitPair(text + 2 * i);
    const bool month = i % 2 == 0;
    if (v > (month ? 12 : 31)) return VX_ERR_ARGUMENT;
    request[4 + i] = v;
  }
  return vxsdk::exchange(*c, CMD_HOLIDAY_WRQ, request, 0).status();
}

VX_EXPORT int VX_GetlockComb(void* handle, int combination, int* group1, int* group2, int* group3, int* group4,
                             int* group5) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  if (!vxsdk::within(combination, 0, 10)) return VX_ERR_ARGUMENT;
  vxsdk::Record request{};
  request[0] = static_cast<std::uint8_t>(combination);
  const auto reply = vxsdk::readRecord(*c, CMD_UNLOCKGRP_RRQ, request);
  if (reply.result != VX_OK) return reply.result;
  int* groups[] = {group1, group2, group3, group4, group5};
  for (std::size_t i = 0; i < 5; ++i) put(groups[i], reply.record[1 + i]);
  return VX_OK;
}

VX_EXPORT int VX_SetlockComb(void* handle, int combination, int group1, int group2, int group3, int group4,
                             int group5) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  if (!vxsdk::within(combination, 0, 10)) return VX_ERR_ARGUMENT;
  const int groups[] = {group1, group2, group3, group4, group5};
  vxsdk::Record record{};
  record[0] = static_cast<std::uint8_t>(combination);
  for (std::size_t i = 0; i < 5; ++i) {
    if (!vxsdk::within(groups[i], 0, 99)) return VX_ERR_ARGUMENT;
    record[1 + i] = static_cast<std::uint8_t>(groups[i]);
    if (groups[i] > 0) ++record[6];
  }
  return vxsdk::writeRecord(*c, CMD_UNLOCKGRP_WRQ, record);
}

VX_EXPORT int VX_GetGroupTZ(void* handle, int group, int* zone1, int* zone2, int* zone3, int* holiday,
                            int* verifyType) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  if (!vxsdk::within(group, 0, 99)) return VX_ERR_ARGUMENT;
  vxsdk::Record request{};
  request[0] = static_cast<std::uint8_t>(group);
  const auto reply = vxsdk::readRecord(*c, CMD_GRPTZ_RRQ, request);
  if (reply.result != VX_OK) return reply.result;
  const auto& r = reply.record;
  put(zone1, vxbytes::u16(r, 1));
  put(zone2, vxbytes::u16(r, 3));
  put(zone3, vxbytes::u16(r, 5));
  put(holiday, (r[7] & vxsdk::kHolidayBit) != 0 ? 1 : 0);
  // The device stores the type one below what it is read back as.
  put(verifyType, (r[7] & 0x7F) + 1);
  return VX_OK;
}

VX_EXPORT int VX_SetGroupTZ(void* handle, int group, int zone1, int zone2, int zone3, int holiday, int verifyType) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  const int zones[] = {zone1, zone2, zone3};
  // A type of 128 or more would reach the holiday bit.
  if (!vxsdk::within(group, 1, 99) || !vxsdk::within(verifyType, 0, 0x7F)) return VX_ERR_ARGUMENT;
  if (std::any_of(std::begin(zones), std::end(zones), [](int z) { return !vxsdk::within(z, 0, 50); }))
    return VX_ERR_ARGUMENT;
  vxsdk::Record record{};
  record[0] = static_cast<std::uint8_t>(group);
  for (std::size_t i = 0; i < 3; ++i) vxbytes::put16(record, 1 + 2 * i, static_cast<std::uint16_t>(zones[i]));
  record[7] = static_cast<std::uint8_t>(verifyType | (holiday != 0 ? vxsdk::kHolidayBit : 0));
  return vxsdk::writeRecord(*c, CMD_GRPTZ_WRQ, record);
}

VX_EXPORT int VX_GetHolidayTZ(void* handle, int holiday, int* startMonth, int* startDay, int* endMonth, int* endDay,
                              int* zone) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  if (!vxsdk::within(holiday, 1, 24)) return VX_ERR_ARGUMENT;
  vxsdk::Record request{};
  vxbytes::put16(request, 0, static_cast<std::uint16_t>(holiday));
  const auto reply = vxsdk::readRecord(*c, CMD_HOLIDAYTZ_RRQ, request);
  if (reply.result != VX_OK) return reply.result;
  const auto& r = reply.record;
  put(startMonth, r[2]);
  put(startDay, r[3]);
  put(endMonth, r[4]);
  put(endDay, r[5]);
  put(zone, vxbytes::u16(r, 6));
  return VX_OK;
}

VX_EXPORT int VX_SetHolidayTZ(void* handle, int holiday, int startMonth, int startDay, int endMonth, int endDay,
                              int zone) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  if (!vxsdk::within(holiday, 1, 24) || !vxsdk::within(startMonth, 1, 12) || !vxsdk::within(startDay, 1, 31) ||
      !vxsdk::within(endMonth, 1, 12) || !vxsdk::within(endDay, 1, 31))
    return VX_ERR_ARGUMENT;
  vxsdk::Record record{};
  vxbytes::put16(record, 0, static_cast<std::uint16_t>(holiday));
  record[2] = static_cast<std::uint8_t>(startMonth);
  record[3] = static_cast<std::uint8_t>(startDay);
  record[4] = static_cast<std::uint8_t>(endMonth);
  record[5] = static_cast<std::uint8_t>(endDay);
  vxbytes::put16(record, 6, static_cast<std::uint16_t>(zone));
  return vxsdk::writeRecord(*c, CMD_HOLIDAYTZ_WRQ, record);
}
