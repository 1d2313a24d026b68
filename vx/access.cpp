// vx access: the terminal's door-control tables (weekly time zones, group
// time zones, holidays, unlock combinations), shown and set; vx door: open
// the door, read its sensor.
#include <charconv>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "vx/commands.h"

namespace vx {
namespace {
// These constants are the last valid index of each table (findTable's last), used both to check
// --set indices and to bound the reading loop.
constexpr int kTimeZones = 50;
constexpr int kGroups = 99;
constexpr int kHolidays = 24;
constexpr int kCombinations = 10;  // numbered from 0

// Empty pieces are kept: "a,,b" gives a, "" and b, "x," gives x and "", and an empty text gives
// one empty part. So the result is never empty.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= text.size(); ++at) {
    if (at == text.size() || text[at] == separator) {
      parts.emplace_back(text.substr(start, at - start));
      start = at + 1;
    }
  }
  return parts;
}

// The whole text must be a decimal int, with a leading '-' allowed by from_chars. "+1", " 1", "1a"
// and "" all give nullopt.
std::optional<int> number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// "HH:MM-HH:MM" as its 8 digits; nullopt when it is not in that form.
std::optional<std::string> windowDigits(std::string_view w) {
  // Only the shape is checked here. For example, "08:30-17:00" gives "08301700"; hour and minute
  // ranges are left to the terminal.
  if (w.size() != 11 || w[2] != ':' || w[5] != '-' || w[8] != ':') return std::nullopt;
  std::string digits;
  for (std::size_t at : {0, 3, 6, 9}) {
    if (!number(w.substr(at, 2))) return std::nullopt;
    digits += w.substr(at, 2);
  }
  return digits;
}

// A time zone as 56 digits: given so, or one window for every day, or seven.
std::optional<std::string> zoneDigits(std::string_view value) {
  // Already in the terminal's form: seven days of 8 digits each.
  if (value.size() == 56 && value.find_first_not_of("0123456789") == std::string_view::npos)
    return std::string(value);
  const auto windows = split(value, ',');
  // One window is reused for all seven days. For example, "09:00-18:00" gives "09001800" seven
  // times, 56 digits in all.
  if (windows.size() != 1 && windows.size() != 7) return std::nullopt;
  std::string digits;
  for (int day = 0; day < 7; ++day) {
    const auto w = windowDigits(windows[windows.size() == 1 ? 0 : static_cast<std::size_t>(day)]);
    if (!w) return std::nullopt;
    digits += *w;
  }
  return digits;
}

// "MM-DD" as month and day.
std::optional<std::pair<int, int>> monthDay(std::string_view text) {
  // "03-15" gives {3, 15}; the month and day ranges are not checked here.
  if (text.size() != 5 || text[2] != '-') return std::nullopt;
  const auto m = number(text.substr(0, 2)), d = number(text.substr(3, 2));
  if (!m || !d) return std::nullopt;
  return std::pair{*m, *d};
}

