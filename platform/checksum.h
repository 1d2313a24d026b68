#pragma once
// The two sums the protocol puts over bytes: the packet checksum (also the
// checksum of a firmware image) and the hash a terminal reports for its
// transfer buffer. Header only, for the engine, the SDK and the simulator.
#include <cstdint>
#include <span>

namespace vxp {
// One's-complement sum of the 16-bit little-endian words (an odd last byte
// counts alone), inverted.
inline std::uint16_t packetChecksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    sum += static_cast<std::uint32_t>(bytes[i] | (bytes[i + 1] << 8));
    if (sum & 0x80000000u) sum = (sum & 0xFFFF) + (sum >> 16);
  }
  if (i < bytes.size()) sum += bytes[i];
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

inline std::uint32_t bufferHash(std::span<const std::uint8_t> bytes) {
  std::uint32_t h = 0;
  for (std::uint8_t b : bytes) {
    h = (h << 4) + b;
    const std::uint32_t g = h & 0xF0000000u;
    if (g != 0) {
      // The top bits fold back in with an arithmetic shift: the sign spreads.
      h ^= static_cast<std::uint32_t>(static_cast<std::int32_t>(g) >> 24);
      h ^= g;
    }
  }
  return h % 16711679u;
}
}  // namespace vxp
