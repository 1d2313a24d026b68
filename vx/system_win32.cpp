// The tool's operating-system calls on Windows. Descriptors are the C
// runtime's, in binary mode, so that files and standard output hold the same
// bytes as on other systems.
#include "vx/system.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <random>

namespace vx::sys {
namespace {
// Six characters drawn from the 62 letters and digits. sizeof counts the terminating zero, hence
// the -2, which makes 61 the highest index.
std::string randomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  // A new engine is seeded from random_device on each call.
  std::mt19937 random(seed());
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kLetters) - 2);
  std::string s(6, ' ');
  for (char& ch : s) ch = kLetters[pick(random)];
  return s;
}

// Caps the retries on name clashes for both files and folders.
constexpr int kAttempts = 100;
}  // namespace

int errorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  // The window's edges are inclusive, so Left 0 and Right 119 give 120 columns.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool errorIsTerminal() {
  DWORD mode = 0;
  // GetConsoleMode fails when standard error is redirected to a file or pipe.
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int duplicateOutput() {
  const int fd = _dup(1);
  // Binary mode stops the runtime from turning "\n" into "\r\n" on output.
  if (fd >= 0) _setmode(fd, _O_BINARY);
  return fd;
}

int openNullDevice() { return _open("NUL", _O_WRONLY | _O_BINARY | _O_NOINHERIT); }

int createUniqueFile(const std::filesystem::path& folder, const std::string& prefix,
                     std::filesystem::path& created) {
  // Only a name that already exists leads to another try with a new suffix.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::filesystem::path candidate = folder / (prefix + randomSuffix());
    // Shared for deletion: an interrupted command removes its temporary file
    // while the file is still open.
    HANDLE file = CreateFileW(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      // The Windows error is turned into an errno value, so callers report it the same way as on
      // POSIX.
      switch (GetLastError()) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: continue;
        case ERROR_ACCESS_DENIED: errno = EACCES; break;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_FILE_NOT_FOUND: errno = ENOENT; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
        case ERROR_WRITE_PROTECT: errno = EROFS; break;
        default: errno = EIO;
      }
      return -1;
    }
    // On success the descriptor owns the handle. On failure the handle is closed and the new file
    // deleted, so nothing is left behind.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
      CloseHandle(file);
      DeleteFileW(candidate.c_str());
      errno = EMFILE;
      return -1;
    }
    created = candidate;
    return fd;
  }
  // All 100 random names were taken.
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
    // Any failure other than a name clash stops at once.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

long processId() { return static_cast<long>(GetCurrentProcessId()); }

bool processMayBeAlive(long pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // OpenProcess reports ERROR_INVALID_PARAMETER for a process number that does not exist. Other
  // failures, such as access denied, count as alive.
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
  // A process that ended is still found while someone holds a handle to it.
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

}  // namespace vx::sys
