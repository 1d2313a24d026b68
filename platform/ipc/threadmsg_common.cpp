// What thread messages share on every system: the byte layout of a message on
// the Linux carrier (so that it can be checked anywhere) and the queue's own
// list of taken messages.
#include "platform/bytes.h"
#include "platform/ipc/threadmsg.h"

namespace vxipc {

std::array<std::uint8_t, kMessageSize> encodeMessage(std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam) {
  std::array<std::uint8_t, kMessageSize> out{};
  std::span<std::uint8_t> b(out);
  vxbytes::put32(b, 0, message);
  vxbytes::put32(b, 4, static_cast<std::uint32_t>(wParam));
  vxbytes::put32(b, 8, static_cast<std::uint32_t>(wParam >> 32));
  vxbytes::put32(b, 12, static_cast<std::uint32_t>(lParam));
  vxbytes::put32(b, 16, static_cast<std::uint32_t>(lParam >> 32));
  return out;
}

bool decodeMessage(const std::uint8_t* data, std::size_t size, ThreadMessage& out) {
  if (size != kMessageSize) return false;
  std::span<const std::uint8_t> b(data, size);
  out.message = vxbytes::u32(b, 0);
  out.wParam = vxbytes::u32(b, 4) | (std::uint64_t{vxbytes::u32(b, 8)} << 32);
  out.lParam = vxbytes::u32(b, 12) | (std::uint64_t{vxbytes::u32(b, 16)} << 32);
  return true;
}

bool ThreadQueue::takeWake() {
  const bool woken = woken_;
  woken_ = false;
  return woken;
}

bool ThreadQueue::peek(ThreadMessage& out) {
  if (!pump()) return false;
  out = queued_.front();
  return true;
}

int ThreadQueue::takeFront(ThreadMessage& out) {
  out = queued_.front();
  queued_.pop_front();
  return 1;
}

}  // namespace vxipc
