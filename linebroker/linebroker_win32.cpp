// linebroker [PORT [BAUD]] on Windows: one wait (MsgWaitForMultipleObjects)
// covers the thread's messages, an overlapped read of the port and the end
// (Ctrl-C, Ctrl-Break or the console closing), so device data is taken as
// soon as it arrives.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "linebroker/broker.h"

namespace linebroker {
namespace {
HANDLE endEvent = nullptr;

BOOL WINAPI onConsoleEnd(DWORD) {
  ::SetEvent(endEvent);
  return TRUE;
}

// An overlapped read of one byte stays pending while the line is quiet; when
// it completes, whatever else has arrived is queued and read at once.
class PortReader {
 public:
  PortReader(Broker& broker, CSerialPort& port) : broker_(broker), port_(port) {
    ov_.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  ~PortReader() {
    // The read must not complete into a buffer that is gone.
    if (pending_) {
      try {
        port_.CancelIo();
        std::uint32_t n = 0;
        port_.GetOverlappedResult(ov_, n, true);
      } catch (const CSerialException&) {
      }
    }
    if (ov_.hEvent != nullptr) ::CloseHandle(ov_.hEvent);
  }
  HANDLE event() const { return ov_.hEvent; }
  bool pending() const { return pending_; }

  // Starts reads until one stays pending (or the port is given up).
  void arm() {
    try {
      while (broker_.watchingPort() && !pending_) {
        ::ResetEvent(ov_.hEvent);
        std::uint32_t n = 0;
        if (!port_.Read(buffer_.data(), 1, ov_, &n)) {
          pending_ = true;
          return;
        }
        deliver(n);
      }
    } catch (const CSerialException& e) {
      pending_ = false;
      broker_.stopWatchingPort(e);
    }
  }

  // The pending read has completed.
  void complete() {
    try {
      std::uint32_t n = 0;
      if (port_.GetOverlappedResult(ov_, n, false) != 1) return;
      pending_ = false;
      deliver(n);
    } catch (const CSerialException& e) {
      pending_ = false;
      broker_.stopWatchingPort(e);
    }
  }

 private:
  void deliver(std::uint32_t got) {
    std::uint32_t more = std::min(port_.QueuedInputBytes(), kStagingSize - got);
    while (more > 0) {
      ::ResetEvent(ov_.hEvent);
      std::uint32_t n = 0;
      if (!port_.Read(buffer_.data() + got, more, ov_, &n)) port_.GetOverlappedResult(ov_, n, true);
      if (n == 0) break;
      got += n;
      more -= std::min(more, n);
    }
    if (got > 0) broker_.received(buffer_.data(), got);
  }

  Broker& broker_;
  CSerialPort& port_;
  OVERLAPPED ov_{};
  bool pending_ = false;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kStagingSize);
};
}  // namespace

const bool kOverlappedPort = true;

void serve(Broker& broker, CSerialPort& port, vxipc::ThreadQueue& queue) {
  PortReader reader(broker, port);
  for (;;) {
    reader.arm();
    const HANDLE handles[2] = {endEvent, reader.event()};
    const std::size_t count = reader.pending() ? 2 : 1;
    const int ready = queue.waitAny(handles, count, -1);
    if (ready == 0) return;  // Ctrl-C and the like: as QUIT
    if (ready < 0) {
      std::printf("Error of GetMessage\r\n");
      return;
    }
    if (ready == 1 && count == 2) reader.complete();
    vxipc::ThreadMessage m;
    while (queue.get(m, 0) == 1) {
      if (!broker.handle(m)) return;
    }
  }
}

}  // namespace linebroker

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const std::string portName = argc > 1 ? argv[1] : "COM1";
  const auto baud = static_cast<std::uint32_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 115200);
  linebroker::endEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (linebroker::endEvent == nullptr || !::SetConsoleCtrlHandler(linebroker::onConsoleEnd, TRUE)) return -1;
  return linebroker::runBroker(portName, baud);
}
