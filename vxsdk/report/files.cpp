/*
 * Wraps stdio streams for the report engine: four work files are recreated empty in the work
 * directory and opened for reading and writing, while the five input files are opened for update,
 * created when missing, with a read-only fallback. Every opened stream gets a 64 KiB full buffer.
 * An empty or overlong path yields a File holding no stream, and append and readPrefix then do
 * nothing useful.
 */
#include "vxsdk/report/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace vxreport {

namespace {
constexpr std::size_t kStreamBuffer = 1 << 16;

// Input files are opened for update, created when missing, in binary mode and
// never inherited by a started program.
#if defined(_WIN32)
constexpr int kInputFlags = O_RDWR | O_CREAT | O_BINARY | O_NOINHERIT;
#else
constexpr int kInputFlags = O_RDWR | O_CREAT | O_CLOEXEC;
#endif

std::FILE* withBuffer(std::FILE* f) {
  if (f) std::setvbuf(f, nullptr, _IOFBF, kStreamBuffer);
  return f;
}
}  // namespace

bool File::append(std::span<const std::uint8_t> bytes) const {
  if (!f_) return false;
  // A short write, as well as a missing stream, reports false.
  return std::fwrite(bytes.data(), 1, bytes.size(), f_.get()) == bytes.size();
}

void File::readPrefix(std::span<std::uint8_t> out) const {
  // Zeroing first means a missing stream, an empty file or a short file all leave the unread tail
  // zero.
  std::memset(out.data(), 0, out.size());
  if (!f_) return;
  // Pending buffered writes are flushed so the read from offset 0 sees them.
  std::fflush(f_.get());
  std::fseek(f_.get(), 0, SEEK_SET);
  std::size_t got = 0;
  while (got < out.size()) {
    const std::size_t n = std::fread(out.data() + got, 1, out.size() - got, f_.get());
    // fread returns 0 at end of file or on error; partial reads keep looping until the span is
    // full.
    if (n == 0) break;
    got += n;
  }
}

File createEmpty(const std::string& path) {
  if (path.empty()) return File();
  std::remove(path.c_str());
  // Mode "w+b" lets the same stream be read back after the engine writes it.
  return File(withBuffer(std::fopen(path.c_str(), "w+b")));
}

File openInput(const std::string& path) {
  if (path.empty()) return File();
  // Mode 0666 applies only when the file is created; if open fails, or fdopen fails and the
  // descriptor is closed, the file is opened read-only instead.
  int fd = ::open(path.c_str(), kInputFlags, 0666);
  if (fd >= 0) {
    if (std::FILE* f = ::fdopen(fd, "r+b")) return File(withBuffer(f));
    ::close(fd);
  }
  return File(withBuffer(std::fopen(path.c_str(), "rb")));
}

std::string workPath(std::string_view workDirectory, std::string_view name) {
  // An empty result makes createEmpty return a File with no stream; the directory is joined as is,
  // so it must end with its separator.
  if (workDirectory.size() + name.size() > kMaxWorkPath) return {};
  std::string path(workDirectory);
  path += name;
  return path;
}

EngineFiles openEngineFiles(const EnginePaths& p) {
  EngineFiles f;
  f.punches = createEmpty(workPath(p.workDirectory, kPunchFileName));
  f.exceptions = createEmpty(workPath(p.workDirectory, kExceptionFileName));
  f.periods = createEmpty(workPath(p.workDirectory, kPeriodFileName));
  f.totals = createEmpty(workPath(p.workDirectory, kTotalsFileName));
  f.rule = openInput(p.ruleFile);
  f.log = openInput(p.logFile);
  f.users = openInput(p.userFile);
  f.departments = openInput(p.departmentFile);
  f.shifts = openInput(p.shiftFile);
  return f;
}

}  // namespace vxreport
