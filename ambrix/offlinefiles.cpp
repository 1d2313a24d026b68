// Offline user and template files: record codecs and collections.
#include "ambrix/offlinefiles.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>

#include "platform/base64.h"

namespace ambrixfiles {
namespace {

// Bytes are stored low byte first. put32 writes the low half and then the high half, so 0x12345678
// is stored as 78 56 34 12, and get16 and get32 read them back in that order.
void put16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}
void put32(std::uint8_t* at, std::uint32_t value) {
  put16(at, value);
  put16(at + 2, value >> 16);
}
std::uint16_t get16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }
std::uint32_t get32(const std::uint8_t* at) { return get16(at) | static_cast<std::uint32_t>(get16(at + 2)) << 16; }

// `text` followed by spaces, cut to `width` characters.
void putPadded(std::uint8_t* at, std::size_t width, std::string_view text) {
  std::fill(at, at + width, std::uint8_t{' '});
  std::copy_n(text.begin(), std::min(width, text.size()), at);
}
// A text field up to its width or its first zero byte, padding kept.
std::string getText(const std::uint8_t* at, std::size_t width) {
  const std::uint8_t* end = std::find(at, at + width, std::uint8_t{0});
  return std::string(at, end);
}

// Zero and negative values give an empty text, so a time zone of 0 is left blank between the
// colons.
std::string positive(std::int64_t value) { return value > 0 ? std::to_string(value) : std::string(); }

// Lets File close its stream on every return path. A null pointer never reaches fclose, because
// unique_ptr does not call its deleter for null.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

std::uint8_t privilegeCode(std::int32_t privilege) {
  switch (privilege) {
    case 1: return 2;
    case 2: return 6;
    case 3: return 14;
    default: return 0;
  }
}

std::int32_t privilegeFromCode(std::uint8_t code) {
  switch (code) {
    case 2: return 1;
    case 6: return 2;
    case 14: return 3;
    default: return 0;
  }
}

std::int64_t decimalValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  // Each step clamps to the int32 maximum before the sign is applied. So "99999999999" gives
  // 2147483647, "-99999999999" gives -2147483647, and a sign with no digits gives 0.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = std::min(kLimit, value * 10 + (text[i] - '0'));
  return negative ? -value : value;
}

std::optional<TimeZones> parseTimeZones(std::string_view text) {
  // Only the first eight characters count, and they are padded with spaces, so "1:2:3" becomes
  // "1:2:3   ". The trailing spaces just end decimalValue's digits.
  std::string eight(text.substr(0, 8));
  eight.resize(8, ' ');
  std::string_view rest(eight);
  const std::size_t first = rest.find(':');
  // A text without a colon, including an empty one, yields nullopt, and the user keeps the group's
  // time zones.
  if (first == std::string_view::npos) return std::nullopt;
  TimeZones zones;
  zones.tz1 = static_cast<std::int32_t>(decimalValue(rest.substr(0, first)));
  rest.remove_prefix(first + 1);
  // With only one colon, the second number goes to tz3 and tz2 stays 0: "1:5" gives 1, 0, 5.
  if (const std::size_t second = rest.find(':'); second != std::string_view::npos) {
    zones.tz2 = static_cast<std::int32_t>(decimalValue(rest.substr(0, second)));
    rest.remove_prefix(second + 1);
  }
  // rest is empty only when a colon sits in the eighth position.
  zones.tz3 = rest.empty() ? 0 : static_cast<std::int32_t>(decimalValue(rest));
  return zones;
}

std::string base64Encode(std::span<const std::uint8_t> bytes) { return vxp::base64Encode(bytes); }

std::vector<std::uint8_t> base64Decode(std::string_view text, std::size_t limit) {
  // A failed decode gives an empty vector, so callers see it as no bytes rather than as an error.
  return vxp::base64Decode(text, vxp::Base64Text::lenient, limit).value_or(std::vector<std::uint8_t>{});
}

UserRecord encodeUser(const User& user) {
  // Value-initialised, so every byte that no field below writes stays zero.
  UserRecord r{};
  put16(&r[0], static_cast<std::uint32_t>(user.enrollNo));
  r[2] = privilegeCode(user.privilege);
  putPadded(&r[3], 5, user.password);
  putPadded(&r[8], 8, user.name);
  // A card of 0 or below leaves its four bytes zero.
  if (user.card > 0) put32(&r[16], static_cast<std::uint32_t>(user.card));
  r[21] = static_cast<std::uint8_t>(user.group);
  if (const auto zones = parseTimeZones(user.timeZones)) {
    // tz3 is split in two. Its low four bits go into the word's top nibble, and b (tz3 / 16,
    // capped at 3) goes into the group byte next to the 0x80 flag. Example: group 1 with "1:2:3"
    // gives r[21] = 0x81 and word 1 + 128 + 12288 = 12417.
    const std::int32_t b = zones->tz3 < 16 ? 0 : zones->tz3 < 32 ? 1 : zones->tz3 < 48 ? 2 : 3;
    r[21] = static_cast<std::uint8_t>(user.group + 0x80 + 16 * b);
    // In 64 bits, so that no time-zone number can overflow the packing.
    const std::int64_t word = std::int64_t{zones->tz1} + 64 * std::int64_t{zones->tz2} + 4096 * std::int64_t{zones->tz3};
    // The mask drops every bit above 16, which is where tz3's higher bits land; decodeUser
    // restores them from the group byte.
    put16(&r[22], static_cast<std::uint32_t>(word & 0xFFFF));
  }
  return r;
}

