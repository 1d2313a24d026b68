#pragma once
// Whether the tests run under Wine, whose socket calls cost far more than
// the system's own and which passes no report of a refused datagram on.
#if defined(_WIN32)
#include <windows.h>
#endif

namespace enginetest {
inline bool underWine() {
#if defined(_WIN32)
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}
}  // namespace enginetest
