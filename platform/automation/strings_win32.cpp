// Text at the edge between automation text and the system's ANSI code page,
// on the Win32 conversions.
#include <string>

#include "platform/automation/runtime.h"

namespace {
// Whole-input conversions; a length that does not fit an int is cut there
// (automation text is capped far below that).
int capped(size_t length) { return length > 0x3FFFFFFF ? 0x3FFFFFFF : static_cast<int>(length); }

std::string narrow(UINT page, const OLECHAR* text, size_t length) {
  std::string out;
  if (text == nullptr || length == 0) return out;
  const int in = capped(length);
  const int bytes = WideCharToMultiByte(page, 0, text, in, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return out;
  out.resize(static_cast<size_t>(bytes));
  WideCharToMultiByte(page, 0, text, in, out.data(), bytes, nullptr, nullptr);
  return out;
}

vxa::OleString widen(UINT page, std::string_view bytes) {
  vxa::OleString out;
  if (bytes.empty()) return out;
  const int in = capped(bytes.size());
  const int chars = MultiByteToWideChar(page, 0, bytes.data(), in, nullptr, 0);
  if (chars <= 0) return out;
  out.resize(static_cast<size_t>(chars));
  MultiByteToWideChar(page, 0, bytes.data(), in, out.data(), chars);
  return out;
}

size_t lengthOf(const OLECHAR* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}
}  // namespace

namespace vxa {
std::string ansiCodePage() { return "CP" + std::to_string(GetACP()); }

std::string toAnsi(const OLECHAR* text, size_t length) { return narrow(CP_ACP, text, length); }

std::string toAnsi(const OLECHAR* text) { return text == nullptr ? std::string() : toAnsi(text, lengthOf(text)); }

BSTR ansiToBstr(std::string_view bytes) {
  const OleString wide = widen(CP_ACP, bytes);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string toUtf8(const OLECHAR* text) {
  return text == nullptr ? std::string() : narrow(CP_UTF8, text, lengthOf(text));
}

OleString fromUtf8(std::string_view text) { return widen(CP_UTF8, text); }
}  // namespace vxa
