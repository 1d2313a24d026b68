// vx users: the terminal's users as CSV or JSON lines, every field of the
// user record, in a form that can be read back. Names and IDs are converted
// from the terminal's code page, so the files are always valid UTF-8.
#include <cstring>
#include <ostream>

#include "vx/commands.h"
#include "vx/encoding.h"

namespace vx {
// Both the output column order and the set of columns `vx users import` accepts when it reads a
// file back.
const std::vector<std::string> kUserColumns{"number",  "user_id", "name",       "password",   "card",  "privilege",
                                           "enabled", "group",   "time_zones", "department", "shifts"};

namespace {

// strnlen stops at `limit`, so a fixed-width field that fills its buffer with no zero byte is cut
// at the field's width.
std::string text(const char* buffer, std::size_t limit) { return std::string(buffer, strnlen(buffer, limit)); }

// Gives CSV a ';'-separated list and JSON an array; for example {1,0,2,3} gives "1;0;2;3" or
// "[1,0,2,3]".
std::string joined(const int* values, int n, bool json) {
  std::string s = json ? "[" : "";
  for (int i = 0; i < n; ++i) {
    if (i > 0) s += json ? ',' : ';';
    s += std::to_string(values[i]);
  }
  return json ? s + "]" : s;
}

// The card of a numeric terminal: five bytes, written as one little-endian number.
std::string cardNumber(const unsigned char (&card)[5]) {
  std::uint64_t value = 0;
  // Starts from the last byte, so byte 0 ends lowest; for example the bytes 10 27 00 00 00 (hex)
  // give 10000.
  for (int i = 4; i >= 0; --i) value = (value << 8) | card[i];
  return std::to_string(value);
}

Row userRow(int number, std::string userId, std::string name, std::string password, std::string card, int privilege,
            int enabled, std::optional<int> group, const int* zones, std::optional<int> department,
            const int* shifts, bool json) {
  // Absent optional fields get an empty text, and the last value passed tells the row they have no
  // value.
  return {{"number", std::to_string(number), true},
          {"user_id", std::move(userId)},
          {"name", std::move(name)},
          {"password", std::move(password)},
          {"card", std::move(card), true},
          {"privilege", std::to_string(privilege), true},
          {"enabled", json ? (enabled ? "true" : "false") : (enabled ? "1" : "0"), true},
          {"group", group ? std::to_string(*group) : "", true, group.has_value()},
          {"time_zones", zones ? joined(zones, 4, json) : "", true, zones != nullptr},
          {"department", department ? std::to_string(*department) : "", true, department.has_value()},
          {"shifts", shifts ? joined(shifts, 4, json) : "", true, shifts != nullptr}};
}
}  // namespace

// Connects, downloads the users while a progress bar is shown, converts each record in the
// terminal's form, closes the connection and only then writes the rows.
UsersResult exportUsers(const UsersOptions& options, Io& io) {
  UsersResult result;
  Connection c(options.target, io);
  if (!c) return result;
  int width = 0;
  VX_GetPINWidth(c.handle(), &width);
  int tft = 0;
  // Chooses the record form: string IDs with departments and shifts, or numeric PIN2 with group
  // and time zones.
  VX_IsTFTMachine(c.handle(), &tft);
  {
    ProgressBar bar(c, io, "users");
    c.doing("downloading the users");
    const int r = VX_ReadUserInfo(c.handle());
    // 1 means users were read, 0 means there are none, and anything else is a failure.
    if (r != 1 && r != 0) {
      c.fail("downloading the users", r);
      return result;
    }
    // The -1 makes the walk below skip, leaving an empty row list that still produces a header or
    // empty output.
    if (r == 0) tft = -1;  // no users: nothing to walk
  }
  const bool json = options.format == Format::Json;
  auto utf8 = [&](const char* bytes, std::size_t limit) {
    std::string t = toUtf8(text(bytes, limit), options.encoding);
    return options.noFormulas ? spreadsheetSafe(std::move(t)) : t;
  };
  std::vector<Row> rows;
  if (tft >= 0) {
    forEachUser(c.handle(), tft != 0, [&](const DownloadedUser& u) {
      if (tft) {
        // String-ID form: 24-byte ID and name, an 8-byte password, and the card as an unsigned
        // 32-bit number. There is no group or time zone.
        rows.push_back(userRow(u.number, utf8(u.userId, 24), utf8(u.name, 24), utf8(u.password, 8),
                               std::to_string(static_cast<std::uint32_t>(u.card)), u.privilege, u.enabled,
                               std::nullopt, nullptr, u.department, u.shifts, json));
      } else {
        // Numeric form: PIN2 serves as the ID, with an 8-byte name, a 5-byte password, a five-byte
        // card, and group and time zones. There is no department or shift.
        rows.push_back(userRow(u.number, std::to_string(u.pin2), utf8(u.name, 8), utf8(u.password, 5),
                               cardNumber(u.cardBytes), u.privilege, u.enabled, u.group, u.zones, std::nullopt,
                               nullptr, json));
      }
    });
  }
  // The connection is closed before any output is written.
  c.close();
  result.users = rows.size();
  // The user count is kept even when writing the rows fails.
  if (!emitRows(io, options.output, options.format, rows, kUserColumns)) return result;
  result.ok = true;
  return result;
}

int usersCommand(const UsersOptions& options, Io& io) {
  const UsersResult r = exportUsers(options, io);
  if (!r.ok) return kFailed;
  // The summary goes to the error stream, so standard output holds only the data.
  io.err << "vx: " << options.target.where() << ": " << r.users << " users exported\n";
  return kOk;
}

}  // namespace vx
