// The tool's operating-system calls on POSIX systems.
#include "vx/system.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace vx::sys {

int errorColumns() {
  winsize size{};
  // The ioctl fails when standard error is not a terminal, which gives 0.
  return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

bool errorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

// The lowest allowed descriptor is 3, so the copy never takes 0, 1 or 2. F_DUPFD_CLOEXEC keeps it
// out of child processes.
int duplicateOutput() { return fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3); }

int openNullDevice() { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); }

int createUniqueFile(const std::filesystem::path& folder, const std::string& prefix,
                     std::filesystem::path& created) {
  std::string pattern = (folder / (prefix + "XXXXXX")).string();
  // mkostemp rewrites the XXXXXX in place, hence the writable copy. It creates the file with
  // owner-only permissions.
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) created = pattern;
  return fd;
}

bool createUniqueFolder(const std::filesystem::path& folder, const std::string& prefix,
                        std::filesystem::path& created) {
  std::string pattern = (folder / (prefix + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return false;
  created = pattern;
  return true;
}

long processId() { return static_cast<long>(::getpid()); }

// Signal 0 sends nothing and only checks. Any error but ESRCH, such as EPERM for another user's
// process, counts as alive.
bool processMayBeAlive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH; }

}  // namespace vx::sys
