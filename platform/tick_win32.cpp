#include "platform/tick.h"

#include <windows.h>

namespace vxp {
// The system's tick count wraps at 2^32 ms, which the callers expect.
std::uint32_t tickCount() { return GetTickCount(); }

void sleepMs(std::uint32_t ms) { Sleep(ms); }
}  // namespace vxp
