#pragma once
// Reading back the rows the tool writes: CSV with a header line, or JSON
// lines, as texts by column name.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vx {

// One record of the file: its fields as texts, and the line it starts on.
struct RowRecord {
  int line = 0;
  std::map<std::string, std::string> fields;
};

// Reads `path` ("-": standard input). JSON lines start with an object;
// anything else is CSV. JSON values become the texts of the CSV form
// (numbers as written, true/false as 1/0, arrays joined with ';'). A column
// outside `columns`, a malformed line or a file without records ("no WHAT in
// the file") gives nullopt and the reason in `error`.
std::optional<std::vector<RowRecord>> readRowFile(const std::string& path, const std::vector<std::string>& columns,
                                                  const std::string& what, std::string& error);

}  // namespace vx
