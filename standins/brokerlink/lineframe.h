#pragma once
// Frames of the serial line (the layout is documented in brokerlink.h):
//   0x00 | COBS(direction u8, machine u16, packet, CRC-16 u16) | 0x00
// encodeFrame builds one; FrameDecoder takes line bytes in any pieces, keeps
// what lies between two zero bytes, and hands over the frames that decode and
// pass their CRC. Noise, cut frames and corrupted frames are dropped silently
// (counted), and the decoder resynchronises at the next zero byte.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lineframe {

constexpr std::uint8_t kToDevice = 0x48;  // 'H': sent by the host
constexpr std::uint8_t kToHost = 0x44;    // 'D': sent by a terminal
// Largest packet a frame carries: an 8-byte header and 1024 data bytes.
constexpr std::size_t kMaxPayload = 1032;
// Bytes inside the COBS block: direction, machine number, payload, CRC.
constexpr std::size_t kMaxBody = kMaxPayload + 5;
// Largest frame on the line, delimiters included.
constexpr std::size_t kMaxFrame = kMaxBody + kMaxBody / 254 + 1 + 2;

// CRC-16/CCITT-FALSE (polynomial 0x1021, initial value 0xFFFF, no reflection).
std::uint16_t crc16(std::span<const std::uint8_t> bytes);

// The frame for one packet; an empty vector when the payload is longer than kMaxPayload.
std::vector<std::uint8_t> encodeFrame(std::uint8_t direction, std::uint16_t machine,
                                      std::span<const std::uint8_t> payload);

struct Frame {
  std::uint8_t direction = 0;
  std::uint16_t machine = 0;
  std::vector<std::uint8_t> payload;
};

class FrameDecoder {
 public:
  // Feeds line bytes; calls onFrame(const Frame&) for each good frame.
  template <class OnFrame>
  void feed(std::span<const std::uint8_t> bytes, OnFrame&& onFrame) {
    for (std::uint8_t b : bytes) {
      if (b != 0) {
        if (pending_.size() < kMaxFrame) {
          pending_.push_back(b);
        } else {
          overlong_ = true;
        }
        continue;
      }
      if (!pending_.empty()) {
        Frame frame;
        if (!overlong_ && decode(frame)) {
          onFrame(frame);
        } else {
          ++dropped_;
        }
      }
      pending_.clear();
      overlong_ = false;
    }
  }
  // Frames dropped so far (bad COBS, bad CRC, too short or too long).
  std::uint64_t dropped() const { return dropped_; }
  void reset() {
    pending_.clear();
    overlong_ = false;
  }

 private:
  bool decode(Frame& out) const;
  std::vector<std::uint8_t> pending_;
  bool overlong_ = false;
  std::uint64_t dropped_ = 0;
};

}  // namespace lineframe
