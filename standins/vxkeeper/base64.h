#pragma once
// Base64 (standard alphabet, '=' padding): the text form of templates.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base64.h"

namespace vxkeeper {

inline std::string toBase64(std::span<const std::uint8_t> bytes) { return vxp::base64Encode(bytes); }
// nullopt for text that is not Base64 (white space is not allowed either).
inline std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text) {
  return vxp::base64Decode(text, vxp::Base64Text::strict);
}

}  // namespace vxkeeper
