#pragma once
// A plain UDP socket on 127.0.0.1 that tests use in place of a device.
#include <cstdint>
#include <string>

#include "platform/net.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace enginetest {
// Whether a datagram refused by a closed port on this host is reported back
// to its socket. Linux and Windows report it; Wine passes no such report on,
// so the refusal paths cannot be exercised under it.
inline bool refusalsReported() {
#if defined(_WIN32)
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll == nullptr || ::GetProcAddress(ntdll, "wine_get_version") == nullptr;
#else
  return true;
#endif
}

// A plain UDP socket on 127.0.0.1 standing in for the device.
struct Peer {
  vxp::net::UdpSocket socket = vxp::net::UdpSocket::open();
  std::uint16_t port = 0;
  Peer() {
    socket.bind({vxp::net::kLoopback, 0});
    if (const auto local = socket.localEndpoint()) port = local->port;
  }
  // Receives one datagram within 2 s; returns its source port (0 on time-out).
  std::uint16_t receive(std::string* text = nullptr) {
    vxp::net::PollEntry entry{socket.handle()};
    if (vxp::net::poll({&entry, 1}, 2000) <= 0) return 0;
    std::uint8_t buf[2048];
    vxp::net::Endpoint from;
    const long n = socket.receiveFrom(buf, &from);
    if (n < 0 || n > static_cast<long>(sizeof buf)) return 0;
    if (text) text->assign(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    return from.port;
  }
  void sendTo(std::uint16_t to, const std::string& bytes) {
    socket.sendTo({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, {vxp::net::kLoopback, to});
  }
};
}  // namespace enginetest
