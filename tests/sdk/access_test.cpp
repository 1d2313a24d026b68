// Access control: time zones, groups and their lists, unlock combinations,
// holidays, the Wiegand format and the door, against the simulated terminal's
// door-control tables.
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sdk_fixture.h"
#include "terminal_fixture.h"

namespace {
using sdktest::SdkTest;
using sdktest::Terminal;
using vxsim::Bytes;

// The data of the last request with this code the terminal received; a
// marker byte when there was none.
Bytes lastRequest(const vxsim::Simulator& sim, std::uint16_t code) {
  // The reply data starts as the marker, so a test expecting real data fails visibly when no
  // matching request arrived. Each later match overwrites it, so the last matching request wins,
  // and packets with a bad checksum are never taken.
  Bytes data{0xEE};
  for (const auto& p : sim.received())
    if (p.checksumOk && p.code == code) data = p.data;
  return data;
}

// Pads the given head with zero bytes up to the total length. For example, the eight holiday bytes
// grow into the full 100-byte request.
Bytes withZeros(Bytes head, std::size_t total) {
  head.resize(total, 0);
  return head;
}

// Seven days of the same window, as the 56-digit text.
std::string week(const char* day) {
  // Each day contributes its eight digits, so week("08001730") is 7 × 8 = 56 characters: one
  // window repeated for every day.
  std::string text;
  for (int i = 0; i < 7; ++i) text += day;
  return text;
}

// Several arguments are out of range on purpose (combination 99, group 200, group 0). A result of
// -1 therefore shows that the null handle is checked before any range check. The index in the
// message names the failing entry of the list.
TEST(AccessNullHandle, EveryCallAnswersMinusOneFirst) {
  int a = 0, b = 0, c = 0, d = 0, e = 0;
  int list[4] = {};
  char text[200] = {};
  const std::vector<std::function<int()>> calls = {
      [&] { return VX_GetUserGroup(nullptr, 1, &a); },
      [&] { return VX_SetUserGroup(nullptr, 1, 1); },
      [&] { return VX_GetTZInfo(nullptr, 1, text); },
      [&] { return VX_SetTZInfo(nullptr, 1, "x"); },
      [&] { return VX_GetUnlockGroups(nullptr, text); },
      [&] { return VX_SetUnlockGroups(nullptr, "1"); },
      [&] { return VX_GetGroupTZs(nullptr, 1, list); },
      [&] { return VX_SetGroupTZs(nullptr, 1, list); },
      [&] { return VX_GetUserTZs(nullptr, 1, list, &a); },
      [&] { return VX_SetUserTZs(nullptr, 1, list); },
      [&] { return VX_Unlock(nullptr, 5); },
      [&] { return VX_GetDoorState(nullptr, &a); },
      [&] { return VX_GetWiegandFmt(nullptr, text); },
      [&] { return VX_SetWiegandFmt(nullptr, "x"); },
      [&] { return VX_GetHoliday(nullptr, text, &a); },
      [&] { return VX_SetHoliday(nullptr, "x"); },
      [&] { return VX_GetlockComb(nullptr, 99, &a, &b, &c, &d, &e); },
      [&] { return VX_SetlockComb(nullptr, 99, 0, 0, 0, 0, 0); },
      [&] { return VX_GetGroupTZ(nullptr, 200, &a, &b, &c, &d, &e); },
      [&] { return VX_SetGroupTZ(nullptr, 0, 0, 0, 0, 0, 0); },
      [&] { return VX_GetHolidayTZ(nullptr, 0, &a, &b, &c, &d, &e); },
      [&] { return VX_SetHolidayTZ(nullptr, 0, 0, 0, 0, 0, 0); },
  };
  // The lambdas capture the locals by reference, so one loop can run every export with its own
  // argument shape.
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](), -1) << "call " << i;
}

// ---- Weekly time zones --------------------------------------------------------

