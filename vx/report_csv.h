#pragma once
// The report's totals and exceptions as UTF-8 CSV with English headers, read
// from the work files the report engine leaves in its work folder, for
// payroll programs that import CSV rather than HTML.
#include <filesystem>
#include <string>

namespace vx {

// Reads the engine's user, department and shift files and its work files
// "AttDay.dat" and "AttAbnormite.dat" in `staging`, and writes "totals.csv"
// and "exceptions.csv" there; texts are converted from `codePage`. False
// with `error` set when a file cannot be written.
bool writeReportCsv(const std::filesystem::path& staging, const std::string& codePage, std::string& error);

}  // namespace vx
