// UDP transport: one datagram per packet, to one device address.
//
// A link serialises its socket between a sender and a reader with a
// manual-reset "link event" (set = free). EMBUDP_TERMINALREAD cancels a read in
// progress: it bumps a cancel counter, frees the link and wakes the read's poll
// through the link's waker, so the read returns at once instead of after its 100 ms
// poll step. A read remembers the counter when it starts, so a cancel issued
// while no read is in progress has no effect on later reads.
//
// The socket asks for reports of refused datagrams: when nothing listens on
// the device's port, the "port unreachable" that comes back ends the read at
// once with -1 and errno ECONNREFUSED, so that the engine need not wait out
// its retries. Other reads and sends report what they always did.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "embudp.h"
#include "platform/event.h"
#include "platform/export.h"
#include "platform/msgbox.h"
#include "platform/net.h"
#include "platform/tick.h"

namespace {
namespace net = vxp::net;

constexpr int kLinkWaitMs = 1000;
constexpr int kPollStepMs = 100;
constexpr int kReceiveBuffer = 262144;
constexpr int kPacedLength = 10;
constexpr int kPaceMs = 10;

#ifdef VX_COMMS_NO_TERMINALREAD
// Variant without a cancellable read: reads give the link up after a short
// slice so that a sender never waits long for it.
constexpr int kMaxReadSliceMs = 50;
#endif

struct Link {
  net::UdpSocket socket;
  net::Waker wake;
  net::Endpoint device;
  vxp::ManualResetEvent free{true};
  std::atomic<std::uint32_t> cancels{0};
};

Link* asLink(EmbLink link) { return reinterpret_cast<Link*>(link); }

// Whether an address belongs to this host (loopback included): only then can
// a socket be bound to it.
bool isLocalAddress(std::uint32_t address) {
  net::UdpSocket probe = net::UdpSocket::open();
  return probe.valid() && probe.bind({address, 0});
}

// Binds to any local address on `port`, stepping up while the port is taken.
// `skip` is never taken: for a device on this host it is the device's own
// port, free only while nothing listens there, and a link bound to it would
// receive its own requests as the device's replies.
bool bindFromPort(net::UdpSocket& socket, std::uint16_t port, std::optional<std::uint16_t> skip) {
  for (std::uint32_t p = port; p <= 0xFFFF; ++p) {
    if (skip && p == *skip) continue;
    if (socket.bind({net::kAnyAddress, static_cast<std::uint16_t>(p)})) return true;
    if (errno != EADDRINUSE || p == 0) return false;
  }
  return false;
}
}  // namespace

VX_EXPORT EmbLink EMBUDP_INIT(intptr_t linkAddress, std::uint16_t port, std::int32_t /*parameter*/) {
  const char* host = reinterpret_cast<const char*>(linkAddress);
  if (host == nullptr) return 0;
  auto link = std::make_unique<Link>();
  link->socket = net::UdpSocket::open();
  if (!link->socket.valid()) return 0;
  const std::optional<std::uint32_t> address = net::resolveIPv4(host);
  if (!address) return 0;
  link->device = {*address, port};
  std::optional<std::uint16_t> devicePort;
  if (isLocalAddress(*address)) devicePort = port;
  const std::string localName = net::hostName();
  if (!localName.empty() && net::resolveIPv4(localName.c_str()) && !bindFromPort(link->socket, port, devicePort))
    return 0;
  link->socket.setBufferSizes(kReceiveBuffer, 0);
  link->socket.reportRefusals();
  if (!link->wake.valid()) return 0;
  return reinterpret_cast<EmbLink>(link.release());
}

VX_EXPORT int EMBUDP_CLOSE(EmbLink handle) {
  Link* link = asLink(handle);
  if (link == nullptr) return 0;
  link->free.wait(kLinkWaitMs);
  std::unique_ptr<Link> owned(link);
  return 1;
}

VX_EXPORT int EMBUDP_SEND(EmbLink handle, const unsigned char* data, int length) {
  Link* link = asLink(handle);
  if (link == nullptr || length < 0 || (data == nullptr && length > 0)) return 0;
  if (!link->free.waitAndReset(kLinkWaitMs)) return 0;
  const long sent = link->socket.sendTo({data, static_cast<std::size_t>(length)}, link->device);
  // A refusal reported by an earlier datagram fails this send (errno
  // ECONNREFUSED); its queued report is taken too, so that it is not
  // reported a second time by the next read.
  const int error = errno;
  if (sent < 0 && error == ECONNREFUSED) link->socket.takeRefusal();
  if (sent > kPacedLength) vxp::sleepMs(kPaceMs);
  link->free.set();
  if (sent < 0) errno = error;
  return sent < 0 ? -1 : static_cast<int>(sent);
}

