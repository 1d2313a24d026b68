// Datagram sockets on Windows: Winsock 2, WSAPoll, and a connected loopback
// socket pair as the waker (WSAPoll waits on sockets only).
//
// Every socket is non-blocking underneath, so that a receive never waits; a
// socket opened as blocking waits for room when a send finds none.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/net_sockaddr.h"

namespace vxp::net {
using detail::fromSockaddr;
using detail::toSockaddr;

namespace {
// Winsock's error codes and the POSIX numbers callers see. A refusal appears
// twice: first as the POSIX name's own code (used for texts), then as the
// "connection reset" by which Windows reports a datagram refused by a closed port.
struct ErrorPair {
  int winsock;
  int posix;
};
constexpr ErrorPair kErrors[] = {
    {WSAEWOULDBLOCK, EAGAIN},         {WSAECONNREFUSED, ECONNREFUSED}, {WSAECONNRESET, ECONNREFUSED},
    {WSAEADDRINUSE, EADDRINUSE},      {WSAEADDRNOTAVAIL, EADDRNOTAVAIL}, {WSAEMSGSIZE, EMSGSIZE},
    {WSAEINTR, EINTR},                {WSAEACCES, EACCES},             {WSAEINVAL, EINVAL},
    {WSAENOTSOCK, EBADF},             {WSAENETUNREACH, ENETUNREACH},   {WSAEHOSTUNREACH, EHOSTUNREACH},
    {WSAENOBUFS, ENOBUFS},            {WSAEAFNOSUPPORT, EAFNOSUPPORT}, {WSAEMFILE, EMFILE},
};

int failWith(int winsock) {
  errno = EIO;
  for (const ErrorPair& pair : kErrors)
    if (pair.winsock == winsock) {
      errno = pair.posix;
      break;
    }
  return -1;
}
int fail() { return failWith(WSAGetLastError()); }


SocketHandle openNonBlocking() {
  if (!startup()) {
    errno = EIO;
    return kNoSocket;
  }
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    fail();
    return kNoSocket;
  }
  u_long on = 1;
  ::ioctlsocket(s, FIONBIO, &on);
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return s;
}

bool waitForRoom(SocketHandle handle) {
  WSAPOLLFD entry{static_cast<SOCKET>(handle), POLLWRNORM, 0};
  return ::WSAPoll(&entry, 1, -1) > 0;
}
}  // namespace

bool startup() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

std::string errorText(int error) {
  for (const ErrorPair& pair : kErrors) {
    if (pair.posix != error) continue;
    char text[256] = {};
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                          static_cast<DWORD>(pair.winsock), 0, text, sizeof text, nullptr);
    std::string result(text, length);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
      result.pop_back();
    if (!result.empty()) return result;
    break;
  }
  return std::strerror(error);
}

std::optional<std::uint32_t> resolveIPv4(const char* host) {
  if (host == nullptr || !startup()) return std::nullopt;
  return detail::lookUpIPv4(host);
}

