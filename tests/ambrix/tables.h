#pragma once
// Test folders, and DBF tables written by Debian's python3-dbf (an
// independent writer) from a JSON description (see make_tables.py).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ambrixtest {

class Folder {
 public:
  Folder() {
    path_ = std::filesystem::temp_directory_path() / ("ambrixfiles-" + std::to_string(::getpid()) + "-" + std::to_string(++count_));
    std::filesystem::create_directories(path_);
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  static inline int count_ = 0;
  std::filesystem::path path_;
};

// Writes tables with python3-dbf from a JSON description; false when the
// writer is not at hand.
inline bool writeTables(const Folder& folder, const std::string& json) {
  const std::string description = folder / "tables.json";
  std::ofstream(description) << json;
  const std::string command = std::string(AMBRIX_PYTHON) + " " + AMBRIX_MAKE_TABLES + " '" + folder.path().string() +
                              "' < '" + description + "'";
  return std::system(command.c_str()) == 0;
}
inline bool dbfWriterAvailable() {
  static const bool available =
      std::system((std::string(AMBRIX_PYTHON) + " -c 'import dbf' >/dev/null 2>&1").c_str()) == 0;
  return available;
}
#define AMBRIX_NEED_DBF_WRITER() \
  if (!ambrixtest::dbfWriterAvailable()) GTEST_SKIP() << "python3-dbf is not installed"

}  // namespace ambrixtest
