#pragma once
// The few operating-system calls of the SDK tests, alike on POSIX systems and
// on Windows.
#include <cstdlib>
#include <filesystem>
#include <string>
#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace sdktest {
inline void setEnv(const std::string& name, const std::string& value) {
#if defined(_WIN32)
  _putenv_s(name.c_str(), value.c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void unsetEnv(const std::string& name) {
#if defined(_WIN32)
  _putenv_s(name.c_str(), "");  // an empty value removes the variable
#else
  ::unsetenv(name.c_str());
#endif
}

inline int processId() {
#if defined(_WIN32)
  return _getpid();
#else
  return static_cast<int>(::getpid());
#endif
}

// The folder the running test program was started from.
inline std::filesystem::path programFolder() {
#if defined(_WIN32)
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return std::filesystem::path(path).parent_path();
#else
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
#endif
}

// A new, empty folder in the temporary folder, named after `stem`.
inline std::filesystem::path freshFolder(const std::string& stem) {
  const auto base = std::filesystem::temp_directory_path();
  for (unsigned n = 0;; ++n) {
    auto folder = base / (stem + "-" + std::to_string(processId()) + "-" + std::to_string(n));
    if (std::filesystem::create_directory(folder)) return folder;
  }
}
}  // namespace sdktest
