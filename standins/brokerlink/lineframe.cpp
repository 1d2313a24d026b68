/*
 * Builds and checks the line frames. encodeFrame puts direction, machine and payload before their
 * crc16, then COBS-stuffs that block between two zero delimiters. FrameDecoder::decode reverses
 * the stuffing on the bytes gathered between delimiters and checks length and CRC before filling a
 * Frame.
 */
#include "standins/brokerlink/lineframe.h"

#include "platform/bytes.h"

namespace lineframe {

std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0xFFFF;
  for (std::uint8_t b : bytes) {
    crc ^= static_cast<std::uint16_t>(b << 8);
    for (int bit = 0; bit < 8; ++bit) {
      // Shifts left one bit at a time, folding in polynomial 0x1021 whenever the top bit falls
      // out; there is no reflection and no final XOR.
      crc = (crc & 0x8000) != 0 ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
    }
  }
  return crc;
}

std::vector<std::uint8_t> encodeFrame(std::uint8_t direction, std::uint16_t machine,
                                      std::span<const std::uint8_t> payload) {
  // Link::send treats this empty result as a failed send.
  if (payload.size() > kMaxPayload) return {};
  std::vector<std::uint8_t> body(3 + payload.size() + 2);
  body[0] = direction;
  vxbytes::writeU16(&body[1], machine);
  std::copy(payload.begin(), payload.end(), body.begin() + 3);
  vxbytes::writeU16(&body[3 + payload.size()], crc16({body.data(), 3 + payload.size()}));

  // COBS: each block starts with the distance to the next zero (or 255 for a
  // run of 254 non-zero bytes that is not followed by a zero).
  std::vector<std::uint8_t> frame;
  // Room for one extra code byte per 254 body bytes, plus the two delimiters.
  frame.reserve(body.size() + body.size() / 254 + 3);
  frame.push_back(0);
  std::size_t codeAt = frame.size();
  frame.push_back(0);
  // Example: body 48 05 00 AA BB CC DD becomes 00 03 48 05 05 AA BB CC DD 00.
  std::uint8_t code = 1;
  for (std::uint8_t b : body) {
    if (b == 0) {
      frame[codeAt] = code;
      codeAt = frame.size();
      frame.push_back(0);
      code = 1;
      continue;
    }
    frame.push_back(b);
    // After 254 non-zero bytes the code reaches 0xFF, so the block closes with no implied zero.
    if (++code == 0xFF) {
      frame[codeAt] = code;
      codeAt = frame.size();
      frame.push_back(0);
      code = 1;
    }
  }
  frame[codeAt] = code;
  frame.push_back(0);
  return frame;
}

bool FrameDecoder::decode(Frame& out) const {
  std::vector<std::uint8_t> body;
  body.reserve(pending_.size());
  std::size_t i = 0;
  while (i < pending_.size()) {
    const std::uint8_t code = pending_[i++];
    if (i + code - 1 > pending_.size()) return false;  // block cut short
    body.insert(body.end(), pending_.begin() + static_cast<std::ptrdiff_t>(i),
                pending_.begin() + static_cast<std::ptrdiff_t>(i + code - 1));
    i += code - 1;
    // Decoding the example above, 03 yields 48 05 00 and the final 05 yields AA BB CC DD with no
    // zero.
    if (code != 0xFF && i < pending_.size()) body.push_back(0);
  }
  // Five bytes is the smallest body: direction, machine and CRC around an empty payload.
  if (body.size() < 5 || body.size() > kMaxBody) return false;
  const std::size_t crcAt = body.size() - 2;
  if (crc16({body.data(), crcAt}) != vxbytes::readU16(&body[crcAt])) return false;
  out.direction = body[0];
  out.machine = vxbytes::readU16(&body[1]);
  out.payload.assign(body.begin() + 3, body.begin() + static_cast<std::ptrdiff_t>(crcAt));
  return true;
}

}  // namespace lineframe
