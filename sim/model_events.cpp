// The attendance event's payload.
#include "sim/model_events.h"

#include <algorithm>

#include "sim/family.h"
#include "vxsdk/report/devtime.h"

namespace vxsim {

// The string-ID form starts as 24 zeros, so copy_n pads a short ID and cuts a long one. The
// numeric form keeps only the low 16 bits of the number.
Bytes attendanceEvent(const AttendanceRecord& punch, bool stringId) {
  using detail::appendU16;
  using detail::appendU32;
  using detail::appendU8;
  Bytes out;
  if (stringId) {
    out.assign(24, 0);
    std::copy_n(punch.userId.begin(), std::min<std::size_t>(punch.userId.size(), 24), out.begin());
  } else {
    appendU16(out, static_cast<std::uint16_t>(punch.number));
  }
  appendU32(out, static_cast<std::uint32_t>(punch.time));
  appendU8(out, punch.verifyMode);
  appendU8(out, punch.state);
  if (stringId) appendU16(out, 0);
  return out;
}

std::int32_t deviceTimeOf(std::time_t when) {
  std::tm local{};
  // localtime_r uses this host's time zone, so one time_t can give different device times on
  // different hosts.
  localtime_r(&when, &local);
  return vxreport::encodeDeviceTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                    local.tm_sec);
}

}  // namespace vxsim
