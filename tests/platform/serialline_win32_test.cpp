// The serial line layer on Windows: settings onto a DCB, port names, and the
// exclusive hold on a device (checked on the null device, which every system has).
#include "platform/serial/serialline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {
using vxserial::FlowControl;
using vxserial::LineSettings;
using vxserial::Parity;
using vxserial::StopBits;

// The starting rate, parity, stop bits, data bits and RTS/CTS handshake all differ from the
// defaults, and fNull is set, so each case shows what applySettings overwrites.
DCB startingRecord() {
  DCB d{};
  // Win32 expects DCBlength to hold the size of the structure.
  d.DCBlength = sizeof d;
  d.BaudRate = 2400;  // as a previous user may have left it
  d.Parity = EVENPARITY;
  d.StopBits = TWOSTOPBITS;
  d.ByteSize = 7;
  d.fOutxCtsFlow = TRUE;
  d.fRtsControl = RTS_CONTROL_HANDSHAKE;
  d.fNull = TRUE;
  return d;
}

// Builds default LineSettings with one change, so every other field keeps its default.
LineSettings with(auto change) {
  LineSettings s;
  change(s);
  return s;
}

// The fields a case looks at, in one comparable record.
struct Fields {
  DWORD baud;
  BYTE parity, stopBits, byteSize;
  // The DCB flow-control members are bitfields, so they are widened to DWORD for the comparison.
  DWORD cts, dsr, rts, dtr, outX, inX;
  // The defaulted equality compares every member, so one EXPECT_EQ checks a whole case and prints
  // any difference.
  bool operator==(const Fields&) const = default;
};
// Copies the compared DCB members in the declaration order of Fields.
Fields fieldsOf(const DCB& d) {
  return {d.BaudRate, d.Parity, d.StopBits, d.ByteSize, d.fOutxCtsFlow, d.fOutxDsrFlow, d.fRtsControl, d.fDtrControl,
          d.fOutX, d.fInX};
}

TEST(LineSettingsMapping, EachSettingToItsFields) {
  constexpr DWORD rtsOn = RTS_CONTROL_ENABLE, rtsHs = RTS_CONTROL_HANDSHAKE;
  constexpr DWORD dtrOn = DTR_CONTROL_ENABLE, dtrHs = DTR_CONTROL_HANDSHAKE;
  struct Case {
    const char* what;
    LineSettings settings;
    Fields expected;
  };
  const Case cases[] = {
      {"defaults: 115200 8N1, no handshake", LineSettings{},
       {115200, NOPARITY, ONESTOPBIT, 8, 0, 0, rtsOn, dtrOn, 0, 0}},
      {"odd parity, 7 data bits, two stop bits",
       with([](auto& s) { s.parity = Parity::Odd; s.dataBits = 7; s.stopBits = StopBits::Two; }),
       {115200, ODDPARITY, TWOSTOPBITS, 7, 0, 0, rtsOn, dtrOn, 0, 0}},
      {"mark and space", with([](auto& s) { s.parity = Parity::Mark; }),
       {115200, MARKPARITY, ONESTOPBIT, 8, 0, 0, rtsOn, dtrOn, 0, 0}},
      {"1.5 stop bits with 5 data bits", with([](auto& s) { s.stopBits = StopBits::OnePointFive; s.dataBits = 5; }),
       {115200, NOPARITY, ONE5STOPBITS, 5, 0, 0, rtsOn, dtrOn, 0, 0}},
      {"parity outside the table is kept", with([](auto& s) { s.parity = static_cast<Parity>(9); }),
       {115200, EVENPARITY, ONESTOPBIT, 8, 0, 0, rtsOn, dtrOn, 0, 0}},
      {"RTS/CTS", with([](auto& s) { s.flow = FlowControl::CtsRts; }),
       {115200, NOPARITY, ONESTOPBIT, 8, 1, 0, rtsHs, dtrOn, 0, 0}},
      {"CTS/DTR", with([](auto& s) { s.flow = FlowControl::CtsDtr; }),
       {115200, NOPARITY, ONESTOPBIT, 8, 1, 0, rtsOn, dtrHs, 0, 0}},
      {"DSR/RTS", with([](auto& s) { s.flow = FlowControl::DsrRts; }),
       {115200, NOPARITY, ONESTOPBIT, 8, 0, 1, rtsHs, dtrOn, 0, 0}},
      {"DSR/DTR", with([](auto& s) { s.flow = FlowControl::DsrDtr; }),
       {115200, NOPARITY, ONESTOPBIT, 8, 0, 1, rtsOn, dtrHs, 0, 0}},
      {"XON/XOFF", with([](auto& s) { s.flow = FlowControl::XonXoff; }),
       {115200, NOPARITY, ONESTOPBIT, 8, 0, 0, rtsOn, dtrOn, 1, 1}},
      {"flow outside the table is kept", with([](auto& s) { s.flow = static_cast<FlowControl>(9); }),
       {115200, NOPARITY, ONESTOPBIT, 8, 1, 0, rtsHs, 0, 0, 0}},
      // Windows takes any rate the driver can make; no table of constants.
      {"an odd rate", with([](auto& s) { s.baudRate = 12345; }),
       {12345, NOPARITY, ONESTOPBIT, 8, 0, 0, rtsOn, dtrOn, 0, 0}},
  };
  for (const Case& c : cases) {
    DCB d = startingRecord();
    // Success is 0. Errors are Win32 codes returned as unsigned.
    ASSERT_EQ(vxserial::applySettings(d, c.settings), 0u) << c.what;
    EXPECT_EQ(fieldsOf(d), c.expected) << c.what;
    // Raw bytes: binary mode, nothing replaced or stripped.
    EXPECT_TRUE(d.fBinary && !d.fNull && !d.fErrorChar && !d.fAbortOnError) << c.what;
    // Parity checking is enabled exactly when a parity other than none is chosen. For example, the
    // odd case sets fParity and the defaults clear it.
    EXPECT_EQ(d.fParity != 0, d.Parity != NOPARITY) << c.what;
  }
}

