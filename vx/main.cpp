// vx: the command-line tool. Sets up the streams, the progress bar (only on a
// terminal) and the interrupts; checks that standard output took everything.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iostream>

#include "vx/common.h"
#include "vx/system.h"
#include "vx/tool.h"

int main(int argc, char** argv) {
  static std::atomic<bool> interrupted{false};
  vx::watchInterrupts(interrupted);

  // Standard output through a copy of its descriptor: the report engine's
  // quieting of descriptor 1 does not touch the data, and a failed write
  // keeps the system's reason.
  const int out = vx::sys::duplicateOutput();
  vx::FdBuffer buffer(out);  // with no descriptor, every write fails (EBADF)
  std::ostream stream(&buffer);
  vx::Io io{stream, std::cerr, vx::sys::errorIsTerminal(), &interrupted, &std::cin};
  io.outError = &buffer.error();
  int code = vx::run(std::vector<std::string>(argv, argv + argc), io);
  // The last data still buffered, and the close that may report a late error.
  stream.flush();
  if (out >= 0 && ::close(out) != 0 && stream.good()) {
    buffer.fail(errno);
    stream.setstate(std::ios::badbit);
  }
  if (code == vx::kOk && !vx::outputWritten(io)) code = vx::kFailed;
  return code;
}
