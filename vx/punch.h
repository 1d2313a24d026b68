#pragma once
// The attendance event (someone punched), as `vx events` shows it and
// `vx collect --follow` stores it.
#include <optional>
#include <string>
#include <vector>

#include "vx/common.h"

namespace vx {

// The event code of an attendance event.
constexpr int kAttendanceEvent = 1;
// The event mask bit that asks for attendance events.
constexpr int kAttendanceMask = 0x0001;

struct Punch {
  std::string user;  // the user ID text, or the internal number of a numeric terminal
  Stamp time;
  int verify = 0;
  int state = 0;
};

// The punch an attendance event carries; nullopt with `why` when the payload
// has neither form or holds what no punch can (no user, a day that does not
// exist), so that it is shown raw instead of misread.
std::optional<Punch> decodePunch(const std::vector<unsigned char>& payload, std::string& why);

}  // namespace vx