// Pads to two digits, so month 3 prints as "03".
std::string two(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

Field numberField(const char* name, int value) { return {name, std::to_string(value), true}; }

// One table: how a row is read, how a --set value is written, the row names.
struct Table {
  const char* what;  // for messages
  // An inclusive index range, shared by the --set check and the reading loop.
  int first, last;
  std::vector<std::string> header;
  // The row of one entry: 1 with the row filled, -100 for an unset entry, else the SDK's failure.
  int (*read)(void* handle, int index, Row& row);
  // Writes one --set value; the SDK's result, or 4 for a value not in the table's form.
  int (*write)(void* handle, int index, std::string_view value);
  const char* form;  // of a --set value, for messages
};

// The 57-byte buffer holds 56 digits plus a terminator. Day d's digits start at 8*d, and
// "09001800" is shown as 09:00-18:00. Fields are appended, so the caller passes an empty row.
int readZone(void* h, int zone, Row& row) {
  char text[57] = {};
  const int r = VX_GetTZInfo(h, zone, text);
  if (r != 1) return r;
  row.push_back(numberField("zone", zone));
  for (int day = 0; day < 7; ++day) {
    const std::string_view d(text + 8 * day, 8);
    row.push_back({"day" + std::to_string(day + 1),
                   std::string(d.substr(0, 2)) + ":" + std::string(d.substr(2, 2)) + "-" +
                       std::string(d.substr(4, 2)) + ":" + std::string(d.substr(6, 2))});
  }
  return 1;
}
int writeZone(void* h, int zone, std::string_view value) {
  const auto digits = zoneDigits(value);
  // A value not in any accepted form never reaches the terminal, and accessCommand reports
  // VX_ERR_ARGUMENT as a usage error.
  return digits ? VX_SetTZInfo(h, zone, digits->c_str()) : VX_ERR_ARGUMENT;
}

int readGroup(void* h, int group, Row& row) {
  int z1 = 0, z2 = 0, z3 = 0, holiday = 0, verify = 0;
  const int r = VX_GetGroupTZ(h, group, &z1, &z2, &z3, &holiday, &verify);
  if (r != 1) return r;
  // Unlike the other readers, this replaces the whole row.
  row = {numberField("group", group), numberField("tz1", z1), numberField("tz2", z2), numberField("tz3", z3),
         {"holiday", holiday != 0 ? "true" : "false", true}, numberField("verify_type", verify)};
  return 1;
}
// TZ1,TZ2,TZ3[,HOLIDAY[,VERIFY]]: the verification type as the terminal reads
// it back (it stores one less), so what is set shows unchanged.
int writeGroup(void* h, int group, std::string_view value) {
  const auto parts = split(value, ',');
  if (parts.size() < 3 || parts.size() > 5) return VX_ERR_ARGUMENT;
  // Missing parts default to holiday 0 and verify type 1. For example, "1,2,3,1,5" calls
  // VX_SetGroupTZ(h, group, 1, 2, 3, 1, 4).
  int v[5] = {0, 0, 0, 0, 1};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto n = number(parts[i]);
    if (!n) return VX_ERR_ARGUMENT;
    v[i] = *n;
  }
  // A verify type of 0 or less cannot be stored one lower, so it is refused before the call.
  if (v[4] < 1) return VX_ERR_ARGUMENT;
  return VX_SetGroupTZ(h, group, v[0], v[1], v[2], v[3], v[4] - 1);
}

int readHoliday(void* h, int holiday, Row& row) {
  int sm = 0, sd = 0, em = 0, ed = 0, zone = 0;
  const int r = VX_GetHolidayTZ(h, holiday, &sm, &sd, &em, &ed, &zone);
  if (r != 1) return r;
  row = {numberField("holiday", holiday), {"start", two(sm) + "-" + two(sd)}, {"end", two(em) + "-" + two(ed)},
         numberField("tz", zone)};
  return 1;
}
// MM-DD,MM-DD,TZ
int writeHoliday(void* h, int holiday, std::string_view value) {
  const auto parts = split(value, ',');
  // Exactly start, end and zone. Month and day ranges and the zone number are left to the SDK to
  // judge.
  if (parts.size() != 3) return VX_ERR_ARGUMENT;
  const auto start = monthDay(parts[0]), end = monthDay(parts[1]);
  const auto zone = number(parts[2]);
  if (!start || !end || !zone) return VX_ERR_ARGUMENT;
  return VX_SetHolidayTZ(h, holiday, start->first, start->second, end->first, end->second, *zone);
}

int readCombination(void* h, int combination, Row& row) {
  int g[5] = {};
  const int r = VX_GetlockComb(h, combination, &g[0], &g[1], &g[2], &g[3], &g[4]);
  if (r != 1) return r;
  row = {numberField("combination", combination)};
  for (int i = 0; i < 5; ++i) row.push_back(numberField(("group" + std::to_string(i + 1)).c_str(), g[i]));
  return 1;
}
// G1[,G2...] up to five groups.
int writeCombination(void* h, int combination, std::string_view value) {
  const auto parts = split(value, ',');
  // Groups not given stay 0. For example, "7,8" writes 7, 8, 0, 0, 0. An empty value splits into
  // one empty part and fails on number.
  if (parts.empty() || parts.size() > 5) return VX_ERR_ARGUMENT;
  int g[5] = {};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto n = number(parts[i]);
    if (!n) return VX_ERR_ARGUMENT;
    g[i] = *n;
  }
  return VX_SetlockComb(h, combination, g[0], g[1], g[2], g[3], g[4]);
}

