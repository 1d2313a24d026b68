// Codecs of the five input records: attendance log, user, department, shift, rule.
#include "platform/bytes.h"
#include "vxsdk/report/records.h"

namespace vxreport {

// Statuses 0 to 5 index the six letters of the table; 6 and above map to 'N', and the guard keeps
// the index off the terminating zero.
char statusCharacter(std::uint8_t status) {
  static constexpr char kTable[] = "IOTBio";
  return status < 6 ? kTable[status] : 'N';
}

// Layout: number at 0, 24-byte ID at 2, verify mode at 26, unaligned time at 27 to 30, status at
// 31, work code at 32, reserved at 36, filling all 40 bytes.
AttLogRecord AttLogRecord::decode(std::span<const std::uint8_t, kSize> b) {
  AttLogRecord r;
  r.userNumber = vxbytes::u16(b, 0);
  r.userId = vxbytes::text(b, 2, 24);
  r.verifyMode = vxbytes::u8(b, 26);
  r.time = vxbytes::i32(b, 27);
  r.status = vxbytes::u8(b, 31);
  r.workCode = vxbytes::u32(b, 32);
  r.reserved = vxbytes::u32(b, 36);
  return r;
}

// Every byte 0 to 39 belongs to a field, so the buffer is not cleared first.
void AttLogRecord::encode(std::span<std::uint8_t, kSize> b) const {
  vxbytes::put16(b, 0, userNumber);
  vxbytes::putText(b, 2, 24, userId);
  vxbytes::put8(b, 26, verifyMode);
  vxbytes::puti32(b, 27, time);
  vxbytes::put8(b, 31, status);
  vxbytes::put32(b, 32, workCode);
  vxbytes::put32(b, 36, reserved);
}

// Reads the same time, number and status offsets as the full decode and must change with them; the
// text ID is skipped.
LogPunch LogPunch::decode(std::span<const std::uint8_t, AttLogRecord::kSize> b) {
  return LogPunch{vxbytes::i32(b, 27), vxbytes::u16(b, 0), vxbytes::u8(b, 31)};
}

// Layout: number 0, privilege 2, password 3 to 10, name 11 to 34, card 35 to 38 unaligned,
// department 39, four shift numbers 40 to 47, user ID 48 to 71; findUserId in the entry code also
// reads the ID at 48.
IdUserRecord IdUserRecord::decode(std::span<const std::uint8_t, kSize> b) {
  IdUserRecord r;
  r.userNumber = vxbytes::u16(b, 0);
  r.privilege = vxbytes::u8(b, 2);
  r.password = vxbytes::text(b, 3, 8);
  r.name = vxbytes::text(b, 11, 24);
  r.card = vxbytes::u32(b, 35);
  r.department = vxbytes::u8(b, 39);
  for (std::size_t k = 0; k < 4; ++k) r.shifts[k] = vxbytes::u16(b, 40 + 2 * k);
  r.userId = vxbytes::text(b, 48, 24);
  return r;
}

// The fields cover bytes 0 to 71 without a gap, so no clearing pass is needed.
void IdUserRecord::encode(std::span<std::uint8_t, kSize> b) const {
  vxbytes::put16(b, 0, userNumber);
  vxbytes::put8(b, 2, privilege);
  vxbytes::putText(b, 3, 8, password);
  vxbytes::putText(b, 11, 24, name);
  vxbytes::put32(b, 35, card);
  vxbytes::put8(b, 39, department);
  for (std::size_t k = 0; k < 4; ++k) vxbytes::put16(b, 40 + 2 * k, shifts[k]);
  vxbytes::putText(b, 48, 24, userId);
}

DepartmentRecord DepartmentRecord::decode(std::span<const std::uint8_t, kSize> b) {
  // Bytes 1 to 3 between the number and the name are not decoded.
  return DepartmentRecord{vxbytes::u8(b, 0), vxbytes::text(b, 4, 32)};
}

void DepartmentRecord::encode(std::span<std::uint8_t, kSize> b) const {
  vxbytes::put8(b, 0, number);
  // Bytes 1 to 3 are written as zero because no field covers them.
  for (std::size_t i = 1; i < 4; ++i) vxbytes::put8(b, i, 0);
  vxbytes::putText(b, 4, 32, name);
}

// Minute precedes hour in each time; bytes 14, 15, 18 and 19 are not decoded.
TurnRecord TurnRecord::decode(std::span<const std::uint8_t, kSize> b) {
  TurnRecord r;
  r.number = vxbytes::u16(b, 0);
  r.name = vxbytes::text(b, 2, 10);
  r.startMinute = vxbytes::u8(b, 12);
  r.startHour = vxbytes::u8(b, 13);
  r.endMinute = vxbytes::u8(b, 16);
  r.endHour = vxbytes::u8(b, 17);
  return r;
}

void TurnRecord::encode(std::span<std::uint8_t, kSize> b) const {
  // Clearing first writes the undecoded gaps at 14 to 15 and 18 to 19 as zero.
  for (auto& x : b) x = 0;
  vxbytes::put16(b, 0, number);
  vxbytes::putText(b, 2, 10, name);
  vxbytes::put8(b, 12, startMinute);
  vxbytes::put8(b, 13, startHour);
  vxbytes::put8(b, 16, endMinute);
  vxbytes::put8(b, 17, endHour);
}

// Bytes 72 to 75, 84 to 95, 104 to 107 and 112 to 119 lie between fields and are not decoded.
AttRuleRecord AttRuleRecord::decode(std::span<const std::uint8_t, kSize> b) {
  AttRuleRecord r;
  r.title = vxbytes::text(b, 0, 48);
  r.earlyAsAbsent = vxbytes::i32(b, 48);
  r.lateAsAbsent = vxbytes::i32(b, 52);
  r.exceptionLimitMinutes = vxbytes::i32(b, 56);
  r.minPunchGapMinutes = vxbytes::i32(b, 60);
  r.periodCopy = vxbytes::i32(b, 64);
  r.earlyAbsentMinutes = vxbytes::i32(b, 68);
  r.graceMinutes = vxbytes::i32(b, 76);
  r.lateAbsentMinutes = vxbytes::i32(b, 80);
  r.workUnitMinutes = vxbytes::u32(b, 96);
  r.flag100 = vxbytes::u8(b, 100);
  r.flag101 = vxbytes::u8(b, 101);
  r.exceptionRuleA = vxbytes::u8(b, 102);
  r.exceptionRuleB = vxbytes::u8(b, 103);
  r.crossMidnight = vxbytes::i32(b, 108);
  r.scheduleUnit = vxbytes::i32(b, 120);
  r.lateUnit = vxbytes::i32(b, 124);
  r.earlyUnit = vxbytes::i32(b, 128);
  r.absentUnit = vxbytes::i32(b, 132);
  return r;
}

void AttRuleRecord::encode(std::span<std::uint8_t, kSize> b) const {
  // Clearing first makes the four undecoded gaps zero in the encoded bytes.
  for (auto& x : b) x = 0;
  vxbytes::putText(b, 0, 48, title);
  vxbytes::puti32(b, 48, earlyAsAbsent);
  vxbytes::puti32(b, 52, lateAsAbsent);
  vxbytes::puti32(b, 56, exceptionLimitMinutes);
  vxbytes::puti32(b, 60, minPunchGapMinutes);
  vxbytes::puti32(b, 64, periodCopy);
  vxbytes::puti32(b, 68, earlyAbsentMinutes);
  vxbytes::puti32(b, 76, graceMinutes);
  vxbytes::puti32(b, 80, lateAbsentMinutes);
  vxbytes::put32(b, 96, workUnitMinutes);
  vxbytes::put8(b, 100, flag100);
  vxbytes::put8(b, 101, flag101);
  vxbytes::put8(b, 102, exceptionRuleA);
  vxbytes::put8(b, 103, exceptionRuleB);
  vxbytes::puti32(b, 108, crossMidnight);
  vxbytes::puti32(b, 120, scheduleUnit);
  vxbytes::puti32(b, 124, lateUnit);
  vxbytes::puti32(b, 128, earlyUnit);
  vxbytes::puti32(b, 132, absentUnit);
}

}  // namespace vxreport
