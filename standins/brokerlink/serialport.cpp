// A line opened by this process: raw 8N1 at the link's baud rate, read by one
// pump thread that hands the bytes to the links.
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/serial/serialline.h"
#include "standins/brokerlink/line.h"

namespace brokerlink {
namespace {
class PortLine : public SharedLine {
 public:
  PortLine(int fd, int wake, std::uint32_t baud) : SharedLine(baud), fd_(fd), wake_(wake) {
    pump_ = std::thread([this] { run(); });
  }
  ~PortLine() override {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
    pump_.join();
    ::close(wake_);
    ::close(fd_);
  }

  bool write(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(writeMutex_);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN && vxserial::waitReady(fd_, true, 1000) == 1) continue;
      return false;
    }
    return true;
  }

 private:
  void run() {
    std::uint8_t buffer[4096];
    for (;;) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[1].revents != 0) return;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        received({buffer, static_cast<std::size_t>(n)});
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The line hung up (the far end of a pseudo-terminal closed): reads
        // time out from now on; the pump waits only for the close.
        pollfd w{wake_, POLLIN, 0};
        ::poll(&w, 1, -1);
        return;
      }
    }
  }

  const int fd_;
  const int wake_;
  std::mutex writeMutex_;
  std::thread pump_;
};
}  // namespace

std::shared_ptr<SharedLine> openPortLine(const std::string& path, std::uint32_t baud) {
  const int fd = vxserial::openLine(path, true);
  if (fd < 0) return nullptr;
  termios tio{};
  vxserial::LineSettings settings;
  settings.baudRate = baud;
  if (::tcgetattr(fd, &tio) != 0 || vxserial::applySettings(tio, settings) != 0 || ::tcsetattr(fd, TCSANOW, &tio) != 0) {
    ::close(fd);
    return nullptr;
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC);
  if (wake < 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_shared<PortLine>(fd, wake, baud);
}

}  // namespace brokerlink
