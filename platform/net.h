#pragma once
// IPv4 datagram sockets over the system's socket interface (BSD sockets on
// Linux, Winsock 2 on Windows), as much as the UDP transport, the simulator
// and their tests use. Addresses are in host byte order.
//
// Failures return -1 (or false) and leave a POSIX error number in errno; on
// Windows Winsock's codes are translated, so callers test one set of codes.
// In particular a datagram refused by a closed port on this host is reported
// as ECONNREFUSED on both systems (Windows calls it a "connection reset").
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "platform/export.h"

namespace vxp::net {
#if defined(_WIN32)
using SocketHandle = std::uintptr_t;  // a SOCKET
inline constexpr SocketHandle kNoSocket = ~SocketHandle{0};
#else
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
#endif

// Whether a datagram refused by a closed port shows as the failure of the
// socket's next receive (Windows) rather than as a report a poll flags first
// (Linux, with reportRefusals()).
#if defined(_WIN32)
inline constexpr bool kRefusalFailsReceive = true;
#else
inline constexpr bool kRefusalFailsReceive = false;
#endif

inline constexpr std::uint32_t kAnyAddress = 0;
inline constexpr std::uint32_t kLoopback = 0x7F000001;  // 127.0.0.1
inline constexpr std::uint32_t kBroadcast = 0xFFFFFFFF;

struct Endpoint {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// Starts the socket interface, once per process (Winsock needs it before any
// other call; on Linux there is nothing to start). True when it is usable.
VXP_API bool startup();

// Text for an error number left by these functions.
VXP_API std::string errorText(int error);

// The IPv4 address of a host name or dotted address; none when it does not resolve.
VXP_API std::optional<std::uint32_t> resolveIPv4(const char* host);
// This host's name; empty when it cannot be had.
VXP_API std::string hostName();

// One IPv4 datagram socket, closed with the object. Not inherited by child processes.
class VXP_API UdpSocket {
 public:
  UdpSocket() = default;
  // A new socket; not valid() on failure. A non-blocking socket's sends fail
  // (EAGAIN) instead of waiting for room.
  static UdpSocket open(bool nonBlocking = false);
  ~UdpSocket() { close(); }
  UdpSocket(UdpSocket&& other) noexcept
      : handle_(std::exchange(other.handle_, kNoSocket)), waitsToSend_(other.waitsToSend_) {}
  UdpSocket& operator=(UdpSocket&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = std::exchange(other.handle_, kNoSocket);
      waitsToSend_ = other.waitsToSend_;
    }
    return *this;
  }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  bool valid() const { return handle_ != kNoSocket; }
  SocketHandle handle() const { return handle_; }
  void close();
  // Gives the socket up to the caller, who closes it.
  SocketHandle release() { return std::exchange(handle_, kNoSocket); }

  // False with errno EADDRINUSE when the address is taken.
  bool bind(Endpoint local);
  std::optional<Endpoint> localEndpoint() const;
  // Asks for buffers of these sizes (0 leaves one as it is).
  void setBufferSizes(int receive, int send);
  bool allowBroadcast();
  // Makes refusals of this socket's datagrams by closed ports visible to
  // reads (Linux asks for the ICMP reports; Windows reports them anyway).
  void reportRefusals();

  // Sends one datagram: the number of bytes sent, or -1.
  long sendTo(std::span<const std::uint8_t> bytes, Endpoint to);
  // Takes one waiting datagram without waiting for one: its whole length,
  // which is larger than `into` when the datagram did not fit (the rest is
  // lost), or -1 (errno EAGAIN when none is waiting). Callers poll first.
  long receiveFrom(std::span<std::uint8_t> into, Endpoint* from = nullptr);
  // Takes the socket's pending error reports after poll() flagged an error:
  // true when one says a datagram was refused by a closed port.
  bool takeRefusal();

 private:
  explicit UdpSocket(SocketHandle handle) : handle_(handle) {}
  SocketHandle handle_ = kNoSocket;
  // Windows, where every socket is non-blocking underneath: a socket opened
  // as blocking waits for room to send.
  bool waitsToSend_ = false;
};

// Wakes a thread blocked in poll(): poll handle() for kReadable next to the
// sockets, then drain() it. wake() may be called from any thread, any number
// of times; the wake-ups before a drain() are taken together.
class VXP_API Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  bool valid() const { return handle_ != kNoSocket; }
  SocketHandle handle() const { return handle_; }
  void wake() const;
  void drain() const;

 private:
  SocketHandle handle_ = kNoSocket;  // Linux: an eventfd; Windows: the receiving end of a loopback pair
  SocketHandle sender_ = kNoSocket;  // Windows: the sending end
};

enum PollFlag : short { kReadable = 1, kWritable = 2, kError = 4 };
struct PollEntry {
  SocketHandle handle = kNoSocket;
  short wanted = kReadable;
  short ready = 0;  // set by poll(): PollFlags
};
inline constexpr std::size_t kMaxPollEntries = 8;
// Waits until an entry is ready or timeoutMs passes (negative: no limit).
// The number of ready entries, 0 on time-out, -1 on failure (errno; EINTR
// when a signal interrupted the wait, EINVAL for more than kMaxPollEntries).
VXP_API int poll(std::span<PollEntry> entries, int timeoutMs);
}  // namespace vxp::net
