#pragma once
// CSerialPort: one serial line with thin wrappers that raise CSerialException
// on every failure. On Linux the port is a termios line opened exclusively
// (flock): the blocking forms wait with poll, the overlapped forms are
// non-blocking I/O whose completion is collected with GetOverlappedResult.
// The completion-routine forms and the Windows configuration dialogs' records
// have no counterpart here and are left out. On Windows the class is a thin
// wrapper of the communications functions, with the system's own records
// (DCB, COMMTIMEOUTS, COMSTAT, OVERLAPPED) and Win32 error codes.
#if defined(_WIN32)
#include <windows.h>
#else
#include <termios.h>
#endif

#include <cstdint>
#include <exception>
#include <ostream>
#include <string>

#include "platform/serial/serialline.h"

constexpr std::uint32_t kErrorIoPending = 997;  // an overlapped operation still runs
constexpr std::uint32_t kErrorOperationAborted = 995;  // cancelled through CancelIo

class CSerialException : public std::exception {
 public:
  explicit CSerialException(std::uint32_t error) : m_dwError(error) {}
  // The C library's text for m_dwError, at most maxLength-1 characters and a
  // terminating zero; 1, or 0 with an empty text when the library has none.
  // helpContext (if given) is set to 0.
  int GetErrorMessage(char* buffer, unsigned maxLength, unsigned* helpContext = nullptr) const;
  std::string GetErrorMessage() const;
  void Dump(std::ostream& out) const { out << "m_dwError = " << m_dwError; }
  const char* what() const noexcept override { return "CSerialException"; }

  std::uint32_t m_dwError;
};

// Traces the error (0: the calling thread's errno, on Windows its last error)
// and throws it.
[[noreturn]] void ThrowSerialException(std::uint32_t error = 0);

constexpr std::uint32_t kMaxDword = 0xFFFFFFFFu;

#if defined(_WIN32)
using CommHandle = HANDLE;
using CommState = DCB;
using SerialOverlapped = OVERLAPPED;  // the caller's, with its own event
inline const CommHandle kNoComm = INVALID_HANDLE_VALUE;
#else
using CommHandle = int;
using CommState = termios;
inline constexpr CommHandle kNoComm = -1;

// Read and write time-outs in milliseconds, as the Windows record has them.
struct COMMTIMEOUTS {
  std::uint32_t ReadIntervalTimeout = 0;
  std::uint32_t ReadTotalTimeoutMultiplier = 0;
  std::uint32_t ReadTotalTimeoutConstant = 0;
  std::uint32_t WriteTotalTimeoutMultiplier = 0;
  std::uint32_t WriteTotalTimeoutConstant = 0;
};

// State of one overlapped read or write.
struct SerialOverlapped {
  void* buffer = nullptr;
  std::uint32_t count = 0;
  bool write = false;
  bool pending = false;
  std::uint32_t transferred = 0;
};

struct COMSTAT {
  std::uint32_t cbInQue = 0;
  std::uint32_t cbOutQue = 0;
};

// Modem status bits of GetCommModemStatus.
constexpr std::uint32_t MS_CTS_ON = 0x10, MS_DSR_ON = 0x20, MS_RING_ON = 0x40, MS_RLSD_ON = 0x80;
// Event mask bit: a character was received.
constexpr std::uint32_t EV_RXCHAR = 0x0001;
#endif

class CSerialPort {
 public:
  enum FlowControl { NoFlowControl = 0, CtsRtsFlowControl, CtsDtrFlowControl, DsrRtsFlowControl, DsrDtrFlowControl,
                     XonXoffFlowControl };
  enum Parity { EvenParity = 0, MarkParity, NoParity, OddParity, SpaceParity };
  enum StopBits { OneStopBit = 0, OnePointFiveStopBits, TwoStopBits };

  CSerialPort() = default;
  virtual ~CSerialPort();
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // Port name: a path, or "COMn" (see vxserial::resolvePortName).
  int Open(const std::string& port, std::uint32_t baudRate = 9600, Parity parity = NoParity, std::uint8_t dataBits = 8,
           StopBits stopBits = OneStopBit, FlowControl flow = NoFlowControl, bool overlapped = false);
  void Close() noexcept;
  void Attach(CommHandle handle, bool overlapped = false);
  CommHandle Detach() noexcept;
  bool IsOpen() const { return m_hComm != kNoComm; }
  virtual void Dump(std::ostream& out) const;

