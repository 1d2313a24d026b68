#pragma once
// Base64 with the standard alphabet and '=' padding, no line breaks: the text
// form of fingerprint templates. Header only, so that every layer (the static
// file codecs included) uses the same codec without linking anything.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vxp {

// How a decoder treats text that is not well-formed Base64.
enum class Base64Text {
  // Refused: the length must be a multiple of 4, '=' may only close the text
  // (one or two of them), every other character is in the alphabet.
  strict,
  // Read up to the first '=' or the first character outside the alphabet; a
  // final group of k characters gives k - 1 bytes. Never refused.
  lenient,
};

namespace base64detail {
inline constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The characters of a strict text before its padding; nullopt if it is not Base64.
inline std::optional<std::string_view> strictBody(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view body = text.substr(0, text.size() - padding);
  for (char c : body)
    if (sextet(c) < 0) return std::nullopt;
  return body;
}
}  // namespace base64detail

inline std::string base64Encode(std::span<const std::uint8_t> bytes) {
  using base64detail::kAlphabet;
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (n > 1) group |= std::uint32_t{bytes[i + 1]} << 8;
    if (n > 2) group |= bytes[i + 2];
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += n > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    text += n > 2 ? kAlphabet[group & 63] : '=';
  }
  return text;
}

// At most `limit` bytes are kept (the rest of a strict text is still checked).
// nullopt only for a strict text that is not Base64.
inline std::optional<std::vector<std::uint8_t>> base64Decode(
    std::string_view text, Base64Text mode, std::size_t limit = std::numeric_limits<std::size_t>::max()) {
  if (mode == Base64Text::strict) {
    const auto body = base64detail::strictBody(text);
    if (!body) return std::nullopt;
    text = *body;
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(std::min(limit, text.size() / 4 * 3 + 2));
  std::uint32_t bits = 0;
  int held = 0;  // sextets in `bits`
  for (char c : text) {
    if (bytes.size() >= limit) break;
    const int v = base64detail::sextet(c);
    if (v < 0) break;
    bits = bits << 6 | static_cast<std::uint32_t>(v);
    if (++held == 4) {
      for (int shift = 16; shift >= 0 && bytes.size() < limit; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
      bits = 0;
      held = 0;
    }
  }
  // A final group of 2 or 3 characters gives 1 or 2 bytes; of 1, none.
  if (held >= 2) {
    bits <<= 6 * (4 - held);
    for (int k = 0; k < held - 1 && bytes.size() < limit; ++k)
      bytes.push_back(static_cast<std::uint8_t>(bits >> (16 - 8 * k)));
  }
  return bytes;
}

}  // namespace vxp
