#pragma once
// Texts between the terminal's code page and UTF-8. Terminals keep names and
// IDs as single- or double-byte texts in one code page (GBK, the extension of
// GB2312, by default); files the tool reads and writes are UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace vx {

// The code page assumed when --encoding is not given.
inline constexpr const char* kDefaultEncoding = "GBK";

// Adds --encoding (the terminal's code page), checked against the converter.
void addEncoding(CLI::App& command, std::string& codePage);
// True when the system's converter knows the code page.
bool knownEncoding(const std::string& codePage);
// UTF-8 text in the terminal's code page; nullopt when the text is not valid
// UTF-8 or holds a character the code page lacks.
std::optional<std::string> toTerminal(std::string_view utf8, const std::string& codePage);
// Terminal bytes as UTF-8. Always valid UTF-8: a byte that does not convert
// becomes U+FFFD.
std::string toUtf8(std::string_view bytes, const std::string& codePage);
// A leading = + - or @ makes a spreadsheet evaluate a cell as a formula; a
// leading apostrophe keeps it text.
std::string spreadsheetSafe(std::string value);

}  // namespace vx
