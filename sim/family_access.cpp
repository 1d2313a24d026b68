// Door control: the terminal's access tables, read and written one request at
// a time. A request too short for its command, a number outside its table or
// a record never written is refused with CMD_ACK_ERROR and changes nothing.
#include <algorithm>

#include "platform/bytes.h"
#include "sim/families.h"
#include "sim/model_access.h"

namespace vxsim::detail {
namespace {
constexpr std::int32_t kHolidayTable = 103;
constexpr std::uint16_t kUnknownUser = 2;  // result word of a refusal for a user the terminal lacks
// The size of a fixed group, combination or holiday record request.
constexpr std::size_t kRecord = 8;
// A list write has a number, a count and three zones, each 32 bits.
constexpr std::size_t kListWrite = 20;
// Combination numbers up to 10 are accepted.
constexpr std::uint8_t kLastCombination = 10;
// Holiday numbers run from 1 to 24.
constexpr std::uint16_t kLastHoliday = 24;

Replies ok(const Request& request, Bytes data = {}) { return Replies{request.reply(CMD_ACK_OK, 0, std::move(data))}; }
Replies refuse(const Request& request, std::uint16_t result = 0) {
  return Replies{request.reply(CMD_ACK_ERROR, result)};
}

std::int32_t numberAt(const Request& request) { return vxbytes::i32(request.data, 0); }

bool isTft(const Device& device) { return device.model.personality().tft; }

// The user with this internal number, changed (when `group` is given) under
// the store's lock; nullopt when the terminal has no such user.
std::optional<std::uint8_t> userGroup(Device& device, std::int32_t number, std::optional<std::uint8_t> group) {
  // The search stops at the first user with the number, so later duplicates are never read or
  // changed.
  std::optional<std::uint8_t> found;
  device.terminal.edit([&](TerminalData& data) {
    for (auto& user : data.users) {
      if (user.number != number) continue;
      if (group) user.group = *group;
      found = user.group;
      return;
    }
  });
  return found;
}

// A list read: TFT terminals answer the four stored values as 16 bits each;
// the others the count and the zones, the count inverted for a negative number.
Replies readList(const Request& request, Device& device, std::map<std::int32_t, std::array<std::int32_t, 4>>& lists) {
  const std::int32_t number = numberAt(request);
  // On non-TFT terminals a negative number reads the list of its absolute value. For example, -3
  // reads list 3 and answers its count inverted.
  const auto key = number < 0 && !isTft(device) ? -number : number;
  const auto it = lists.find(key);
  // A list that was never written reads as zeros rather than being refused.
  const std::array<std::int32_t, 4> list = it != lists.end() ? it->second : std::array<std::int32_t, 4>{};
  Bytes data;
  if (isTft(device)) {
    // The TFT order is the three zones first and the count last, each cut to 16 bits.
    for (std::size_t i = 0; i < 3; ++i) appendU16(data, static_cast<std::uint16_t>(list[1 + i]));
    appendU16(data, static_cast<std::uint16_t>(list[0]));
  } else {
    appendU32(data, static_cast<std::uint32_t>(number < 0 ? ~list[0] : list[0]));
    for (std::size_t i = 0; i < 3; ++i) appendU32(data, static_cast<std::uint32_t>(list[1 + i]));
  }
  return ok(request, std::move(data));
}

// A list write: number, count, three zones; the number alone clears the list.
Replies writeList(const Request& request, std::map<std::int32_t, std::array<std::int32_t, 4>>& lists) {
  const std::int32_t number = numberAt(request);
  // Any request shorter than 20 bytes, even an 8-byte one, clears the list.
  if (request.data.size() < kListWrite) {
    lists.erase(number);
    return ok(request);
  }
  std::array<std::int32_t, 4> list{};
  // The count is taken from offset 4 and the zones from offsets 8, 12 and 16.
  for (std::size_t i = 0; i < 4; ++i) list[i] = vxbytes::i32(request.data, 4 + 4 * i);
  lists[number] = list;
  return ok(request);
}

AccessState::Record recordOf(const Request& request) {
  AccessState::Record r{};
  // This copies 8 bytes without checking, so callers first make sure the data is exactly kRecord
  // long.
  std::copy_n(request.data.begin(), kRecord, r.begin());
  return r;
}

template <class Key>
Replies readRecord(const Request& request, const std::map<Key, AccessState::Record>& records, Key key) {
  const auto it = records.find(key);
  if (it == records.end()) return refuse(request);
  return ok(request, Bytes(it->second.begin(), it->second.end()));
}

// An 8-byte combination record ends in a zero byte; the text form has none.
bool isCombinationRecord(const Request& request) {
  // An 8-byte write whose last byte is not zero is stored as unlock text.
  return request.data.size() == kRecord && request.data[7] == 0;
}

class AccessFamily final : public CommandFamily {
 public:
  std::optional<Replies> handle(const Request& request, Device& device) override {
    switch (request.code) {
      case CMD_USERGRP_RRQ:
      case CMD_USERGRP_WRQ:
      case CMD_USERTZ_RRQ:
      case CMD_USERTZ_WRQ:
      case CMD_GRPTZ_RRQ:
      case CMD_GRPTZ_WRQ:
      case CMD_TZ_RRQ:
      case CMD_TZ_WRQ:
      case CMD_UNLOCKGRP_RRQ:
      case CMD_UNLOCKGRP_WRQ:
      case CMD_UNLOCK:
      case CMD_DOORSTATE_RRQ:
      case CMD_HOLIDAY_RRQ:
      case CMD_HOLIDAY_WRQ:
      case CMD_HOLIDAYTZ_RRQ:
      case CMD_HOLIDAYTZ_WRQ:
        break;
      default:
        // Returning nullopt lets a later family try the command.
        return std::nullopt;
    }
    // User groups live in the terminal store and use its lock, not the access model's.
    if (request.code == CMD_USERGRP_RRQ || request.code == CMD_USERGRP_WRQ) return userGroupRequest(request, device);
    // All other access requests run inside the access model's lock.
    return device.access.access([&](AccessState& s) { return answer(request, device, s); });
  }

