// GUIDs as registry text, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <cstdio>

#include "platform/automation/runtime.h"

namespace vxa {
// Data1 to Data3 are printed as numbers and Data4 as eight separate bytes, giving 38 characters;
// the 40-byte buffer leaves room for the terminator.
std::string guidText(REFGUID g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1),
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return text;
}

bool parseGuid(std::string_view text, GUID* guid) {
  // Reads 16 hex byte pairs, skipping dashes that must sit at offsets 9, 14, 19 and 24; after the
  // last pair the position must be 37, just before the closing brace. Digits of either case are
  // accepted.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  uint8_t bytes[16];
  size_t at = 1;
  for (int i = 0; i < 16; ++i) {
    if (at == 9 || at == 14 || at == 19 || at == 24) {
      if (text[at] != '-') return false;
      ++at;
    }
    int value = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = text[at++];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) return false;
      value = value * 16 + digit;
    }
    bytes[i] = static_cast<uint8_t>(value);
  }
  if (at != 37) return false;
  // Bytes are rebuilt big-endian, in text order, so {00000001-0000-...} gives Data1 = 1.
  guid->Data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  guid->Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  guid->Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) guid->Data4[i] = bytes[8 + i];
  return true;
}
}  // namespace vxa
