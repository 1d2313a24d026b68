// A line opened by this process on Windows: raw 8N1 at the link's baud rate,
// read by one pump thread with overlapped reads that a stop event cuts short.
#include <thread>

#include "platform/serial/serialline.h"
#include "standins/brokerlink/line.h"

namespace brokerlink {
namespace {
constexpr DWORD kWriteWaitMs = 5000;

class PortLine : public SharedLine {
 public:
  PortLine(vxserial::OpenedLine opened, HANDLE stop, std::uint32_t baud)
      : SharedLine(baud), opened_(opened), stop_(stop) {
    pump_ = std::thread([this] { run(); });
  }
  ~PortLine() override {
    ::SetEvent(stop_);
    pump_.join();
    ::CloseHandle(stop_);
    vxserial::closeLine(opened_);
  }

  bool write(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(writeMutex_);
    OVERLAPPED ov{};
    ov.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (ov.hEvent == nullptr) return false;
    DWORD n = 0;
    bool ok = ::WriteFile(opened_.line, bytes.data(), static_cast<DWORD>(bytes.size()), &n, &ov);
    if (!ok && ::GetLastError() == ERROR_IO_PENDING) {
      if (::WaitForSingleObject(ov.hEvent, kWriteWaitMs) != WAIT_OBJECT_0) ::CancelIoEx(opened_.line, &ov);
      ok = ::GetOverlappedResult(opened_.line, &ov, &n, TRUE);
    }
    ::CloseHandle(ov.hEvent);
    return ok && n == bytes.size();
  }

 private:
  void run() {
    OVERLAPPED ov{};
    ov.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (ov.hEvent == nullptr) return;
    std::uint8_t buffer[4096];
    for (;;) {
      ::ResetEvent(ov.hEvent);
      // One byte waits for the line to speak; what else has come with it is
      // queued and read at once.
      DWORD want = 1;
      COMSTAT stat{};
      DWORD errors = 0;
      if (::ClearCommError(opened_.line, &errors, &stat) && stat.cbInQue > 0)
        want = std::min<DWORD>(stat.cbInQue, sizeof buffer);
      DWORD n = 0;
      bool done = ::ReadFile(opened_.line, buffer, want, &n, &ov);
      if (!done && ::GetLastError() == ERROR_IO_PENDING) {
        const HANDLE waits[2] = {ov.hEvent, stop_};
        if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
          // Closing: the read must end before its buffer goes.
          ::CancelIoEx(opened_.line, &ov);
          ::GetOverlappedResult(opened_.line, &ov, &n, TRUE);
          break;
        }
        done = ::GetOverlappedResult(opened_.line, &ov, &n, FALSE);
      }
      if (!done) {
        // The line failed: reads time out from now on; the pump waits only for the close.
        ::WaitForSingleObject(stop_, INFINITE);
        break;
      }
      if (n > 0) received({buffer, n});
    }
    ::CloseHandle(ov.hEvent);
  }

  vxserial::OpenedLine opened_;
  const HANDLE stop_;
  std::mutex writeMutex_;
  std::thread pump_;
};
}  // namespace

std::shared_ptr<SharedLine> openPortLine(const std::string& path, std::uint32_t baud) {
  unsigned error = 0;
  vxserial::OpenedLine opened = vxserial::openLine(path, true, error);
  if (opened.line == nullptr) return nullptr;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  vxserial::LineSettings settings;
  settings.baudRate = baud;
  // Reads wait for their bytes without a time-out; the stop event ends them.
  COMMTIMEOUTS timeouts{};
  HANDLE stop = nullptr;
  if (!::GetCommState(opened.line, &dcb) || vxserial::applySettings(dcb, settings) != 0 ||
      !::SetCommState(opened.line, &dcb) || !::SetCommTimeouts(opened.line, &timeouts) ||
      (stop = ::CreateEventA(nullptr, TRUE, FALSE, nullptr)) == nullptr) {
    vxserial::closeLine(opened);
    return nullptr;
  }
  return std::make_shared<PortLine>(opened, stop, baud);
}

}  // namespace brokerlink
