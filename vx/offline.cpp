// vx offline users|templates FILE: the records of an offline user file (28-
// or 72-byte records, told apart as the control does) or template file as CSV
// or JSON lines, and back into such a file with --write. vx hrdb DIR: the
// merged day records of a desktop attendance package. No terminal is
// involved; texts are converted between the files' code page and UTF-8.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "ambrix/hrdbtables.h"
#include "ambrix/offlinefiles.h"
#include "vx/commands.h"
#include "vx/encoding.h"
#include "vx/rowfile.h"

namespace vx {
namespace af = ambrixfiles;

// These lists give both the header written on export and the columns readRowFile expects on
// import.
const std::vector<std::string> kOfflineUserColumns{"number", "name", "password", "privilege", "group", "time_zones",
                                                   "card"};
const std::vector<std::string> kOfflineTemplateColumns{"number", "finger", "template"};
// The position of each name matches the HrdbField index it is used for in hrdbCommand.
const std::vector<std::string> kHrdbColumns{
    "badge",  "name",  "employee_number", "department", "section", "group",    "date",    "day_type",
    "schedule", "shift", "in",           "break",      "resume",  "out",      "ot",      "done",
    "work",   "overtime", "diff_ot",     "short",      "leave_type", "remark"};

namespace {

// Only trailing spaces are removed: "Ann   " gives "Ann", and a text of spaces only gives an empty
// string.
std::string withoutPadding(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

// to_chars without a format gives the shortest text that reads back the same double, so 7.5 gives
// "7.5" and 8.0 gives "8".
std::string number(double value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// A whole decimal number within [low, high].
std::optional<long long> whole(const std::string& text, long long low, long long high) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits with an optional leading minus; empty text, spaces or a trailing
  // letter fail, and so does a value outside the inclusive bounds, e.g. "12" against 0 to 3.
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

// Reads the records of a user or template file.
template <std::size_t N>
std::optional<std::vector<std::array<std::uint8_t, N>>> loadRecords(const std::string& path) {
  af::Collection<N> collection;
  if (collection.load(path) != af::kOk) return std::nullopt;
  std::vector<std::array<std::uint8_t, N>> records;
  std::array<std::uint8_t, N> record;
  while (collection.next(record) == af::kOk) records.push_back(record);
  return records;
}

// Composes the records in a collection and writes it under a temporary name
// beside `path`, then renames it; false with the reason on io.err.
template <std::size_t N>
bool writeRecords(const std::string& path, const std::vector<std::array<std::uint8_t, N>>& records, Io& io) {
  af::Collection<N> collection;
  // The collection is rebuilt from the records in the order given.
  for (const auto& r : records) collection.put(static_cast<std::int64_t>(records.size()), r);
  // The temporary file sits in the target's folder so the rename stays within one file system; the
  // target is changed only if the whole collection was written.
  const std::filesystem::path temporary = temporaryBeside(path);
  std::error_code error;
  if (collection.write(temporary.string()) != af::kOk) {
    // The temporary file is removed on failure; an error from the removal is ignored.
    std::filesystem::remove(temporary, error);
    io.err << "vx: " << path << ": cannot be written\n";
    return false;
  }
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    io.err << "vx: " << path << ": " << error.message() << "\n";
    return false;
  }
  return true;
}

class Converter {
 public:
  // The code page and the spreadsheet option come from the command's options; both commands build
  // it the same way.
  Converter(const OfflineOptions& options) : codePage_(options.encoding), noFormulas_(options.noFormulas) {}
  Converter(const HrdbOptions& options) : codePage_(options.encoding), noFormulas_(options.noFormulas) {}
  std::string out(std::string_view bytes) const {
    // Padding is trimmed before conversion; with noFormulas set, the result also passes through
    // spreadsheetSafe.
    std::string t = toUtf8(withoutPadding(bytes), codePage_);
    return noFormulas_ ? spreadsheetSafe(std::move(t)) : t;
  }
  // A text of the row in the file's code page, at most `width` bytes.
  std::optional<std::string> in(const RowRecord& r, const std::string& column, std::size_t width,
                                std::string& error) const {
    const auto found = r.fields.find(column);
    // A missing column counts as empty text, so a row without a name writes an empty name.
    const std::string value = found != r.fields.end() ? found->second : std::string();
    auto converted = toTerminal(value, codePage_);
    if (!converted) {
      error = column + " cannot be written in " + codePage_;
    } else if (converted->size() > width) {
      // For example, with a width of 8, a name that converts to 9 bytes is refused with "name is
      // longer than 8 bytes", and no text is returned.
      error = column + " is longer than " + std::to_string(width) + " bytes";
      converted.reset();
    }
    return converted;
  }

 private:
  std::string codePage_;
  bool noFormulas_;
};

std::optional<long long> numberField(const RowRecord& r, const std::string& column, long long low, long long high,
                                     std::string& error, long long absent = 0) {
  const auto found = r.fields.find(column);
  // A missing or empty field gives `absent` without a range check; the caller passes -1 for the
  // number so that its absence can be told apart.
  if (found == r.fields.end() || found->second.empty()) return absent;
  auto value = whole(found->second, low, high);
  // The message is left in `error`, and the empty result it goes with stops the row.
  if (!value) error = column + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high);
  return value;
}

int exportUsers(const OfflineOptions& options, const Converter& text, Io& io) {
  const auto bytes = af::readFile(options.file);
  // The file's size and bytes decide whether it holds string-ID user records; if it does not, or
  // if loading it that way fails, it is loaded as plain user records.
  const auto ssr = bytes && af::holdsSsrUsers(bytes->size(), *bytes) ? loadRecords<af::kSsrUserRecordSize>(options.file)
                                                                     : std::nullopt;
  const auto plain = bytes && !ssr ? loadRecords<af::kUserRecordSize>(options.file) : std::nullopt;
  if (!ssr && !plain) {
    io.err << "vx: " << options.file << ": cannot be read\n";
    return kFailed;
  }
  std::vector<af::User> users;
  if (ssr) {
    for (const auto& r : *ssr) users.push_back(af::decodeSsrUser(r));
  } else {
    for (const auto& r : *plain) users.push_back(af::decodeUser(r));
  }
  std::vector<Row> rows;
  for (const af::User& u : users) {
    // The card is stored signed but printed unsigned, so -1 appears as 4294967295; time zones pass
    // through without conversion.
    rows.push_back({{"number", std::to_string(u.enrollNo), true},
                    {"name", text.out(u.name)},
                    {"password", text.out(u.password)},
                    {"privilege", std::to_string(u.privilege), true},
                    {"group", std::to_string(u.group), true},
                    {"time_zones", u.timeZones},
                    {"card", std::to_string(static_cast<std::uint32_t>(u.card)), true}});
  }
  return emitRows(io, options.output, options.format, rows, kOfflineUserColumns) ? kOk : kFailed;
}

int exportTemplates(const OfflineOptions& options, Io& io) {
  const auto records = loadRecords<af::kTemplateRecordSize>(options.file);
  if (!records) {
    io.err << "vx: " << options.file << ": cannot be read\n";
    return kFailed;
  }
  std::vector<Row> rows;
  for (const auto& r : *records) {
    const af::Template t = af::decodeTemplate(r);
    // The template text is written as decoded, without code-page conversion.
    rows.push_back({{"number", std::to_string(t.enrollNo), true},
                    {"finger", std::to_string(t.fingerIndex), true},
                    {"template", t.data}});
  }
  return emitRows(io, options.output, options.format, rows, kOfflineTemplateColumns) ? kOk : kFailed;
}

int importUsers(const OfflineOptions& options, const Converter& text, const std::vector<RowRecord>& rows, Io& io) {
  std::vector<af::UserRecord> shortRecords;
  std::vector<af::SsrUserRecord> longRecords;
  // Name and password widths in bytes: 24 and 8 for string-ID records, 8 and 5 otherwise.
  const std::size_t nameWidth = options.textIds ? 24 : 8, passwordWidth = options.textIds ? 8 : 5;
  for (const RowRecord& r : rows) {
    std::string error;
    af::User u;
    const auto number = numberField(r, "number", 0, 65535, error, -1);
    // Each field is read only while no error has been found, so a row reports its first problem
    // only.
    const auto privilege = error.empty() ? numberField(r, "privilege", 0, 3, error) : std::nullopt;
    const auto zones = r.fields.find("time_zones");
    if (zones != r.fields.end()) u.timeZones = zones->second;
    // A 28-byte record shares the group byte with the time zones' flag.
    const long long groups = options.textIds ? 255 : af::parseTimeZones(u.timeZones) ? 15 : 128;
    const auto group = error.empty() ? numberField(r, "group", 0, groups, error) : std::nullopt;
    const auto card = error.empty() ? numberField(r, "card", 0, 0x7FFFFFFF, error) : std::nullopt;
    const auto name = error.empty() ? text.in(r, "name", nameWidth, error) : std::nullopt;
    const auto password = error.empty() ? text.in(r, "password", passwordWidth, error) : std::nullopt;
    // The -1 marker from numberField is caught only after the other fields have passed.
    if (error.empty() && number && *number < 0) error = "number is missing";
    if (!error.empty()) {
      io.err << "vx: line " << r.line << ": " << error << "\n";
      // The first bad row ends the import before anything is written, so the file is left as it
      // was.
      return kFailed;
    }
    // The ranges checked above keep every value within a 32-bit int.
    u.enrollNo = static_cast<std::int32_t>(*number);
    u.privilege = static_cast<std::int32_t>(*privilege);
    u.group = static_cast<std::int32_t>(*group);
    u.card = static_cast<std::int32_t>(*card);
    u.name = *name;
    u.password = *password;
    // --text-ids alone picks the record layout written, whatever layout the file held before.
    if (options.textIds) {
      longRecords.push_back(af::encodeSsrUser(u));
    } else {
      shortRecords.push_back(af::encodeUser(u));
    }
  }
  const bool written = options.textIds ? writeRecords(options.file, longRecords, io)
                                       : writeRecords(options.file, shortRecords, io);
  return written ? kOk : kFailed;
}

int importTemplates(const OfflineOptions& options, const std::vector<RowRecord>& rows, Io& io) {
  std::vector<af::TemplateRecord> records;
  for (const RowRecord& r : rows) {
    std::string error;
    const auto number = numberField(r, "number", 0, 65535, error, -1);
    const auto finger = error.empty() ? numberField(r, "finger", 0, 255, error) : std::nullopt;
    const auto found = r.fields.find("template");
    const std::string data = found != r.fields.end() ? found->second : std::string();
    if (error.empty() && number && *number < 0) error = "number is missing";
    // The file keeps what base64 gives back unchanged, up to the record's room.
    const auto bytes = af::base64Decode(data, af::kTemplateBytes + 1);
    // Re-encoding must give back the same text, so base64 with whitespace or other non-canonical
    // forms is refused.
    if (error.empty() && af::base64Encode(bytes) != data) error = "template is not base64";
    if (error.empty() && bytes.size() > af::kTemplateBytes)
      error = "template is longer than " + std::to_string(af::kTemplateBytes) + " bytes";
    if (!error.empty()) {
      io.err << "vx: line " << r.line << ": " << error << "\n";
      return kFailed;
    }
    // The record gets the base64 text, not the decoded bytes.
    records.push_back(af::encodeTemplate({static_cast<std::int32_t>(*number), static_cast<std::int32_t>(*finger), data}));
  }
  return writeRecords(options.file, records, io) ? kOk : kFailed;
}

}  // namespace

int offlineCommand(const OfflineOptions& options, Io& io) {
  const bool users = options.kind == "users";
  const Converter text(options);
  // Without --write, the file is exported; with it, rows are read from the --write file (standard
  // input for "-") and replace the file.
  if (options.write.empty()) return users ? exportUsers(options, text, io) : exportTemplates(options, io);
  std::string error;
  const auto rows = readRowFile(options.write, users ? kOfflineUserColumns : kOfflineTemplateColumns,
                                users ? "users" : "templates", error);
  if (!rows) {
    io.err << "vx: " << (options.write == "-" ? "standard input" : options.write) << ": " << error << "\n";
    return kFailed;
  }
  return users ? importUsers(options, text, *rows, io) : importTemplates(options, *rows, io);
}

int hrdbCommand(const HrdbOptions& options, Io& io) {
  // Only day records in the --from to --to range are read; no result means one of the three tables
  // could not be read.
  const auto records = af::readHrdb(options.dir, af::dateRange(options.from, options.to));
  if (!records) {
    io.err << "vx: " << options.dir << ": the tables attend.dbf, history.dbf and badge.dbf cannot all be read\n";
    return kFailed;
  }
  const Converter text(options);
  std::vector<Row> rows;
  rows.reserve(records->size());
  for (const af::HrdbRecord& r : *records) {
    Row row;
    for (std::size_t f = 0; f < af::kHrdbFields; ++f) {
      const auto field = static_cast<af::HrdbField>(f);
      // Fields from kWork through kShort are treated as numbers: they are formatted by number()
      // and marked numeric for JSON. This relies on the enum order matching the column list.
      const bool numeric = field >= af::kWork && field <= af::kShort;
      row.push_back({kHrdbColumns[f], numeric ? number(af::numberValue(r.field(field))) : text.out(r.field(field)),
                     numeric});
    }
    rows.push_back(std::move(row));
  }
  return emitRows(io, options.output, options.format, rows, kHrdbColumns) ? kOk : kFailed;
}

}  // namespace vx
