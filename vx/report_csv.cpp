/*
 * Turns the report engine's binary work files into two CSV tables. readNames first loads users,
 * departments and shifts from the staged files into lookup maps. Each 104-byte record of
 * AttDay.dat then becomes a totals row and each 60-byte record of AttAbnormite.dat an exceptions
 * row, with numbers resolved to names through those maps and times shown as hours, minutes, clock
 * times or device dates. Both tables go out through writeRows in CSV form, totals first.
 */
#include "vx/report_csv.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <span>
#include <vector>

#include "platform/bytes.h"
#include "vx/common.h"
#include "vx/encoding.h"

namespace vx {
namespace fs = std::filesystem;
namespace {
using Bytes = std::vector<std::uint8_t>;

// A missing or unreadable file gives an empty vector, so its table simply has no rows instead of
// failing.
Bytes readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Whole fixed-size records of a file; a short tail is not a record.
template <typename F>
void eachRecord(const Bytes& file, std::size_t size, F&& f) {
  // Example: a 150-byte file read in 72-byte records yields records at offsets 0 and 72; the last
  // 6 bytes are skipped because 144 + 72 exceeds 150.
  for (std::size_t at = 0; at + size <= file.size(); at += size)
    f(std::span<const std::uint8_t>(file).subspan(at, size));
}

struct Person {
  std::string userId, name;
  int department = 0;
};

// What the pages look up: users by number, departments and shifts by number.
struct Names {
  std::map<int, Person> users;
  std::map<int, std::string> departments, shifts;
  // An unknown number returns one shared default Person with empty texts and department 0, so a
  // row still fills every column.
  const Person& user(int number) const {
    static const Person none;
    const auto it = users.find(number);
    return it == users.end() ? none : it->second;
  }
  std::string department(int number) const {
    const auto it = departments.find(number);
    return it == departments.end() ? "" : it->second;
  }
  std::string shift(int number) const {
    const auto it = shifts.find(number);
    return it == shifts.end() ? "" : it->second;
  }
};

Names readNames(const fs::path& staging, const std::string& codePage) {
  Names n;
  // 72-byte users: number 0, name 11, department 39, user ID 48.
  eachRecord(readAll(staging / "user.dat"), 72, [&](std::span<const std::uint8_t> r) {
    const int number = vxbytes::u16(r, 0);
    // Number 0 is skipped, and for a repeated number the first record wins.
    if (number == 0 || n.users.count(number)) return;
    n.users[number] = {toUtf8(vxbytes::text(r, 48, 24), codePage), toUtf8(vxbytes::text(r, 11, 24), codePage),
                       vxbytes::u8(r, 39)};
  });
  // Departments (36 bytes: number 0, name 4) as the pages search them: the first 16.
  int searched = 0;
  eachRecord(readAll(staging / "dept.dat"), 36, [&](std::span<const std::uint8_t> r) {
    // `searched` counts every record, not only those kept, so records past the sixteenth are
    // ignored; emplace keeps the first name for a repeated number.
    if (searched++ < 16) n.departments.emplace(vxbytes::u8(r, 0), toUtf8(vxbytes::text(r, 4, 32), codePage));
  });
  // Shifts (20 bytes: number 0, name 2).
  eachRecord(readAll(staging / "turn.dat"), 20, [&](std::span<const std::uint8_t> r) {
    n.shifts.emplace(vxbytes::u16(r, 0), toUtf8(vxbytes::text(r, 2, 10), codePage));
  });
  return n;
}

// Device times: 12 months of 31 days from 2000-01-01.
std::string date(std::int32_t t) {
  if (t < 0) return "";
  char b[16];
  // Example: t = 400 × 86400 gives days 400, so the year is 400 / 372 + 2000 = 2001, the month is
  // 400 / 31 % 12 + 1 = 1 and the day is 400 % 31 + 1 = 29, which prints as 2001-01-29.
  const int days = t / 86400;
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", days / 372 + 2000, days / 31 % 12 + 1, days % 31 + 1);
  return b;
}
std::string clock(std::int32_t t) {
  // Zero is shown as empty just like a negative time. Example: 30600 seconds prints as 08:30.
  if (t <= 0) return "";
  char b[8];
  std::snprintf(b, sizeof b, "%02d:%02d", t / 3600 % 24, t / 60 % 60);
  return b;
}
std::string hours(std::int64_t seconds) {
  char b[32];
  // Example: 27000 seconds prints as 7.50.
  std::snprintf(b, sizeof b, "%.2f", static_cast<double>(seconds) / 3600.0);
  return b;
}
// Integer division truncates, so 119 seconds shows as 1.
std::string minutes(std::int64_t seconds) { return std::to_string(seconds / 60); }
std::string number(std::int64_t v) { return std::to_string(v); }

Row totalsRow(std::span<const std::uint8_t> r, const Names& names) {
  const int user = vxbytes::i32(r, 0);
  const Person& p = names.user(user);
  std::int64_t exceptions = 0, exceptionSeconds = 0;
  // The four count-and-seconds pairs at these offsets are summed into one exception count and one
  // duration.
  for (std::size_t at : {48u, 56u, 76u, 84u}) {
    exceptions += vxbytes::i32(r, at);
    exceptionSeconds += vxbytes::i32(r, at + 4);
  }
  return {{"user_id", p.userId},
          {"name", p.name},
          {"department", names.department(p.department)},
          {"scheduled_hours", hours(vxbytes::i32(r, 8))},
          {"attended_hours", hours(vxbytes::i32(r, 16))},
          {"worked_hours", hours(vxbytes::i32(r, 92))},
          {"late_count", number(vxbytes::i32(r, 20))},
          {"late_minutes", minutes(vxbytes::i32(r, 24))},
          {"early_leave_count", number(vxbytes::i32(r, 28))},
          {"early_leave_minutes", minutes(vxbytes::i32(r, 32))},
          {"absent_count", number(vxbytes::i32(r, 44))},
          {"absent_hours", hours(vxbytes::i32(r, 40))},
          {"missing_check_in", number(vxbytes::u16(r, 72))},
          {"missing_check_out", number(vxbytes::u16(r, 74))},
          {"exception_count", number(exceptions)},
          {"exception_minutes", minutes(exceptionSeconds)}};
}

Row exceptionRow(std::span<const std::uint8_t> r, const Names& names) {
  const int user = vxbytes::i32(r, 0);
  const Person& p = names.user(user);
  // The absent byte shows as "yes" for 1, "excused" for 2 and "no" for any other value.
  const int inState = vxbytes::u8(r, 11), outState = vxbytes::u8(r, 12), absent = vxbytes::u8(r, 13);
  return {{"date", date(vxbytes::i32(r, 16))},
          {"user_id", p.userId},
          {"name", p.name},
          {"department", names.department(p.department)},
          {"shift", names.shift(vxbytes::u8(r, 8))},
          {"scheduled_start", clock(vxbytes::i32(r, 20))},
          {"scheduled_end", clock(vxbytes::i32(r, 24))},
          {"check_in", clock(vxbytes::i32(r, 28))},
          {"check_out", clock(vxbytes::i32(r, 32))},
          {"absent", absent == 1 ? "yes" : absent == 2 ? "excused" : "no"},
          {"late_minutes", minutes(vxbytes::i32(r, 44))},
          {"early_leave_minutes", minutes(vxbytes::i32(r, 48))},
          {"missing_check_in", inState != 0 ? "yes" : "no"},
          {"missing_check_out", outState != 0 ? "yes" : "no"},
          {"worked_hours", hours(vxbytes::i32(r, 56))},
          {"exception_code", number(vxbytes::u8(r, 9))}};
}

bool writeCsv(const fs::path& path, const std::vector<Row>& rows, const std::vector<std::string>& header,
              std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  writeRows(out, Format::Csv, rows, header);
  out.close();
  // The stream is checked only after close, so a failure while flushing buffered output is also
  // reported.
  if (!out) error = path.filename().string() + ": cannot be written";
  return static_cast<bool>(out);
}

std::vector<std::string> names(const Row& row) {
  std::vector<std::string> n;
  for (const Field& f : row) n.push_back(f.name);
  return n;
}
}  // namespace

bool writeReportCsv(const fs::path& staging, const std::string& codePage, std::string& error) {
  const Names n = readNames(staging, codePage);
  std::vector<Row> totals, exceptions;
  eachRecord(readAll(staging / "AttDay.dat"), 104,
             [&](std::span<const std::uint8_t> r) { totals.push_back(totalsRow(r, n)); });
  eachRecord(readAll(staging / "AttAbnormite.dat"), 60,
             [&](std::span<const std::uint8_t> r) { exceptions.push_back(exceptionRow(r, n)); });
  // The headers come from an empty record, so a report without rows still has them.
  const Bytes blankTotals(104), blankPeriod(60);
  // Because of &&, exceptions.csv is not attempted when totals.csv fails, and `error` names the
  // first file that could not be written.
  return writeCsv(staging / "totals.csv", totals, names(totalsRow(blankTotals, n)), error) &&
         writeCsv(staging / "exceptions.csv", exceptions, names(exceptionRow(blankPeriod, n)), error);
}

}  // namespace vx
