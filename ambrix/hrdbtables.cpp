// DBF tables of the desktop attendance package and their merge.
#include "ambrix/hrdbtables.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <numeric>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "ambrix/offlinefiles.h"

namespace ambrixfiles {

// Descriptor names in HrdbField order; readDbfLayout matches them exactly, so case matters and any
// other field is ignored.
const std::array<const char*, kHrdbFields> kHrdbFieldNames = {
    "BADGENO", "BADGENAME", "EMPNO", "DEPT", "SECTION", "GRPCODE", "DATE", "DAYTYPE", "SCHECODE", "SHIFTNO", "IN",
    "BREAK", "RESUME", "OUT", "OT", "DONE", "WORK", "OVERTIME", "DIFFOT", "SHORT", "LEAVETYPE", "REMARK"};
// The same widths are repeated inside offsets(); the static_assert checks that they total 263, the
// size of HrdbRecord's block.
const std::array<std::uint8_t, kHrdbFields> kHrdbFieldWidths = {7, 41, 15, 31, 31, 2, 9, 16, 2, 2, 6,
                                                                6, 6, 6, 6, 6, 6, 6, 6, 6, 16, 31};

namespace {

// Start of each field in a record's block, with the total in the last slot: kBadgeName starts at
// 7, kEmpNo at 7 + 41 = 48.
constexpr std::array<std::size_t, kHrdbFields + 1> offsets() {
  std::array<std::size_t, kHrdbFields + 1> at{};
  const std::uint8_t widths[] = {7, 41, 15, 31, 31, 2, 9, 16, 2, 2, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 16, 31};
  for (std::size_t i = 0; i < kHrdbFields; ++i) at[i + 1] = at[i] + widths[i];
  return at;
}
constexpr auto kOffsets = offsets();
static_assert(kOffsets[kHrdbFields] == 263);

// Unsigned little-endian value of width bytes, read from the last byte down: bytes 0x10 0x02 give
// 0x0210 = 528. The caller keeps at + width inside bytes.
std::uint32_t le(std::span<const std::uint8_t> bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
  return value;
}

// Text before the first zero byte.
std::string_view textOf(std::span<const std::uint8_t> bytes) {
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  return {reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(end - bytes.begin())};
}

// Badge rows supply the badge number and the employee fields up to kGrpCode; day rows supply the
// badge number and kDate onward. The merge fills the rest.
bool keeps(TableKind kind, std::size_t field) {
  if (field == kBadgeNo) return true;
  return kind == TableKind::Badge ? field <= kGrpCode : field >= kDate;
}

// A day row's badge, date and shift, as views into the row.
using DayKey = std::array<std::string_view, 3>;
DayKey dayKey(const HrdbRecord& r) { return {r.field(kBadgeNo), r.field(kDate), r.field(kShiftNo)}; }
struct DayKeyHash {
  std::size_t operator()(const DayKey& k) const {
    std::size_t h = 0;
    for (std::string_view part : k) h = h * 1000003u ^ std::hash<std::string_view>()(part);
    return h;
  }
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

// The scan stops inside the field because set always leaves a zero within the width and a fresh
// block is all zeros.
std::string_view HrdbRecord::field(HrdbField f) const {
  const char* at = bytes_.data() + kOffsets[f];
  return {at, std::char_traits<char>::length(at)};
}

// The whole field is cleared first, so a shorter value leaves nothing of the older one. A long
// kGrpCode (width 2) keeps only its first character.
void HrdbRecord::set(HrdbField f, std::string_view value) {
  char* at = bytes_.data() + kOffsets[f];
  const std::size_t n = std::min<std::size_t>(value.size(), kHrdbFieldWidths[f] - 1u);
  std::fill(at, at + kHrdbFieldWidths[f], '\0');
  std::copy_n(value.begin(), n, at);
}

std::optional<DbfLayout> readDbfLayout(std::span<const std::uint8_t> file) {
  if (file.size() < 32) return std::nullopt;
  DbfLayout layout;
  const std::uint32_t count = le(file, 4, 4);
  layout.headerLength = le(file, 8, 2);
  layout.recordLength = le(file, 10, 2);
  // The descriptors end where the 263-byte backlink area and the terminator
  // of a Visual FoxPro header begin.
  const long n = (static_cast<long>(layout.headerLength) - 296) / 32;
  // n counts descriptors: a 32-byte file header and 32 bytes each, then 264 more. A 1000-byte
  // header gives (1000 - 296) / 32 = 22, and a shorter one gives no fields. All descriptors must
  // fit in the file.
  if (n > 0 && 32 + 32 * static_cast<std::size_t>(n) > file.size()) return std::nullopt;
  for (long i = 0; i < n; ++i) {
    const auto d = file.subspan(32 + 32 * static_cast<std::size_t>(i), 32);
    const std::string_view name = textOf(d.first(11));
    const auto known = std::find(kHrdbFieldNames.begin(), kHrdbFieldNames.end(), name);
    if (known == kHrdbFieldNames.end()) continue;
    DbfLayout::Place& place = layout.places[static_cast<std::size_t>(known - kHrdbFieldNames.begin())];
    // The displacement is at descriptor byte 12 (four bytes) and the length at byte 16. A repeated
    // name replaces the earlier place.
    place = {le(d, 12, 4), d[16], false};
    // A field that runs past the record is absent.
    place.present = std::uint64_t{place.displacement} + place.length <= layout.recordLength;
  }
  // records stays 0 when the record length is zero or the header reaches the file's end; a partial
  // trailing record is not counted.
  if (layout.recordLength > 0 && layout.headerLength < file.size())
    layout.records = std::min<std::uint64_t>(count, (file.size() - layout.headerLength) / layout.recordLength);
  return layout;
}

DateRange dateRange(std::string_view from, std::string_view to) {
  DateRange range;
  // Bounds compare as texts. A value sorting outside the defaults, such as an empty one, keeps the
  // default; one inside is kept, cut to 11 characters.
  if (range.from <= from && from <= range.to) range.from = std::string(from.substr(0, 11));
  if (range.from <= to && to <= range.to) range.to = std::string(to.substr(0, 11));
  return range;
}

std::optional<std::vector<HrdbRecord>> readTable(std::span<const std::uint8_t> file, TableKind kind,
                                                 const DateRange& range) {
  const auto layout = readDbfLayout(file);
  if (!layout) return std::nullopt;
  const bool dayTable = kind != TableKind::Badge;
  std::vector<HrdbRecord> kept;
  for (std::uint64_t i = 0; i < layout->records; ++i) {
    const auto record = file.subspan(layout->headerLength + i * layout->recordLength, layout->recordLength);
    if (record[0] == '*') continue;
    auto value = [&](std::size_t f) {
      const DbfLayout::Place& p = layout->places[f];
      // Only a zero byte ends the text, so space padding stays in the value; an absent field reads
      // as empty.
      return p.present ? textOf(record.subspan(p.displacement, p.length)) : std::string_view();
    };
    if (dayTable) {
      const std::string_view date = value(kDate);
      // An absent date reads as empty and sorts before any from bound produced here, so that row
      // is dropped.
      if (date < range.from || range.to < date) continue;
    }
    HrdbRecord& r = kept.emplace_back();
    for (std::size_t f = 0; f < kHrdbFields; ++f)
      if (layout->places[f].present && keeps(kind, f)) r.set(static_cast<HrdbField>(f), value(f));
  }
  return kept;
}

std::vector<HrdbRecord> mergeDayRecords(std::vector<HrdbRecord> attendance, const std::vector<HrdbRecord>& history,
                                        const std::vector<HrdbRecord>& badges) {
  std::vector<HrdbRecord> merged;
  merged.reserve(history.size() + attendance.size());
  {
    // The set holds views into the attendance rows, so it must be gone before attendance is
    // cleared below.
    std::unordered_set<DayKey, DayKeyHash> attended;
    attended.reserve(attendance.size());
    for (const HrdbRecord& r : attendance) attended.insert(dayKey(r));
    // History rows come first and only when they name a badge whose badge, date and shift
    // attendance lacks. Attendance rows are all kept, duplicates included.
    for (const HrdbRecord& r : history)
      if (!r.field(kBadgeNo).empty() && !attended.contains(dayKey(r))) merged.push_back(r);
  }
  merged.insert(merged.end(), attendance.begin(), attendance.end());
  attendance = {};

  std::unordered_map<std::string_view, const HrdbRecord*> employees;  // the first row of each badge
  employees.reserve(badges.size());
  // emplace keeps the first row of a repeated badge. The views point into badges, which outlives
  // the map.
  for (const HrdbRecord& b : badges) employees.emplace(b.field(kBadgeNo), &b);
  constexpr HrdbField kEmployeeFields[] = {kBadgeName, kEmpNo, kDept, kSection, kGrpCode};
  static const std::string kSpaces(64, ' ');
  for (HrdbRecord& r : merged) {
    const auto found = employees.find(r.field(kBadgeNo));
    for (HrdbField f : kEmployeeFields) {
      if (found != employees.end()) {
        r.set(f, found->second->field(f));
      } else {
        // Without an employee row each field gets spaces to its full room, e.g. 40 for kBadgeName.
        r.set(f, std::string_view(kSpaces).substr(0, kHrdbFieldWidths[f] - 1u));
      }
    }
  }
  return merged;
}

double numberValue(std::string_view text) {
  // Whitespace and sign are handled here because from_chars takes neither: "-5" parses as 5 and is
  // negated, while "--5" or "+." give 0, as does an out-of-range number.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  auto digit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  // Only digits or a point before digits start a number ("inf" and "nan" do not).
  if (!digit(i) && !(i < text.size() && text[i] == '.' && digit(i + 1))) return 0;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  (void)end;
  if (error != std::errc()) return 0;
  return negative ? -value : value;
}

std::string tablePath(std::string_view dir, std::string_view name) {
  std::string folder(dir);
  // Backslashes become slashes and a trailing slash is added, so "a\b" and "a/b/" name the same
  // folder.
  std::replace(folder.begin(), folder.end(), '\\', '/');
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string exact = folder + std::string(name);
  std::error_code error;
  if (std::filesystem::exists(exact, error)) return exact;
  // The folder, or "." when empty, is scanned for a name equal but for case. A failing scan or no
  // match returns the exact path, so the later read fails.
  std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::string found = entries->path().filename().string();
    if (sameIgnoringCase(found, name)) return folder + found;
  }
  return exact;
}

std::optional<std::vector<HrdbRecord>> readHrdb(std::string_view dir, const DateRange& range) {
  std::vector<HrdbRecord> tables[3];
  const std::pair<const char*, TableKind> kinds[] = {
      {"attend.dbf", TableKind::Attendance}, {"history.dbf", TableKind::History}, {"badge.dbf", TableKind::Badge}};
  // Tables are read as attendance, history, badges. The first one that readFile or readTable
  // refuses makes the whole result nullopt.
  for (std::size_t t = 0; t < 3; ++t) {
    const auto bytes = readFile(tablePath(dir, kinds[t].first));
    if (!bytes) return std::nullopt;
    auto table = readTable(*bytes, kinds[t].second, range);
    if (!table) return std::nullopt;
    tables[t] = std::move(*table);
  }
  return mergeDayRecords(std::move(tables[0]), tables[1], tables[2]);
}

}  // namespace ambrixfiles
