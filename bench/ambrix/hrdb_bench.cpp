// Reading a desktop attendance package: a 100,000-row attendance table, 50,000
// history rows (half of them repeated in the attendance table) and 5,000
// badges. The figures: the whole read (files, selection, merge), the tables'
// reading alone, the merge alone (its share of the whole), and the growth of
// the peak resident memory while reading.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ambrix/hrdbtables.h"
#include "ambrix/offlinefiles.h"

namespace fs = std::filesystem;
namespace af = ambrixfiles;

namespace {

constexpr int kAttendance = 100000, kHistory = 50000, kBadges = 5000;

struct Column {
  const char* name;
  char type;
  int length;
};

// A Visual FoxPro table written row by row: header, descriptors, the
// terminator, the 263-byte backlink area, then the records.
class TableWriter {
 public:
  TableWriter(const fs::path& path, std::vector<Column> columns, int rows)
      : file_(std::fopen(path.c_str(), "wb")), columns_(std::move(columns)) {
    int recordLength = 1;
    for (const Column& c : columns_) recordLength += c.length;
    const int headerLength = 32 + 32 * static_cast<int>(columns_.size()) + 1 + 263;
    std::vector<unsigned char> header(headerLength, 0);
    header[0] = 0x30;
    for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<unsigned char>(rows >> (8 * i));
    header[8] = static_cast<unsigned char>(headerLength);
    header[9] = static_cast<unsigned char>(headerLength >> 8);
    header[10] = static_cast<unsigned char>(recordLength);
    header[11] = static_cast<unsigned char>(recordLength >> 8);
    int displacement = 1;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      unsigned char* d = &header[32 + 32 * i];
      std::snprintf(reinterpret_cast<char*>(d), 11, "%s", columns_[i].name);
      d[11] = static_cast<unsigned char>(columns_[i].type);
      for (int b = 0; b < 4; ++b) d[12 + b] = static_cast<unsigned char>(displacement >> (8 * b));
      d[16] = static_cast<unsigned char>(columns_[i].length);
      displacement += columns_[i].length;
    }
    header[32 + 32 * columns_.size()] = 0x0D;
    std::fwrite(header.data(), 1, header.size(), file_);
  }
  ~TableWriter() {
    std::fputc(0x1A, file_);
    std::fclose(file_);
  }
  void row(const std::vector<std::string>& values) {
    std::string record = " ";
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      std::string v = values[i].substr(0, columns_[i].length);
      // Numbers right-aligned, texts left-aligned, as the package writes them.
      if (columns_[i].type == 'N') v = std::string(columns_[i].length - v.size(), ' ') + v;
      v.resize(columns_[i].length, ' ');
      record += v;
    }
    std::fwrite(record.data(), 1, record.size(), file_);
  }

 private:
  std::FILE* file_;
  std::vector<Column> columns_;
};

const std::vector<Column> kDayColumns = {
    {"BADGENO", 'C', 6}, {"DATE", 'D', 8},   {"DAYTYPE", 'C', 15}, {"SCHECODE", 'C', 1}, {"SHIFTNO", 'C', 1},
    {"IN", 'C', 5},      {"BREAK", 'C', 5},  {"RESUME", 'C', 5},   {"OUT", 'C', 5},      {"OT", 'C', 5},
    {"DONE", 'C', 5},    {"WORK", 'N', 6},   {"OVERTIME", 'N', 6}, {"DIFFOT", 'N', 6},   {"SHORT", 'N', 6},
    {"LEAVETYPE", 'C', 15}, {"REMARK", 'C', 30}};

std::string badge(int i) { return std::to_string(100000 + i % kBadges); }
std::string date(int day) {
  char text[9];
  std::snprintf(text, sizeof text, "2008%02d%02d", 1 + day / 28 % 12, 1 + day % 28);
  return text;
}
std::vector<std::string> dayRow(int i, int shift) {
  // Each badge has one row per day: the row number gives badge and day.
  return {badge(i), date(i / kBadges), "Workday", "1", std::to_string(shift), "08:00", "12:00", "13:00", "17:30",
          "",       "",               "8.50",    "0.50", "", "-1.5", "", "remark " + std::to_string(i)};
}

const fs::path& package() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("hrdb-bench-" + std::to_string(::getpid()));
    fs::create_directories(f);
    {
      TableWriter attend(f / "attend.dbf", kDayColumns, kAttendance);
      for (int i = 0; i < kAttendance; ++i) attend.row(dayRow(i, 1));
      // Half the history repeats attendance rows (same badge, day, shift);
      // the other half is another shift of the same days.
      TableWriter history(f / "history.dbf", kDayColumns, kHistory);
      for (int i = 0; i < kHistory; ++i) history.row(dayRow(i, 1 + i % 2));
      TableWriter badges(f / "badge.dbf",
                         {{"BADGENO", 'C', 6}, {"BADGENAME", 'C', 40}, {"EMPNO", 'C', 14}, {"DEPT", 'C', 30},
                          {"SECTION", 'C', 30}, {"GRPCODE", 'C', 1}},
                         kBadges);
      // The employee number is appended to its letter: GCC 12 falsely reports
      // an overlapping copy (-Wrestrict) for "E" + std::to_string(i).
      for (int i = 0; i < kBadges; ++i)
        badges.row({badge(i), "Employee " + std::to_string(i), std::string("E").append(std::to_string(i)), "Sales",
                    "North", "A"});
    }
    return f;
  }();
  return folder;
}
struct Cleanup {
  ~Cleanup() {
    std::error_code e;
    fs::remove_all(fs::temp_directory_path() / ("hrdb-bench-" + std::to_string(::getpid())), e);
  }
} cleanup;

long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void ReadHrdb(benchmark::State& state) {
  const std::string dir = package().string();
  // The first read of the process shows how far it raises the peak.
  static const double growthMiB = [&] {
    const long before = peakKiB();
    benchmark::DoNotOptimize(af::readHrdb(dir, af::DateRange{}));
    return static_cast<double>(peakKiB() - before) / 1024.0;
  }();
  std::size_t records = 0;
  for (auto _ : state) {
    auto merged = af::readHrdb(dir, af::DateRange{});
    records = merged ? merged->size() : 0;
    benchmark::DoNotOptimize(merged);
  }
  state.counters["records"] = static_cast<double>(records);
  state.counters["peak_growth_MiB"] = growthMiB;
}
BENCHMARK(ReadHrdb)->Unit(benchmark::kMillisecond);

std::vector<af::HrdbRecord> table(const char* name, af::TableKind kind) {
  return *af::readTable(*af::readFile((package() / name).string()), kind, af::DateRange{});
}

void ReadTablesOnly(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(table("attend.dbf", af::TableKind::Attendance));
    benchmark::DoNotOptimize(table("history.dbf", af::TableKind::History));
    benchmark::DoNotOptimize(table("badge.dbf", af::TableKind::Badge));
  }
}
BENCHMARK(ReadTablesOnly)->Unit(benchmark::kMillisecond);

void MergeOnly(benchmark::State& state) {
  const auto attendance = table("attend.dbf", af::TableKind::Attendance);
  const auto history = table("history.dbf", af::TableKind::History);
  const auto badges = table("badge.dbf", af::TableKind::Badge);
  std::size_t merged = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = attendance;  // the merge takes the attendance rows over
    state.ResumeTiming();
    auto result = af::mergeDayRecords(std::move(copy), history, badges);
    merged = result.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["records"] = static_cast<double>(merged);
}
BENCHMARK(MergeOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
