// The tool's operating-system calls on Windows. Descriptors are the C
// runtime's, in binary mode, so that files and standard output hold the same
// bytes as on other systems.
#include "vx/system.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <random>

namespace vx::sys {
namespace {
std::string randomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kLetters) - 2);
  std::string s(6, ' ');
  for (char& ch : s) ch = kLetters[pick(random)];
  return s;
}

constexpr int kAttempts = 100;
}  // namespace

int errorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool errorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int duplicateOutput() {
  const int fd = _dup(1);
  if (fd >= 0) _setmode(fd, _O_BINARY);
  return fd;
}

int openNullDevice() { return _open("NUL", _O_WRONLY | _O_BINARY | _O_NOINHERIT); }

int createUniqueFile(const std::filesystem::path& folder, const std::string& prefix,
                     std::filesystem::path& created) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::filesystem::path candidate = folder / (prefix + randomSuffix());
    const int fd = _wopen(candidate.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      created = candidate;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

bool createUniqueFolder(const std::filesystem::path& folder, const std::string& prefix,
                        std::filesystem::path& created) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::filesystem::path candidate = folder / (prefix + randomSuffix());
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      created = candidate;
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

long processId() { return static_cast<long>(GetCurrentProcessId()); }

bool processMayBeAlive(long pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
  // A process that ended is still found while someone holds a handle to it.
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

}  // namespace vx::sys
