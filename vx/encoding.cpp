// The --encoding option and the spreadsheet guard; the conversions themselves
// are the system's (encoding_iconv.cpp, encoding_win32.cpp).
#include "vx/encoding.h"

#include <CLI/CLI.hpp>

namespace vx {

void addEncoding(CLI::App& command, std::string& codePage) {
  command
      .add_option("--encoding", codePage,
                  "the terminal's code page for names and IDs (GBK, which covers GB2312, unless given)")
      ->check(CLI::Validator(
          [](const std::string& name) {
            return knownEncoding(name) ? std::string() : "not a code page this computer can convert: " + name;
          },
          "CODEPAGE"))
      ->capture_default_str();
}

std::string spreadsheetSafe(std::string value) {
  if (!value.empty() && (value[0] == '=' || value[0] == '+' || value[0] == '-' || value[0] == '@'))
    value.insert(value.begin(), '\'');
  return value;
}

}  // namespace vx
