// Frames of the serial line: every payload survives the trip, and a receiver
// keeps exactly the good frames out of noise, cuts and damage.
#include <gtest/gtest.h>

#include <vector>

#include "standins/brokerlink/lineframe.h"

namespace {
using lineframe::encodeFrame;
using lineframe::Frame;
using lineframe::FrameDecoder;
using Bytes = std::vector<std::uint8_t>;

// A zero at every seventh position forces the encoder to remove zeros from inside the payload, not
// only at its ends.
Bytes payloadOf(std::size_t size, std::uint8_t fill) {
  Bytes p(size, fill);
  for (std::size_t i = 0; i < size; i += 7) p[i] = 0;  // zeros inside too
  return p;
}

std::vector<Frame> decodeAll(const Bytes& line, FrameDecoder& decoder) {
  std::vector<Frame> frames;
  decoder.feed(line, [&](const Frame& f) { frames.push_back(f); });
  return frames;
}

TEST(LineFrame, EveryPayloadSizeRoundTripsWithinTheOverhead) {
  // Sizes just around 254 and 255, and up to 1032, the largest accepted payload; 1033 bytes yield
  // an empty frame.
  for (std::size_t size : {0u, 1u, 253u, 254u, 255u, 508u, 1024u, 1032u}) {
    for (std::uint8_t fill : {0x00, 0x01, 0xFF}) {
      // The 0xFF fill has no zeros at all, the other case the encoder must handle.
      const Bytes payload = fill == 0xFF ? Bytes(size, 0xFF) : payloadOf(size, fill);
      const Bytes frame = encodeFrame(lineframe::kToHost, 0x1234, payload);
      // However the payload looks, the frame adds at most 12 bytes.
      ASSERT_LE(frame.size(), payload.size() + 12) << size;
      EXPECT_EQ(std::count(frame.begin() + 1, frame.end() - 1, 0), 0) << "zeros only delimit";
      FrameDecoder decoder;
      const auto frames = decodeAll(frame, decoder);
      ASSERT_EQ(frames.size(), 1u) << size << "/" << int(fill);
      EXPECT_EQ(frames[0].payload, payload);
      EXPECT_EQ(frames[0].machine, 0x1234);
      EXPECT_EQ(frames[0].direction, lineframe::kToHost);
    }
  }
  EXPECT_TRUE(encodeFrame(lineframe::kToHost, 1, Bytes(1033, 1)).empty());
}

TEST(LineFrame, ReceiverKeepsOnlyGoodFramesAndResynchronises) {
  // The line holds noise, a, half of a, b with one flipped bit, b, a, a 3000-byte burst and b
  // again; only the four whole frames may come out.
  const Bytes a = encodeFrame(lineframe::kToHost, 1, payloadOf(40, 0xA5));
  const Bytes b = encodeFrame(lineframe::kToHost, 1, payloadOf(300, 0x5A));
  Bytes damaged = b;
  damaged[damaged.size() / 2] ^= 0x10;
  const Bytes cut(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(a.size() / 2));
  Bytes line = {0x13, 0x77, 0xFE};  // noise before anything
  for (const Bytes* part : std::initializer_list<const Bytes*>{&a, &cut, &damaged, &b, &a}) line.insert(line.end(), part->begin(), part->end());
  line.insert(line.end(), 3000, 0x42);  // a long burst without any zero
  line.insert(line.end(), b.begin(), b.end());

  FrameDecoder whole, byByte;
  const auto frames = decodeAll(line, whole);
  std::vector<Frame> pieces;
  // The same line fed one byte at a time, so any state kept between feed calls must give the same
  // frames.
  for (std::uint8_t x : line) byByte.feed(Bytes{x}, [&](const Frame& f) { pieces.push_back(f); });
  ASSERT_EQ(frames.size(), 4u);  // a, b, a, b
  EXPECT_EQ(frames[0].payload, payloadOf(40, 0xA5));
  EXPECT_EQ(frames[1].payload, payloadOf(300, 0x5A));
  EXPECT_EQ(frames[3].payload, payloadOf(300, 0x5A));
  EXPECT_EQ(pieces.size(), frames.size()) << "the pieces the bytes come in do not matter";
  // At least the cut frame, the damaged frame and the long burst are counted as dropped.
  EXPECT_GE(whole.dropped(), 3u);
}
}  // namespace
