#pragma once
// The attendance event: what the terminal sends, unasked, when someone
// punches (see sim/README.md, "Device events").
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "sim/terminal.h"

namespace vxsim {

// Event code of a punch; as a registration mask bit it is bit 0 (0x0001).
constexpr std::uint16_t kAttendanceEvent = 1;
// Payload sizes: the string-ID form (TFT terminals) and the numeric form.
constexpr std::size_t kAttendanceEventStringIdSize = 32;
constexpr std::size_t kAttendanceEventNumericSize = 8;

// The payload of a punch, little-endian:
// - string-ID form (32 bytes): the user ID text zero-padded to 24 bytes, the
//   device time (4), the verify mode (1), the in/out state (1), two zero bytes;
// - numeric form (8 bytes): the user's internal number (2), the device time
//   (4), the verify mode (1), the in/out state (1).
// A user ID longer than 24 bytes is cut to 24.
Bytes attendanceEvent(const AttendanceRecord& punch, bool stringId);

// A host time (local time of this machine) as a device time.
std::int32_t deviceTimeOf(std::time_t when);

}  // namespace vxsim
