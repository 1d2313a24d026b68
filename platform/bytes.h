#pragma once
// Little-endian bytes for every wire and file record of the tree: plain reads
// and writes at an offset, and bounded readers and writers over spans. Header
// only, so that every library and program can use it without linking to one.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vxbytes {

// ---- Reads and writes at a position the caller has already bounds-checked ----

inline std::uint16_t readU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t readU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void writeU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void writeU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Span forms: the field at `at` of a record whose size the caller has checked.
inline std::uint8_t u8(std::span<const std::uint8_t> b, std::size_t at) { return b[at]; }
inline std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) { return readU16(&b[at]); }
inline std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) { return readU32(&b[at]); }
inline std::int16_t i16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int16_t>(u16(b, at));
}
inline std::int32_t i32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int32_t>(u32(b, at));
}
inline float f32(std::span<const std::uint8_t> b, std::size_t at) { return std::bit_cast<float>(u32(b, at)); }

// A zero-terminated text field of `width` bytes; a field without a terminator
// is taken whole, never read past its width.
inline std::string text(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
  std::size_t n = 0;
  while (n < width && b[at + n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}

inline void put8(std::span<std::uint8_t> b, std::size_t at, std::uint8_t v) { b[at] = v; }
inline void put16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) { writeU16(&b[at], v); }
inline void put32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) { writeU32(&b[at], v); }
inline void puti32(std::span<std::uint8_t> b, std::size_t at, std::int32_t v) {
  put32(b, at, static_cast<std::uint32_t>(v));
}
inline void putf32(std::span<std::uint8_t> b, std::size_t at, float v) {
  put32(b, at, std::bit_cast<std::uint32_t>(v));
}
// Writes at most `width` bytes of the text and zero-fills the rest of the field.
inline void putText(std::span<std::uint8_t> b, std::size_t at, std::size_t width, std::string_view s) {
  for (std::size_t i = 0; i < width; ++i) b[at + i] = i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0;
}

// ---- Sequential reading and writing over untrusted or bounded spans ----

// Reads from a span; a read past its end yields 0 and marks the reader failed.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool has(std::size_t n) const { return bytes_.size() - pos_ >= n; }
  bool ok() const { return ok_; }
  std::size_t pos() const { return pos_; }
  std::span<const std::uint8_t> rest() const { return bytes_.subspan(pos_); }
  void skip(std::size_t n) {
    if (!has(n)) return fail();
    pos_ += n;
  }
  std::uint8_t u8() {
    if (!has(1)) return fail(), std::uint8_t{0};
    return bytes_[pos_++];
  }
  std::uint16_t u16() {
    if (!has(2)) return fail(), std::uint16_t{0};
    const std::uint16_t v = readU16(&bytes_[pos_]);
    pos_ += 2;
    return v;
  }
  std::uint32_t u32() {
    if (!has(4)) return fail(), std::uint32_t{0};
    const std::uint32_t v = readU32(&bytes_[pos_]);
    pos_ += 4;
    return v;
  }

 private:
  void fail() {
    ok_ = false;
    pos_ = bytes_.size();
  }
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Writes into a span. Past its end nothing is written, the writer keeps
// counting the length the encoding would have, and ok() turns false.
class ByteWriter {
 public:
  explicit ByteWriter(std::span<std::uint8_t> out) : out_(out) {}

  bool ok() const { return pos_ <= out_.size(); }
  std::size_t size() const { return pos_; }
  std::size_t result() const { return ok() ? pos_ : 0; }

  void u8(std::uint8_t v) {
    if (pos_ < out_.size()) out_[pos_] = v;
    ++pos_;
  }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
  }
  // Overwrites two bytes already written (a field filled in last).
  void patchU16(std::size_t at, std::uint16_t v) {
    if (at + 2 <= out_.size()) writeU16(&out_[at], v);
  }

 private:
  std::span<std::uint8_t> out_;
  std::size_t pos_ = 0;
};

}  // namespace vxbytes
