// linebroker [PORT [BAUD]]: owns one serial port and shares it among client
// processes through thread messages and one shared block (see lbclient.h).
// Single-threaded: one poll waits on the message queue, the port and the
// end signals together, so device data is taken as soon as it arrives.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "linebroker/broker.h"

namespace linebroker {
namespace {
// SIGINT and SIGTERM, taken through a descriptor so they end the loop like QUIT.
int signalFd = -1;
}  // namespace

const bool kOverlappedPort = false;

void serve(Broker& broker, CSerialPort& port, vxipc::ThreadQueue& queue) {
  for (;;) {
    pollfd fds[3] = {{queue.waitFd(), POLLIN, 0}, {signalFd, POLLIN, 0},
                     {broker.watchingPort() ? port.m_hComm : -1, POLLIN, 0}};
    int n = ::poll(fds, 3, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::printf("Error of GetMessage\r\n");
      return;
    }
    if (fds[1].revents & POLLIN) return;  // SIGINT or SIGTERM: as QUIT
    if (fds[2].revents != 0) broker.readPort();
    if ((fds[2].revents & (POLLHUP | POLLERR)) && broker.watchingPort()) {
      // Hung up with nothing left to read: stop watching instead of waking for ever.
      broker.stopWatchingPort(CSerialException(EIO));
    }
    vxipc::ThreadMessage m;
    while (queue.get(m, 0) == 1) {
      if (!broker.handle(m)) return;
      broker.readPort();
    }
  }
}

}  // namespace linebroker

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const std::string portName = argc > 1 ? argv[1] : "COM1";
  const auto baud = static_cast<std::uint32_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 115200);

  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  sigprocmask(SIG_BLOCK, &ending, nullptr);
  linebroker::signalFd = ::signalfd(-1, &ending, SFD_CLOEXEC);
  if (linebroker::signalFd < 0) return -1;
  const int code = linebroker::runBroker(portName, baud);
  ::close(linebroker::signalFd);
  return code;
}
