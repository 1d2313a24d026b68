// Rows of a file in the forms the tool writes: CSV with a header line, or
// JSON lines.
#include "vx/rowfile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <utility>

namespace vx {
namespace {

// The file's columns; any other name (a misspelt column, or a whole header
// read as one because the file is separated by ';') stops the reading.
bool knownColumn(const std::vector<std::string>& columns, const std::string& name, std::string& error) {
  if (std::find(columns.begin(), columns.end(), name) != columns.end()) return true;
  error = "unknown column \"" + name + "\" (the columns are";
  for (const std::string& c : columns) error += (c == columns.front() ? " " : ", ") + c;
  error += ")";
  return false;
}

// CSV as `vx users` writes it: a header line, then one record per line;
// quoted fields may hold commas, doubled quotes and line breaks.
std::optional<std::vector<RowRecord>> readCsv(std::istream& in, const std::vector<std::string>& columns, std::string& error) {
  std::vector<std::vector<std::string>> rows;
  std::vector<int> lines;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, afterQuote = false, any = false;
  int line = 1, rowLine = 1;
  char ch = 0;
  auto endRow = [&] {
    if (any || !row.empty()) {
      row.push_back(std::exchange(field, {}));
      rows.push_back(std::exchange(row, {}));
      lines.push_back(rowLine);
    }
    any = afterQuote = false;
  };
  while (in.get(ch)) {
    if (quoted) {
      if (ch == '"') {
        if (in.peek() == '"') {
          in.get(ch);
          field += '"';
        } else {
          quoted = false;
          afterQuote = true;
        }
      } else {
        if (ch == '\n') ++line;
        field += ch;
      }
      continue;
    }
    if (ch == '\r' && in.peek() == '\n') continue;
    if (ch == '\n') {
      endRow();
      rowLine = ++line;
      continue;
    }
    if (ch == ',') {
      row.push_back(std::exchange(field, {}));
      afterQuote = false;
      any = true;
      continue;
    }
    if (ch == '"' && field.empty() && !afterQuote) {
      quoted = any = true;
      continue;
    }
    if (afterQuote) {
      error = "line " + std::to_string(line) + ": text after a closing quote";
      return std::nullopt;
    }
    field += ch;
    any = true;
  }
  if (quoted) {
    error = "line " + std::to_string(rowLine) + ": a quoted field is not closed";
    return std::nullopt;
  }
  endRow();
  std::vector<RowRecord> records;
  if (rows.empty()) return records;
  const std::vector<std::string>& header = rows.front();
  for (const std::string& name : header) {
    if (!knownColumn(columns, name, error)) {
      error = "line " + std::to_string(lines.front()) + ": " + error;
      return std::nullopt;
    }
  }
  for (std::size_t r = 1; r < rows.size(); ++r) {
    if (rows[r].size() != header.size()) {
      error = "line " + std::to_string(lines[r]) + ": " + std::to_string(rows[r].size()) + " fields, the header has " +
              std::to_string(header.size());
      return std::nullopt;
    }
    RowRecord rec{lines[r], {}};
    for (std::size_t i = 0; i < header.size(); ++i) rec.fields[header[i]] = rows[r][i];
    records.push_back(std::move(rec));
  }
  return records;
}

// JSON lines: one flat object per line. Values become the texts the CSV form
// has: numbers as written, true/false as 1/0, arrays joined with ';'.
std::optional<std::vector<RowRecord>> readJsonLines(std::istream& in, const std::vector<std::string>& columns, std::string& error) {
  std::vector<RowRecord> records;
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
      error = "line " + std::to_string(line) + ": not a JSON object";
      return std::nullopt;
    }
    RowRecord rec{line, {}};
    for (const auto& [name, value] : object.items()) {
      if (!knownColumn(columns, name, error)) {
        error = "line " + std::to_string(line) + ": " + error;
        return std::nullopt;
      }
      std::string& out = rec.fields[name];
      if (value.is_string()) {
        out = value.get<std::string>();
      } else if (value.is_boolean()) {
        out = value.get<bool>() ? "1" : "0";
      } else if (value.is_number_integer()) {
        out = value.dump();
      } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
          if (!value[i].is_number_integer()) {
            error = "line " + std::to_string(line) + ": " + name + " must list whole numbers";
            return std::nullopt;
          }
          if (i > 0) out += ';';
          out += value[i].dump();
        }
      } else if (!value.is_null()) {
        error = "line " + std::to_string(line) + ": " + name + " has a value of the wrong kind";
        return std::nullopt;
      }
    }
    records.push_back(std::move(rec));
  }
  return records;
}

}  // namespace

std::optional<std::vector<RowRecord>> readRowFile(const std::string& path, const std::vector<std::string>& columns,
                                                  const std::string& what, std::string& error) {
  std::string text;
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), {});
  } else {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      error = "cannot be read";
      return std::nullopt;
    }
    text.assign(std::istreambuf_iterator<char>(file), {});
  }
  // A byte-order mark (spreadsheets write one) is not part of the first column's name.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  std::istringstream in(text);
  // JSON lines start with an object; anything else is taken for CSV.
  in >> std::ws;
  const bool json = in.peek() == '{';
  auto records = json ? readJsonLines(in, columns, error) : readCsv(in, columns, error);
  if (records && records->empty()) {
    error = "no " + what + " in the file";
    return std::nullopt;
  }
  return records;
}

}  // namespace vx
