#pragma once
// Offline user and template files: the three record layouts, how caller
// values are encoded into them and decoded from them, and the in-memory
// collections that load, hand out, compose and write such files. Plain C++
// with no automation types, so that the control and the tool share it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ambrixfiles {

constexpr std::size_t kUserRecordSize = 28;
constexpr std::size_t kSsrUserRecordSize = 72;
constexpr std::size_t kTemplateRecordSize = 608;
constexpr std::size_t kTemplateBytes = 602;  // template room in a template record

// Short results shared with the control's methods.
constexpr int kOk = 0;
constexpr int kFailed = -1;
constexpr int kNothingLeft = -2;
constexpr int kBadCapacity = -3;
constexpr int kFull = -4;

// A user as callers give and receive it.
struct User {
  std::int32_t enrollNo = 0;
  std::string name;
  std::string password;
  std::int32_t privilege = 0;
  std::int32_t group = 0;
  std::string timeZones;  // "tz1:tz2:tz3", or empty: the group's time zones
  std::int32_t card = 0;
};

// A template as callers give and receive it: the template bytes as base64.
struct Template {
  std::int32_t enrollNo = 0;
  std::int32_t fingerIndex = 0;
  std::string data;
};

// Caller privilege 1, 2, 3 <-> record codes 2, 6, 14; anything else is 0.
std::uint8_t privilegeCode(std::int32_t privilege);
std::int32_t privilegeFromCode(std::uint8_t code);

// The time-zone text of a put: own time zones, or none (the group's).
struct TimeZones {
  std::int32_t tz1 = 0, tz2 = 0, tz3 = 0;
};
std::optional<TimeZones> parseTimeZones(std::string_view text);

// A decimal value: leading spaces, an optional sign, the digits up to the
// first other character; 0 without digits. Saturates instead of overflowing.
std::int64_t decimalValue(std::string_view text);

// Base64, standard alphabet with '=' padding and no line breaks.
std::string base64Encode(std::span<const std::uint8_t> bytes);
// Stops at the first '=' or the first character outside the alphabet; a final
// group of k characters gives k - 1 bytes. At most `limit` bytes are kept.
std::vector<std::uint8_t> base64Decode(std::string_view text, std::size_t limit);

using UserRecord = std::array<std::uint8_t, kUserRecordSize>;
using SsrUserRecord = std::array<std::uint8_t, kSsrUserRecordSize>;
using TemplateRecord = std::array<std::uint8_t, kTemplateRecordSize>;

UserRecord encodeUser(const User& user);
User decodeUser(const UserRecord& record);
SsrUserRecord encodeSsrUser(const User& user);
User decodeSsrUser(const SsrUserRecord& record);
TemplateRecord encodeTemplate(const Template& t);
Template decodeTemplate(const TemplateRecord& record);

// Whether a user file of `length` bytes whose first bytes are `head` holds
// 72-byte records (otherwise 28-byte ones).
bool holdsSsrUsers(std::uint64_t length, std::span<const std::uint8_t> head);

// A collection of records of one layout: a capacity, the records and a
// cursor. Records are kept only as far as they were loaded or put; the rest
// up to the capacity are zero and are written as zeros, so a large capacity
// costs nothing until it is used.
template <std::size_t N>
class Collection {
 public:
  using Record = std::array<std::uint8_t, N>;

  bool present() const { return capacity_ > 0; }
  std::uint64_t capacity() const { return capacity_; }
  void discard();

  // Loads every whole record of the file. -1 when it cannot be opened or
  // read (the collection is then unchanged); a file without a whole record
  // leaves the collection absent.
  int load(const std::string& path);
  // Hands out the record at the cursor and moves on; the last one discards
  // the collection. -2 when absent.
  int next(Record& out);
  // The record a put fills: a new collection of `capacity` records with the
  // cursor on the first, or the record after the cursor. -3 for a new
  // collection with a capacity below 1, -4 when the cursor is on the last
  // record, -1 without memory (the collection unchanged).
  int put(std::int64_t capacity, const Record& record);
  // Writes every record up to the capacity and discards the collection.
  // -2 when absent, -1 when the file cannot be created or written (the
  // collection kept).
  int write(const std::string& path);

 private:
  std::uint64_t capacity_ = 0;
  std::uint64_t cursor_ = 0;
  std::vector<Record> records_;  // records 0 .. size-1; the rest are zero
};

using UserCollection = Collection<kUserRecordSize>;
using SsrUserCollection = Collection<kSsrUserRecordSize>;
using TemplateCollection = Collection<kTemplateRecordSize>;

// Reads a whole file; nullopt when it cannot be opened or read.
std::optional<std::vector<std::uint8_t>> readFile(const std::string& path);

}  // namespace ambrixfiles
