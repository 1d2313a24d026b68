// The code-page conversions through the C library's iconv.
#include "vx/encoding.h"

#include <errno.h>
#include <iconv.h>

namespace vx {
namespace {
struct Converter {
  iconv_t cd;
  Converter(const std::string& to, const std::string& from) : cd(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Converts all of `in`; on a byte that does not convert, either gives up
// (nullopt) or writes the replacement and goes on after it.
std::optional<std::string> convert(Converter& c, std::string_view in, bool replace) {
  std::string out;
  char buffer[256];
  char* from = const_cast<char*>(in.data());
  std::size_t left = in.size();
  while (left > 0) {
    char* to = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t r = iconv(c.cd, &from, &left, &to, &room);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    if (r != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (!replace) return std::nullopt;
    // EILSEQ or EINVAL (a sequence cut off at the end): skip one byte.
    out += kReplacement;
    ++from;
    --left;
    iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* to = buffer;
  std::size_t room = sizeof buffer;
  iconv(c.cd, nullptr, nullptr, &to, &room);
  out.append(buffer, static_cast<std::size_t>(to - buffer));
  return out;
}
}  // namespace

bool knownEncoding(const std::string& codePage) { return Converter("UTF-8", codePage).ok(); }

std::optional<std::string> toTerminal(std::string_view utf8, const std::string& codePage) {
  Converter c(codePage, "UTF-8");
  if (!c.ok()) return std::nullopt;
  return convert(c, utf8, false);
}

std::string toUtf8(std::string_view bytes, const std::string& codePage) {
  Converter c("UTF-8", codePage);
  if (!c.ok()) return std::string(bytes);
  return *convert(c, bytes, true);
}

}  // namespace vx
