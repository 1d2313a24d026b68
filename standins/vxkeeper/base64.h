#pragma once
// Base64 (standard alphabet, '=' padding): the text form of templates.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vxkeeper {

std::string toBase64(std::span<const std::uint8_t> bytes);
// nullopt for text that is not Base64 (white space is not allowed either).
std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text);

}  // namespace vxkeeper
