// The code-page conversions through Windows' own tables
// (MultiByteToWideChar and WideCharToMultiByte). Code pages are named as
// elsewhere ("GBK", "BIG5", "CP1252", "ISO-8859-2", ...) and looked up here.
#include "vx/encoding.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

namespace vx {
namespace {
constexpr std::wstring_view kReplacement = L"\xFFFD";

// The Windows code page of a name: upper case, '-' and '_' ignored.
std::optional<UINT> codePageOf(const std::string& name) {
  static const std::map<std::string, UINT> kNames{
      {"UTF8", CP_UTF8},   {"ASCII", 20127},    {"USASCII", 20127},  {"GBK", 936},       {"GB2312", 936},
      {"EUCCN", 936},      {"GB18030", 54936},  {"BIG5", 950},       {"SHIFTJIS", 932},  {"SJIS", 932},
      {"EUCJP", 20932},    {"EUCKR", 51949},    {"UHC", 949},        {"JOHAB", 1361},    {"KOI8R", 20866},
      {"KOI8U", 21866},    {"TIS620", 874},     {"LATIN1", 28591},   {"ISO885913", 28603}, {"ISO885915", 28605}};
  std::string key;
  for (char ch : name)
    if (ch != '-' && ch != '_') key += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (const auto found = kNames.find(key); found != kNames.end()) return found->second;
  // ISO-8859-1 to -9: 28591 to 28599.
  if (key.size() == 8 && key.compare(0, 7, "ISO8859") == 0 && key[7] >= '1' && key[7] <= '9')
    return static_cast<UINT>(28590 + (key[7] - '0'));
  // CP1252, WINDOWS-1252, IBM437, or the number alone.
  for (const char* prefix : {"CP", "WINDOWS", "IBM", ""}) {
    const std::size_t length = std::char_traits<char>::length(prefix);
    if (key.compare(0, length, prefix) != 0) continue;
    const std::string digits = key.substr(length);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    return static_cast<UINT>(std::strtoul(digits.c_str(), nullptr, 10));
  }
  return std::nullopt;
}

// `bytes` of code page `cp` as UTF-16; nullopt when a byte sequence is not a
// character of the code page.
std::optional<std::wstring> strictWide(std::string_view bytes, UINT cp) {
  if (bytes.empty()) return std::wstring();
  const int size = static_cast<int>(bytes.size());
  DWORD flags = MB_ERR_INVALID_CHARS;
  int n = MultiByteToWideChar(cp, flags, bytes.data(), size, nullptr, 0);
  if (n == 0 && GetLastError() == ERROR_INVALID_FLAGS) {  // code pages that take no flags
    flags = 0;
    n = MultiByteToWideChar(cp, flags, bytes.data(), size, nullptr, 0);
  }
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  if (MultiByteToWideChar(cp, flags, bytes.data(), size, wide.data(), n) != n) return std::nullopt;
  return wide;
}

// UTF-16 in code page `cp` (characters it lacks come out as its default character).
std::string narrow(std::wstring_view wide, UINT cp) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  DWORD flags = cp == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  int n = WideCharToMultiByte(cp, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (n == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
    flags = 0;
    n = WideCharToMultiByte(cp, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
  }
  if (n <= 0) return std::string();
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(cp, flags, wide.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}
}  // namespace

bool knownEncoding(const std::string& codePage) {
  const auto cp = codePageOf(codePage);
  return cp && IsValidCodePage(*cp);
}

std::optional<std::string> toTerminal(std::string_view utf8, const std::string& codePage) {
  if (!knownEncoding(codePage)) return std::nullopt;
  const UINT cp = *codePageOf(codePage);
  const auto wide = strictWide(utf8, CP_UTF8);
  if (!wide) return std::nullopt;
  std::string out = narrow(*wide, cp);
  // A character the code page lacks became its default character or a look-alike: the way back differs.
  if (strictWide(out, cp) != wide) return std::nullopt;
  return out;
}

std::string toUtf8(std::string_view bytes, const std::string& codePage) {
  if (!knownEncoding(codePage)) return std::string(bytes);
  const UINT cp = *codePageOf(codePage);
  if (const auto wide = strictWide(bytes, cp)) return narrow(*wide, CP_UTF8);
  // Character by character: the shortest run of bytes (at most four) that is
  // a character; a byte that starts none becomes U+FFFD.
  std::wstring wide;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t length = 1;
    std::optional<std::wstring> character;
    for (; length <= std::min<std::size_t>(4, bytes.size() - at); ++length) {
      character = strictWide(bytes.substr(at, length), cp);
      if (character) break;
    }
    if (character) {
      wide += *character;
      at += length;
    } else {
      wide += kReplacement;
      ++at;
    }
  }
  return narrow(wide, CP_UTF8);
}

}  // namespace vx
