// CSerialPort on the Windows communications functions.
#include <chrono>
#include <cstring>

#include "linebroker/serialport.h"
#include "platform/trace.h"

namespace {
// An error of 0 is replaced by GetLastError before tracing, so the trace call cannot overwrite the
// code that gets thrown.
[[noreturn]] void fail(const char* traceText, std::uint32_t error = 0) {
  if (error == 0) error = ::GetLastError();
  vxp::trace("%s", traceText);
  ThrowSerialException(error);
}

// Win32 calls report failure as a zero BOOL, and the reason is then in the last error, which fail
// picks up.
void check(BOOL ok, const char* traceText) {
  if (!ok) fail(traceText);
}
}  // namespace

// With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores a LocalAlloc'd pointer through the buffer
// argument, hence &text and the LocalFree. When no text exists, n is 0 and the result is empty.
// Trailing CR/LF are stripped so the message fits on one trace line.
std::string CSerialException::GetErrorMessage() const {
  char* text = nullptr;
  const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, m_dwError, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out(text != nullptr ? text : "", n);
  if (text != nullptr) ::LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

void ThrowSerialException(std::uint32_t error) {
  if (error == 0) error = ::GetLastError();
  vxp::trace("Warning: throwing CSerialException for error %d\n", static_cast<int>(error));
  throw CSerialException(error);
}

int CSerialPort::Open(const std::string& port, std::uint32_t baudRate, Parity parity, std::uint8_t dataBits,
                      StopBits stopBits, FlowControl flow, bool overlapped) {
  // Reopening first releases the previous handle, lock and event.
  Close();
  unsigned error = 0;
  // On failure openLine reports its code in error, and a nonzero code is thrown in preference to
  // GetLastError.
  vxserial::OpenedLine opened = vxserial::openLine(vxserial::resolvePortName(port), overlapped, error);
  if (opened.line == nullptr) fail("Failed to open up the comms port\n", error);
  m_hComm = opened.line;
  m_hLock = opened.lock;
  // Manual-reset and initially unsignalled. Each method that borrows it resets it first.
  m_hWaitEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (m_hWaitEvent == nullptr) {
    // Saved before Close, whose CloseHandle calls may change the last error.
    const DWORD e = ::GetLastError();
    Close();
    fail("Failed in call to CreateEvent in Open\n", e);
  }
  m_bOverlapped = overlapped ? 1 : 0;
  try {
    // The new settings are applied over the driver's current state, so fields that LineSettings
    // does not cover keep their values.
    CommState state{};
    GetCommState(state);
    const vxserial::LineSettings settings = settingsOf(baudRate, parity, dataBits, stopBits, flow);
    // A nonzero code means applySettings refused the settings. fail throws it, and the catch below
    // closes the port.
    if (unsigned e = vxserial::applySettings(state, settings); e != 0) fail("Failed in call to SetCommState\n", e);
    SetCommState(state);
  } catch (const CSerialException&) {
    Close();  // a port whose settings were refused is not left half open
    throw;
  }
  return 1;
}

// Each member is reset to its empty value, so a second Close (for example from the destructor)
// does nothing. A failed CloseHandle is only traced, because Close cannot throw.
void CSerialPort::Close() noexcept {
  if (m_hComm != kNoComm) {
    if (!::CloseHandle(m_hComm)) vxp::trace("Failed to close up the comms port, GetLastError:%d\n", static_cast<int>(::GetLastError()));
    m_hComm = kNoComm;
  }
  if (m_hLock != nullptr) ::CloseHandle(m_hLock);
  m_hLock = nullptr;
  m_bOverlapped = 0;
  if (m_hWaitEvent != nullptr) ::CloseHandle(m_hWaitEvent);
  m_hWaitEvent = nullptr;
}

// No lock name is taken here, so m_hLock stays null and Close releases only the handle and the
// event.
void CSerialPort::Attach(CommHandle handle, bool overlapped) {
  Close();
  m_hComm = handle;
  m_bOverlapped = overlapped ? 1 : 0;
  m_hWaitEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (m_hWaitEvent == nullptr) {
    const DWORD e = ::GetLastError();
    Close();
    fail("Failed in call to CreateEvent in Attach\n", e);
  }
}

// The handle is returned without being closed, and the caller now owns it. The lock and the wait
// event are still released.
CommHandle CSerialPort::Detach() noexcept {
  CommHandle handle = m_hComm;
  m_hComm = kNoComm;
  m_bOverlapped = 0;
  if (m_hLock != nullptr) ::CloseHandle(m_hLock);
  m_hLock = nullptr;
  if (m_hWaitEvent != nullptr) ::CloseHandle(m_hWaitEvent);
  m_hWaitEvent = nullptr;
  return handle;
}

// Throws ERROR_INVALID_HANDLE when closed, and ERROR_INVALID_PARAMETER when a blocking form is
// used on an overlapped port or the reverse.
void CSerialPort::requireOpen(bool overlapped) const {
  if (m_hComm == kNoComm) ThrowSerialException(ERROR_INVALID_HANDLE);
  if ((m_bOverlapped != 0) != overlapped) ThrowSerialException(ERROR_INVALID_PARAMETER);
}

// The blocking forms on an overlapped port go through the port's own event.
void CSerialPort::waitOwn(OVERLAPPED& ov, const char* traceText) {
  // Reads the last error, so it must run straight after the call that failed. A pending operation
  // is then waited for to the end.
  DWORD n = 0;
  if (::GetLastError() != ERROR_IO_PENDING || !::GetOverlappedResult(m_hComm, &ov, &n, TRUE)) fail(traceText);
}

// The number returned can be below count when the port's timeouts end the read early.
std::uint32_t CSerialPort::Read(void* buffer, std::uint32_t count) {
  requireOpen(false);
  DWORD n = 0;
  check(::ReadFile(m_hComm, buffer, count, &n, nullptr), "Failed in call to ReadFile\n");
  return n;
}

std::uint32_t CSerialPort::Write(const void* buffer, std::uint32_t count) {
  requireOpen(false);
  DWORD n = 0;
  check(::WriteFile(m_hComm, buffer, count, &n, nullptr), "Failed in call to WriteFile\n");
  return n;
}

// Has no requireOpen check, so it works with either kind of port. An overlapped port borrows
// m_hWaitEvent and blocks in GetOverlappedResult until the write is done.
std::uint32_t CSerialPort::WriteAndWait(const void* buffer, std::uint32_t count) {
  if (m_bOverlapped == 0) return Write(buffer, count);
  OVERLAPPED ov{};
  ov.hEvent = m_hWaitEvent;
  ::ResetEvent(m_hWaitEvent);
  DWORD n = 0;
  if (!::WriteFile(m_hComm, buffer, count, &n, &ov)) {
    if (::GetLastError() != ERROR_IO_PENDING || !::GetOverlappedResult(m_hComm, &ov, &n, TRUE))
      fail("Failed in call to WriteFile\n");
  }
  return n;
}

// Returns true with the count when the read finishes at once. Returns false while it is pending;
// the caller then collects it through GetOverlappedResult with the same ov, which has to stay
// alive until then.
bool CSerialPort::Read(void* buffer, std::uint32_t count, SerialOverlapped& ov, std::uint32_t* bytesRead) {
  requireOpen(true);
  DWORD n = 0;
  if (::ReadFile(m_hComm, buffer, count, &n, &ov)) {
    if (bytesRead != nullptr) *bytesRead = n;
    return true;
  }
  if (::GetLastError() != ERROR_IO_PENDING) fail("Failed in call to ReadFile\n");
  return false;
}

bool CSerialPort::Write(const void* buffer, std::uint32_t count, SerialOverlapped& ov, std::uint32_t* bytesWritten) {
  requireOpen(true);
  DWORD n = 0;
  if (::WriteFile(m_hComm, buffer, count, &n, &ov)) {
    if (bytesWritten != nullptr) *bytesWritten = n;
    return true;
  }
  if (::GetLastError() != ERROR_IO_PENDING) fail("Failed in call to WriteFile\n");
  return false;
}

// bytes is set on every path that returns. ERROR_IO_INCOMPLETE, which occurs only when wait is
// false, becomes kErrorIoPending instead of an exception.
std::uint32_t CSerialPort::GetOverlappedResult(SerialOverlapped& ov, std::uint32_t& bytes, bool wait) {
  requireOpen(true);
  DWORD n = 0;
  if (!::GetOverlappedResult(m_hComm, &ov, &n, wait ? TRUE : FALSE)) {
    bytes = n;
    if (::GetLastError() == ERROR_IO_INCOMPLETE) return kErrorIoPending;
    fail("Failed in call to GetOverlappedResult\n");
  }
  bytes = n;
  return 1;
}

// ERROR_NOT_FOUND only means nothing was pending, so it is not thrown.
void CSerialPort::CancelIo() {
  if (m_hComm == kNoComm) ThrowSerialException(ERROR_INVALID_HANDLE);
  // Every pending operation of the port, whichever thread started it.
  if (!::CancelIoEx(m_hComm, nullptr) && ::GetLastError() != ERROR_NOT_FOUND) fail("Failed in call to CancelIO\n");
}

// Goes through ClearCommError, which also clears the port's error flags.
std::uint32_t CSerialPort::QueuedInputBytes() {
  COMSTAT stat{};
  GetCommStatus(stat);
  return stat.cbInQue;
}

// Input already queued returns 1 without touching the mask. EV_RXCHAR is ORed into the existing
// mask so events requested elsewhere stay enabled. A wait that completes at once or signals within
// the time returns 1.
int CSerialPort::WaitForInput(std::uint32_t milliseconds) {
  requireOpen(true);
  if (QueuedInputBytes() > 0) return 1;
  DWORD mask = 0;
  check(::GetCommMask(m_hComm, &mask), "Failed in call to WaitCommEvent\n");
  check(::SetCommMask(m_hComm, mask | EV_RXCHAR), "Failed in call to WaitCommEvent\n");
  OVERLAPPED ov{};
  ov.hEvent = m_hWaitEvent;
  ::ResetEvent(m_hWaitEvent);
  DWORD got = 0;
  if (!::WaitCommEvent(m_hComm, &got, &ov)) {
    if (::GetLastError() != ERROR_IO_PENDING) fail("Failed in call to WaitCommEvent\n");
    if (::WaitForSingleObject(m_hWaitEvent, milliseconds) != WAIT_OBJECT_0) {
      ::CancelIoEx(m_hComm, &ov);
      DWORD n = 0;
      ::GetOverlappedResult(m_hComm, &ov, &n, TRUE);
      // A character that arrived between the time-out and the cancel still counts as input.
      return QueuedInputBytes() > 0 ? 1 : 0;
    }
  }
  return 1;
}

void CSerialPort::TransmitCommChar(char c) { check(::TransmitCommChar(m_hComm, c), "Failed in call to TransmitCommChar\n"); }
void CSerialPort::SetCommBreak() { check(::SetCommBreak(m_hComm), "Failed in call to SetCommBreak\n"); }
void CSerialPort::ClearCommBreak() { check(::ClearCommBreak(m_hComm), "Failed in call to ClearCommBreak\n"); }

void CSerialPort::ClearCommError(std::uint32_t& errors) {
  DWORD e = 0;
  check(::ClearCommError(m_hComm, &e, nullptr), "Failed in call to ClearCommError\n");
  errors = e;
}

void CSerialPort::GetCommStatus(COMSTAT& stat) {
  DWORD e = 0;
  check(::ClearCommError(m_hComm, &e, &stat), "Failed in call to ClearCommError\n");
}

void CSerialPort::GetCommState(CommState& state) {
  // GetCommState requires DCBlength to be set before the call.
  state.DCBlength = sizeof state;
  check(::GetCommState(m_hComm, &state), "Failed in call to GetCommState\n");
}

void CSerialPort::SetCommState(const CommState& state) {
  // Copied because the Win32 function takes a non-const pointer.
  CommState copy = state;
  check(::SetCommState(m_hComm, &copy), "Failed in call to SetCommState\n");
}

void CSerialPort::EscapeCommFunction(std::uint32_t function) {
  check(::EscapeCommFunction(m_hComm, function), "Failed in call to EscapeCommFunction\n");
}

void CSerialPort::GetCommModemStatus(std::uint32_t& status) {
  DWORD s = 0;
  check(::GetCommModemStatus(m_hComm, &s), "Failed in call to GetCommModemStatus\n");
  status = s;
}

void CSerialPort::SetCommMask(std::uint32_t mask) { check(::SetCommMask(m_hComm, mask), "Failed in call to SetCommMask\n"); }

void CSerialPort::GetCommMask(std::uint32_t& mask) {
  DWORD m = 0;
  check(::GetCommMask(m_hComm, &m), "Failed in call to GetCommMask\n");
  mask = m;
}

// An overlapped handle needs an OVERLAPPED even for a blocking wait. The port's own event is used,
// and waitOwn blocks until the event fires.
void CSerialPort::WaitCommEvent(std::uint32_t& mask) {
  DWORD m = 0;
  if (m_bOverlapped == 0) {
    check(::WaitCommEvent(m_hComm, &m, nullptr), "Failed in call to WaitCommEvent\n");
  } else {
    OVERLAPPED ov{};
    ov.hEvent = m_hWaitEvent;
    ::ResetEvent(m_hWaitEvent);
    if (!::WaitCommEvent(m_hComm, &m, &ov)) waitOwn(ov, "Failed in call to WaitCommEvent\n");
  }
  mask = m;
}

void CSerialPort::FlushFileBuffers() { check(::FlushFileBuffers(m_hComm), "Failed in call to FlushFileBuffers\n"); }
void CSerialPort::PurgeComm(std::uint32_t flags) { check(::PurgeComm(m_hComm, flags), "Failed in call to PurgeComm\n"); }

void CSerialPort::SetupComm(std::uint32_t inQueue, std::uint32_t outQueue) {
  check(::SetupComm(m_hComm, inQueue, outQueue), "Failed in call to SetupComm\n");
  // Recorded only after the system accepted the sizes.
  m_inQueue = inQueue;
  m_outQueue = outQueue;
}

void CSerialPort::SetCommTimeouts(const COMMTIMEOUTS& timeouts) {
  COMMTIMEOUTS copy = timeouts;
  check(::SetCommTimeouts(m_hComm, &copy), "Failed in call to SetCommTimeouts\n");
  // Keeps the last accepted values. GetCommTimeouts still asks the driver rather than this copy.
  m_timeouts = timeouts;
}

void CSerialPort::GetCommTimeouts(COMMTIMEOUTS& timeouts) {
  check(::GetCommTimeouts(m_hComm, &timeouts), "Failed in call to GetCommTimeouts\n");
}