 private:
  static Replies userGroupRequest(const Request& request, Device& device) {
    const bool write = request.code == CMD_USERGRP_WRQ;
    // A write needs the 4-byte number plus one group byte.
    if (request.data.size() < (write ? 5u : 4u)) return refuse(request);
    std::optional<std::uint8_t> group;
    if (write) {
      group = request.data[4];
      // Groups 1 to 15 are accepted.
      if (*group < 1 || *group > 15) return refuse(request);
    }
    const auto found = userGroup(device, numberAt(request), group);
    if (!found) return refuse(request, kUnknownUser);
    // A read answers the group in the first of 4 bytes.
    return write ? ok(request) : ok(request, Bytes{*found, 0, 0, 0});
  }

  static Replies answer(const Request& request, Device& device, AccessState& s) {
    const auto& d = request.data;
    switch (request.code) {
      case CMD_TZ_RRQ:
      case CMD_TZ_WRQ: {
        const bool write = request.code == CMD_TZ_WRQ;
        if (d.size() < (write ? 4 + AccessState::kZoneBytes : 4)) return refuse(request);
        const std::int32_t zone = numberAt(request);
        // Zones 1..kTimeZones are stored at index zone - 1.
        if (zone < 1 || zone > static_cast<std::int32_t>(AccessState::kTimeZones)) return refuse(request);
        auto& stored = s.timeZones[static_cast<std::size_t>(zone - 1)];
        if (!write) return ok(request, Bytes(stored.begin(), stored.end()));
        std::copy_n(d.begin() + 4, AccessState::kZoneBytes, stored.begin());
        return ok(request);
      }
      case CMD_USERTZ_RRQ:
      case CMD_GRPTZ_RRQ:
        // An 8-byte group request reads the record keyed by its first byte, and any other size
        // reads a list.
        if (request.code == CMD_GRPTZ_RRQ && d.size() == kRecord)
          return readRecord<std::uint8_t>(request, s.groupRecords, d[0]);
        if (d.size() < 4) return refuse(request);
        return readList(request, device, request.code == CMD_USERTZ_RRQ ? s.userLists : s.groupLists);
      case CMD_USERTZ_WRQ:
      case CMD_GRPTZ_WRQ:
        if (request.code == CMD_GRPTZ_WRQ && d.size() == kRecord) {
          // The record is stored under its first byte, and that byte stays inside the stored
          // record.
          s.groupRecords[d[0]] = recordOf(request);
          return ok(request);
        }
        if (d.size() < 4) return refuse(request);
        return writeList(request, request.code == CMD_USERTZ_WRQ ? s.userLists : s.groupLists);
      case CMD_UNLOCKGRP_RRQ:
        if (d.size() == kRecord) return readRecord<std::uint8_t>(request, s.combinations, d[0]);
        {
          // Anything that is not an 8-byte read gets the unlock text with a trailing zero.
          Bytes text = s.unlockText;
          text.push_back(0);
          return ok(request, std::move(text));
        }
      case CMD_UNLOCKGRP_WRQ:
        if (isCombinationRecord(request)) {
          if (d[0] > kLastCombination) return refuse(request);
          s.combinations[d[0]] = recordOf(request);
          return ok(request);
        }
        // The text is cut at the first zero byte, or keeps all the data if there is none.
        s.unlockText.assign(d.begin(), std::find(d.begin(), d.end(), std::uint8_t{0}));
        return ok(request);
      case CMD_UNLOCK:
        if (d.size() < 4) return refuse(request);
        // Each unlock is appended with its number, and nothing is answered back.
        s.unlocks.push_back(numberAt(request));
        return ok(request);
      case CMD_DOORSTATE_RRQ:
        return ok(request, Bytes{s.doorState});
      case CMD_HOLIDAY_RRQ:
        // Only table number 103 is served.
        if (d.size() < 4 || numberAt(request) != kHolidayTable) return refuse(request);
        return ok(request, Bytes(s.holidays.begin(), s.holidays.end()));
      case CMD_HOLIDAY_WRQ:
        if (d.size() < 4 + AccessState::kHolidayBytes || numberAt(request) != kHolidayTable) return refuse(request);
        std::copy_n(d.begin() + 4, AccessState::kHolidayBytes, s.holidays.begin());
        return ok(request);
      case CMD_HOLIDAYTZ_RRQ:
      case CMD_HOLIDAYTZ_WRQ: {
        if (d.size() < kRecord) return refuse(request);
        // The 16-bit holiday number opens the record and is kept inside the stored bytes.
        const std::uint16_t holiday = vxbytes::u16(d, 0);
        if (holiday < 1 || holiday > kLastHoliday) return refuse(request);
        if (request.code == CMD_HOLIDAYTZ_RRQ) return readRecord<std::uint16_t>(request, s.holidayZones, holiday);
        s.holidayZones[holiday] = recordOf(request);
        return ok(request);
      }
      default:
        // The user-group codes never get here, and any other unmatched code is refused.
        return refuse(request);
    }
  }
};
}  // namespace

std::unique_ptr<CommandFamily> makeAccessFamily() { return std::make_unique<AccessFamily>(); }
}  // namespace vxsim::detail
