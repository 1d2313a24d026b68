// Port names, the same on every system.
#include "platform/serial/serialline.h"

namespace vxserial {

// Only an uppercase "COM" is matched. "COM07" gives 7, while "COM0" and "COM256" give 0. The n >
// 255 test stops long digit runs before they can overflow.
int comNumber(std::string_view name) {
  if (name.size() <= 3 || name.substr(0, 3) != "COM") return 0;
  int n = 0;
  for (char c : name.substr(3)) {
    if (c < '0' || c > '9' || n > 255) return 0;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 255 ? n : 0;
}

// Gives the value of the last one or two digits, so "ttyS123" gives 23 and a name ending in "0"
// gives 0, the same as no digit.
int portNumber(std::string_view name) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (name.empty() || !digit(name.back())) return 0;
  int last = name.back() - '0';
  if (name.size() >= 2 && digit(name[name.size() - 2])) return (name[name.size() - 2] - '0') * 10 + last;
  return last;
}

}  // namespace vxserial
