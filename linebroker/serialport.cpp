/*
 * Puts a Windows-style comm-port interface over a POSIX terminal descriptor, reporting every
 * failure as a CSerialException that carries an errno code. Open resolves and opens the line,
 * creates an eventfd for cancelling waits and applies the line settings. The blocking Read and
 * Write follow the stored COMMTIMEOUTS through waitFor's poll. The overlapped forms fill a
 * SerialOverlapped record, which tryTransfer advances and GetOverlappedResult finishes. CancelIo
 * and PurgeComm signal the shared eventfd, which waitFor consumes and reports as an aborted
 * operation, and requireOpen keeps a port opened in one mode from being used through the calls of
 * the other.
 */
#include "linebroker/serialport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/trace.h"

namespace {
using Clock = std::chrono::steady_clock;

// Traces the text and throws. An error of 0 makes ThrowSerialException take errno at that moment,
// so errno must still hold the failing call's code.
[[noreturn]] void fail(const char* traceText, int error = 0) {
  vxp::trace("%s", traceText);
  ThrowSerialException(static_cast<std::uint32_t>(error));
}

// A passed deadline gives 0, so poll returns at once instead of treating a negative value as an
// endless wait.
int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}
}  // namespace

// Uses the GNU form of strerror_r, which returns a pointer either into buffer or to a static
// string. An empty string means there is no text for the code.
std::string CSerialException::GetErrorMessage() const {
  char buffer[4096];
  const char* text = ::strerror_r(static_cast<int>(m_dwError), buffer, sizeof buffer);
  // The library makes up "Unknown error N" for codes it has no text for.
  if (text == nullptr || std::strncmp(text, "Unknown error", 13) == 0) return {};
  return text;
}

void ThrowSerialException(std::uint32_t error) {
  if (error == 0) error = static_cast<std::uint32_t>(errno);
  vxp::trace("Warning: throwing CSerialException for error %d\n", static_cast<int>(error));
  throw CSerialException(error);
}

// Any earlier descriptor is closed first. openLine reports failure as a negative errno. The call
// returns 1 or throws, and never leaves a half-open port behind.
int CSerialPort::Open(const std::string& port, std::uint32_t baudRate, Parity parity, std::uint8_t dataBits,
                      StopBits stopBits, FlowControl flow, bool overlapped) {
  Close();
  int fd = vxserial::openLine(vxserial::resolvePortName(port), overlapped);
  if (fd < 0) fail("Failed to open up the comms port\n", -fd);
  m_hComm = fd;
  m_hWaitEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_hWaitEvent < 0) {
    int e = errno;
    Close();
    fail("Failed in call to CreateEvent in Open\n", e);
  }
  m_bOverlapped = overlapped ? 1 : 0;

  try {
    applyLine(baudRate, parity, dataBits, stopBits, flow);
  } catch (const CSerialException&) {
    Close();  // a port whose settings were refused is not left half open
    throw;
  }
  return 1;
}

// Starting from the line's current termios keeps every field that the settings do not touch.
void CSerialPort::applyLine(std::uint32_t baudRate, Parity parity, std::uint8_t dataBits, StopBits stopBits,
                            FlowControl flow) {
  termios state{};
  GetCommState(state);
  const vxserial::LineSettings settings = settingsOf(baudRate, parity, dataBits, stopBits, flow);
  if (int e = vxserial::applySettings(state, settings); e != 0) fail("Failed in call to SetCommState\n", e);
  SetCommState(state);
}

// Can be called any number of times, since each handle is reset to -1 after closing. A failing
// close is only traced.
void CSerialPort::Close() noexcept {
  if (m_hComm >= 0) {
    if (::close(m_hComm) != 0) vxp::trace("Failed to close up the comms port, GetLastError:%d\n", errno);
    m_hComm = -1;
  }
  m_bOverlapped = 0;
  if (m_hWaitEvent >= 0) {
    ::close(m_hWaitEvent);
    m_hWaitEvent = -1;
  }
}

