#include "ambrix/hostgeneration.h"

#include <windows.h>

namespace ambrix {
namespace {
// The version record as the system kernel keeps it (the compatibility layer
// of GetVersionEx would report an older system to an unmanifested module).
bool versionRecord(OSVERSIONINFOW* info) {
  using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  info->dwOSVersionInfoSize = sizeof *info;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto get = ntdll != nullptr
                 ? reinterpret_cast<RtlGetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                 : nullptr;
  return get != nullptr && get(info) == 0;
}
}  // namespace

// The systems newer than the table (NT 6.1 and later) answer 9, its newest
// generation: connects on today's Windows proceed instead of being refused.
int hostGeneration() {
  OSVERSIONINFOW v{};
  if (!versionRecord(&v)) return 0;
  const DWORD major = v.dwMajorVersion, minor = v.dwMinorVersion;
  switch (v.dwPlatformId) {
    case VER_PLATFORM_WIN32s: return 1;
    case VER_PLATFORM_WIN32_WINDOWS:
      if (major != 4) return 0;
      return minor == 0 ? 2 : minor == 10 ? 3 : minor == 90 ? 4 : 0;
    case VER_PLATFORM_WIN32_NT:
      if (major == 4) return 5;
      if (major == 5) return minor == 0 ? 6 : minor == 1 ? 7 : minor == 2 ? 8 : 0;
      if (major == 6 && minor == 0) return 9;
      return major >= 6 ? 9 : 0;
    default: return 0;
  }
}
}  // namespace ambrix