  std::uint32_t Read(void* buffer, std::uint32_t count);
  bool Read(void* buffer, std::uint32_t count, SerialOverlapped& overlapped, std::uint32_t* bytesRead = nullptr);
  std::uint32_t Write(const void* buffer, std::uint32_t count);
  bool Write(const void* buffer, std::uint32_t count, SerialOverlapped& overlapped,
             std::uint32_t* bytesWritten = nullptr);
  // Writes with either kind of port and returns when the bytes are written.
  std::uint32_t WriteAndWait(const void* buffer, std::uint32_t count);
  // 1 when the operation is complete, kErrorIoPending while it still runs.
  std::uint32_t GetOverlappedResult(SerialOverlapped& overlapped, std::uint32_t& bytesTransferred, bool wait);
  // Ends pending waits of overlapped operations (they fail with kErrorOperationAborted).
  void CancelIo();
  std::uint32_t QueuedInputBytes();
  // Overlapped ports: waits up to milliseconds for input; 1 input arrived, 0 not.
  int WaitForInput(std::uint32_t milliseconds);

  void TransmitCommChar(char c);
  void SetCommBreak();
  void ClearCommBreak();
  void ClearCommError(std::uint32_t& errors);
  void GetCommStatus(COMSTAT& stat);
  void GetCommState(CommState& state);
  void SetCommState(const CommState& state);
  void EscapeCommFunction(std::uint32_t function);
  void ClearDtr() { EscapeCommFunction(6); }
  void ClearRts() { EscapeCommFunction(4); }
  void SetDtr() { EscapeCommFunction(5); }
  void SetRts() { EscapeCommFunction(3); }
  void SetXoff() { EscapeCommFunction(1); }
  void SetXon() { EscapeCommFunction(2); }
  void GetCommModemStatus(std::uint32_t& status);
  void SetCommMask(std::uint32_t mask);
  void GetCommMask(std::uint32_t& mask);
  // Waits (blocking) for an event of the mask; only EV_RXCHAR exists here.
  void WaitCommEvent(std::uint32_t& mask);
  void FlushFileBuffers();
  void PurgeComm(std::uint32_t flags);
  void AbortWrites() { PurgeComm(1); }
  void AbortReads() { PurgeComm(2); }
  void DiscardOutput() { PurgeComm(4); }
  void DiscardInput() { PurgeComm(8); }
  // Linux sizes its own queues: the sizes are recorded and have no effect there.
  void SetupComm(std::uint32_t inQueue, std::uint32_t outQueue);
  void SetCommTimeouts(const COMMTIMEOUTS& timeouts);
  void GetCommTimeouts(COMMTIMEOUTS& timeouts);
  void SetNonBlockingTimeouts();
  void ClearWriteTimeouts();
  void SetNonBlockingReads();

  std::uint32_t inputQueueSize() const { return m_inQueue; }
  std::uint32_t outputQueueSize() const { return m_outQueue; }

  CommHandle m_hComm = kNoComm;
  std::int32_t m_bOverlapped = 0;
#if defined(_WIN32)
  HANDLE m_hWaitEvent = nullptr;  // the event of the port's own overlapped waits
  HANDLE m_hLock = nullptr;       // the session-wide name that keeps the port ours
#else
  int m_hWaitEvent = -1;  // eventfd: CancelIo signals it to end overlapped waits
#endif

 private:
#if defined(_WIN32)
  void waitOwn(OVERLAPPED& ov, const char* traceText);
#else
  int waitFor(bool forWrite, int timeoutMs);
  bool tryTransfer(SerialOverlapped& ov);
#endif
  void applyLine(std::uint32_t baudRate, Parity parity, std::uint8_t dataBits, StopBits stopBits, FlowControl flow);
  void requireOpen(bool overlapped) const;
  static vxserial::LineSettings settingsOf(std::uint32_t baudRate, Parity parity, std::uint8_t dataBits,
                                           StopBits stopBits, FlowControl flow);

  COMMTIMEOUTS m_timeouts{};
  std::uint32_t m_eventMask = 0;
  std::uint32_t m_inQueue = 0;
  std::uint32_t m_outQueue = 0;
};