std::string hostName() {
  char name[256] = {};
  if (!startup() || ::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

UdpSocket UdpSocket::open(bool nonBlocking) {
  UdpSocket socket(openNonBlocking());
  socket.waitsToSend_ = !nonBlocking;
  return socket;
}

void UdpSocket::close() {
  if (handle_ != kNoSocket) ::closesocket(handle_);
  handle_ = kNoSocket;
}

bool UdpSocket::bind(Endpoint local) {
  const sockaddr_in address = toSockaddr(local);
  return ::bind(handle_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || fail() == 0;
}

std::optional<Endpoint> UdpSocket::localEndpoint() const {
  sockaddr_in address{};
  int length = sizeof address;
  if (::getsockname(handle_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  return fromSockaddr(address);
}

void UdpSocket::setBufferSizes(int receive, int send) {
  if (receive > 0)
    ::setsockopt(handle_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receive), sizeof receive);
  if (send > 0) ::setsockopt(handle_, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&send), sizeof send);
}

bool UdpSocket::allowBroadcast() {
  BOOL on = TRUE;
  return ::setsockopt(handle_, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

// Windows reports refusals to UDP sockets by default.
void UdpSocket::reportRefusals() {}

long UdpSocket::sendTo(std::span<const std::uint8_t> bytes, Endpoint to) {
  const sockaddr_in address = toSockaddr(to);
  if (bytes.size() > INT_MAX) return failWith(WSAEMSGSIZE);  // Winsock counts in int
  for (;;) {
    const int n = ::sendto(handle_, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
                           reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (n >= 0) return n;
    const int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK || !waitsToSend_ || !waitForRoom(handle_)) return failWith(error);
  }
}

long UdpSocket::receiveFrom(std::span<std::uint8_t> into, Endpoint* from) {
  sockaddr_in address{};
  int length = sizeof address;
  char none = 0;
  char* buffer = into.empty() ? &none : reinterpret_cast<char*>(into.data());
  // Winsock counts in int: a larger area is offered as the largest int (no datagram comes near it).
  const int capacity = static_cast<int>(std::min<std::size_t>(into.size(), INT_MAX));
  const int n = ::recvfrom(handle_, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&address), &length);
  if (n == SOCKET_ERROR) {
    const int error = WSAGetLastError();
    // Windows hands out the part that fits and fails the call; the real
    // length is not told, so the datagram counts as one byte longer.
    if (error != WSAEMSGSIZE) return failWith(error);
    if (from != nullptr) *from = fromSockaddr(address);
    return static_cast<long>(capacity) + 1;
  }
  if (from != nullptr) *from = fromSockaddr(address);
  return n;
}

// Windows reports a refused datagram as the failure (WSAECONNRESET, seen as
// ECONNREFUSED) of the next receive, not as a separate report.
bool UdpSocket::takeRefusal() { return false; }

Waker::Waker() {
  UdpSocket receiver = UdpSocket::open(true);
  UdpSocket sender = UdpSocket::open(true);
  if (!receiver.valid() || !sender.valid() || !receiver.bind({kLoopback, 0})) return;
  const auto at = receiver.localEndpoint();
  if (!at) return;
  const sockaddr_in address = toSockaddr(*at);
  if (::connect(sender.handle(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
  handle_ = receiver.release();
  sender_ = sender.release();
}

Waker::~Waker() {
  if (handle_ != kNoSocket) ::closesocket(handle_);
  if (sender_ != kNoSocket) ::closesocket(sender_);
}

void Waker::wake() const {
  const char one = 1;
  ::send(sender_, &one, 1, 0);
}

void Waker::drain() const {
  char bytes[16];
  while (::recv(handle_, bytes, sizeof bytes, 0) >= 0) {
  }
}

int poll(std::span<PollEntry> entries, int timeoutMs) {
  WSAPOLLFD fds[kMaxPollEntries];
  if (entries.size() > kMaxPollEntries) return failWith(WSAEINVAL);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    short events = 0;
    if (entries[i].wanted & kReadable) events |= POLLRDNORM;
    if (entries[i].wanted & kWritable) events |= POLLWRNORM;
    fds[i] = {static_cast<SOCKET>(entries[i].handle), events, 0};
  }
  const int ready = ::WSAPoll(fds, static_cast<ULONG>(entries.size()), timeoutMs < 0 ? -1 : timeoutMs);
  if (ready == SOCKET_ERROR) fail();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const short got = ready > 0 ? fds[i].revents : 0;
    entries[i].ready = static_cast<short>(((got & (POLLRDNORM | POLLRDBAND)) ? kReadable : 0) |
                                          ((got & POLLWRNORM) ? kWritable : 0) |
                                          ((got & (POLLERR | POLLHUP | POLLNVAL)) ? kError : 0));
  }
  return ready == SOCKET_ERROR ? -1 : ready;
}
}  // namespace vxp::net