User decodeUser(const UserRecord& r) {
  User user;
  user.enrollNo = get16(&r[0]);
  user.privilege = privilegeFromCode(r[2]);
  user.password = getText(&r[3], 5);
  user.name = getText(&r[8], 8);
  // The card number ends at its first zero byte, within its four bytes.
  std::uint32_t card = 0;
  for (int i = 0; i < 4 && r[16 + i] != 0; ++i) card |= static_cast<std::uint32_t>(r[16 + i]) << (8 * i);
  user.card = static_cast<std::int32_t>(card);
  const int g = r[21];
  // Without the flag, the group byte is taken as the group and the time-zone word is not read.
  if (g <= 0x80) {
    user.group = g;
    return user;
  }
  const std::uint16_t f = get16(&r[22]);
  // This reverses encodeUser. With f = 12417 and g = 0x81, tz1 = 1, tz2 = 2 and tz3 = 3 + 16 * 0 =
  // 3, giving group 1 and the text "1:2:3".
  const int tz1 = f % 64, tz2 = (f / 64) % 64, tz3 = f / 4096 + 16 * ((g - 128) / 16);
  user.group = (g - 128) % 16;
  user.timeZones = positive(tz1) + ":" + positive(tz2) + ":" + positive(tz3);
  return user;
}

SsrUserRecord encodeSsrUser(const User& user) {
  SsrUserRecord r{};
  put16(&r[0], static_cast<std::uint32_t>(user.enrollNo));
  r[2] = privilegeCode(user.privilege);
  putPadded(&r[3], 8, user.password);
  putPadded(&r[11], 24, user.name);
  if (user.card > 0) put32(&r[35], static_cast<std::uint32_t>(user.card));
  r[39] = static_cast<std::uint8_t>(user.group);
  if (const auto zones = parseTimeZones(user.timeZones)) {
    // A nonzero value here marks own time zones. Each number gets a full 16-bit slot, so no
    // packing is needed as in the 28-byte record.
    put16(&r[40], 1);
    put16(&r[42], static_cast<std::uint32_t>(zones->tz1));
    put16(&r[44], static_cast<std::uint32_t>(zones->tz2));
    put16(&r[46], static_cast<std::uint32_t>(zones->tz3));
  }
  const std::string number = std::to_string(user.enrollNo);  // at most 11 characters
  // The decimal enrollment number is copied unpadded to offset 48, where holdsSsrUsers looks for
  // it; the bytes after it stay zero.
  std::copy(number.begin(), number.end(), &r[48]);
  return r;
}

User decodeSsrUser(const SsrUserRecord& r) {
  User user;
  user.enrollNo = get16(&r[0]);
  user.privilege = privilegeFromCode(r[2]);
  user.password = getText(&r[3], 8);
  user.name = getText(&r[11], 24);
  user.card = static_cast<std::int32_t>(get32(&r[35]));
  user.group = r[39];
  if (get16(&r[40]) != 0)
    user.timeZones = std::to_string(get16(&r[42])) + ":" + positive(get16(&r[44])) + ":" + positive(get16(&r[46]));
  return user;
}

TemplateRecord encodeTemplate(const Template& t) {
  TemplateRecord r{};
  // The decoded bytes are capped at kTemplateBytes, so they always fit after the six-byte header.
  const std::vector<std::uint8_t> bytes = base64Decode(t.data, kTemplateBytes);
  // The length field counts the six header bytes too: 400 template bytes store 406.
  put16(&r[0], static_cast<std::uint32_t>(bytes.size() + 6));
  put16(&r[2], static_cast<std::uint32_t>(t.enrollNo));
  r[4] = static_cast<std::uint8_t>(t.fingerIndex);
  r[5] = 1;
  // The room past the template bytes is filled with spaces, not zeros.
  std::fill(r.begin() + 6, r.end(), std::uint8_t{' '});
  std::copy(bytes.begin(), bytes.end(), r.begin() + 6);
  return r;
}

Template decodeTemplate(const TemplateRecord& r) {
  Template t;
  t.enrollNo = get16(&r[2]);
  t.fingerIndex = r[4];
  // Clamping keeps a short or oversized length field inside the record: a field of 4 gives no
  // bytes, and one of 700 gives 602.
  const std::size_t length = std::clamp<int>(get16(&r[0]) - 6, 0, static_cast<int>(kTemplateBytes));
  t.data = base64Encode(std::span(r).subspan(6, length));
  return t;
}

