// Datagram sockets on Linux: BSD sockets, eventfd for the waker, poll().
#include "platform/net_sockaddr.h"

#include <linux/errqueue.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vxp::net {
using detail::fromSockaddr;
using detail::toSockaddr;

// Linux sockets need no start-up, so this always reports the interface as usable.
bool startup() { return true; }

std::string errorText(int error) { return std::strerror(error); }

std::optional<std::uint32_t> resolveIPv4(const char* host) {
  // A null host gives none without any look-up.
  if (host == nullptr) return std::nullopt;
  return detail::lookUpIPv4(host);
}

std::string hostName() {
  char name[256] = {};
  // One byte is held back and the array is zeroed, so the name stays terminated even when
  // gethostname cuts it at 255 bytes.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

UdpSocket UdpSocket::open(bool nonBlocking) {
  // SOCK_CLOEXEC keeps the descriptor out of child processes. A failed socket() gives -1, which
  // equals kNoSocket, so the result is not valid().
  return UdpSocket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0));
}

void UdpSocket::close() {
  if (handle_ != kNoSocket) ::close(handle_);
  // Resetting the handle makes a second close, or the destructor after close(), do nothing.
  handle_ = kNoSocket;
}

bool UdpSocket::bind(Endpoint local) {
  const sockaddr_in address = toSockaddr(local);
  return ::bind(handle_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

std::optional<Endpoint> UdpSocket::localEndpoint() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(handle_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  return fromSockaddr(address);
}

void UdpSocket::setBufferSizes(int receive, int send) {
  // Sizes of 0 or below skip that option. A failing setsockopt is ignored, and the kernel may
  // grant a different size than asked.
  if (receive > 0) ::setsockopt(handle_, SOL_SOCKET, SO_RCVBUF, &receive, sizeof receive);
  if (send > 0) ::setsockopt(handle_, SOL_SOCKET, SO_SNDBUF, &send, sizeof send);
}

bool UdpSocket::allowBroadcast() {
  int on = 1;
  return ::setsockopt(handle_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

// IP_RECVERR puts ICMP errors for this socket's datagrams on its error queue, where takeRefusal
// reads them. A failure of setsockopt is ignored.
void UdpSocket::reportRefusals() {
  int on = 1;
  ::setsockopt(handle_, SOL_IP, IP_RECVERR, &on, sizeof on);
}

long UdpSocket::sendTo(std::span<const std::uint8_t> bytes, Endpoint to) {
  const sockaddr_in address = toSockaddr(to);
  return ::sendto(handle_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

long UdpSocket::receiveFrom(std::span<std::uint8_t> into, Endpoint* from) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // MSG_TRUNC reports the datagram's real length, so one larger than the
  // buffer is seen as such instead of handed out cut.
  const ssize_t n = ::recvfrom(handle_, into.data(), into.size(), MSG_DONTWAIT | MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&address), &length);
  // from is filled only when a datagram was taken; on -1 it is left untouched.
  if (n >= 0 && from != nullptr) *from = fromSockaddr(address);
  return n;
}

// The queued ICMP reports (IP_RECVERR) and the error they left on the socket.
bool UdpSocket::takeRefusal() {
  bool refused = false;
  // Reads the error queue until recvmsg fails, which is EAGAIN once it is empty, so every queued
  // report is consumed in one call.
  for (;;) {
    unsigned char control[512];
    // Only the control data is inspected. A returned datagram longer than this buffer is cut, and
    // its report is still removed from the queue.
    unsigned char payload[64];
    iovec part{payload, sizeof payload};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(handle_, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) break;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR) continue;
      sock_extended_err report{};
      // The report is copied out because CMSG_DATA need not be aligned for sock_extended_err.
      std::memcpy(&report, CMSG_DATA(c), sizeof report);
      if (report.ee_errno == ECONNREFUSED) refused = true;
    }
  }
  int pending = 0;
  socklen_t size = sizeof pending;
  // Reading SO_ERROR also clears the pending error, so a refusal left there is reported only once.
  if (::getsockopt(handle_, SOL_SOCKET, SO_ERROR, &pending, &size) == 0 && pending == ECONNREFUSED) refused = true;
  return refused;
}

// Starts with a counter of 0. If eventfd fails, handle_ is -1, which equals kNoSocket, so valid()
// is false.
Waker::Waker() : handle_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
Waker::~Waker() {
  if (handle_ != kNoSocket) ::close(handle_);
}

void Waker::wake() const {
  const std::uint64_t one = 1;
  // Adds 1 to the counter, which makes the descriptor readable. The result is ignored because a
  // full counter that fails with EAGAIN is readable anyway.
  [[maybe_unused]] const ssize_t n = ::write(handle_, &one, sizeof one);
}

void Waker::drain() const {
  std::uint64_t count;
  // One read returns and zeroes the whole counter, and the loop ends at EAGAIN. So any number of
  // wakes are cleared by one drain.
  while (::read(handle_, &count, sizeof count) > 0) {
  }
}

int poll(std::span<PollEntry> entries, int timeoutMs) {
  pollfd fds[kMaxPollEntries];
  // The entries are copied into a fixed array of kMaxPollEntries pollfds, so a longer span is
  // refused before any copying.
  if (entries.size() > kMaxPollEntries) {
    errno = EINVAL;
    return -1;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    short events = 0;
    if (entries[i].wanted & kReadable) events |= POLLIN;
    if (entries[i].wanted & kWritable) events |= POLLOUT;
    fds[i] = {entries[i].handle, events, 0};
  }
  // Any negative timeout is passed as -1, poll()'s value for no limit.
  const int ready = ::poll(fds, entries.size(), timeoutMs < 0 ? -1 : timeoutMs);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // On time-out or failure revents is not read, so every entry's ready becomes 0. errno from a
    // failed poll stays as poll set it.
    const short got = ready > 0 ? fds[i].revents : 0;
    // POLLERR, POLLHUP and POLLNVAL all become kError even though it is never requested. For
    // example, an error-queue report on a socket after reportRefusals() shows as kError, and
    // takeRefusal then reads it.
    entries[i].ready = static_cast<short>(((got & POLLIN) ? kReadable : 0) | ((got & POLLOUT) ? kWritable : 0) |
                                          ((got & (POLLERR | POLLHUP | POLLNVAL)) ? kError : 0));
  }
  return ready;
}
}  // namespace vxp::net
