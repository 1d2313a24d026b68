#pragma once
// Serial lines: names, line settings and raw exclusive opening. On Linux the
// line is a termios device waited on with poll and everything reports errno
// values; on Windows it is a communications handle (CreateFile, DCB) and
// everything reports Win32 error codes. The classes above decide how to
// surface them.
#if defined(_WIN32)
#include <windows.h>
#else
#include <termios.h>
#endif

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vxserial {

enum class Parity : int { Even = 0, Mark = 1, None = 2, Odd = 3, Space = 4 };
enum class StopBits : int { One = 0, OnePointFive = 1, Two = 2 };
enum class FlowControl : int { None = 0, CtsRts = 1, CtsDtr = 2, DsrRts = 3, DsrDtr = 4, XonXoff = 5 };

struct LineSettings {
  std::uint32_t baudRate = 115200;
  Parity parity = Parity::None;
  int dataBits = 8;
  StopBits stopBits = StopBits::One;
  FlowControl flow = FlowControl::None;
};

// The number n of a name "COMn" (n 1..255), else 0.
int comNumber(std::string_view name);

// Port number of a port name: the last two characters when the next-to-last is a
// digit, else the last character alone ("COM1" → 1, "COM12" → 12). Non-digits give 0.
int portNumber(std::string_view name);

#if defined(_WIN32)
// The system's own serial devices, by number after this prefix ("\\.\COM1").
inline constexpr std::string_view kSystemPortPrefix = "\\\\.\\COM";

// "COMn" (n 1..255) maps to the device name in the environment variable VX_COMn
// when it is set, else to kSystemPortPrefix followed by n; any other name is
// used as it is.
std::string resolvePortName(std::string_view name);

// Applies the settings to a DCB, binary mode without error replacement or
// null stripping. Returns 0, or ERROR_INVALID_PARAMETER (baud 0, data bits
// outside 5..8, 1.5 stop bits with 6 to 8 data bits). A parity, stop-bit or
// flow value outside its table leaves that setting as it was. Nothing is
// changed on failure.
unsigned applySettings(DCB& dcb, const LineSettings& settings);

// A line opened read/write (overlapped when asked) and held exclusively: a
// second opening of the same device name anywhere in the session fails with
// ERROR_ACCESS_DENIED while this one is open, whether or not the device itself
// enforces it. Both handles are null on failure and error is set.
struct OpenedLine {
  HANDLE line = nullptr;
  HANDLE lock = nullptr;  // the session-wide name that keeps the line ours
};
OpenedLine openLine(const std::string& device, bool overlapped, unsigned& error);
// Closes both handles of an opened line (either may be null).
void closeLine(OpenedLine& opened);
#else
// The system's own serial devices, numbered from 0 after this prefix.
inline constexpr std::string_view kSystemPortPrefix = "/dev/ttyS";

// "COMn" (n 1..255) maps to the path in the environment variable VX_COMn when it
// is set, else to kSystemPortPrefix followed by n-1; a name containing '/' is a path used as it is;
// any other name is returned unchanged (and will not open).
std::string resolvePortName(std::string_view name);

// The termios speed constant of a rate; 0 when Linux has none (or the rate is 0).
speed_t speedOf(std::uint32_t baudRate);

// Applies the settings to a termios record, as raw mode with the receiver on.
// Returns 0, or EINVAL (baud 0 or without a constant, data bits outside 5..8,
// 1.5 stop bits with 6 to 8 data bits) or EOPNOTSUPP (DSR or DTR handshaking,
// which Linux lacks). A parity, stop-bit or flow value outside its table leaves
// that setting as it was. Nothing is changed on failure.
int applySettings(termios& tio, const LineSettings& settings);

// Opens a line read/write without becoming its controlling terminal and takes
// an exclusive lock on it (EBUSY when another holder has it). Returns the
// descriptor or -errno.
int openLine(const std::string& path, bool nonBlocking);

// Waits until the descriptor is readable (or writable) for at most timeoutMs
// (< 0: no limit). 1 ready, 0 time-out, -errno on failure; a hang-up is EIO.
int waitReady(int fd, bool forWrite, int timeoutMs);

// Bytes waiting in the input queue, or -errno.
int queuedInput(int fd);
#endif

}  // namespace vxserial