bool holdsSsrUsers(std::uint64_t length, std::span<const std::uint8_t> head) {
  // A length not divisible by 72 rules out the 72-byte layout. One divisible by 72 but not by 28
  // can only hold 72-byte records.
  if (length % kSsrUserRecordSize != 0) return false;
  if (length % kUserRecordSize != 0) return true;
  // Both layouts fit (a multiple of 504): a 72-byte record repeats its user
  // number as text at offset 48. An empty file has nothing to look at.
  if (length == 0 || head.size() < kSsrUserRecordSize) return false;
  const std::string_view text(reinterpret_cast<const char*>(head.data()) + 48, 24);
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) i = text.size();
  std::int64_t value = 0;
  // Capping at 1 << 20 stops a long digit run from overflowing. Any capped value exceeds every
  // 16-bit number, so it cannot match.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), 1 << 20);
  // Matches when the text equals the binary number at offset 0; an all-space text reads as 0.
  return value == get16(head.data());
}

std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  try {
    // The file is read in 64 KiB chunks. A failed allocation while appending is reported as
    // nullopt instead of being thrown.
    std::uint8_t chunk[65536];
    while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get())) bytes.insert(bytes.end(), chunk, chunk + got);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  // fread returns 0 both at end of file and on error; ferror tells the two apart.
  if (std::ferror(file.get())) return std::nullopt;
  return bytes;
}

template <std::size_t N>
void Collection<N>::discard() {
  // present() tests capacity_ > 0, so this makes the collection absent.
  capacity_ = 0;
  cursor_ = 0;
  records_ = {};
}

template <std::size_t N>
int Collection<N>::load(const std::string& path) {
  const auto bytes = readFile(path);
  if (!bytes) return kFailed;
  std::vector<Record> records;
  try {
    // Trailing bytes short of a whole record are ignored: 60 bytes with N = 28 give 2 records.
    records.resize(bytes->size() / N);
  } catch (const std::bad_alloc&) {
    return kFailed;
  }
  for (std::size_t i = 0; i < records.size(); ++i) std::copy_n(bytes->begin() + i * N, N, records[i].begin());
  // The old collection is discarded only after the new records are built, so every failure above
  // leaves it intact.
  discard();
  capacity_ = records.size();
  records_ = std::move(records);
  return kOk;
}

template <std::size_t N>
int Collection<N>::next(Record& out) {
  if (!present()) return kNothingLeft;
  // Records past the stored ones, up to the capacity, are zero, so they are handed out as zero
  // records.
  if (cursor_ < records_.size()) {
    out = records_[cursor_];
  } else {
    out = Record{};
  }
  // The last record ends the collection: with capacity 3, the third call hands out record 2 and
  // discards.
  if (cursor_ + 1 >= capacity_) {
    discard();
  } else {
    ++cursor_;
  }
  return kOk;
}

template <std::size_t N>
int Collection<N>::put(std::int64_t capacity, const Record& record) {
  std::uint64_t at = 0;
  if (present()) {
    // The capacity argument matters only for the first put. Later puts fill cursor + 1 until the
    // cursor reaches capacity - 1.
    if (cursor_ + 1 >= capacity_) return kFull;
    at = cursor_ + 1;
  } else if (capacity < 1) {
    return kBadCapacity;
  }
  try {
    // Records between the last one kept and this one are zero.
    if (records_.size() <= at) records_.resize(at + 1);
  } catch (const std::bad_alloc&) {
    return kFailed;
  }
  records_[at] = record;
  // The capacity is set last, so a failed resize above leaves an absent collection absent.
  if (!present()) capacity_ = static_cast<std::uint64_t>(capacity);
  cursor_ = at;
  return kOk;
}

template <std::size_t N>
int Collection<N>::write(const std::string& path) {
  if (!present()) return kNothingLeft;
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return kFailed;
  // records_ never exceeds capacity_, because load sets them equal and put stays below the
  // capacity, so the subtraction below cannot wrap.
  bool ok = records_.empty() || std::fwrite(records_.data(), N, records_.size(), file.get()) == records_.size();
  static constexpr std::array<std::uint8_t, 64 * N> kZeros{};
  // Zero records follow in batches of up to 64 from one static zero block. Capacity 1000 with 2
  // stored records gives 15 batches of 64 and one of 38.
  for (std::uint64_t left = capacity_ - records_.size(); ok && left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, 64));
    ok = std::fwrite(kZeros.data(), N, n, file.get()) == n;
    left -= n;
  }
  // The close result counts, because buffered writes can fail only at close. release keeps the
  // File deleter from closing the stream a second time.
  ok = std::fclose(file.release()) == 0 && ok;
  if (!ok) return kFailed;
  discard();
  return kOk;
}

// The member definitions live in this file, so only these three record sizes can be used
// elsewhere.
template class Collection<kUserRecordSize>;
template class Collection<kSsrUserRecordSize>;
template class Collection<kTemplateRecordSize>;

}  // namespace ambrixfiles
