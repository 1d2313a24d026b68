#pragma once
// The connection state that the SDK's calls branch on, drawn from one input
// byte: the firmware generation, the PIN width, the extended log form and the
// TFT flags.
#include <cstdint>
#include <cstring>

#include "vxsdk/api/connection.h"

namespace fuzzing {
inline void applyFlags(vxsdk::Connection& c, std::uint8_t flags) {
  static constexpr const char* kFirmware[] = {"Ver 5.00 20050101", "Ver 5.11 20060101", "Ver 6.18 20070807",
                                              "Ver 6.60 20100428"};
  std::strncpy(c.firmwareVersion, kFirmware[flags & 3], sizeof c.firmwareVersion - 1);
  c.pinWidth = (flags & 4) ? 9 : 5;
  c.extendFormat = (flags >> 3) & 1;
  c.tftMachine = ((flags >> 4) | (flags >> 5)) & 1;
  c.newRtLogFormat = (flags >> 6) & 1;
  c.hasOsOption = (flags >> 7) & 1;
}
}  // namespace fuzzing
