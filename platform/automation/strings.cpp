// Automation text (BSTR) and text at the edge to the single-byte code page.
#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <cerrno>

#include "platform/automation/runtime.h"

namespace {
// A BSTR block: 4-byte byte length, the characters, a 16-bit terminator.
constexpr UINT kMaxChars = 0x3FFFFFF0u / 2;

// Returns a pointer to the characters, just past a 4-byte prefix that holds the length in bytes. A
// BSTR therefore reads as plain 16-bit text while its length sits 4 bytes before it. For 3
// characters it takes 4 + 6 + 2 = 12 bytes and stores 6. Only the terminator is written; filling
// the characters is left to the caller.
BSTR allocate(UINT chars) {
  // A count above kMaxChars gives null, the same answer as a failed malloc.
  if (chars > kMaxChars) return nullptr;
  const size_t bytes = sizeof(uint32_t) + size_t{chars} * 2 + 2;
  auto* block = static_cast<unsigned char*>(std::malloc(bytes));
  if (block == nullptr) return nullptr;
  const uint32_t length = chars * 2;
  std::memcpy(block, &length, sizeof length);
  auto* text = reinterpret_cast<OLECHAR*>(block + sizeof(uint32_t));
  text[chars] = 0;
  return text;
}

uint32_t byteLength(BSTR text) {
  uint32_t length = 0;
  // memcpy reads the prefix without relying on the pointer's alignment.
  std::memcpy(&length, reinterpret_cast<const unsigned char*>(text) - sizeof(uint32_t), sizeof length);
  return length;
}

// iconv in one direction, whole input; a character that does not convert is
// replaced (by `fallback`, or for bytes by their Latin-1 meaning).
template <typename Out>
bool convert(const char* to, const char* from, const char* in, size_t inBytes, Out& out) {
  iconv_t cd = iconv_open(to, from);
  // An encoding pair iconv does not know fails here, before out is cleared.
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  char buffer[256];
  char* src = const_cast<char*>(in);
  size_t left = inBytes;
  // On each pass the 256-byte buffer is drained into out. E2BIG only means the buffer filled, so
  // the loop goes on. Any other error ends with false, and out keeps what was converted before it.
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof buffer;
    const size_t rc = iconv(cd, &src, &left, &dst, &room);
    // The byte count is turned into units of the output string: 6 bytes append 3 units to a
    // u16string.
    out.append(reinterpret_cast<const typename Out::value_type*>(buffer),
               (dst - buffer) / sizeof(typename Out::value_type));
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      iconv_close(cd);
      return false;
    }
  }
  iconv_close(cd);
  return true;
}
}  // namespace

extern "C" {
BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  BSTR s = allocate(length);
  if (s != nullptr && text != nullptr && length > 0)
    std::memcpy(s, text, size_t{length} * 2);
  else if (s != nullptr)
    std::memset(s, 0, size_t{length} * 2);
  return s;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  UINT n = 0;
  while (text[n] != 0 && n <= kMaxChars) ++n;
  return SysAllocStringLen(text, n);
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) {
  // Here the length is in bytes and may be odd; SysStringLen of a 3-byte string later reports 3 /
  // 2 = 1 character.
  if (length > kMaxChars * 2) return nullptr;
  const size_t total = sizeof(uint32_t) + size_t{length} + 2;
  auto* block = static_cast<unsigned char*>(std::malloc(total));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &length, sizeof length);
  if (bytes != nullptr)
    std::memcpy(block + sizeof(uint32_t), bytes, length);
  else
    std::memset(block + sizeof(uint32_t), 0, length);
  block[sizeof(uint32_t) + length] = 0;
  block[sizeof(uint32_t) + length + 1] = 0;
  return reinterpret_cast<BSTR>(block + sizeof(uint32_t));
}

void SysFreeString(BSTR text) {
  // Frees from the start of the prefix, so only pointers from these allocators may be passed; null
  // is ignored.
  if (text != nullptr) std::free(reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t));
}

// Null counts as empty. Lengths come from the prefix, not from a terminator, so embedded zeros are
// counted.
UINT SysStringLen(BSTR text) { return text == nullptr ? 0 : byteLength(text) / 2; }
UINT SysStringByteLen(BSTR text) { return text == nullptr ? 0 : byteLength(text); }

void* CoTaskMemAlloc(size_t size) { return std::malloc(size); }
void CoTaskMemFree(void* block) { std::free(block); }
}

namespace vxa {
std::string ansiCodePage() {
  const char* page = std::getenv("VX_ANSI_CODEPAGE");
  // An empty VX_ANSI_CODEPAGE counts as unset.
  return page != nullptr && *page != '\0' ? std::string(page) : std::string("ISO-8859-1");
}

std::string toAnsi(const OLECHAR* text, size_t length) {
  std::string out;
  if (text == nullptr || length == 0) return out;
  // "//TRANSLIT" asks iconv to put a close match in place of a character the page lacks, instead
  // of failing on it.
  const std::string page = ansiCodePage() + "//TRANSLIT";
  if (!convert(page.c_str(), "UTF-16LE", reinterpret_cast<const char*>(text), length * 2, out)) {
    // No such code page, or a character it cannot hold: one byte per
    // character, '?' where it does not fit.
    out.clear();
    // For example, U+00E9 becomes byte 0xE9 and U+20AC becomes '?'.
    for (size_t i = 0; i < length; ++i) out.push_back(text[i] < 0x100 ? static_cast<char>(text[i]) : '?');
  }
  return out;
}

std::string toAnsi(const OLECHAR* text) {
  if (text == nullptr) return {};
  size_t n = 0;
  while (text[n] != 0) ++n;
  return toAnsi(text, n);
}

BSTR ansiToBstr(std::string_view bytes) {
  std::u16string wide;
  const std::string page = ansiCodePage();
  // Empty input skips iconv and still yields a new empty BSTR, not null.
  if (!bytes.empty() && !convert(("UTF-16LE"), page.c_str(), bytes.data(), bytes.size(), wide)) {
    wide.clear();
    // Each byte becomes the character of the same value, so 0xE9 gives U+00E9.
    for (unsigned char c : bytes) wide.push_back(c);
  }
  BSTR s = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return s;
}

std::string toUtf8(const OLECHAR* text) {
  std::string out;
  if (text == nullptr) return out;
  size_t n = 0;
  while (text[n] != 0) ++n;
  // Empty text returns "" without opening a converter; after a failed conversion, out holds the
  // text converted before the failure.
  if (n > 0) convert("UTF-8", "UTF-16LE", reinterpret_cast<const char*>(text), n * 2, out);
  return out;
}

std::u16string fromUtf8(std::string_view text) {
  std::u16string out;
  if (!text.empty()) convert("UTF-16LE", "UTF-8", text.data(), text.size(), out);
  return out;
}
}  // namespace vxa