TEST(LineSettingsMapping, ImpossibleSettingsAreRefusedAndChangeNothing) {
  const LineSettings cases[] = {
      with([](auto& s) { s.baudRate = 0; }),
      with([](auto& s) { s.dataBits = 4; }),
      with([](auto& s) { s.dataBits = 9; }),
      with([](auto& s) { s.stopBits = StopBits::OnePointFive; }),  // with 8 data bits
  };
  for (const LineSettings& s : cases) {
    DCB d = startingRecord();
    EXPECT_EQ(vxserial::applySettings(d, s), static_cast<unsigned>(ERROR_INVALID_PARAMETER));
    // A refused setting leaves every compared field as in the starting record.
    EXPECT_EQ(fieldsOf(d), fieldsOf(startingRecord()));
  }
}

TEST(SerialNames, ComNamesMapToDevicesOrTheEnvironment) {
  // A COM name with a number in the accepted range gets the device prefix.
  EXPECT_EQ(vxserial::resolvePortName("COM3"), "\\\\.\\COM3");
  EXPECT_EQ(vxserial::resolvePortName("COM12"), "\\\\.\\COM12");
  // COM0 and COM256 fall outside the accepted numbers and pass through unchanged, as does an
  // already-prefixed name.
  EXPECT_EQ(vxserial::resolvePortName("COM0"), "COM0");
  EXPECT_EQ(vxserial::resolvePortName("COM256"), "COM256");
  EXPECT_EQ(vxserial::resolvePortName("\\\\.\\COM4"), "\\\\.\\COM4");
  ::_putenv_s("VX_COM7", "\\\\.\\CNCA0");
  // A VX_COM7 environment value replaces COM7's device name.
  EXPECT_EQ(vxserial::resolvePortName("COM7"), "\\\\.\\CNCA0");
  ::_putenv_s("VX_COM7", "");
  // An empty value counts as unset, and the usual mapping applies again.
  EXPECT_EQ(vxserial::resolvePortName("COM7"), "\\\\.\\COM7");
}

TEST(SerialLines, HeldExclusivelyUntilClosed) {
  unsigned error = 0;
  // Opening succeeds on the null device, and error explains any failure.
  vxserial::OpenedLine first = vxserial::openLine("NUL", true, error);
  ASSERT_NE(first.line, nullptr) << error;
  // Another opener, under the name in another spelling, is refused.
  vxserial::OpenedLine second = vxserial::openLine("nul", false, error);
  EXPECT_EQ(second.line, nullptr);
  EXPECT_EQ(second.lock, nullptr);
  // A name that is already held gives ERROR_ACCESS_DENIED.
  EXPECT_EQ(error, static_cast<unsigned>(ERROR_ACCESS_DENIED));
  vxserial::closeLine(first);
  // closeLine clears line in the record it was given.
  EXPECT_EQ(first.line, nullptr);
  // Once the first holder has closed, the name can be opened again.
  vxserial::OpenedLine third = vxserial::openLine("NUL", false, error);
  EXPECT_NE(third.line, nullptr) << error;
  vxserial::closeLine(third);

  vxserial::OpenedLine missing = vxserial::openLine("\\\\.\\COM231", false, error);
  EXPECT_EQ(missing.line, nullptr);
  // A name with no device behind it fails with some nonzero error.
  EXPECT_NE(error, 0u);
  // A failed opening leaves the name free.
  vxserial::OpenedLine again = vxserial::openLine("\\\\.\\COM231", false, error);
  EXPECT_EQ(again.line, nullptr);
  // A hold left over from the failed opening would show up here as ERROR_ACCESS_DENIED.
  EXPECT_NE(error, static_cast<unsigned>(ERROR_ACCESS_DENIED));
}

}  // namespace
