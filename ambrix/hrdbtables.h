#pragma once
// The tables of a desktop time-attendance package: "attend.dbf" (processed
// attendance), "history.dbf" (older rows of the same kind) and "badge.dbf"
// (employees), DBF files read by their header, field descriptors and
// fixed-length records, and the day records merged from them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ambrixfiles {

// The 22 known fields, in slot order (slot = index + 1).
constexpr std::size_t kHrdbFields = 22;
enum HrdbField : std::size_t {
  kBadgeNo, kBadgeName, kEmpNo, kDept, kSection, kGrpCode, kDate, kDayType, kScheCode, kShiftNo, kIn, kBreak,
  kResume, kOut, kOt, kDone, kWork, kOvertime, kDiffOt, kShort, kLeaveType, kRemark
};
extern const std::array<const char*, kHrdbFields> kHrdbFieldNames;
// Room of each field including its terminating zero: a value keeps at most
// width - 1 characters.
extern const std::array<std::uint8_t, kHrdbFields> kHrdbFieldWidths;

// One merged day record: the 22 fields as texts of bounded width, held in one
// block (263 bytes) so that large tables stay compact.
class HrdbRecord {
 public:
  std::string_view field(HrdbField f) const;
  void set(HrdbField f, std::string_view value);  // cut to the field's width - 1

 private:
  std::array<char, 263> bytes_{};
};

enum class TableKind { Attendance, History, Badge };

// The fields a DBF file has: where each known field lies within a record.
struct DbfLayout {
  struct Place {
    std::uint32_t displacement = 0;
    std::uint8_t length = 0;
    bool present = false;
  };
  std::array<Place, kHrdbFields> places{};
  std::uint32_t headerLength = 0;
  std::uint32_t recordLength = 0;
  std::uint64_t records = 0;  // whole records in the file (never more than the header says)
};
// Reads the header and descriptors; nullopt when the file is too short to
// hold them. Fields that run past the record are left out.
std::optional<DbfLayout> readDbfLayout(std::span<const std::uint8_t> file);

// Date bounds ("YYYYMMDD" texts) after the defaulting rules.
struct DateRange {
  std::string from = "19000101";
  std::string to = "29991231";
};
DateRange dateRange(std::string_view from, std::string_view to);

// The kept records of one table (deleted ones skipped; day tables within
// the date range); nullopt when the file is no DBF table.
std::optional<std::vector<HrdbRecord>> readTable(std::span<const std::uint8_t> file, TableKind kind,
                                                 const DateRange& range);

// History rows that the attendance table does not repeat (same badge, date
// and shift) and that name a badge, then every attendance row; each gets the
// data of its badge's first employee row, or spaces without one.
std::vector<HrdbRecord> mergeDayRecords(std::vector<HrdbRecord> attendance, const std::vector<HrdbRecord>& history,
                                        const std::vector<HrdbRecord>& badges);

// "  8.50" -> 8.5: leading white space, an optional sign, digits with an
// optional fraction and exponent; 0 when there is no number. Independent of
// the locale.
double numberValue(std::string_view text);

// The path of `name` in `dir` ("/" or "\" separated, empty: the current
// folder), matched without regard to case when no file has the exact name.
std::string tablePath(std::string_view dir, std::string_view name);

// Reads the three tables of `dir` and merges them; nullopt when one cannot
// be read.
std::optional<std::vector<HrdbRecord>> readHrdb(std::string_view dir, const DateRange& range);

}  // namespace ambrixfiles
