// The parts of CSerialPort that are the same on every system.
#include <algorithm>
#include <cstring>

#include "linebroker/serialport.h"

// Copies the text of GetErrorMessage(), cut so the terminator still fits: with maxLength 5 and a
// 13-character text, four characters and a zero are written. helpContext is cleared before any
// early return. A null buffer or a zero maxLength writes nothing and returns 0.
int CSerialException::GetErrorMessage(char* buffer, unsigned maxLength, unsigned* helpContext) const {
  if (helpContext != nullptr) *helpContext = 0;
  if (buffer == nullptr || maxLength == 0) return 0;
  std::string text = GetErrorMessage();
  if (text.empty()) {
    buffer[0] = '\0';
    return 0;
  }
  std::size_t n = std::min<std::size_t>(text.size(), maxLength - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return 1;
}

// Each static_cast keeps the enumerator's numeric value. The order of Parity, StopBits and
// FlowControl here therefore has to line up with the vxserial enums.
vxserial::LineSettings CSerialPort::settingsOf(std::uint32_t baudRate, Parity parity, std::uint8_t dataBits,
                                               StopBits stopBits, FlowControl flow) {
  vxserial::LineSettings settings;
  settings.baudRate = baudRate;
  settings.parity = static_cast<vxserial::Parity>(parity);
  settings.dataBits = dataBits;
  settings.stopBits = static_cast<vxserial::StopBits>(stopBits);
  settings.flow = static_cast<vxserial::FlowControl>(flow);
  return settings;
}

CSerialPort::~CSerialPort() { Close(); }

void CSerialPort::Dump(std::ostream& out) const {
  out << "m_hComm = " << m_hComm << "\n"
      << "m_bOverlapped = " << m_bOverlapped << "\n";
}

// Starts from all-zero timeouts, so the write timeouts are cleared as well. SetNonBlockingReads
// keeps them.
void CSerialPort::SetNonBlockingTimeouts() {
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = kMaxDword;
  SetCommTimeouts(t);
}

void CSerialPort::ClearWriteTimeouts() {
  COMMTIMEOUTS t{};
  GetCommTimeouts(t);
  t.WriteTotalTimeoutConstant = 0;
  t.WriteTotalTimeoutMultiplier = 0;
  SetCommTimeouts(t);
}

void CSerialPort::SetNonBlockingReads() {
  COMMTIMEOUTS t{};
  GetCommTimeouts(t);
  t.ReadIntervalTimeout = kMaxDword;
  t.ReadTotalTimeoutConstant = 0;
  t.ReadTotalTimeoutMultiplier = 0;
  SetCommTimeouts(t);
}
