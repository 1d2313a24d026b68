// Terminal files: "VXTERM01", the two form bytes, five 32-bit counts (users,
// templates, attendance, operations, real-time records), then the records
// field by field, little-endian; texts and byte strings carry their length
// first (8 bits for texts, 16 for templates and event bytes).
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/bytes.h"
#include "sim/families.h"
#include "sim/terminal.h"

namespace vxsim {
namespace {
// Eight bytes with no terminating zero, so sizeof is 8 and both the writer and the memcmp check
// use exactly these bytes.
constexpr char kMagic[8] = {'V', 'X', 'T', 'E', 'R', 'M', '0', '1'};
// Least bytes one record of each table takes in a file, to refuse counts
// that the file cannot hold before anything is allocated for them.
constexpr std::size_t kMinUser = 2 + 1 + 1 + 1 + 4 + 1 + 1 + 1 + 4 + 1 + 1 + 8 + 1;
// Each minimum counts a zero-length text or blob as its length field alone: a template is its
// number, finger and 16-bit length.
constexpr std::size_t kMinTemplate = 2 + 1 + 2;
constexpr std::size_t kMinAttendance = 4 + 1 + 4 + 1 + 1 + 4 + 2;
constexpr std::size_t kMinOperation = 2 + 1 + 4 + 8;
// A real-time record is its 16-bit number plus the 16-bit length of an empty event.
constexpr std::size_t kMinRealTime = 2 + 2;

using detail::appendU16;
using detail::appendU32;
using detail::appendU8;

// A text longer than 255 bytes is cut to its first 255 so the length fits one byte; a 300-byte
// name loads back as 255 bytes.
void appendText(Bytes& out, const std::string& text) {
  const std::size_t n = std::min<std::size_t>(text.size(), 255);
  appendU8(out, static_cast<std::uint8_t>(n));
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}

// Same as appendText with a 16-bit length: anything past 65535 bytes is dropped.
void appendBlob(Bytes& out, const Bytes& bytes) {
  const std::size_t n = std::min<std::size_t>(bytes.size(), 0xFFFF);
  appendU16(out, static_cast<std::uint16_t>(n));
  out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

// Reads fields from a file's bytes; a read past the end marks the reader failed.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  std::size_t left() const { return bytes_.size() - at_; }
  // Once a take fails, every later take also returns an empty span, so the remaining fields read
  // as 0 or empty and the caller needs to check ok() only once, at the end.
  std::span<const std::uint8_t> take(std::size_t n) {
    if (!ok_ || n > left()) {
      ok_ = false;
      return {};
    }
    const auto part = bytes_.subspan(at_, n);
    at_ += n;
    return part;
  }
  std::uint8_t u8() { const auto b = take(1); return b.empty() ? 0 : b[0]; }
  std::uint16_t u16() {
    const auto b = take(2);
    return b.empty() ? 0 : vxbytes::readU16(b.data());
  }
  std::uint32_t u32() {
    const auto b = take(4);
    return b.empty() ? 0 : vxbytes::readU32(b.data());
  }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  // The length byte comes first; if it could not be read, take(0) still returns empty because the
  // reader has already failed.
  std::string text() {
    const auto b = take(u8());
    return std::string(b.begin(), b.end());
  }
  Bytes blob() {
    const auto b = take(u16());
    return Bytes(b.begin(), b.end());
  }
  // A count of records of at least `minSize` bytes each that the rest of the file can hold.
  std::size_t count(std::uint32_t n, std::size_t minSize) {
    // Dividing instead of multiplying cannot overflow: with 100 bytes left and 17-byte records at
    // most 5 fit, so a count of 6 fails and 0 is returned, and resize allocates nothing.
    if (n > left() / minSize) ok_ = false;
    return ok_ ? n : 0;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads 64 KiB at a time until fread returns 0, then uses ferror to tell a read error from the end
// of the file.
std::optional<Bytes> readFile(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return std::nullopt;
  Bytes bytes;
  std::uint8_t chunk[65536];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  if (std::ferror(f.get())) return std::nullopt;
  return bytes;
}

// Any value above the enumerator `last` is refused, so a form byte written by a newer layout does
// not become an unnamed enum value.
template <class Form>
std::optional<Form> formOf(std::uint8_t value, Form last) {
  if (value > static_cast<std::uint8_t>(last)) return std::nullopt;
  return static_cast<Form>(value);
}
}  // namespace

// The whole image is built in memory before the file is opened. Each count is the full table size,
// and loadTerminal reads records by these counts.
bool saveTerminal(const TerminalData& d, const std::string& path) {
  Bytes out(kMagic, kMagic + sizeof kMagic);
  appendU8(out, static_cast<std::uint8_t>(d.userForm));
  appendU8(out, static_cast<std::uint8_t>(d.logForm));
  for (std::size_t n : {d.users.size(), d.templates.size(), d.attendance.size(), d.operations.size(), d.realTime.size()})
    appendU32(out, static_cast<std::uint32_t>(n));
  for (const User& u : d.users) {
    appendU16(out, u.number);
    appendU8(out, u.privilege);
    appendText(out, u.password);
    appendText(out, u.name);
    appendU32(out, u.card);
    appendU8(out, u.cardExtra);
    appendU8(out, u.group);
    // At most 255 time zones are written, matching the one-byte length that loadTerminal reads
    // back through take.
    const std::size_t zones = std::min<std::size_t>(u.timeZones.size(), 255);
    appendU8(out, static_cast<std::uint8_t>(zones));
    out.insert(out.end(), u.timeZones.begin(), u.timeZones.begin() + static_cast<std::ptrdiff_t>(zones));
    appendU32(out, static_cast<std::uint32_t>(u.pin2));
    appendText(out, u.userId);
    appendU8(out, u.department);
    // The shifts are fixed in number and carry no length, so the loader reads back the same number
    // of them.
    for (std::uint16_t s : u.shifts) appendU16(out, s);
    appendU8(out, u.extendedValue);
  }
  for (const FingerTemplate& t : d.templates) {
    appendU16(out, t.number);
    appendU8(out, t.finger);
    appendBlob(out, t.bytes);
  }
  for (const AttendanceRecord& r : d.attendance) {
    appendU32(out, static_cast<std::uint32_t>(r.number));
    appendText(out, r.userId);
    appendU32(out, static_cast<std::uint32_t>(r.time));
    appendU8(out, r.verifyMode);
    appendU8(out, r.state);
    appendU32(out, r.workCode);
    appendU16(out, r.reserved);
  }
  for (const OperationRecord& r : d.operations) {
    appendU16(out, r.admin);
    appendU8(out, r.operation);
    appendU32(out, static_cast<std::uint32_t>(r.time));
    // The parameters are likewise written without a count.
    for (std::uint16_t p : r.parameters) appendU16(out, p);
  }
  for (const RealTimeRecord& r : d.realTime) {
    appendU16(out, r.number);
    appendBlob(out, r.event);
  }
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  const bool written = std::fwrite(out.data(), 1, out.size(), f.get()) == out.size();
  // release() hands the FILE to fclose so the deleter does not close it a second time; a buffered
  // write that fails can first report its error from fclose.
  return std::fclose(f.release()) == 0 && written;
}

// Returns nullopt when the file is unreadable, the magic or a form byte is wrong, a read runs
// short or bytes are left over.
std::optional<TerminalData> loadTerminal(const std::string& path) {
  const auto bytes = readFile(path);
  if (!bytes) return std::nullopt;
  Reader in(*bytes);
  const auto magic = in.take(sizeof kMagic);
  // ok() is tested first, so memcmp never compares an empty span from a short file.
  if (!in.ok() || std::memcmp(magic.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  TerminalData d;
  const auto userForm = formOf(in.u8(), UserForm::StringId72);
  const auto logForm = formOf(in.u8(), LogForm::StringId);
  if (!userForm || !logForm) return std::nullopt;
  d.userForm = *userForm;
  d.logForm = *logForm;
  std::uint32_t counts[5];
  // All five counts are read up front; each is checked against the bytes left only when its own
  // table starts.
  for (auto& n : counts) n = in.u32();

  d.users.resize(in.count(counts[0], kMinUser));
  for (User& u : d.users) {
    u.number = in.u16();
    u.privilege = in.u8();
    u.password = in.text();
    u.name = in.text();
    u.card = in.u32();
    u.cardExtra = in.u8();
    u.group = in.u8();
    // The time zones are read as a raw byte run whose length comes from the preceding byte.
    const auto zones = in.take(in.u8());
    u.timeZones.assign(zones.begin(), zones.end());
    u.pin2 = in.i32();
    u.userId = in.text();
    u.department = in.u8();
    for (auto& s : u.shifts) s = in.u16();
    u.extendedValue = in.u8();
  }
  d.templates.resize(in.count(counts[1], kMinTemplate));
  for (FingerTemplate& t : d.templates) {
    t.number = in.u16();
    t.finger = in.u8();
    t.bytes = in.blob();
  }
  d.attendance.resize(in.count(counts[2], kMinAttendance));
  for (AttendanceRecord& r : d.attendance) {
    r.number = in.i32();
    r.userId = in.text();
    r.time = in.i32();
    r.verifyMode = in.u8();
    r.state = in.u8();
    r.workCode = in.u32();
    r.reserved = in.u16();
  }
  d.operations.resize(in.count(counts[3], kMinOperation));
  for (OperationRecord& r : d.operations) {
    r.admin = in.u16();
    r.operation = in.u8();
    r.time = in.i32();
    for (auto& p : r.parameters) p = in.u16();
  }
  d.realTime.resize(in.count(counts[4], kMinRealTime));
  for (RealTimeRecord& r : d.realTime) {
    r.number = in.u16();
    r.event = in.blob();
  }
  // Bytes left over after the last table also reject the file, so a wrong count cannot go
  // unnoticed.
  if (!in.ok() || in.left() != 0) return std::nullopt;
  return d;
}

}  // namespace vxsim
