/*
 * Maps COM port names to device paths, turns portable line settings into a Windows DCB, and opens
 * a port guarded by a session-wide named mutex. resolvePortName lets a VX_COMn environment
 * variable send COMn to another path and otherwise builds kSystemPortPrefix plus the number.
 * applySettings checks everything before it touches the DCB, so a refused setting leaves the
 * caller's DCB unchanged. openLine takes the named mutex before it opens the device, so a second
 * opener in the session fails early. closeLine releases both handles, and openLine also calls it
 * to undo a partial open.
 */
#include <cctype>
#include <cstdlib>

#include "platform/serial/serialline.h"

namespace vxserial {
namespace {
// The session-wide name that marks a device as held; kernel object names take
// no backslash after their namespace, and device names are case-insensitive.
std::string lockName(const std::string& device) {
  // For example "com3" becomes "Local\\vxserial.COM3".
  std::string name = "Local\\vxserial.";
  // Backslashes become '/' and letters are uppercased, so names differing only in case or
  // separators share one lock.
  for (char c : device) name += c == '\\' ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}
}  // namespace

std::string resolvePortName(std::string_view name) {
  // Names that are not COM1..COM255 pass through unchanged.
  const int n = comNumber(name);
  if (n == 0) return std::string(name);
  std::string var = "VX_COM" + std::to_string(n);
  // An unset or empty VX_COMn falls back to the system name; for "COM12" that is kSystemPortPrefix
  // followed by "12".
  if (const char* path = std::getenv(var.c_str()); path != nullptr && *path != '\0') return path;
  return std::string(kSystemPortPrefix) + std::to_string(n);
}

unsigned applySettings(DCB& dcb, const LineSettings& s) {
  if (s.baudRate == 0) return ERROR_INVALID_PARAMETER;
  if (s.dataBits < 5 || s.dataBits > 8) return ERROR_INVALID_PARAMETER;
  // 1.5 stop bits are accepted only together with 5 data bits.
  if (s.stopBits == StopBits::OnePointFive && s.dataBits != 5) return ERROR_INVALID_PARAMETER;

  // The settings are built on a copy and written back only once the whole DCB is ready.
  DCB d = dcb;
  d.DCBlength = sizeof d;
  d.BaudRate = s.baudRate;
  d.fBinary = TRUE;
  d.fErrorChar = FALSE;
  d.fNull = FALSE;
  d.fAbortOnError = FALSE;
  d.ByteSize = static_cast<BYTE>(s.dataBits);
  switch (s.parity) {
    case Parity::None: d.Parity = NOPARITY; break;
    case Parity::Even: d.Parity = EVENPARITY; break;
    case Parity::Odd: d.Parity = ODDPARITY; break;
    case Parity::Mark: d.Parity = MARKPARITY; break;
    case Parity::Space: d.Parity = SPACEPARITY; break;
    // An unknown parity value keeps the Parity already in the DCB.
    default: break;
  }
  // fParity is derived from the final Parity, so it also follows a kept value.
  d.fParity = d.Parity != NOPARITY;
  switch (s.stopBits) {
    case StopBits::One: d.StopBits = ONESTOPBIT; break;
    case StopBits::OnePointFive: d.StopBits = ONE5STOPBITS; break;
    case StopBits::Two: d.StopBits = TWOSTOPBITS; break;
    default: break;
  }
  // Each handshake: which input the sender waits for, which output the
  // receiver drives; the other line is simply held on.
  auto handshake = [&d](bool cts, bool dsr, bool rts, bool dtr, bool xon) {
    d.fOutxCtsFlow = cts;
    d.fOutxDsrFlow = dsr;
    d.fDsrSensitivity = FALSE;
    // A line not used for handshaking is driven on rather than left off.
    d.fRtsControl = rts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    d.fDtrControl = dtr ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
    d.fOutX = xon;
    d.fInX = xon;
    // Transmission continues after this side sends XOFF.
    d.fTXContinueOnXoff = TRUE;
    // These are the usual XON (DC1) and XOFF (DC3) characters.
    d.XonChar = 0x11;
    d.XoffChar = 0x13;
  };
  switch (s.flow) {
    case FlowControl::None: handshake(false, false, false, false, false); break;
    case FlowControl::CtsRts: handshake(true, false, true, false, false); break;
    case FlowControl::CtsDtr: handshake(true, false, false, true, false); break;
    case FlowControl::DsrRts: handshake(false, true, true, false, false); break;
    case FlowControl::DsrDtr: handshake(false, true, false, true, false); break;
    case FlowControl::XonXoff: handshake(false, false, false, false, true); break;
    // An unknown flow value leaves every flow field as it was.
    default: break;
  }
  dcb = d;
  return 0;
}

OpenedLine openLine(const std::string& device, bool overlapped, unsigned& error) {
  OpenedLine opened;
  // The name first: a second opener fails before it touches the device.
  opened.lock = ::CreateMutexA(nullptr, FALSE, lockName(device).c_str());
  // CreateMutexA still returns a handle when the name already exists and then reports
  // ERROR_ALREADY_EXISTS, so a held device is detected here and answered with ERROR_ACCESS_DENIED.
  if (opened.lock == nullptr || ::GetLastError() == ERROR_ALREADY_EXISTS) {
    // The error code is read before closeLine runs, because closing handles could change
    // GetLastError.
    error = opened.lock == nullptr ? ::GetLastError() : ERROR_ACCESS_DENIED;
    closeLine(opened);
    return opened;
  }
  // Share mode 0 asks for exclusive access, and OPEN_EXISTING never creates a file.
  HANDLE h = ::CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    // Releasing the mutex here keeps a failed open from leaving the device marked as held.
    closeLine(opened);
    return opened;
  }
  opened.line = h;
  error = 0;
  return opened;
}

void closeLine(OpenedLine& opened) {
  if (opened.line != nullptr) ::CloseHandle(opened.line);
  if (opened.lock != nullptr) ::CloseHandle(opened.lock);
  // The reset makes a second closeLine on the same struct do nothing.
  opened = OpenedLine{};
}

}  // namespace vxserial
