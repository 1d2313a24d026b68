/*
 * Linux side of serial lines: maps port names to device paths, turns LineSettings into a raw
 * termios record, opens the device under an exclusive flock and waits on it with poll.
 * applySettings only edits a record; putting it on a descriptor is left to the caller. Failures
 * come back as errno values, returned directly by applySettings and negated by the descriptor
 * functions.
 */
#include "platform/serial/serialline.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vxserial {

std::string resolvePortName(std::string_view name) {
  // A name containing '/' is treated as a path before COM numbering is tried.
  if (name.find('/') != std::string_view::npos) return std::string(name);
  const int n = comNumber(name);
  // Names that are not COM1..COM255 come back unchanged.
  if (n == 0) return std::string(name);
  std::string var = "VX_COM" + std::to_string(n);
  // A set, non-empty VX_COMn wins; an empty variable counts as unset.
  if (const char* path = std::getenv(var.c_str()); path != nullptr && *path != '\0') return path;
  // For example, COM3 without VX_COM3 gives /dev/ttyS2, because system devices are numbered from
  // 0.
  return std::string(kSystemPortPrefix) + std::to_string(n - 1);
}

// Only rates with a termios constant map. Anything else, including 0 and unlisted rates, gives 0,
// which applySettings refuses with EINVAL.
speed_t speedOf(std::uint32_t baudRate) {
  switch (baudRate) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1152000: return B1152000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    case 2500000: return B2500000;
    case 3000000: return B3000000;
    case 3500000: return B3500000;
    case 4000000: return B4000000;
    default: return 0;
  }
}

int applySettings(termios& tio, const LineSettings& s) {
  // Baud 0 would hang the line up instead of setting a rate.
  const speed_t speed = speedOf(s.baudRate);
  if (speed == 0) return EINVAL;
  // This range check keeps the sizes[] index at 751 within 0..3.
  if (s.dataBits < 5 || s.dataBits > 8) return EINVAL;
  // Linux has 1.5 stop bits only as the UART's reading of two stop bits with
  // five data bits.
  if (s.stopBits == StopBits::OnePointFive && s.dataBits != 5) return EINVAL;
  // Linux has no DSR or DTR handshaking: refusing is better than a line that
  // silently ignores the handshake and loses data.
  if (s.flow == FlowControl::CtsDtr || s.flow == FlowControl::DsrRts || s.flow == FlowControl::DsrDtr) return EOPNOTSUPP;

  // Works on a copy and writes tio only at the end, so a refusal leaves the caller's record
  // unchanged. The original also supplies the bits kept for enum values outside the tables.
  termios t = tio;
  ::cfmakeraw(&t);
  // CREAD turns the receiver on. CLOCAL ignores the modem-control lines, so the line works without
  // carrier detect.
  t.c_cflag |= CREAD | CLOCAL;
  // With VMIN 1 and VTIME 0, a blocking read waits for at least one byte and has no inter-byte
  // timer.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  // For example, dataBits 7 selects sizes[2] = CS7 and replaces whatever size bits were set
  // before.
  t.c_cflag = (t.c_cflag & ~CSIZE) | sizes[s.dataBits - 5];

  switch (s.parity) {
    case Parity::None: t.c_cflag &= ~(PARENB | PARODD | CMSPAR); break;
    case Parity::Even: t.c_cflag = (t.c_cflag & ~(PARODD | CMSPAR)) | PARENB; break;
    case Parity::Odd: t.c_cflag = (t.c_cflag & ~CMSPAR) | PARENB | PARODD; break;
    // With CMSPAR and PARENB the parity bit is constant: mark when PARODD is set, space when it is
    // not.
    case Parity::Mark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case Parity::Space: t.c_cflag = (t.c_cflag & ~PARODD) | PARENB | CMSPAR; break;
    // Parity values outside the table restore the three parity bits from the caller's original
    // record, because cfmakeraw has cleared PARENB.
    default: t.c_cflag = (t.c_cflag & ~(PARENB | PARODD | CMSPAR)) | (tio.c_cflag & (PARENB | PARODD | CMSPAR)); break;
  }
  switch (s.stopBits) {
    case StopBits::One: t.c_cflag &= ~CSTOPB; break;
    // 1.5 only gets here with 5 data bits, where the UART reads CSTOPB as 1.5 stop bits.
    case StopBits::OnePointFive:
    case StopBits::Two: t.c_cflag |= CSTOPB; break;
    default: t.c_cflag = (t.c_cflag & ~CSTOPB) | (tio.c_cflag & CSTOPB); break;
  }
  switch (s.flow) {
    case FlowControl::None:
      t.c_cflag &= ~CRTSCTS;
      t.c_iflag &= ~(IXON | IXOFF | IXANY);
      break;
    case FlowControl::CtsRts:
      t.c_cflag |= CRTSCTS;
      t.c_iflag &= ~(IXON | IXOFF | IXANY);
      break;
    case FlowControl::XonXoff:
      t.c_cflag &= ~CRTSCTS;
      t.c_iflag = (t.c_iflag & ~IXANY) | IXON | IXOFF;
      // XON/XOFF uses the standard DC1 and DC3 control codes as the start and stop characters.
      t.c_cc[VSTART] = 0x11;
      t.c_cc[VSTOP] = 0x13;
      break;
    default:
      // Flow values outside the table keep the hardware and software flow bits of the original
      // record.
      t.c_cflag = (t.c_cflag & ~CRTSCTS) | (tio.c_cflag & CRTSCTS);
      t.c_iflag = (t.c_iflag & ~(IXON | IXOFF | IXANY)) | (tio.c_iflag & (IXON | IXOFF | IXANY));
      break;
  }
  tio = t;
  return 0;
}

int openLine(const std::string& path, bool nonBlocking) {
  // O_NOCTTY keeps the port from becoming the controlling terminal, and O_CLOEXEC keeps it out of
  // child processes.
  int flags = O_RDWR | O_NOCTTY | O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return -errno;
  // flock is advisory, so it excludes only other openers that also take the lock. LOCK_NB makes a
  // lock that is already held fail at once.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is saved before close() can overwrite it, and a held lock is reported as EBUSY.
    int e = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return -e;
  }
  return fd;
}

int waitReady(int fd, bool forWrite, int timeoutMs) {
  pollfd p{fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  for (;;) {
    int n = ::poll(&p, 1, timeoutMs);
    // A signal restarts the wait with the full timeout.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -errno;
    if (n == 0) return 0;
    // POLLNVAL means the descriptor is not open.
    if (p.revents & POLLNVAL) return -EBADF;
    // Data still queued is delivered before a hang-up is reported.
    if (p.revents & (forWrite ? POLLOUT : POLLIN)) return 1;
    if (p.revents & (POLLHUP | POLLERR)) return -EIO;
    // Any other revents bit counts as ready, and the next read or write reports the condition.
    return 1;
  }
}

int queuedInput(int fd) {
  int n = 0;
  // FIONREAD gives the count of bytes received but not yet read; 0 when none are queued.
  if (::ioctl(fd, FIONREAD, &n) != 0) return -errno;
  return n;
}

}  // namespace vxserial
