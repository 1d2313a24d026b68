#pragma once
// The terminal's door control: weekly time zones, the time-zone lists of
// users and groups, group records, unlock combinations and their text form,
// the holiday table and holiday time zones, the door sensor and the unlock
// requests it received.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "sim/locked.h"
#include "sim/vxsim.h"

namespace vxsim::detail {

struct AccessState {
  static constexpr std::size_t kTimeZones = 50;  // numbered 1 to 50
  static constexpr std::size_t kZoneBytes = 28;  // 7 days of start and end hour and minute
  static constexpr std::size_t kHolidayBytes = 92;  // 23 entries of 4 bytes
  using Record = std::array<std::uint8_t, 8>;

  std::array<std::array<std::uint8_t, kZoneBytes>, kTimeZones> timeZones{};
  // Time-zone lists as written: count, then three zones (a TFT terminal keeps
  // the fourth value of the host's list as the count).
  std::map<std::int32_t, std::array<std::int32_t, 4>> userLists, groupLists;
  std::map<std::uint8_t, Record> groupRecords;  // by group number
  std::map<std::uint8_t, Record> combinations;  // by combination number, 0 to 10
  Bytes unlockText;
  std::array<std::uint8_t, kHolidayBytes> holidays{};
  std::map<std::uint16_t, Record> holidayZones;  // by holiday number, 1 to 24
  std::uint8_t doorState = 0;
  std::vector<std::int32_t> unlocks;  // the delay of every CMD_UNLOCK
};

using AccessModel = Locked<AccessState>;

class CommandFamily;
// CMD_USERGRP_*, CMD_USERTZ_*, CMD_GRPTZ_*, CMD_TZ_*, CMD_UNLOCKGRP_*,
// CMD_UNLOCK, CMD_DOORSTATE_RRQ, CMD_HOLIDAY_* and CMD_HOLIDAYTZ_*. The
// commands that carry both a list or text form and an 8-byte record form are
// told apart by the request's length.
std::unique_ptr<CommandFamily> makeAccessFamily();

}  // namespace vxsim::detail