const Table* findTable(const std::string& name) {
  static const Table tables[] = {
      {"time zone", 1, kTimeZones, {"zone", "day1", "day2", "day3", "day4", "day5", "day6", "day7"}, readZone,
       writeZone, "HH:MM-HH:MM (every day), seven of them separated by commas, or 56 digits"},
      {"group", 1, kGroups, {"group", "tz1", "tz2", "tz3", "holiday", "verify_type"}, readGroup, writeGroup,
       "TZ1,TZ2,TZ3[,HOLIDAY 0|1[,VERIFY_TYPE 1-128]]"},
      {"holiday", 1, kHolidays, {"holiday", "start", "end", "tz"}, readHoliday, writeHoliday, "MM-DD,MM-DD,TZ"},
      {"combination", 0, kCombinations, {"combination", "group1", "group2", "group3", "group4", "group5"},
       readCombination, writeCombination, "G1[,G2,...] (up to five groups)"},
  };
  const char* names[] = {"timezones", "groups", "holidays", "combinations"};
  for (std::size_t i = 0; i < std::size(names); ++i)
    if (name == names[i]) return &tables[i];
  return nullptr;
}
}  // namespace

// Runs in this order: look up the table, check every --set index, connect, write the sets in the
// order given, read every index from first to last, and print the rows.
int accessCommand(const AccessOptions& options, Io& io) {
  const Table* table = findTable(options.table);
  if (table == nullptr) {
    io.err << "vx access: unknown table " << options.table << "\n";
    return kUsage;
  }
  // Every --set is checked for its form before the terminal is touched.
  std::vector<std::pair<int, std::string>> sets;
  for (const std::string& s : options.set) {
    const auto eq = s.find('=');
    // With no '=', the index text is empty and number fails, so s.substr(eq + 1) is reached only
    // when '=' was found. For example, "3=08:00-12:00" gives {3, "08:00-12:00"}.
    const auto index = number(std::string_view(s).substr(0, eq == std::string::npos ? 0 : eq));
    if (!index || *index < table->first || *index > table->last) {
      io.err << "vx access: --set " << s << ": expected N=VALUE with N from " << table->first << " to "
             << table->last << "\n";
      return kUsage;
    }
    // Duplicate indices are all kept and written in turn, so the later value is the last one
    // written.
    sets.emplace_back(*index, s.substr(eq + 1));
  }
  Connection c(options.target, io);
  if (!c) return kFailed;
  for (const auto& [index, value] : sets) {
    const std::string what = std::string("setting ") + table->what + " " + std::to_string(index);
    c.doing(what);
    // A value's form is judged only here, inside write. Sets listed before a bad one have already
    // reached the terminal when vx exits with kUsage.
    if (const int r = table->write(c.handle(), index, value); r != 1) {
      if (r == VX_ERR_ARGUMENT) {
        io.err << "vx access: " << what << ": " << value << " is not " << table->form
               << " within the terminal's ranges\n";
        return kUsage;
      }
      c.fail(what, r);
      return kFailed;
    }
  }
  std::vector<Row> rows;
  for (int index = table->first; index <= table->last; ++index) {
    const std::string what = std::string("reading ") + table->what + " " + std::to_string(index);
    c.doing(what);
    Row row;
    const int r = table->read(c.handle(), index, row);
    // An entry the terminal reports as unsupported is left out of the output rather than failing
    // the whole listing.
    if (r == VX_ERR_UNSUPPORTED) continue;  // not set on the terminal
    if (r != 1) {
      c.fail(what, r);
      return kFailed;
    }
    rows.push_back(std::move(row));
  }
  // The rows are checked against the table's header names, and a printing failure still gives
  // kFailed.
  return emitRows(io, "", options.format, rows, table->header) ? kOk : kFailed;
}

int doorCommand(const DoorOptions& options, Io& io) {
  Connection c(options.target, io);
  if (!c) return kFailed;
  // "open" unlocks for options.delay. Any other action reads the door sensor instead.
  if (options.action == "open") {
    c.doing("opening the door");
    if (const int r = VX_Unlock(c.handle(), options.delay); r != 1) {
      c.fail("opening the door", r);
      return kFailed;
    }
    return kOk;
  }
  int state = 0;
  c.doing("reading the door state");
  if (const int r = VX_GetDoorState(c.handle(), &state); r != 1) {
    c.fail("reading the door state", r);
    return kFailed;
  }
  // A single row with one numeric field, state, as the terminal returned it.
  return emitRows(io, "", options.format, {{numberField("state", state)}}, {"state"}) ? kOk : kFailed;
}

}  // namespace vx
