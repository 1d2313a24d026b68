// The serial port class over pseudo-terminals.
#include "linebroker/serialport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/trace.h"
#include "tests/linebroker/pty.h"

namespace {

// Runs action and returns the code of a CSerialException it throws, or 0 when it returns normally;
// any other exception passes through.
std::uint32_t errorOf(auto&& action) {
  try {
    action();
  } catch (const CSerialException& e) {
    return e.m_dwError;
  }
  return 0;
}

// A failed open throws ENOENT, reports the system text with return 1 and help context 0, cuts the
// text to fit a smaller buffer, and traces two lines before the throw.
TEST(SerialPortOpen, MissingPortThrowsNotFoundWithItsTextAndStaysClosed) {
  std::vector<std::string> traces;
  auto old = vxp::setTraceSink([&](std::string_view line) { traces.emplace_back(line); });
  CSerialPort port;
  try {
    port.Open("/nonexistent/tty0", 9600);
    FAIL() << "opened a missing port";
  } catch (const CSerialException& e) {
    EXPECT_EQ(e.m_dwError, static_cast<std::uint32_t>(ENOENT));
    char text[64];
    unsigned help = 7;
    EXPECT_EQ(e.GetErrorMessage(text, sizeof text, &help), 1);
    EXPECT_STREQ(text, "No such file or directory");
    EXPECT_EQ(help, 0u);
    char shortText[3];
    e.GetErrorMessage(shortText, sizeof shortText);
    EXPECT_STREQ(shortText, "No") << "cut to the buffer";
  }
  vxp::setTraceSink(old);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(traces, (std::vector<std::string>{"Failed to open up the comms port\n",
                                              "Warning: throwing CSerialException for error 2\n"}));
}

TEST(SerialPortOpen, ErrorWithoutSystemTextGivesEmptyMessage) {
  // kErrorIoPending has no system text, so the message is empty and the call returns 0.
  CSerialException e(kErrorIoPending);
  char text[16] = "x";
  EXPECT_EQ(e.GetErrorMessage(text, sizeof text), 0);
  EXPECT_STREQ(text, "");
}

TEST(SerialPortOpen, ComNamesComeFromTheEnvironment) {
  PtyPair pty;
  ::setenv("VX_COM97", pty.path.c_str(), 1);
  ::setenv("VX_COM98", "/nonexistent/ttyX", 1);
  // COMn is looked up in VX_COMn; any other name is used as given.
  EXPECT_EQ(vxserial::resolvePortName("COM97"), pty.path);
  EXPECT_EQ(vxserial::resolvePortName("/dev/custom"), "/dev/custom");
  ::unsetenv("VX_COM3");
  // With no variable, COM3 falls back to the system prefix followed by 2, one less than the COM
  // number.
  EXPECT_EQ(vxserial::resolvePortName("COM3"), std::string(vxserial::kSystemPortPrefix) + "2");  // named only, never opened
  CSerialPort port;
  port.Open("COM97", 9600);
  EXPECT_TRUE(port.IsOpen());
  CSerialPort missing;
  EXPECT_EQ(errorOf([&] { missing.Open("COM98", 9600); }), static_cast<std::uint32_t>(ENOENT));
}

TEST(SerialPortOpen, PortNumbers) {
  struct Case {
    const char* name;
    int number;
  };
  for (const Case& c : {Case{"COM1", 1}, Case{"COM12", 12}, Case{"COM255", 55}, Case{"/dev/pts/7", 7}, Case{"COMX", 0}})
    EXPECT_EQ(vxserial::portNumber(c.name), c.number) << c.name;
}

TEST(SerialPortOpen, SecondOpenIsBusyAndReopeningReleasesTheFirst) {
  PtyPair a, b;
  CSerialPort first, second;
  first.Open(a.path, 9600);
  // A second open of a terminal already open gives EBUSY and leaves that port closed; opening
  // first elsewhere releases a for second.
  EXPECT_EQ(errorOf([&] { second.Open(a.path, 9600); }), static_cast<std::uint32_t>(EBUSY));
  EXPECT_FALSE(second.IsOpen());
  first.Open(b.path, 9600);  // closes a first
  second.Open(a.path, 9600);
  EXPECT_TRUE(second.IsOpen());
}

TEST(SerialPortOpen, RefusedSettingsLeaveThePortClosed) {
  PtyPair pty;
  CSerialPort port;
  // A rate of 0 is refused with EINVAL and DSR/DTR flow control with EOPNOTSUPP; neither leaves
  // the port open.
  EXPECT_EQ(errorOf([&] { port.Open(pty.path, 0); }), static_cast<std::uint32_t>(EINVAL));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(errorOf([&] { port.Open(pty.path, 9600, CSerialPort::NoParity, 8, CSerialPort::OneStopBit,
                                    CSerialPort::DsrDtrFlowControl); }),
            static_cast<std::uint32_t>(EOPNOTSUPP));
  EXPECT_FALSE(port.IsOpen());
}

TEST(SerialPortOpen, RateAndRawModeAreKeptByTheLine) {
  PtyPair pty;
  CSerialPort port;
  port.Open(pty.path, 19200, CSerialPort::NoParity, 8, CSerialPort::OneStopBit, CSerialPort::XonXoffFlowControl);
  termios t{};
  // The settings read back show the rate, raw mode with no canonical input or echo, and XON/XOFF
  // with 0x11 and 0x13 as start and stop characters.
  port.GetCommState(t);
  EXPECT_EQ(cfgetospeed(&t), B19200);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(t.c_cc[VSTART], 0x11);
  EXPECT_EQ(t.c_cc[VSTOP], 0x13);
  EXPECT_NE(t.c_iflag & IXON, 0u);
}

TEST(SerialPortOpen, ModemLinesOfAPseudoTerminalAreRefusedWithAnException) {
  PtyPair pty;
  CSerialPort port;
  port.Open(pty.path, 9600);
  // Raising DTR on a pseudo-terminal throws with a nonzero code instead of returning quietly.
  EXPECT_NE(errorOf([&] { port.SetDtr(); }), 0u);
}

struct OpenPort : ::testing::Test {
  PtyPair pty;
  CSerialPort port;
  // overlapped selects the overlapped form of Read; the rest is fixed at 115200, 8 bits, no
  // parity, one stop bit and no flow control.
  void open(bool overlapped) { port.Open(pty.path, 115200, CSerialPort::NoParity, 8, CSerialPort::OneStopBit,
                                         CSerialPort::NoFlowControl, overlapped); }
  void awaitInput(std::uint32_t count) {
    // Bytes written to the master reach the terminal end a moment later.
    while (port.QueuedInputBytes() < count) {
      // Each round waits up to 100 ms, but the loop has no limit of its own and returns only once
      // count bytes are queued.
      pollfd p{port.m_hComm, POLLIN, 0};
      ::poll(&p, 1, 100);
    }
  }
};

TEST_F(OpenPort, AllByteValuesBothWays) {
  open(false);
  const auto bytes = allByteValues();
  EXPECT_EQ(port.Write(bytes.data(), 256), 256u);
  EXPECT_EQ(pty.read(256), bytes);
  pty.write(bytes);
  awaitInput(256);
  EXPECT_EQ(port.QueuedInputBytes(), 256u);
  std::vector<std::uint8_t> got(256);
  EXPECT_EQ(port.Read(got.data(), 256), 256u);
  EXPECT_EQ(got, bytes);
}

TEST_F(OpenPort, BlockingReadEndsAtItsTimeOut) {
  open(false);
  COMMTIMEOUTS t;
  t.ReadTotalTimeoutConstant = 20;
  // A 20 ms total read time-out makes a read with nothing queued return 0 instead of blocking.
  port.SetCommTimeouts(t);
  std::uint8_t buf[8];
  EXPECT_EQ(port.Read(buf, sizeof buf), 0u);
  pty.write({1, 2, 3});
  awaitInput(3);
  EXPECT_EQ(port.Read(buf, sizeof buf), 3u) << "what came before the time-out";
  // Afterwards a read with nothing queued returns 0 at once.
  port.SetNonBlockingReads();
  EXPECT_EQ(port.Read(buf, sizeof buf), 0u);
}

TEST_F(OpenPort, OverlappedReadCompletesWhenDataArrives) {
  open(true);
  EXPECT_EQ(port.WaitForInput(0), 0);
  std::uint8_t buf[4] = {};
  SerialOverlapped ov;
  std::uint32_t got = 99;
  // With no data the overlapped read is pending: it returns false and leaves got at 99.
  EXPECT_FALSE(port.Read(buf, sizeof buf, ov, &got));
  EXPECT_EQ(got, 99u) << "nothing stored while pending";
  // Without waiting the result is kErrorIoPending; after the write, waiting returns 1 with both
  // bytes in buf.
  EXPECT_EQ(port.GetOverlappedResult(ov, got, false), kErrorIoPending);
  pty.write({0xAA, 0x55});
  EXPECT_EQ(port.WaitForInput(10000), 1);
  EXPECT_EQ(port.GetOverlappedResult(ov, got, true), 1u);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(buf[0], 0xAA);
  EXPECT_EQ(buf[1], 0x55);
  EXPECT_EQ(errorOf([&] { port.Read(buf, 1); }), static_cast<std::uint32_t>(EINVAL)) << "blocking form on an overlapped port";
}

TEST_F(OpenPort, CancelEndsAPendingWait) {
  open(true);
  std::uint8_t buf[4];
  SerialOverlapped ov;
  EXPECT_FALSE(port.Read(buf, sizeof buf, ov));
  // Cancelling the pending read makes the waiting result throw kErrorOperationAborted.
  port.CancelIo();
  std::uint32_t got = 0;
  EXPECT_EQ(errorOf([&] { port.GetOverlappedResult(ov, got, true); }), kErrorOperationAborted);
}

TEST_F(OpenPort, HangUpIsAnErrorNotAnEmptyRead) {
  open(false);
  pty.hangUp();
  std::uint8_t buf[4];
  // Reading after a hang-up throws EIO rather than returning 0 bytes.
  EXPECT_EQ(errorOf([&] { port.Read(buf, sizeof buf); }), static_cast<std::uint32_t>(EIO));
}

TEST_F(OpenPort, QueueSizesAreRecordedOnly) {
  open(false);
  // The sizes are only stored and can be read back; on a closed port the call throws.
  port.SetupComm(10000, 10000);
  EXPECT_EQ(port.inputQueueSize(), 10000u);
  port.Close();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_NE(errorOf([&] { port.SetupComm(1, 1); }), 0u) << "a closed port refuses";
}

}  // namespace
