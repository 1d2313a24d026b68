#pragma once
// Running vx commands against an in-process simulated terminal, and reading
// what they wrote.
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sim/vxsim.h"
#include "vx/tool.h"

namespace vxtest {
namespace fs = std::filesystem;

struct Outcome {
  int code = -1;
  std::string out, err;
};

// Runs `vx ARGS...` in-process.
inline Outcome runVx(std::vector<std::string> args, const std::atomic<bool>* stop = nullptr, bool progress = false) {
  args.insert(args.begin(), "vx");
  std::ostringstream out, err;
  vx::Io io{out, err, progress, stop};
  Outcome o;
  o.code = vx::run(args, io);
  o.out = out.str();
  o.err = err.str();
  return o;
}

// False under Wine, which passes no report of a datagram refused by a closed
// port on: there an opening waits for its retries.
inline bool refusalsReported() {
#if defined(_WIN32)
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll == nullptr || ::GetProcAddress(ntdll, "wine_get_version") == nullptr;
#else
  return true;
#endif
}

// --host, --port of a simulator (and more arguments after them).
inline std::vector<std::string> at(const vxsim::Simulator& sim, std::vector<std::string> more = {}) {
  std::vector<std::string> a{"--host", "127.0.0.1", "--port", std::to_string(sim.port())};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}
inline std::vector<std::string> cmd(const char* name, const vxsim::Simulator& sim, std::vector<std::string> more = {}) {
  auto a = at(sim, std::move(more));
  a.insert(a.begin(), name);
  return a;
}

// A CSV text as rows of fields (quoted fields with doubled quotes allowed).
inline std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(std::exchange(field, {}));
    } else if (c == '\n') {
      row.push_back(std::exchange(field, {}));
      rows.push_back(std::exchange(row, {}));
      any = false;
      continue;
    } else {
      field += c;
    }
    any = true;
  }
  if (any) {
    row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

// CSV rows as maps from the header's names.
inline std::vector<std::map<std::string, std::string>> csvRecords(const std::string& text) {
  const auto rows = parseCsv(text);
  std::vector<std::map<std::string, std::string>> records;
  if (rows.empty()) return records;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    std::map<std::string, std::string> m;
    for (std::size_t i = 0; i < rows[0].size() && i < rows[r].size(); ++i) m[rows[0][i]] = rows[r][i];
    records.push_back(std::move(m));
  }
  return records;
}

// The flat JSON objects of JSON lines, values as their text (strings unquoted).
inline std::vector<std::map<std::string, std::string>> jsonRecords(const std::string& text) {
  std::vector<std::map<std::string, std::string>> records;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::map<std::string, std::string> m;
    std::size_t i = 1;
    auto readString = [&]() {
      std::string s;
      ++i;  // opening quote
      while (i < line.size() && line[i] != '"') {
        if (line[i] == '\\') {
          ++i;
          s += line[i] == 'n' ? '\n' : line[i];
        } else {
          s += line[i];
        }
        ++i;
      }
      ++i;
      return s;
    };
    EXPECT_EQ(line.front(), '{');
    EXPECT_EQ(line.back(), '}');
    while (i < line.size() && line[i] == '"') {
      const std::string key = readString();
      ++i;  // colon
      std::string value;
      if (line[i] == '"') {
        value = readString();
      } else {
        int depth = 0;
        while (i < line.size() && (depth > 0 || (line[i] != ',' && line[i] != '}'))) {
          if (line[i] == '[') ++depth;
          if (line[i] == ']') --depth;
          value += line[i++];
        }
      }
      m[key] = value;
      if (line[i] == ',') ++i;
    }
    records.push_back(std::move(m));
  }
  return records;
}

inline std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder, removed with its contents at the end of the test.
struct TempDir {
  fs::path path;
  TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    do {
      path = fs::temp_directory_path() / ("vxtest-" + std::to_string(random()));
    } while (!fs::create_directory(path));
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(path)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }
};

// "YYYY-MM-DD HH:MM:SS" of a device time (12 months of 31 days from 2000).
inline std::string deviceTimeText(std::int32_t t) {
  const int second = t % 60, minute = t / 60 % 60, hour = t / 3600 % 24;
  int days = t / 86400;
  const int day = days % 31 + 1;
  days /= 31;
  const int month = days % 12 + 1, year = days / 12 + 2000;
  char b[32];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  return b;
}
}  // namespace vxtest