VX_EXPORT int EMBUDP_READ(EmbLink handle, unsigned char* buffer, int capacity, int timeoutMs) {
  Link* link = asLink(handle);
  if (link == nullptr) return 0;
  if (buffer == nullptr || capacity < 0) capacity = 0;
#ifdef VX_COMMS_NO_TERMINALREAD
  if (timeoutMs > kMaxReadSliceMs) timeoutMs = kMaxReadSliceMs;
#endif
  if (!link->free.waitAndReset(kLinkWaitMs)) return 0;
  const std::uint32_t start = vxp::tickCount();
  const std::uint32_t cancelsAtStart = link->cancels.load(std::memory_order_acquire);
  // Takes one waiting datagram. The datagram's whole length is reported, so
  // one larger than the capacity is detected (and lost) instead of handed out
  // cut. False when nothing was waiting (or an error left nothing to take).
  int result = 0;
  auto take = [&] {
    const long n = link->socket.receiveFrom({buffer, static_cast<std::size_t>(capacity)});
    const int error = n < 0 ? errno : EMSGSIZE;
    if (n < 0 && error == EAGAIN) return false;
    link->free.set();
    if (n < 0 || n > capacity) {
      errno = error;
      result = -1;
    } else {
      result = static_cast<int>(n);
    }
    return true;
  };
  // Windows reports a refusal as the failure of the next receive, and a poll
  // there costs as much as a receive (under Wine several times more), so a
  // datagram that is already waiting is taken without one. On Linux the poll
  // comes first, since it is what shows a pending refusal report.
  if (net::kRefusalFailsReceive && take()) return result;
  for (;;) {
    const std::int64_t elapsed = static_cast<std::uint32_t>(vxp::tickCount() - start);
    std::int64_t step = timeoutMs - elapsed;
    if (step < 0) step = 0;
    if (step > kPollStepMs) step = kPollStepMs;
    net::PollEntry entries[2] = {{link->socket.handle()}, {link->wake.handle()}};
    const int ready = net::poll(entries, static_cast<int>(step));
    // Errors first: a pending error would otherwise fail the receive below
    // and stay queued for the next read.
    if (ready > 0 && (entries[0].ready & net::kError) && link->socket.takeRefusal()) {
      link->free.set();
      errno = ECONNREFUSED;
      return -1;
    }
    if (ready > 0 && (entries[0].ready & (net::kReadable | net::kError)) && take()) return result;
    if (ready > 0 && (entries[1].ready & net::kReadable)) link->wake.drain();
    const std::int64_t now = static_cast<std::uint32_t>(vxp::tickCount() - start);
    if (link->cancels.load(std::memory_order_acquire) != cancelsAtStart || now >= timeoutMs) {
      link->free.set();
      return 0;
    }
  }
}

#ifndef VX_COMMS_NO_TERMINALREAD
VX_EXPORT int EMBUDP_TERMINALREAD(EmbLink handle) {
  Link* link = asLink(handle);
  if (link == nullptr) return 0;
  link->cancels.fetch_add(1, std::memory_order_acq_rel);
  link->free.set();
  link->wake.wake();
  return 1;
}
#endif

VX_EXPORT int EMBUDP_PREREAD(EmbLink handle) { return EMBUDP_READ(handle, nullptr, 0, 0); }

VX_EXPORT int EMBUDP_SendBroadCast(const char* text) {
  net::UdpSocket s = net::UdpSocket::open();
  char message[64];
  int on = 1;
  if (!s.valid() || !s.allowBroadcast()) {
    std::snprintf(message, sizeof message, "status=%d", on);
    vxp::messageBox(message, "setoptsocket error");
    return -1;
  }
  const std::size_t length = text != nullptr ? std::strlen(text) : 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text != nullptr ? text : "");
  if (s.sendTo({bytes, length}, {net::kBroadcast, 65535}) < 0) {
    std::snprintf(message, sizeof message, "status=%d", errno);
    vxp::messageBox(message, "sendto error");
    return -1;
  }
  return 1;
}
