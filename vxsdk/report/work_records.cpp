// Codecs of the four work-file records. Reserved fields are written as zero
// and ignored on reading.
#include "platform/bytes.h"
#include "vxsdk/report/records.h"

namespace vxreport {

namespace {
void zero(std::span<std::uint8_t> b) {
  for (auto& x : b) x = 0;
}
}  // namespace

// Reads the 12 bytes used at fixed offsets: signed 32-bit values at 0 and 4, single bytes at 8 and
// 9, and a 16-bit value at 10. The braced initialiser fills the members in declaration order, so
// that order must stay userNumber, time, status, expected, reason, as encode names them.
PunchRecord PunchRecord::decode(std::span<const std::uint8_t, kSize> b) {
  return PunchRecord{vxbytes::i32(b, 0), vxbytes::i32(b, 4), vxbytes::u8(b, 8), vxbytes::u8(b, 9), vxbytes::u16(b, 10)};
}

// Mirrors decode offset for offset. Because the whole span is cleared first, decoding the written
// bytes gives back the same field values, and any byte not written stays zero.
void PunchRecord::encode(std::span<std::uint8_t, kSize> b) const {
  zero(b);
  vxbytes::puti32(b, 0, userNumber);
  vxbytes::puti32(b, 4, time);
  vxbytes::put8(b, 8, status);
  vxbytes::put8(b, 9, expected);
  vxbytes::put16(b, 10, reason);
}

// Offsets 20–23 and 40–43 are skipped. Decoding a record and encoding it again therefore keeps
// every named field but resets those two gaps to zero.
ExceptionRecord ExceptionRecord::decode(std::span<const std::uint8_t, kSize> b) {
  ExceptionRecord r;
  r.userNumber = vxbytes::i32(b, 0);
  r.start = vxbytes::i32(b, 4);
  r.end = vxbytes::i32(b, 8);
  r.type = vxbytes::i32(b, 12);
  r.code = vxbytes::i32(b, 16);
  r.scheduledOverlap = vxbytes::i32(b, 24);
  r.duration = vxbytes::i32(b, 28);
  r.clippedDuration = vxbytes::i32(b, 32);
  r.day = vxbytes::i32(b, 36);
  // The value at 44 is read as a 32-bit float, not an integer. encode uses putf32 at the same
  // offset, and the two must stay paired.
  r.units = vxbytes::f32(b, 44);
  return r;
}

void ExceptionRecord::encode(std::span<std::uint8_t, kSize> b) const {
  zero(b);
  vxbytes::puti32(b, 0, userNumber);
  vxbytes::puti32(b, 4, start);
  vxbytes::puti32(b, 8, end);
  vxbytes::puti32(b, 12, type);
  vxbytes::puti32(b, 16, code);
  vxbytes::puti32(b, 24, scheduledOverlap);
  vxbytes::puti32(b, 28, duration);
  vxbytes::puti32(b, 32, clippedDuration);
  vxbytes::puti32(b, 36, day);
  vxbytes::putf32(b, 44, units);
}

// Bytes 10, 36–39 and 52–55 lie between fields and are not read. The one-byte flags sit at 8–9 and
// 11–15 because byte 10 is skipped.
PeriodRecord PeriodRecord::decode(std::span<const std::uint8_t, kSize> b) {
  PeriodRecord r;
  r.userNumber = vxbytes::i32(b, 0);
  r.periodIndex = vxbytes::i32(b, 4);
  r.shift = vxbytes::u8(b, 8);
  r.exceptionCode = vxbytes::u8(b, 9);
  r.inState = vxbytes::u8(b, 11);
  r.outState = vxbytes::u8(b, 12);
  r.absent = vxbytes::u8(b, 13);
  r.inRequired = vxbytes::u8(b, 14);
  r.outRequired = vxbytes::u8(b, 15);
  // From offset 16 the fields return to 4-byte width. They are read in ascending offset order,
  // except that the float units at 40 comes before the integer seconds at 44 and 48.
  r.day = vxbytes::i32(b, 16);
  r.scheduledStart = vxbytes::i32(b, 20);
  r.scheduledEnd = vxbytes::i32(b, 24);
  r.checkIn = vxbytes::i32(b, 28);
  r.checkOut = vxbytes::i32(b, 32);
  r.units = vxbytes::f32(b, 40);
  r.lateSeconds = vxbytes::i32(b, 44);
  r.earlySeconds = vxbytes::i32(b, 48);
  r.workSeconds = vxbytes::i32(b, 56);
  return r;
}

void PeriodRecord::encode(std::span<std::uint8_t, kSize> b) const {
  zero(b);
  vxbytes::puti32(b, 0, userNumber);
  vxbytes::puti32(b, 4, periodIndex);
  vxbytes::put8(b, 8, shift);
  vxbytes::put8(b, 9, exceptionCode);
  vxbytes::put8(b, 11, inState);
  vxbytes::put8(b, 12, outState);
  vxbytes::put8(b, 13, absent);
  vxbytes::put8(b, 14, inRequired);
  vxbytes::put8(b, 15, outRequired);
  vxbytes::puti32(b, 16, day);
  vxbytes::puti32(b, 20, scheduledStart);
  vxbytes::puti32(b, 24, scheduledEnd);
  vxbytes::puti32(b, 28, checkIn);
  vxbytes::puti32(b, 32, checkOut);
  vxbytes::putf32(b, 40, units);
  vxbytes::puti32(b, 44, lateSeconds);
  vxbytes::puti32(b, 48, earlySeconds);
  vxbytes::puti32(b, 56, workSeconds);
}

// The three UnitSeconds fields, at 4, 12 and 36, are read unsigned; every other 32-bit count here
// is signed. Offsets 64–71 are skipped.
UserTotalsRecord UserTotalsRecord::decode(std::span<const std::uint8_t, kSize> b) {
  UserTotalsRecord r;
  r.userNumber = vxbytes::i32(b, 0);
  r.scheduledUnitSeconds = vxbytes::u32(b, 4);
  r.scheduledSeconds = vxbytes::i32(b, 8);
  r.attendedUnitSeconds = vxbytes::u32(b, 12);
  r.attendedSeconds = vxbytes::i32(b, 16);
  r.lateCount = vxbytes::i32(b, 20);
  r.lateSeconds = vxbytes::i32(b, 24);
  r.earlyCount = vxbytes::i32(b, 28);
  r.earlySeconds = vxbytes::i32(b, 32);
  r.absentUnitSeconds = vxbytes::u32(b, 36);
  r.absentSeconds = vxbytes::i32(b, 40);
  r.absentCount = vxbytes::i32(b, 44);
  // The exception counters follow offsets rather than their numbering: 1 and then 0 occupy 48–60,
  // and 2 and 3 come later at 76–88, after the two 16-bit not-done counts.
  r.exception1Count = vxbytes::i32(b, 48);
  r.exception1Seconds = vxbytes::i32(b, 52);
  r.exception0Count = vxbytes::i32(b, 56);
  r.exception0Seconds = vxbytes::i32(b, 60);
  r.inNotDoneCount = vxbytes::u16(b, 72);
  r.outNotDoneCount = vxbytes::u16(b, 74);
  r.exception2Count = vxbytes::i32(b, 76);
  r.exception2Seconds = vxbytes::i32(b, 80);
  r.exception3Count = vxbytes::i32(b, 84);
  r.exception3Seconds = vxbytes::i32(b, 88);
  r.workSeconds = vxbytes::i32(b, 92);
  r.requiredPunches = vxbytes::u16(b, 96);
  r.checkInCount = vxbytes::u16(b, 98);
  r.checkOutCount = vxbytes::u16(b, 100);
  r.workedPeriods = vxbytes::u16(b, 102);
  return r;
}

// The signedness of each writer must match decode. put32 is used only for the three UnitSeconds
// fields, put16 for the 16-bit counts at 72–74 and 96–102, and puti32 for the rest.
void UserTotalsRecord::encode(std::span<std::uint8_t, kSize> b) const {
  zero(b);
  vxbytes::puti32(b, 0, userNumber);
  // If puti32 were used here instead, any value of 2^31 or more would be stored under a signed
  // conversion. decode reads this offset with u32.
  vxbytes::put32(b, 4, scheduledUnitSeconds);
  vxbytes::puti32(b, 8, scheduledSeconds);
  vxbytes::put32(b, 12, attendedUnitSeconds);
  vxbytes::puti32(b, 16, attendedSeconds);
  vxbytes::puti32(b, 20, lateCount);
  vxbytes::puti32(b, 24, lateSeconds);
  vxbytes::puti32(b, 28, earlyCount);
  vxbytes::puti32(b, 32, earlySeconds);
  vxbytes::put32(b, 36, absentUnitSeconds);
  vxbytes::puti32(b, 40, absentSeconds);
  vxbytes::puti32(b, 44, absentCount);
  vxbytes::puti32(b, 48, exception1Count);
  vxbytes::puti32(b, 52, exception1Seconds);
  vxbytes::puti32(b, 56, exception0Count);
  vxbytes::puti32(b, 60, exception0Seconds);
  vxbytes::put16(b, 72, inNotDoneCount);
  vxbytes::put16(b, 74, outNotDoneCount);
  vxbytes::puti32(b, 76, exception2Count);
  vxbytes::puti32(b, 80, exception2Seconds);
  vxbytes::puti32(b, 84, exception3Count);
  vxbytes::puti32(b, 88, exception3Seconds);
  vxbytes::puti32(b, 92, workSeconds);
  vxbytes::put16(b, 96, requiredPunches);
  vxbytes::put16(b, 98, checkInCount);
  vxbytes::put16(b, 100, checkOutCount);
  vxbytes::put16(b, 102, workedPeriods);
}

}  // namespace vxreport
