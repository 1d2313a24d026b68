#pragma once
// Puts a finished file in the place of `to` in one step, replacing a file of
// that name, so that a reader sees the old file or the new one and never a
// part. POSIX rename replaces by itself; the C library's rename on Windows
// refuses an existing target, so there the system call that replaces is used.
#include <cstdio>
#if defined(_WIN32)
#include <windows.h>
#endif

namespace vxp {
inline bool replaceFile(const char* from, const char* to) {
#if defined(_WIN32)
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(from, to) == 0;
#endif
}
}  // namespace vxp
