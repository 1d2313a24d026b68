// What the serial line layer asks termios for, setting by setting. A
// pseudo-terminal forces 8 data bits and no parity, so the mapping is checked
// on the record itself.
#include "platform/serial/serialline.h"

#include <gtest/gtest.h>

namespace {
using vxserial::FlowControl;
using vxserial::LineSettings;
using vxserial::Parity;
using vxserial::StopBits;

// Starts with parity, two stop bits, RTS/CTS and XON set, so every case shows whether
// applySettings clears those bits as well as sets them.
termios startingRecord() {
  termios t{};
  t.c_cflag = CS8 | CRTSCTS | CSTOPB | PARENB;  // as a previous user may have left it
  t.c_iflag = IXON;
  return t;
}

// Builds default LineSettings with one change applied, so every other field keeps its default.
LineSettings with(auto change) {
  LineSettings s;
  change(s);
  return s;
}

TEST(LineSettingsMapping, EachSettingToItsFlags) {
  struct Case {
    const char* what;
    LineSettings settings;
    // Each mask picks the bits a case looks at. cflag and iflag are the values expected in those
    // bits only.
    tcflag_t cflagMask, cflag;
    tcflag_t iflagMask, iflag;
  };
  const tcflag_t parityBits = PARENB | PARODD | CMSPAR;
  const tcflag_t soft = IXON | IXOFF | IXANY;
  const Case cases[] = {
      {"no parity", with([](auto& s) { s.parity = Parity::None; }), parityBits, 0, 0, 0},
      {"even", with([](auto& s) { s.parity = Parity::Even; }), parityBits, PARENB, 0, 0},
      {"odd", with([](auto& s) { s.parity = Parity::Odd; }), parityBits, PARENB | PARODD, 0, 0},
      {"mark", with([](auto& s) { s.parity = Parity::Mark; }), parityBits, PARENB | PARODD | CMSPAR, 0, 0},
      {"space", with([](auto& s) { s.parity = Parity::Space; }), parityBits, PARENB | CMSPAR, 0, 0},
      {"parity outside the table is kept", with([](auto& s) { s.parity = static_cast<Parity>(9); }), parityBits,
       PARENB, 0, 0},
      {"5 data bits", with([](auto& s) { s.dataBits = 5; }), CSIZE, CS5, 0, 0},
      {"7 data bits", with([](auto& s) { s.dataBits = 7; }), CSIZE, CS7, 0, 0},
      {"one stop bit", with([](auto& s) { s.stopBits = StopBits::One; }), CSTOPB, 0, 0, 0},
      {"two stop bits", with([](auto& s) { s.stopBits = StopBits::Two; }), CSTOPB, CSTOPB, 0, 0},
      {"1.5 stop bits with 5 data bits", with([](auto& s) { s.stopBits = StopBits::OnePointFive; s.dataBits = 5; }),
       CSTOPB | CSIZE, CSTOPB | CS5, 0, 0},
      {"no flow control", with([](auto& s) { s.flow = FlowControl::None; }), CRTSCTS, 0, soft, 0},
      {"RTS/CTS", with([](auto& s) { s.flow = FlowControl::CtsRts; }), CRTSCTS, CRTSCTS, soft, 0},
      {"XON/XOFF", with([](auto& s) { s.flow = FlowControl::XonXoff; }), CRTSCTS, 0, soft, IXON | IXOFF},
      {"flow outside the table is kept", with([](auto& s) { s.flow = static_cast<FlowControl>(9); }), CRTSCTS,
       CRTSCTS, soft, IXON},
      {"receiver on, modem lines ignored", LineSettings{}, CREAD | CLOCAL, CREAD | CLOCAL, 0, 0},
  };
  for (const Case& c : cases) {
    termios t = startingRecord();
    ASSERT_EQ(vxserial::applySettings(t, c.settings), 0) << c.what;
    EXPECT_EQ(t.c_cflag & c.cflagMask, c.cflag) << c.what;
    EXPECT_EQ(t.c_iflag & c.iflagMask, c.iflag) << c.what;
  }
}

TEST(LineSettingsMapping, RawModeAndRate) {
  termios t = startingRecord();
  // Canonical input, echo and signal characters are switched on beforehand.
  t.c_lflag = ICANON | ECHO | ISIG;
  ASSERT_EQ(vxserial::applySettings(t, with([](auto& s) { s.baudRate = 9600; })), 0);
  EXPECT_EQ(cfgetispeed(&t), B9600);
  EXPECT_EQ(cfgetospeed(&t), B9600);
  // Raw mode clears all three.
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  // VMIN 1 with VTIME 0 makes a read block until at least one byte has arrived, with no timer
  // between bytes.
  EXPECT_EQ(t.c_cc[VMIN], 1);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST(LineSettingsMapping, WhatLinuxCannotDoIsRefusedAndChangesNothing) {
  struct Case {
    const char* what;
    LineSettings settings;
    int error;
  };
  const Case cases[] = {
      {"baud 0 would hang up", with([](auto& s) { s.baudRate = 0; }), EINVAL},
      {"a rate without a constant", with([](auto& s) { s.baudRate = 12345; }), EINVAL},
      {"9 data bits", with([](auto& s) { s.dataBits = 9; }), EINVAL},
      {"1.5 stop bits with 8 data bits", with([](auto& s) { s.stopBits = StopBits::OnePointFive; }), EINVAL},
      {"CTS/DTR", with([](auto& s) { s.flow = FlowControl::CtsDtr; }), EOPNOTSUPP},
      {"DSR/RTS", with([](auto& s) { s.flow = FlowControl::DsrRts; }), EOPNOTSUPP},
      {"DSR/DTR", with([](auto& s) { s.flow = FlowControl::DsrDtr; }), EOPNOTSUPP},
  };
  for (const Case& c : cases) {
    termios t = startingRecord();
    EXPECT_EQ(vxserial::applySettings(t, c.settings), c.error) << c.what;
    // A refused setting leaves c_cflag exactly as in a fresh starting record.
    EXPECT_EQ(t.c_cflag, startingRecord().c_cflag) << c.what;
  }
}

}  // namespace