// If the eventfd cannot be created, Close also closes the handle just attached.
void CSerialPort::Attach(int handle, bool overlapped) {
  Close();
  m_hComm = handle;
  m_bOverlapped = overlapped ? 1 : 0;
  m_hWaitEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_hWaitEvent < 0) {
    int e = errno;
    Close();
    fail("Failed in call to CreateEvent in Attach\n", e);
  }
}

// Hands the descriptor back without closing it, so the caller owns it from then on. Only the
// eventfd is closed.
int CSerialPort::Detach() noexcept {
  int handle = m_hComm;
  m_hComm = -1;
  m_bOverlapped = 0;
  if (m_hWaitEvent >= 0) {
    ::close(m_hWaitEvent);
    m_hWaitEvent = -1;
  }
  return handle;
}

// Throws EBADF when the port is closed and EINVAL when a blocking call meets an overlapped port,
// or the reverse.
void CSerialPort::requireOpen(bool overlapped) const {
  if (m_hComm < 0) ThrowSerialException(EBADF);
  if ((m_bOverlapped != 0) != overlapped) ThrowSerialException(EINVAL);
}

// 1 ready, 0 time-out, -kErrorOperationAborted cancelled, -errno failure.
int CSerialPort::waitFor(bool forWrite, int timeoutMs) {
  // The eventfd is polled alongside the line and is checked first, so a cancellation wins even
  // when data is also ready. Reading it resets its counter, so several cancels issued before one
  // wait end only that wait.
  pollfd p[2] = {{m_hComm, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0}, {m_hWaitEvent, POLLIN, 0}};
  for (;;) {
    int n = ::poll(p, m_hWaitEvent >= 0 ? 2 : 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -errno;
    if (n == 0) return 0;
    if (m_hWaitEvent >= 0 && (p[1].revents & POLLIN)) {
      std::uint64_t v;
      [[maybe_unused]] ssize_t r = ::read(m_hWaitEvent, &v, sizeof v);
      return -static_cast<int>(kErrorOperationAborted);
    }
    if (p[0].revents & (forWrite ? POLLOUT : POLLIN)) return 1;
    // A hung-up line is an error, never a busy loop of empty reads.
    if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return -EIO;
    // Any other event counts as ready and leaves the outcome to the read or write that follows.
    return 1;
  }
}

// Example: a multiplier of 10, a constant of 100 and a count of 5 set a 150 ms deadline. With zero
// totals and no immediate mode, the first byte is waited for indefinitely. The interval limit
// applies only once some bytes have arrived. A time-out returns the bytes read so far rather than
// failing.
std::uint32_t CSerialPort::Read(void* buffer, std::uint32_t count) {
  requireOpen(false);
  auto* out = static_cast<std::uint8_t*>(buffer);
  const COMMTIMEOUTS& t = m_timeouts;
  // Interval MAXDWORD with no totals: hand out what is there, without waiting.
  const bool immediate = t.ReadIntervalTimeout == kMaxDword && t.ReadTotalTimeoutMultiplier == 0 &&
                         t.ReadTotalTimeoutConstant == 0;
  const std::uint64_t totalMs = std::uint64_t{t.ReadTotalTimeoutMultiplier} * count + t.ReadTotalTimeoutConstant;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(totalMs);
  std::uint32_t done = 0;
  while (done < count) {
    int timeout = -1;
    if (immediate) {
      timeout = 0;
    } else if (totalMs != 0) {
      timeout = remainingMs(deadline);
    }
    if (done > 0 && t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != kMaxDword) {
      // The cast to int is clamped so that a large interval cannot turn into a negative, endless
      // poll.
      int interval = static_cast<int>(std::min<std::uint32_t>(t.ReadIntervalTimeout, 0x7FFFFFFF));
      timeout = timeout < 0 ? interval : std::min(timeout, interval);
    }
    int ready = waitFor(false, timeout);
    if (ready == 0) break;
    if (ready < 0) fail("Failed in call to ReadFile\n", -ready);
    ssize_t n = ::read(m_hComm, out + done, count - done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // A terminal read of 0 bytes with VMIN 1 means the line hung up.
    if (n <= 0) fail("Failed in call to ReadFile\n", n == 0 ? EIO : errno);
    done += static_cast<std::uint32_t>(n);
    if (immediate) continue;
  }
  return done;
}

// Writes until done, waiting for POLLOUT only after EAGAIN. Zero totals wait indefinitely; a
// time-out returns the count written so far.
std::uint32_t CSerialPort::Write(const void* buffer, std::uint32_t count) {
  requireOpen(false);
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  const std::uint64_t totalMs =
      std::uint64_t{m_timeouts.WriteTotalTimeoutMultiplier} * count + m_timeouts.WriteTotalTimeoutConstant;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(totalMs);
  std::uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::write(m_hComm, in + done, count - done);
    if (n > 0) {
      done += static_cast<std::uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) fail("Failed in call to WriteFile\n");
    int ready = waitFor(true, totalMs != 0 ? remainingMs(deadline) : -1);
    if (ready == 0) break;
    if (ready < 0) fail("Failed in call to WriteFile\n", -ready);
  }
  return done;
}

// A blocking port writes directly. An overlapped port starts the write and waits for it to finish,
// so either way the call returns only when done.
std::uint32_t CSerialPort::WriteAndWait(const void* buffer, std::uint32_t count) {
  if (m_bOverlapped == 0) return Write(buffer, count);
  SerialOverlapped ov;
  std::uint32_t n = 0;
  if (!Write(buffer, count, ov, &n)) GetOverlappedResult(ov, n, true);
  return n;
}

// Returns true when the record is finished. A read finishes after its first non-empty read, while
// a write goes on until every byte is out. EAGAIN leaves a write pending, and a transfer of 0
// bytes fails with EIO.
bool CSerialPort::tryTransfer(SerialOverlapped& ov) {
  auto* base = static_cast<std::uint8_t*>(ov.buffer);
  while (ov.transferred < ov.count) {
    ssize_t n = ov.write ? ::write(m_hComm, base + ov.transferred, ov.count - ov.transferred)
                         : ::read(m_hComm, base + ov.transferred, ov.count - ov.transferred);
    if (n > 0) {
      ov.transferred += static_cast<std::uint32_t>(n);
      // A read completes with whatever has arrived; a write goes on to the end.
      if (!ov.write) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return ov.transferred > 0 && !ov.write;
    fail(ov.write ? "Failed in call to WriteFile\n" : "Failed in call to ReadFile\n", n == 0 ? EIO : errno);
  }
  return true;
}

// Each call resets the record. A count of 0 completes at once. When nothing can be read yet, the
// call returns false with the record pending and errno set to kErrorIoPending.
bool CSerialPort::Read(void* buffer, std::uint32_t count, SerialOverlapped& ov, std::uint32_t* bytesRead) {
  requireOpen(true);
  ov = SerialOverlapped{buffer, count, false, false, 0};
  if (count == 0 || tryTransfer(ov)) {
    if (bytesRead != nullptr) *bytesRead = ov.transferred;
    return true;
  }
  ov.pending = true;
  errno = static_cast<int>(kErrorIoPending);
  return false;
}

bool CSerialPort::Write(const void* buffer, std::uint32_t count, SerialOverlapped& ov, std::uint32_t* bytesWritten) {
  requireOpen(true);
  ov = SerialOverlapped{const_cast<void*>(buffer), count, true, false, 0};
  if (count == 0 || tryTransfer(ov)) {
    if (bytesWritten != nullptr) *bytesWritten = ov.transferred;
    return true;
  }
  ov.pending = true;
  return false;
}

// Without wait, the poll uses a 0 timeout; when nothing is ready it returns kErrorIoPending and
// the partial count. pending is cleared before a failure is thrown, so the record is never left
// looking active.
std::uint32_t CSerialPort::GetOverlappedResult(SerialOverlapped& ov, std::uint32_t& bytes, bool wait) {
  requireOpen(true);
  while (ov.pending) {
    int ready = waitFor(ov.write, wait ? -1 : 0);
    if (ready == 0) {
      bytes = ov.transferred;
      return kErrorIoPending;
    }
    if (ready < 0) {
      ov.pending = false;
      fail("Failed in call to GetOverlappedResult\n", -ready);
    }
    if (tryTransfer(ov)) ov.pending = false;
  }
  bytes = ov.transferred;
  return 1;
}

// Wakes the next waitFor on this port, which then fails with kErrorOperationAborted, for example
// inside GetOverlappedResult.
void CSerialPort::CancelIo() {
  if (m_hComm < 0) ThrowSerialException(EBADF);
  std::uint64_t one = 1;
  if (::write(m_hWaitEvent, &one, sizeof one) != sizeof one) fail("Failed in call to CancelIO\n");
}

// queuedInput reports failure as a negative errno, which is turned back into a positive code here.
std::uint32_t CSerialPort::QueuedInputBytes() {
  if (m_hComm < 0) ThrowSerialException(EBADF);
  int n = vxserial::queuedInput(m_hComm);
  if (n < 0) fail("Failed in call to ClearCommError\n", -n);
  return static_cast<std::uint32_t>(n);
}

// For overlapped ports only. Returns 1 when input is readable and 0 on time-out, and throws on
// cancellation or a hang-up.
int CSerialPort::WaitForInput(std::uint32_t milliseconds) {
  requireOpen(true);
  int ready = waitFor(false, static_cast<int>(std::min<std::uint32_t>(milliseconds, 0x7FFFFFFF)));
  if (ready < 0) fail("Failed in call to WaitCommEvent\n", -ready);
  return ready;
}

void CSerialPort::TransmitCommChar(char c) {
  // For an open port, an error of 0 lets fail take the errno set by write.
  if (m_hComm < 0 || ::write(m_hComm, &c, 1) != 1) fail("Failed in call to TransmitCommChar\n", m_hComm < 0 ? EBADF : 0);
}

void CSerialPort::SetCommBreak() {
  if (::ioctl(m_hComm, TIOCSBRK) != 0) fail("Failed in call to SetCommBreak\n");
}

void CSerialPort::ClearCommBreak() {
  if (::ioctl(m_hComm, TIOCCBRK) != 0) fail("Failed in call to \n");
}

// F_GETFD only checks that the descriptor is still valid.
void CSerialPort::ClearCommError(std::uint32_t& errors) {
  // The line's error counters are not kept per reader here: nothing to report.
  if (::fcntl(m_hComm, F_GETFD) < 0) fail("Failed in call to ClearCommError\n");
  errors = 0;
}

// The counts are the bytes waiting to be read and the bytes not yet transmitted.
void CSerialPort::GetCommStatus(COMSTAT& stat) {
  int in = 0, out = 0;
  if (::ioctl(m_hComm, FIONREAD, &in) != 0 || ::ioctl(m_hComm, TIOCOUTQ, &out) != 0)
    fail("Failed in call to ClearCommError\n");
  stat.cbInQue = static_cast<std::uint32_t>(in);
  stat.cbOutQue = static_cast<std::uint32_t>(out);
}

void CSerialPort::GetCommState(termios& state) {
  if (::tcgetattr(m_hComm, &state) != 0) fail("Failed in call to GetCommState\n");
}

void CSerialPort::SetCommState(const termios& state) {
  if (::tcsetattr(m_hComm, TCSANOW, &state) != 0) fail("Failed in call to SetCommState\n");
}

// Codes 1 and 2 stop and restart output, 3 to 6 raise or drop RTS and DTR, and 8 and 9 set or
// clear a break. Any other code leaves rc at -1 with errno EINVAL, so fail reports EINVAL.
void CSerialPort::EscapeCommFunction(std::uint32_t function) {
  int bits = 0;
  int rc = -1;
  switch (function) {
    case 1: rc = ::tcflow(m_hComm, TCOOFF); break;  // SETXOFF
    case 2: rc = ::tcflow(m_hComm, TCOON); break;   // SETXON
    case 3: bits = TIOCM_RTS; rc = ::ioctl(m_hComm, TIOCMBIS, &bits); break;
    case 4: bits = TIOCM_RTS; rc = ::ioctl(m_hComm, TIOCMBIC, &bits); break;
    case 5: bits = TIOCM_DTR; rc = ::ioctl(m_hComm, TIOCMBIS, &bits); break;
    case 6: bits = TIOCM_DTR; rc = ::ioctl(m_hComm, TIOCMBIC, &bits); break;
    case 8: rc = ::ioctl(m_hComm, TIOCSBRK); break;
    case 9: rc = ::ioctl(m_hComm, TIOCCBRK); break;
    default: errno = EINVAL; break;
  }
  if (rc != 0) fail("Failed in call to EscapeCommFunction\n");
}

void CSerialPort::GetCommModemStatus(std::uint32_t& status) {
  int bits = 0;
  if (::ioctl(m_hComm, TIOCMGET, &bits) != 0) fail("Failed in call to GetCommModemStatus\n");
  // Only CTS, DSR, RI and CD are translated; all other modem bits are dropped.
  status = ((bits & TIOCM_CTS) ? MS_CTS_ON : 0) | ((bits & TIOCM_DSR) ? MS_DSR_ON : 0) |
           ((bits & TIOCM_RI) ? MS_RING_ON : 0) | ((bits & TIOCM_CD) ? MS_RLSD_ON : 0);
}

// The mask is only stored here; WaitCommEvent is the one method that reads it.
void CSerialPort::SetCommMask(std::uint32_t mask) {
  if (m_hComm < 0) fail("Failed in call to SetCommMask\n", EBADF);
  m_eventMask = mask;
}

void CSerialPort::GetCommMask(std::uint32_t& mask) {
  if (m_hComm < 0) fail("Failed in call to GetCommMask\n", EBADF);
  mask = m_eventMask;
}

// Only EV_RXCHAR is supported. The call blocks until input is readable, then reports that flag
// alone.
void CSerialPort::WaitCommEvent(std::uint32_t& mask) {
  if (m_hComm < 0) fail("Failed in call to WaitCommEvent\n", EBADF);
  if ((m_eventMask & EV_RXCHAR) == 0) fail("Failed in call to WaitCommEvent\n", EOPNOTSUPP);
  int ready = waitFor(false, -1);
  if (ready < 0) fail("Failed in call to WaitCommEvent\n", -ready);
  mask = EV_RXCHAR;
}

// tcdrain blocks until all queued output has been sent.
void CSerialPort::FlushFileBuffers() {
  if (::tcdrain(m_hComm) != 0) fail("Failed in call to FlushFileBuffers\n");
}

// Bits 1 and 2 wake any pending waits. Bit 4 flushes output and bit 8 flushes input, and both
// together flush both queues.
void CSerialPort::PurgeComm(std::uint32_t flags) {
  if (m_hComm < 0) fail("Failed in call to PurgeComm\n", EBADF);
  // Aborting pending operations ends their waits.
  if ((flags & 3) != 0 && m_hWaitEvent >= 0) {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t r = ::write(m_hWaitEvent, &one, sizeof one);
  }
  int queue = ((flags & 4) && (flags & 8)) ? TCIOFLUSH : (flags & 4) ? TCOFLUSH : (flags & 8) ? TCIFLUSH : -1;
  if (queue >= 0 && ::tcflush(m_hComm, queue) != 0) fail("Failed in call to PurgeComm\n");
}

// The sizes are only recorded and do not change the driver's queues.
void CSerialPort::SetupComm(std::uint32_t inQueue, std::uint32_t outQueue) {
  if (m_hComm < 0) fail("Failed in call to SetupComm\n", EBADF);
  m_inQueue = inQueue;
  m_outQueue = outQueue;
}

// Stored timeouts are read at the start of each blocking Read or Write; the overlapped calls do
// not use them.
void CSerialPort::SetCommTimeouts(const COMMTIMEOUTS& timeouts) {
  if (m_hComm < 0) fail("Failed in call to SetCommTimeouts\n", EBADF);
  m_timeouts = timeouts;
}

void CSerialPort::GetCommTimeouts(COMMTIMEOUTS& timeouts) {
  if (m_hComm < 0) fail("Failed in call to GetCommTimeouts\n", EBADF);
  timeouts = m_timeouts;
}
