// The one Base64 codec: encoding, the strict and the lenient decoder, the byte limit.
#include "platform/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using vxp::Base64Text;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Each text as coreutils' `base64 -w0` writes it for the bytes.
TEST(Base64, EncodesAndDecodesWellFormedText) {
  const struct {
    Bytes bytes;
    std::string text;
  } cases[] = {
      {{}, ""},
      {bytesOf("f"), "Zg=="},
      {bytesOf("fo"), "Zm8="},
      {bytesOf("foo"), "Zm9v"},
      {bytesOf("foob"), "Zm9vYg=="},
      {bytesOf("foobar"), "Zm9vYmFy"},
      {{0x00}, "AA=="},
      {{0x00, 0xFF, 0x10, 0x80, 0x7F}, "AP8QgH8="},
      {{0xFB, 0xFF, 0xBF}, "+/+/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vxp::base64Encode(c.bytes), c.text);
    EXPECT_EQ(vxp::base64Decode(c.text, Base64Text::strict), c.bytes) << c.text;
    EXPECT_EQ(vxp::base64Decode(c.text, Base64Text::lenient), c.bytes) << c.text;
  }
}

// The strict decoder refuses what the lenient one reads up to the first
// character it cannot use.
TEST(Base64, StrictRefusesWhatLenientReadsInPart) {
  const struct {
    std::string text;
    std::string lenient;
  } cases[] = {
      {"QUI", "AB"},          {"Q", ""},        {"TW=u", "M"},       {"TQ=A", "M"},
      {"T@Fu", ""},           {"====", ""},     {"Q===", ""},        {"QUJD====", "ABC"},
      {"QUJD\nQUJD", "ABC"},  {"QU JD", "A"},   {"=QUJ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vxp::base64Decode(c.text, Base64Text::strict), std::nullopt) << c.text;
    EXPECT_EQ(vxp::base64Decode(c.text, Base64Text::lenient), bytesOf(c.lenient)) << c.text;
  }
}

TEST(Base64, KeepsAtMostTheLimitButStrictStillChecksTheRest) {
  for (const Base64Text mode : {Base64Text::strict, Base64Text::lenient}) {
    EXPECT_EQ(vxp::base64Decode("Zm9vYmFy", mode, 4), bytesOf("foob"));
    EXPECT_EQ(vxp::base64Decode("Zm8=", mode, 1), bytesOf("f"));
    EXPECT_EQ(vxp::base64Decode("Zm9v", mode, 0), Bytes{});
  }
  EXPECT_EQ(vxp::base64Decode("Zm9vYmF!", Base64Text::strict, 3), std::nullopt);
  EXPECT_EQ(vxp::base64Decode("Zm9vYmF!", Base64Text::lenient, 3), bytesOf("foo"));
}

}  // namespace