TEST_F(SdkTest, TimeZoneTextHasExactlyTwoDigitsPerByte) {
  // Day 0 is 08:00-17:30; the other bytes are 200, which still give two digits.
  Bytes reply = {8, 0, 17, 30};
  // 28 bytes are seven days of four bytes each. The expected text shows each 200 written as "00",
  // so the reply fills exactly 28 × 2 = 56 digits.
  reply.resize(28, 200);
  sim.setReply(CMD_TZ_RRQ, {CMD_ACK_OK, 0, reply}, vxsim::kOnce);
  // The 'X' fill exposes any byte left unwritten or any missing terminator; the terminator lands
  // at index 56, the last cell.
  std::vector<char> text(57, 'X');  // exactly the documented area
  ASSERT_EQ(VX_GetTZInfo(handle, 3, text.data()), 1);
  EXPECT_EQ(std::string(text.data()), "08001730" + std::string(48, '0'));
  // The zone number goes out as a 32-bit little-endian value, so 3 becomes 3, 0, 0, 0.
  EXPECT_EQ(lastRequest(sim, CMD_TZ_RRQ), (Bytes{3, 0, 0, 0}));
}

// The write is refused with 4 whenever any hour/minute pair is out of range or the text is not
// exactly 56 digits. The count of zero writes afterwards proves that no malformed case reached the
// terminal.
TEST_F(SdkTest, TimeZoneWriteChecksEveryPairBeforeSending) {
  struct Case {
    std::string text;
    int result;
  };
  // week(...).substr(8) is 48 digits, so the eight-digit prefix makes a 56-digit text whose first
  // day carries the bad value.
  const Case cases[] = {
      {"24000000" + week("00000000").substr(8), 4},     // start hour 24
      {"00600000" + week("00000000").substr(8), 4},     // start minute 60
      {week("08001730").substr(0, 48) + "08002400", 4},  // last end hour 24
      {week("08001730").substr(0, 55), 4},              // one digit short
      {"", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(VX_SetTZInfo(handle, 1, c.text.c_str()), c.result) << c.text;
  EXPECT_EQ(sim.count(CMD_TZ_WRQ), 0u);

  // 23:59 is the largest time accepted; 00:00 as the end passes as well.
  ASSERT_EQ(VX_SetTZInfo(handle, 7, week("23590000").c_str()), 1);
  // The expected payload is the zone number as four little-endian bytes, then per day start hour,
  // start minute, end hour and end minute as single bytes.
  Bytes expected = {7, 0, 0, 0};
  for (int d = 0; d < 7; ++d) expected.insert(expected.end(), {23, 59, 0, 0});
  EXPECT_EQ(lastRequest(sim, CMD_TZ_WRQ), expected);
}

TEST_F(SdkTest, TimeZonesRoundTripAndStartEmpty) {
  const std::string zone = "08001200" "13001730" "08001730" "00000000" "09301015" "00002359" "17302200";
  // Zone 50 is accepted by the simulated table, while 51 is refused further down, so 50 is its
  // last slot.
  ASSERT_EQ(VX_SetTZInfo(handle, 50, zone.c_str()), 1);
  char text[57];
  ASSERT_EQ(VX_GetTZInfo(handle, 50, text), 1);
  EXPECT_EQ(std::string(text), zone);
  // Zone 1 was never written in this test, so it reads back as 56 zeros.
  ASSERT_EQ(VX_GetTZInfo(handle, 1, text), 1);
  EXPECT_EQ(std::string(text), std::string(56, '0'));
  EXPECT_EQ(VX_GetTZInfo(handle, 51, text), -2);  // outside the terminal's table
}

// ---- Holiday table -------------------------------------------------------------

TEST_F(SdkTest, HolidayTextGoesOutAsTheTableBehindItsSelector) {
  // Each eight-digit group becomes four single bytes after the selector 0x67 (103, as four
  // little-endian bytes). The request is then zero-padded to 100 bytes.
  ASSERT_EQ(VX_SetHoliday(handle, "01010102"), 1);
  EXPECT_EQ(lastRequest(sim, CMD_HOLIDAY_WRQ), withZeros({0x67, 0, 0, 0, 1, 1, 1, 2}, 100));

  // 200 digits: 23 entries are sent and the rest ignored.
  std::string text;
  // Builds entry i as "12", a two-digit day i, then "1231". For example, i = 5 gives "12051231".
  // Twenty-five entries make 200 digits.
  for (int i = 1; i <= 25; ++i) text += "12" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "1231";
  ASSERT_EQ(text.size(), 200u);
  ASSERT_EQ(VX_SetHoliday(handle, text.c_str()), 1);
  const Bytes sent = lastRequest(sim, CMD_HOLIDAY_WRQ);
  ASSERT_EQ(sent.size(), 100u);
  // Entries 22 and 23 sit at offsets 4 + 21 × 4 = 88 and 92. The last four bytes stay zero, so
  // entries 24 and 25 never go out.
  EXPECT_EQ((Bytes(sent.begin() + 88, sent.end())), (Bytes{12, 22, 12, 31, 12, 23, 12, 31, 0, 0, 0, 0}));

  // 184 digits (23 entries × 8) plus the terminator.
  char back[185];
  int length = -1;
  ASSERT_EQ(VX_GetHoliday(handle, back, &length), 1);
  EXPECT_EQ(std::string(back), text.substr(0, 184));
  EXPECT_EQ(length, 184);
  // The holiday read sends only the selector, with no entry data.
  EXPECT_EQ(lastRequest(sim, CMD_HOLIDAY_RRQ), (Bytes{0x67, 0, 0, 0}));
}

TEST_F(SdkTest, HolidayTextsThatAreNotWholeValidGroupsAreRefused) {
  // In order: the empty text, start month 13, start day 32, end day 32, nine digits (not a whole
  // group), and four digits (half a group). All are refused with 4.
  for (const char* text : {"", "1301" "0102", "0132" "0102", "0101" "0132", "010101020", "0101"})
    EXPECT_EQ(VX_SetHoliday(handle, text), 4) << '"' << text << '"';
  EXPECT_EQ(sim.count(CMD_HOLIDAY_WRQ), 0u);
  // All zeros pass the month and day checks and go out.
  EXPECT_EQ(VX_SetHoliday(handle, "00000000"), 1);  // zeros pass
}

TEST_F(SdkTest, HolidayReadStaysInsideItsAreaAndCountsOnlyDigitBytes) {
  // Entry 0 without a zero byte, entry 1 all zeros: length 8.
  sim.setReply(CMD_HOLIDAY_RRQ, {CMD_ACK_OK, 0, withZeros({1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8}, 92)}, vxsim::kOnce);
  std::vector<char> text(185, 'X');
  int length = -1;
  ASSERT_EQ(VX_GetHoliday(handle, text.data(), &length), 1);
  // The length counts two digits per byte before the first zero byte, 4 × 2 = 8. The text itself
  // still goes on past the zeros to entry 2.
  EXPECT_EQ(length, 8);
  EXPECT_EQ(std::string(text.data()).substr(0, 24), "010203040000000005060708");

  // A full 210-byte reply without a zero, every byte 200: two digits each, a
  // length of at most 184.
  sim.setReply(CMD_HOLIDAY_RRQ, {CMD_ACK_OK, 0, Bytes(210, 200)}, vxsim::kOnce);
  ASSERT_EQ(VX_GetHoliday(handle, text.data(), &length), 1);
  EXPECT_EQ(std::string(text.data()), std::string(184, '0'));
  EXPECT_EQ(length, 184);
}

// A reply lands on the request it answers; what a short reply leaves of the
// request must not come back as if the terminal had sent it.
TEST_F(SdkTest, ShortRepliesHandOutNothingOfTheRequest) {
  // No whole time zone: a failure, and the text stays as it was.
  for (const Bytes& reply : {Bytes{}, Bytes(20, 1)}) {
    sim.setReply(CMD_TZ_RRQ, {CMD_ACK_OK, 0, reply}, vxsim::kOnce);
    char text[57] = "untouched";
    // A short zone reply gives -2 and writes nothing into the caller's text.
    EXPECT_EQ(VX_GetTZInfo(handle, 45, text), -2) << reply.size() << " bytes";
    EXPECT_STREQ(text, "untouched");
  }
  // The holiday table reads as zeros past the reply, not as its selector 103.
  for (const Bytes& reply : {Bytes{}, Bytes{1, 2, 3, 4, 5, 6}}) {
    sim.setReply(CMD_HOLIDAY_RRQ, {CMD_ACK_OK, 0, reply}, vxsim::kOnce);
    std::vector<char> text(185, 'X');
    int length = -1;
    ASSERT_EQ(VX_GetHoliday(handle, text.data(), &length), 1);
    // Each reply byte becomes two digits, so {1..6} gives "010203040506" and the rest of the 184
    // digits read as zeros.
    const std::string head = reply.empty() ? "" : "010203040506";
    EXPECT_EQ(std::string(text.data()), head + std::string(184 - head.size(), '0'));
    // No zero byte appears in these replies, so the length is two per reply byte: 0 and 12.
    EXPECT_EQ(length, static_cast<int>(reply.size()) * 2);
  }
}

// ---- Unlock combinations -----------------------------------------------------

TEST_F(SdkTest, LockCombinationRecordRoundTrip) {
  ASSERT_EQ(VX_SetlockComb(handle, 3, 5, 0, 7, 0, 0), 1);
  // The record is the combination number, the five group bytes, then 2 here (matching the two
  // non-zero groups 5 and 7), then a zero byte.
  EXPECT_EQ(lastRequest(sim, CMD_UNLOCKGRP_WRQ), (Bytes{3, 5, 0, 7, 0, 0, 2, 0}));
  // The -9 fill shows any output the read leaves unset.
  int g[5] = {-9, -9, -9, -9, -9};
  ASSERT_EQ(VX_GetlockComb(handle, 3, &g[0], &g[1], &g[2], &g[3], &g[4]), 1);
  // A read sends the combination number followed by seven zero bytes.
  EXPECT_EQ(lastRequest(sim, CMD_UNLOCKGRP_RRQ), (Bytes{3, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ((std::array{g[0], g[1], g[2], g[3], g[4]}), (std::array{5, 0, 7, 0, 0}));
  // Combination 4 has no record on the terminal, which answers -100.
  EXPECT_EQ(VX_GetlockComb(handle, 4, &g[0], &g[1], &g[2], &g[3], &g[4]), -100);  // never written
}

TEST_F(SdkTest, LockCombinationRangesAreCheckedBeforeSending) {
  struct Case {
    int combination, g1, g2, g3, g4, g5;
  };
  // These cases bound combinations to 0..10 and groups to 0..99; every failing case is refused
  // with 4.
  for (const Case& c : {Case{11, 1, 0, 0, 0, 0}, Case{-1, 1, 0, 0, 0, 0}, Case{0, 100, 0, 0, 0, 0},
                        Case{0, -1, 2, 0, 0, 0}, Case{0, 1, 2, 3, 4, -5}})
    EXPECT_EQ(VX_SetlockComb(handle, c.combination, c.g1, c.g2, c.g3, c.g4, c.g5), 4) << c.combination << c.g1;
  int g = 0;
  EXPECT_EQ(VX_GetlockComb(handle, 11, &g, &g, &g, &g, &g), 4);
  // Neither the writes nor the out-of-range read reached the terminal.
  EXPECT_EQ(sim.count(CMD_UNLOCKGRP_WRQ) + sim.count(CMD_UNLOCKGRP_RRQ), 0u);
}

TEST_F(SdkTest, UnlockGroupTextPassesThroughAndLeavesTheCallersTextAlone) {
  // A writable array, so the test can see whether the call changed the caller's text.
  char text[] = "1:2:3";
  // The device answers more than the text's length; none of it reaches the text.
  sim.setReply(CMD_UNLOCKGRP_WRQ, {CMD_ACK_OK, 0, Bytes{'Z', 'Z', 'Z', 'Z', 'Z', 'Z', 'Z'}}, vxsim::kOnce);
  ASSERT_EQ(VX_SetUnlockGroups(handle, text), 1);
  EXPECT_STREQ(text, "1:2:3");
  // The text goes out as its characters alone, without the terminator.
  EXPECT_EQ(lastRequest(sim, CMD_UNLOCKGRP_WRQ), (Bytes{'1', ':', '2', ':', '3'}));

  ASSERT_EQ(VX_SetUnlockGroups(handle, "12:3"), 1);
  char back[200];
  ASSERT_EQ(VX_GetUnlockGroups(handle, back), 1);
  EXPECT_STREQ(back, "12:3");
  // The unlock-group read carries no request data.
  EXPECT_EQ(lastRequest(sim, CMD_UNLOCKGRP_RRQ), Bytes{});
}

TEST_F(SdkTest, UnlockGroupReadIsAlwaysTerminated) {
  // Two hundred reply bytes meet a 200-char area, so only 199 are copied and the last cell holds
  // the terminator.
  sim.setReply(CMD_UNLOCKGRP_RRQ, {CMD_ACK_OK, 0, Bytes(200, 'a')}, vxsim::kOnce);
  std::vector<char> text(200, 'X');
  ASSERT_EQ(VX_GetUnlockGroups(handle, text.data()), 1);
  EXPECT_EQ(std::string(text.data()), std::string(199, 'a'));

  sim.setReply(CMD_UNLOCKGRP_RRQ, {CMD_ACK_ERROR, 0, {}}, vxsim::kOnce);
  EXPECT_EQ(VX_GetUnlockGroups(handle, text.data()), -2);
  // The text is emptied before the exchange, so a refused read leaves an empty string rather than
  // stale data.
  EXPECT_EQ(text[0], '\0');  // emptied before the exchange
}

// ---- Group time zones ------------------------------------------------------------

TEST_F(SdkTest, GroupTimeZoneRecordCarriesHolidayBitAndReadsTypePlusOne) {
  ASSERT_EQ(VX_SetGroupTZ(handle, 2, 1, 2, 3, 1, 3), 1);
  // The layout is: group byte, three zones as 16-bit little-endian values, a zero byte, then the
  // verify type with the holiday flag in bit 7. Here 0x80 | 3 = 0x83.
  EXPECT_EQ(lastRequest(sim, CMD_GRPTZ_WRQ), (Bytes{2, 1, 0, 2, 0, 3, 0, 0x83}));
  int z1 = 0, z2 = 0, z3 = 0, holiday = 0, verify = 0;
  ASSERT_EQ(VX_GetGroupTZ(handle, 2, &z1, &z2, &z3, &holiday, &verify), 1);
  // Verify reads back as type + 1, so the 3 written becomes 4; the holiday bit comes back as 1.
  EXPECT_EQ((std::array{z1, z2, z3, holiday, verify}), (std::array{1, 2, 3, 1, 4}));

  ASSERT_EQ(VX_SetGroupTZ(handle, 9, 50, 0, 0, 0, 127), 1);
  // 127 is the largest type that stays below the holiday bit.
  EXPECT_EQ(lastRequest(sim, CMD_GRPTZ_WRQ), (Bytes{9, 50, 0, 0, 0, 0, 0, 0x7F}));
  ASSERT_EQ(VX_GetGroupTZ(handle, 9, &z1, &z2, &z3, &holiday, &verify), 1);
  EXPECT_EQ(holiday, 0);
  // 127 + 1 = 128 on the read.
  EXPECT_EQ(verify, 128);
}

TEST_F(SdkTest, GroupTimeZoneRangesAreCheckedBeforeSending) {
  struct Case {
    int group, z1, z2, z3, verify;
  };
  // Group 0 and 100, a zone above 50 or below 0, a type that would reach the holiday bit.
  for (const Case& c : {Case{0, 1, 1, 1, 0}, Case{100, 1, 1, 1, 0}, Case{1, 51, 0, 0, 0}, Case{1, 0, 0, -1, 0},
                        Case{1, 1, 1, 1, 128}, Case{1, 1, 1, 1, -1}})
    EXPECT_EQ(VX_SetGroupTZ(handle, c.group, c.z1, c.z2, c.z3, 0, c.verify), 4) << c.group << " " << c.verify;
  EXPECT_EQ(sim.count(CMD_GRPTZ_WRQ), 0u);

  int v = 0;
  // Group 100 is refused before any read goes out.
  EXPECT_EQ(VX_GetGroupTZ(handle, 100, &v, &v, &v, &v, &v), 4);
  EXPECT_EQ(sim.count(CMD_GRPTZ_RRQ), 0u);
  // Group 0 is read, though it cannot be written; the terminal has no such record.
  EXPECT_EQ(VX_GetGroupTZ(handle, 0, &v, &v, &v, &v, &v), -100);
  // The group-0 read goes out as eight zero bytes.
  EXPECT_EQ(lastRequest(sim, CMD_GRPTZ_RRQ), Bytes(8, 0));
}

// ---- Holiday time zones -----------------------------------------------------------

TEST_F(SdkTest, HolidayTimeZoneRoundTrip) {
  ASSERT_EQ(VX_SetHolidayTZ(handle, 1, 12, 24, 12, 26, 5), 1);
  // The holiday number goes out as 16 bits, then start month, start day, end month and end day as
  // bytes, then 5 and a zero byte.
  EXPECT_EQ(lastRequest(sim, CMD_HOLIDAYTZ_WRQ), (Bytes{0x01, 0x00, 0x0C, 0x18, 0x0C, 0x1A, 0x05, 0x00}));
  int v[5] = {};
  ASSERT_EQ(VX_GetHolidayTZ(handle, 1, &v[0], &v[1], &v[2], &v[3], &v[4]), 1);
  EXPECT_EQ((std::array{v[0], v[1], v[2], v[3], v[4]}), (std::array{12, 24, 12, 26, 5}));
  // The read sends the holiday number followed by seven zero bytes.
  EXPECT_EQ(lastRequest(sim, CMD_HOLIDAYTZ_RRQ), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
  // 24 is a valid number (only 25 is refused); it is merely unset, so the terminal answers -100.
  EXPECT_EQ(VX_GetHolidayTZ(handle, 24, &v[0], &v[1], &v[2], &v[3], &v[4]), -100);  // unset
}

TEST_F(SdkTest, HolidayTimeZoneRangesAreCheckedBeforeSending) {
  struct Case {
    int holiday, sm, sd, em, ed;
  };
  // These cases bound holidays to 1..24, months to 1..12 and days to 1..31 for both start and end.
  for (const Case& c : {Case{25, 1, 1, 1, 1}, Case{0, 1, 1, 1, 1}, Case{1, 13, 1, 1, 1}, Case{1, 1, 32, 1, 1},
                        Case{1, 1, 1, 0, 1}, Case{1, 1, 1, 1, 0}})
    EXPECT_EQ(VX_SetHolidayTZ(handle, c.holiday, c.sm, c.sd, c.em, c.ed, 1), 4) << c.holiday << " " << c.sm;
  int v = 0;
  EXPECT_EQ(VX_GetHolidayTZ(handle, 25, &v, &v, &v, &v, &v), 4);
  // Neither the refused writes nor the refused read produced a request.
  EXPECT_EQ(sim.count(CMD_HOLIDAYTZ_WRQ) + sim.count(CMD_HOLIDAYTZ_RRQ), 0u);
}

// ---- Time-zone lists ------------------------------------------------------------

TEST_F(SdkTest, GroupListCountStopsAtTheFirstZero) {
  const int zones[3] = {5, 0, 9};
  ASSERT_EQ(VX_SetGroupTZs(handle, 4, zones), 1);
  // The payload is the group, the count, then all three zones as 32-bit values. The count is 1
  // because counting stops at the first zero, even though 9 follows.
  EXPECT_EQ(lastRequest(sim, CMD_GRPTZ_WRQ), (Bytes{4, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0}));
  int back[3] = {-9, -9, -9};
  ASSERT_EQ(VX_GetGroupTZs(handle, 4, back), 1);
  // Only the counted zone comes back; the slots after it read as 0.
  EXPECT_EQ((std::array{back[0], back[1], back[2]}), (std::array{5, 0, 0}));

  ASSERT_EQ(VX_SetGroupTZs(handle, 4, nullptr), 1);  // the number alone clears
  // A null list sends just the group number, which leaves the group with no zones.
  EXPECT_EQ(lastRequest(sim, CMD_GRPTZ_WRQ), (Bytes{4, 0, 0, 0}));
  ASSERT_EQ(VX_GetGroupTZs(handle, 4, back), 1);
  EXPECT_EQ((std::array{back[0], back[1], back[2]}), (std::array{0, 0, 0}));
}

TEST_F(SdkTest, UserListReadOfANegativeNumberCarriesTheFlag) {
  const int zones[4] = {3, 7, 0, 0};
  ASSERT_EQ(VX_SetUserTZs(handle, 12, zones), 1);
  int back[4] = {}, flag = -1;
  ASSERT_EQ(VX_GetUserTZs(handle, 12, back, &flag), 1);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ((std::array{back[0], back[1], back[2]}), (std::array{3, 7, 0}));

  // The terminal answers a negative number with its count inverted.
  ASSERT_EQ(VX_GetUserTZs(handle, -12, back, &flag), 1);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ((std::array{back[0], back[1], back[2]}), (std::array{3, 7, 0}));
  // -12 goes out as its 32-bit two's-complement bytes.
  EXPECT_EQ(lastRequest(sim, CMD_USERTZ_RRQ), (Bytes{0xF4, 0xFF, 0xFF, 0xFF}));

  sim.setReply(CMD_USERTZ_RRQ, {CMD_ACK_ERROR, 0, {}}, vxsim::kOnce);
  flag = 7;
  EXPECT_EQ(VX_GetUserTZs(handle, 12, back, &flag), -2);
  // The flag is reset to 0 even when the read is refused.
  EXPECT_EQ(flag, 0);
}

// ---- TFT terminals: users known by ID text -------------------------------------

vxsim::TerminalData idUsers() {
  // Two users with internal numbers 4 and 9 and ID texts "100" and "200", both in group 1.
  // users[1] is number 9.
  vxsim::TerminalData data;
  for (const auto& [number, id] : {std::pair{4, "100"}, std::pair{9, "200"}}) {
    vxsim::User u;
    u.number = static_cast<std::uint16_t>(number);
    u.userId = id;
    u.group = 1;
    data.users.push_back(u);
  }
  return data;
}

TEST(AccessTft, UnknownUserIdChangesNobody) {
  Terminal t(sdktest::kTft, idUsers());
  // lastUserNumber points at user 9, so an unresolved ID that fell back to it would change that
  // user.
  t.conn().lastUserNumber = 9;  // someone was created last; an unknown ID must not land on them
  const int zones[4] = {1, 2, 3, 3};
  // An unknown ID answers 0 for each call and sends nothing.
  EXPECT_EQ(VX_SetUserGroup(t.handle, 555, 3), 0);
  EXPECT_EQ(VX_SetUserTZs(t.handle, 555, zones), 0);
  int list[4] = {}, flag = -1;
  EXPECT_EQ(VX_GetUserTZs(t.handle, 555, list, &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(t.sim.count(CMD_USERGRP_WRQ) + t.sim.count(CMD_USERTZ_WRQ) + t.sim.count(CMD_USERTZ_RRQ), 0u);
  // User 9, the last one created, keeps group 1.
  EXPECT_EQ(t.sim.terminal().users[1].group, 1);
}

TEST(AccessTft, UserGroupWriteResolvesTheIdWhileTheReadTakesTheNumberAsGiven) {
  Terminal t(sdktest::kTft, idUsers());
  ASSERT_EQ(VX_SetUserGroup(t.handle, 200, 6), 1);
  // ID "200" resolves to internal number 9, sent as four bytes before the group byte 6.
  EXPECT_EQ(lastRequest(t.sim, CMD_USERGRP_WRQ), (Bytes{9, 0, 0, 0, 6}));
  EXPECT_EQ(t.sim.terminal().users[1].group, 6);

  // The read sends the number after the PIN2 look-up only: 9 is the internal
  // number of ID "200".
  int group = 0;
  ASSERT_EQ(VX_GetUserGroup(t.handle, 9, &group), 1);
  EXPECT_EQ(group, 6);
  EXPECT_EQ(lastRequest(t.sim, CMD_USERGRP_RRQ), (Bytes{9, 0, 0, 0}));
  // The read sends 200 unchanged; there is no user 200, so the terminal refuses.
  EXPECT_EQ(VX_GetUserGroup(t.handle, 200, &group), -2);  // no user 200: the terminal refuses
}

TEST(AccessTft, FourValueListsAreStoredRawAndTheMinusOneFormMovesTheFirstZone) {
  Terminal t(sdktest::kTft, idUsers());
  const int zones[4] = {7, 8, 9, 2};  // the fourth is the count sent
  ASSERT_EQ(VX_SetUserTZs(t.handle, 100, zones), 1);
  // User ID "100" becomes number 4 and the fourth value, 2, is the count. All three zones 7, 8 and
  // 9 still go out, although the count is 2.
  EXPECT_EQ(lastRequest(t.sim, CMD_USERTZ_WRQ),
            (Bytes{4, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0}));
  int back[4] = {}, flag = 0;
  ASSERT_EQ(VX_GetUserTZs(t.handle, 100, back, &flag), 1);
  EXPECT_EQ((std::array{back[0], back[1], back[2], back[3]}), (std::array{7, 8, 9, 2}));
  // The flag comes back as 7, equal to the first stored zone.
  EXPECT_EQ(flag, 7);

  int minusOne[4] = {-1, 0, 0, 0};
  ASSERT_EQ(VX_GetUserTZs(t.handle, 100, minusOne, &flag), 1);
  // When the list starts with -1, that slot keeps -1, and the first zone 7 appears in the third
  // slot after 8.
  EXPECT_EQ((std::array{minusOne[0], minusOne[1], minusOne[2], minusOne[3]}), (std::array{-1, 8, 7, 2}));
}

TEST(AccessTft, AnEmptyListReplyIsAnEmptyListNotTheNumberAsked) {
  Terminal t(sdktest::kTft, idUsers());
  t.sim.setReply(CMD_GRPTZ_RRQ, {CMD_ACK_OK, 0, {}}, vxsim::kOnce);
  int list[4] = {5, 5, 5, 5};
  // An empty reply zeroes all four slots instead of echoing 0x30007 from the request.
  ASSERT_EQ(VX_GetGroupTZs(t.handle, 0x30007, list), 1);
  EXPECT_EQ((std::array{list[0], list[1], list[2], list[3]}), (std::array{0, 0, 0, 0}));
}

// ---- Wiegand format and the door ------------------------------------------------

TEST_F(SdkTest, WiegandFormatMissingIsEmptyAndLongTextsAreRefused) {
  std::vector<char> format(100, 'X');
  ASSERT_EQ(VX_GetWiegandFmt(handle, format.data()), 1);
  // With no Wiegand option on the terminal, the text comes back empty.
  EXPECT_STREQ(format.data(), "");

  const std::string longest(88, 'w');
  ASSERT_EQ(VX_SetWiegandFmt(handle, longest.c_str()), 1);
  // Eighty-eight characters are the longest text accepted; it lands verbatim in the option
  // "WiegandFmt".
  EXPECT_EQ(sim.option("WiegandFmt"), longest);
  ASSERT_EQ(VX_GetWiegandFmt(handle, format.data()), 1);
  EXPECT_EQ(std::string(format.data()), longest);

  // The records are cleared so the zero count below concerns only the refused 89-character text.
  sim.clearRecords();
  EXPECT_EQ(VX_SetWiegandFmt(handle, std::string(89, 'w').c_str()), 4);
  EXPECT_EQ(sim.count(CMD_OPTIONS_WRQ), 0u);
}

TEST_F(SdkTest, UnlockAndDoorState) {
  ASSERT_EQ(VX_Unlock(handle, 5), 1);
  // The value is forwarded as given, negative values included.
  ASSERT_EQ(VX_Unlock(handle, -3), 1);  // passed on unchanged
  EXPECT_EQ(sim.unlockRequests(), (std::vector<std::int32_t>{5, -3}));
  int state = -1;
  ASSERT_EQ(VX_GetDoorState(handle, &state), 1);
  // The simulated door starts in state 0; 0xC1 is then reported verbatim.
  EXPECT_EQ(state, 0);
  sim.setDoorState(0xC1);
  ASSERT_EQ(VX_GetDoorState(handle, &state), 1);
  EXPECT_EQ(state, 0xC1);
}
}  // namespace
