/*
 * Builds the byte images of the terminal's user, attendance, operation and template records, so
 * tests can set what the simulator serves and check what the SDK decodes. Each builder zero-fills
 * a buffer of the record's fixed size, writes every field at its offset with the vxbytes writers,
 * and returns it; cat, prefix and counted then join such records into whole, truncated or
 * miscounted download answers. The helpers share no state, so they can be called in any order.
 */
#pragma once
// Builders of the device's user and log records for tests: each writes its
// fields at their byte offsets, independently of the SDK's decoders and of the
// simulator's encoders.
#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "platform/bytes.h"
#include "sim/vxsim.h"

namespace records {
using vxsim::Bytes;

// Copies at most `width` characters and leaves the rest of the field as it was (zero in every
// builder), so a longer string is cut and a shorter one stays zero-padded; the caller keeps at +
// width within b.
inline void text(Bytes& b, std::size_t at, std::size_t width, const std::string& s) {
  for (std::size_t i = 0; i < width && i < s.size(); ++i) b[at + i] = static_cast<std::uint8_t>(s[i]);
}

// Records laid end to end.
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The first n bytes of a record: one cut off by the end of an answer.
inline Bytes prefix(const Bytes& record, std::size_t n) { return Bytes(record.begin(), record.begin() + n); }

// A download answer: the 32-bit byte count, then the records.
inline Bytes counted(const Bytes& records, std::uint32_t claimed = UINT32_MAX) {
  // The 32-bit count takes bytes 0 to 3, so the records start at offset 4.
  Bytes out(4 + records.size());
  // UINT32_MAX means no claim was given, and the real record size is written; any other value lets
  // a test announce a count that disagrees with the bytes, such as counted(r, 100) over 56 record
  // bytes.
  vxbytes::writeU32(out.data(), claimed == UINT32_MAX ? static_cast<std::uint32_t>(records.size()) : claimed);
  std::copy(records.begin(), records.end(), out.begin() + 4);
  return out;
}

// Fields of the 28-byte user record; every field left at its default is written as zero except the
// group byte, which is 1.
struct User28 {
  std::uint16_t number = 0;
  std::uint8_t privilege = 0;
  std::string password = {}, name = {};
  std::array<std::uint8_t, 5> card{};
  std::uint8_t groupByte = 1;
  std::uint16_t timeZones = 0;
  std::int32_t pin2 = 0;
};
// Layout: number 0-1, privilege 2, password 3-7, name 8-15, card 16-20, group 21, time zones
// 22-23, pin2 24-27.
inline Bytes user28(const User28& u) {
  Bytes b(28, 0);
  vxbytes::writeU16(&b[0], u.number);
  b[2] = u.privilege;
  text(b, 3, 5, u.password);
  text(b, 8, 8, u.name);
  std::copy(u.card.begin(), u.card.end(), &b[16]);
  b[21] = u.groupByte;
  vxbytes::writeU16(&b[22], u.timeZones);
  vxbytes::writeU32(&b[24], static_cast<std::uint32_t>(u.pin2));
  return b;
}

struct User72 {
  std::uint16_t number = 0;
  std::uint8_t privilege = 0;
  std::string password = {}, name = {};
  std::uint32_t card = 0;
  std::uint8_t department = 0;
  std::array<std::uint16_t, 4> shifts{};
  std::string userId;
};
// Layout: number 0-1, privilege 2, password 3-10, name 11-34, card 35-38, department 39, four
// shifts 40-47, user id 48-71.
inline Bytes user72(const User72& u) {
  Bytes b(72, 0);
  vxbytes::writeU16(&b[0], u.number);
  b[2] = u.privilege;
  text(b, 3, 8, u.password);
  text(b, 11, 24, u.name);
  vxbytes::writeU32(&b[35], u.card);
  b[39] = u.department;
  for (int i = 0; i < 4; ++i) vxbytes::writeU16(&b[40 + 2 * i], u.shifts[i]);
  text(b, 48, 24, u.userId);
  return b;
}

// Compressed attendance records: 8 bytes with a full time, 4 with a delta.
inline Bytes longLog(std::uint16_t number, std::int32_t time, std::uint8_t state = 0, std::uint8_t verify = 0) {
  Bytes b(8, 0);
  vxbytes::writeU16(&b[0], number);
  // State fills the top three bits and verify the next two; bit 2 stays clear for the full-time
  // form, so verify must stay below 4 or it spills into the state bits. State 1 with verify 1
  // gives 0x28.
  b[2] = static_cast<std::uint8_t>(state << 5 | verify << 3);
  vxbytes::writeU32(&b[4], static_cast<std::uint32_t>(time));
  return b;
}
inline Bytes shortLog(std::uint16_t number, int delta, std::uint8_t state = 0, std::uint8_t verify = 0) {
  Bytes b(4, 0);
  vxbytes::writeU16(&b[0], number);
  // Bit 2 marks the short form and the delta's high bits fill bits 0-1, so delta must lie in
  // 0..1023; delta 300 gives byte 2 = 0x05 and byte 3 = 44.
  b[2] = static_cast<std::uint8_t>(state << 5 | verify << 3 | 0x04 | (delta >> 8));
  b[3] = static_cast<std::uint8_t>(delta);
  return b;
}

// Layout: 32-bit number 0-3, time 4-7, state 8, verify 9, reserved 10-11, work code 12-15.
inline Bytes extendedLog(std::int32_t number, std::int32_t time, std::uint8_t state, std::uint8_t verify,
                         std::uint16_t reserved, std::uint32_t workCode) {
  Bytes b(16, 0);
  vxbytes::writeU32(&b[0], static_cast<std::uint32_t>(number));
  vxbytes::writeU32(&b[4], static_cast<std::uint32_t>(time));
  b[8] = state;
  b[9] = verify;
  vxbytes::writeU16(&b[10], reserved);
  vxbytes::writeU32(&b[12], workCode);
  return b;
}

// Layout: number 0-1, user id 2-25, verify 26, time 27-30, state 31, work code 32-35; bytes 36-39
// stay zero.
inline Bytes idLog(std::uint16_t number, const std::string& userId, std::uint8_t verify, std::int32_t time,
                   std::uint8_t state, std::uint32_t workCode) {
  Bytes b(40, 0);
  vxbytes::writeU16(&b[0], number);
  text(b, 2, 24, userId);
  b[26] = verify;
  vxbytes::writeU32(&b[27], static_cast<std::uint32_t>(time));
  b[31] = state;
  vxbytes::writeU32(&b[32], workCode);
  return b;
}

// Layout: admin 0-1, operation 2, byte 3 zero, time 4-7, four 16-bit parameters 8-15.
inline Bytes opLog(std::uint16_t admin, std::uint8_t operation, std::int32_t time,
                   std::array<std::uint16_t, 4> parameters = {}) {
  Bytes b(16, 0);
  vxbytes::writeU16(&b[0], admin);
  b[2] = operation;
  vxbytes::writeU32(&b[4], static_cast<std::uint32_t>(time));
  for (int i = 0; i < 4; ++i) vxbytes::writeU16(&b[8 + 2 * i], parameters[i]);
  return b;
}

// A template table record: size (header included), number, finger, reserved.
inline Bytes templateRecord(std::uint16_t number, std::uint8_t finger, const Bytes& bytes,
                            std::optional<std::uint16_t> size = std::nullopt) {
  Bytes b(6 + bytes.size(), 0);
  // The size defaults to the payload plus the 6-byte header (10 template bytes give 16); passing
  // `size` lets a test write a length that disagrees with the bytes. Byte 5 stays zero.
  vxbytes::writeU16(&b[0], size.value_or(static_cast<std::uint16_t>(bytes.size() + 6)));
  vxbytes::writeU16(&b[2], number);
  b[4] = finger;
  std::copy(bytes.begin(), bytes.end(), b.begin() + 6);
  return b;
}
}  // namespace records
