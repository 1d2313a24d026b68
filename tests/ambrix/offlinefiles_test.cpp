// The offline files' codecs: user and template records byte by byte, the
// collections' cycle, and the desktop package's tables as an independent
// writer (python3-dbf) makes them, plus hostile tables made by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ambrix/hrdbtables.h"
#include "ambrix/offlinefiles.h"
#include "tables.h"

namespace fs = std::filesystem;
using namespace ambrixfiles;
using ambrixtest::Folder;
using ambrixtest::writeTables;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies a fixed-size record into a vector, so it compares and prints like the expected bytes
// built with cat.
template <std::size_t N>
Bytes bytesOf(const std::array<std::uint8_t, N>& record) {
  return Bytes(record.begin(), record.end());
}
// The characters only, with no terminating zero.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
// The stream is a temporary, so it is closed and its bytes flushed at the end of this statement,
// before any later read.
void spill(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The reference user: number 17, privilege 3, group 2, time zones 1:2:3 and a card whose third
// byte is zero, which the two layouts read back differently.
const User kAnn{17, "Ann", "12", 3, 2, "1:2:3", 65541};

}  // namespace

// The record is 28 bytes in all: the number as a little-endian word, privilege 3 as code 14, the
// password padded to 5 and the name to 8, four card bytes, a zero byte, the group byte, two bytes
// the time zones produce, and four zero bytes.
TEST(UserRecords, AnnInTheShortRecordByteByByte) {
  const Bytes expected = cat({{17, 0, 14}, text("12   "), text("Ann     "), {5, 0, 1, 0}, {0}, {0x82}, {0x81, 0x30},
                              {0, 0, 0, 0}});
  EXPECT_EQ(bytesOf(encodeUser(kAnn)), expected);
  const User back = decodeUser(encodeUser(kAnn));
  EXPECT_EQ(back.enrollNo, 17);
  EXPECT_EQ(back.name, "Ann     ");  // padding comes back
  EXPECT_EQ(back.password, "12   ");
  EXPECT_EQ(back.privilege, 3);
  EXPECT_EQ(back.group, 2);
  EXPECT_EQ(back.timeZones, "1:2:3");
  EXPECT_EQ(back.card, 5);  // 65541 = 05 00 01 00: the card ends at its first zero byte
}

// The record is 72 bytes: number word, privilege code, the password padded to 8 and the name to
// 24, the full card, the group, four little-endian words from the time zones, the number as text
// at offset 48, then zeros to the end.
TEST(UserRecords, AnnInTheLongRecordByteByByte) {
  Bytes expected = cat({{17, 0, 14}, text("12      "), text("Ann" + std::string(21, ' ')), {5, 0, 1, 0}, {2},
                        {1, 0, 1, 0, 2, 0, 3, 0}, text("17")});
  expected.resize(72, 0);
  EXPECT_EQ(bytesOf(encodeSsrUser(kAnn)), expected);
  const User back = decodeSsrUser(encodeSsrUser(kAnn));
  EXPECT_EQ(back.name, "Ann" + std::string(21, ' '));
  EXPECT_EQ(back.password, "12      ");
  // Unlike the short record, the card keeps all four bytes.
  EXPECT_EQ(back.card, 65541);
  EXPECT_EQ(back.group, 2);
  EXPECT_EQ(back.timeZones, "1:2:3");
}

TEST(UserRecords, TimeZoneTextsInBothLayouts) {
  // Each case gives the text and group written, then what the short record stores in its group
  // byte and gives back, and what the long record gives back.
  struct Case {
    std::string text;
    int group;
    std::string shortBack;
    int shortGroupByte, shortGroupBack;
    std::string longBack;
  };
  // Worked cases: "1:2:70" takes the 64-or-more rule, 48 + 70 mod 16 = 54. "-5" becomes the word
  // 65531, which the short record turns into 48 + 11 = 59 and the long record keeps. 9999999 keeps
  // 38527 (its value mod 65536) in the long record and becomes 48 + 15 = 63 in the short one.
  const Case cases[] = {
      {"1:2", 2, "1::2", 0x82, 2, "1::2"},
      {"0:0:0", 1, "::", 0x81, 1, "0::"},
      {"0:0:0", 0, "", 0x80, 128, "0::"},  // group byte 0x80 reads back as group 128
      {"", 2, "", 2, 2, ""},
      {"12", 2, "", 2, 2, ""},  // no colon: the group's time zones
      {"1:2:20", 2, "1:2:20", 0x92, 2, "1:2:20"},
      {"1:2:64", 2, "1:2:48", 0xB2, 2, "1:2:64"},  // 64 or more: 48 + value mod 16
      {"1:2:70", 2, "1:2:54", 0xB2, 2, "1:2:70"},
      {":9999999", 2, "::63", 0xB2, 2, "0::38527"},  // no overflow; the word keeps the low bits
      {"-5:1:1", 2, "59::1", 0x82, 2, "65531:1:1"},
  };
  for (const Case& c : cases) {
    User u = kAnn;
    u.timeZones = c.text;
    u.group = c.group;
    const UserRecord shortRecord = encodeUser(u);
    // Index 21 is the group byte. It follows the number word (0–1), privilege code (2), password
    // (3–7), name (8–15), card (16–19) and the zero byte (20).
    EXPECT_EQ(shortRecord[21], c.shortGroupByte) << c.text;
    const User shortBack = decodeUser(shortRecord);
    EXPECT_EQ(shortBack.timeZones, c.shortBack) << c.text;
    EXPECT_EQ(shortBack.group, c.shortGroupBack) << c.text;
    // Only the time zones are checked for the long layout, which keeps each number as a whole
    // word.
    EXPECT_EQ(decodeSsrUser(encodeSsrUser(u)).timeZones, c.longBack) << c.text;
  }
}

TEST(UserRecords, PrivilegeCodesBothWays) {
  // Only privileges 1, 2 and 3 have codes; anything else, negative or large, writes code 0.
  const std::pair<int, int> written[] = {{1, 2}, {2, 6}, {3, 14}, {0, 0}, {4, 0}, {-1, 0}, {14, 0}};
  for (auto [privilege, code] : written) EXPECT_EQ(privilegeCode(privilege), code) << privilege;
  // Reading inverts codes 2, 6 and 14 only; any other byte, 1 and 3 included, reads as privilege
  // 0.
  const std::pair<int, int> read[] = {{2, 1}, {6, 2}, {14, 3}, {0, 0}, {1, 0}, {3, 0}, {255, 0}};
  for (auto [code, privilege] : read) EXPECT_EQ(privilegeFromCode(static_cast<std::uint8_t>(code)), privilege) << code;
}

TEST(UserRecords, LongTextsAreCutAndTheCardScanStaysInItsFourBytes) {
  User u = kAnn;
  u.name = "Alexandrina";
  u.password = "1234567";
  u.card = 0;
  // The name is cut to its 8 bytes and the password to 5, with no error.
  UserRecord r = encodeUser(u);
  EXPECT_EQ(decodeUser(r).name, "Alexandr");
  EXPECT_EQ(decodeUser(r).password, "12345");
  EXPECT_EQ(decodeUser(r).card, 0);
  // A card without a zero byte: the fifth byte and the group byte add nothing.
  r[16] = r[17] = r[18] = r[19] = 0xFF;
  r[20] = 0x7F;
  EXPECT_EQ(decodeUser(r).card, -1);
  // The long record's number text holds the whole signed number.
  u.enrollNo = -2147483647 - 1;
  const SsrUserRecord s = encodeSsrUser(u);
  // The text starts at offset 48 and is followed by zeros inside the record, which end this
  // string; 11 characters fit with room to spare.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&s[48])), "-2147483648");
}

TEST(UserFiles, LayoutChosenByLengthAndTheNumberText) {
  // The head is 504 bytes with number word 17; each case writes a number text at offset 48.
  Bytes numbered(504, 0);
  numbered[0] = 17;
  // The text must name the same number as the word. Leading spaces and trailing non-digits are
  // accepted; a leading letter, a different number or an empty text is not.
  const std::pair<std::string, bool> texts[] = {{"17", true}, {"  17x", true}, {"A17", false}, {"18", false}, {"", false}};
  for (const auto& [t, ssr] : texts) {
    Bytes file = numbered;
    std::copy(t.begin(), t.end(), file.begin() + 48);
    EXPECT_EQ(holdsSsrUsers(file.size(), file), ssr) << t;
  }
  // A number text that never ends, and a head shorter than it claims.
  Bytes digits(504, '9');
  // Every byte is '9', so the number text has no end inside the record and the file is refused.
  EXPECT_FALSE(holdsSsrUsers(digits.size(), digits));
  // The size claims 504 bytes, but only 10 are given, too few to reach offset 48.
  EXPECT_FALSE(holdsSsrUsers(504, std::span(digits).first(10)));
  EXPECT_FALSE(holdsSsrUsers(0, {}));  // nothing past the end of an empty file
  // Sizes 56 and 57 are refused even with a matching head.
  EXPECT_FALSE(holdsSsrUsers(56, numbered));
  EXPECT_FALSE(holdsSsrUsers(57, numbered));
  EXPECT_TRUE(holdsSsrUsers(144, numbered));  // a multiple of 72 only
}

TEST(UserFiles, WholeRecordsAreLoadedAndHandedOutOnce) {
  Folder folder;
  // Only whole 28-byte records load: 57 bytes give 2, 27 give none, and an empty file loads with
  // capacity 0.
  for (auto [length, count] : {std::pair{56, 2}, {57, 2}, {27, 0}, {0, 0}}) {
    spill(folder / "users.dat", Bytes(length, 0));
    UserCollection users;
    ASSERT_EQ(users.load(folder / "users.dat"), kOk);
    EXPECT_EQ(users.capacity(), static_cast<std::uint64_t>(count)) << length;
    UserRecord r;
    int got = 0;
    while (users.next(r) == kOk) ++got;
    EXPECT_EQ(got, count);
    // After the last record, next keeps answering kNothingLeft.
    EXPECT_EQ(users.next(r), kNothingLeft);
  }
  UserCollection kept;
  ASSERT_EQ(kept.put(1, encodeUser(kAnn)), kOk);
  EXPECT_EQ(kept.load(folder / "missing.dat"), kFailed);
  EXPECT_TRUE(kept.present());  // a file that cannot be opened changes nothing
}

TEST(UserFiles, PutWriteCycleWithItsResults) {
  Folder folder;
  UserCollection users;
  // Writing with nothing put answers kNothingLeft and creates no file.
  EXPECT_EQ(users.write(folder / "none.dat"), kNothingLeft);
  EXPECT_FALSE(fs::exists(folder / "none.dat"));
  // Capacity 0 is refused and leaves no collection behind.
  EXPECT_EQ(users.put(0, encodeUser(kAnn)), kBadCapacity);
  EXPECT_FALSE(users.present());
  EXPECT_EQ(users.put(2, encodeUser(kAnn)), kOk);
  EXPECT_EQ(users.put(2, encodeUser(kAnn)), kOk);
  EXPECT_EQ(users.put(2, encodeUser(kAnn)), kFull);
  EXPECT_EQ(users.write(folder / "no-such-folder/users.dat"), kFailed);
  ASSERT_TRUE(users.present());  // kept for another try
  EXPECT_EQ(users.write(folder / "two.dat"), kOk);
  // A successful write empties the collection, which is why the control's second WriteUserFile
  // answers -2.
  EXPECT_FALSE(users.present());
  EXPECT_EQ(slurp(folder / "two.dat"), cat({bytesOf(encodeUser(kAnn)), bytesOf(encodeUser(kAnn))}));

  ASSERT_EQ(users.put(3, encodeUser(kAnn)), kOk);
  ASSERT_EQ(users.write(folder / "three.dat"), kOk);
  // With capacity 3 and one record put, the file still holds three 28-byte records; the last two
  // are zero-filled.
  EXPECT_EQ(slurp(folder / "three.dat"), cat({bytesOf(encodeUser(kAnn)), Bytes(56, 0)}));
}

TEST(UserFiles, AHugeCapacityCostsNothingUntilWrittenAndAShortWriteKeepsTheCollection) {
  SsrUserCollection users;
  // Capacity 2147483647 is the largest LONG; both puts succeed, and capacity() reports the value
  // unchanged.
  ASSERT_EQ(users.put(2147483647, encodeSsrUser(kAnn)), kOk);
  ASSERT_EQ(users.put(2147483647, encodeSsrUser(kAnn)), kOk);
  EXPECT_EQ(users.capacity(), 2147483647u);
  // /dev/full accepts no bytes, so the write fails and the collection stays present for another
  // try; the check is skipped where the device does not exist.
  if (fs::exists("/dev/full")) {
    EXPECT_EQ(users.write("/dev/full"), kFailed);
    EXPECT_TRUE(users.present());
  }
  // Handing out a composed collection goes on from the cursor, zeros after it.
  SsrUserRecord r;
  ASSERT_EQ(users.next(r), kOk);
  EXPECT_EQ(decodeSsrUser(r).enrollNo, 17);
  ASSERT_EQ(users.next(r), kOk);
  EXPECT_EQ(r, SsrUserRecord{});
}

TEST(Templates, RecordsForEmptyShortAndOverlongTemplates) {
  // The six head bytes hold the record size as a little-endian word (6 when there is no data), the
  // number word, the finger byte and a byte 1; the rest of the 608 bytes are spaces.
  const TemplateRecord empty = encodeTemplate({5, 1, ""});
  EXPECT_EQ(bytesOf(empty), cat({{6, 0, 5, 0, 1, 1}, Bytes(602, ' ')}));
  EXPECT_EQ(decodeTemplate(empty).data, "");

  const TemplateRecord ab = encodeTemplate({17, 3, "QUI="});
  // "QUI=" is stored decoded, as the bytes A and B, so the size word is 8.
  EXPECT_EQ(bytesOf(ab), cat({{8, 0, 17, 0, 3, 1, 'A', 'B'}, Bytes(600, ' ')}));
  const Template back = decodeTemplate(ab);
  EXPECT_EQ(back.data, "QUI=");
  EXPECT_EQ(back.enrollNo, 17);
  EXPECT_EQ(back.fingerIndex, 3);

  Bytes big(700);
  // 700 bytes is more than the 602 the record has room for.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const TemplateRecord cut = encodeTemplate({1, 0, base64Encode(big)});
  // The size word reads 608, the full record; the data is cut to 602 bytes and decodes back as the
  // first 602.
  EXPECT_EQ(cut[0] | cut[1] << 8, 608);
  EXPECT_EQ(decodeTemplate(cut).data, base64Encode(std::span(big).first(602)));

  TemplateRecord odd = ab;
  odd[0] = odd[1] = 0xFF;  // a size past the record: the whole record's room
  // The room includes the trailing spaces, so they come back encoded too.
  EXPECT_EQ(decodeTemplate(odd).data, base64Encode(std::span(odd).subspan(6)));
  odd[0] = 3;
  odd[1] = 0;  // a size below the record's head: no template
  EXPECT_EQ(decodeTemplate(odd).data, "");
}

TEST(Base64, DecodingStopsAtPaddingOrAForeignCharacter) {
  // Decoding stops at '=' or at any character outside the alphabet, keeps the bytes already
  // complete and drops a lone trailing character. So "QU!JD" gives only "A" from QU, and "Q" gives
  // nothing.
  const std::pair<std::string, std::string> cases[] = {
      {"QUJD", "ABC"}, {"QUI=", "AB"}, {"QUI", "AB"}, {"QQ==", "A"}, {"QQ", "A"}, {"Q", ""},
      {"QU!JD", "A"}, {"QUJD\nQUJD", "ABC"}, {"=QUJD", ""}, {"", ""}};
  for (const auto& [in, out] : cases) {
    const Bytes got = base64Decode(in, 602);
    EXPECT_EQ(std::string(got.begin(), got.end()), out) << in;
  }
  // The second argument caps the output: eight characters decode to six bytes, cut to 4.
  EXPECT_EQ(base64Decode("QUJDREVG", 4).size(), 4u);
}

TEST(Base64, EncodingMatchesCoreutils) {
  if (std::system("base64 --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "coreutils' base64 is not installed";
  Folder folder;
  // A fixed seed gives the same data on every run.
  std::mt19937 random(22);
  // The lengths cover each remainder mod 3, and 602 is the template record's room.
  for (std::size_t length : {0, 1, 2, 3, 4, 5, 57, 602}) {
    Bytes data(length);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    spill(folder / "in", data);
    // -w0 keeps the output on one line, matching base64Encode; the paths are single-quoted for the
    // shell.
    const std::string command = "base64 -w0 '" + (folder / "in") + "' > '" + (folder / "out") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Bytes expected = slurp(folder.path() / "out");
    EXPECT_EQ(base64Encode(data), std::string(expected.begin(), expected.end())) << length;
    // The decode limit of 1000 is above every length here, so it cuts nothing.
    EXPECT_EQ(base64Decode(base64Encode(data), 1000), data) << length;
  }
}

// ---- desktop attendance tables ----

namespace {

// A DBF file made by hand, for shapes no writer makes.
struct Descriptor {
  std::string name;
  // This is the field's offset inside a record, written to descriptor bytes 12–15. Records begin
  // with the one-byte deletion flag, so the first field sits at 1.
  std::uint32_t displacement;
  std::uint8_t length;
};
// Builds the 32-byte header: type byte 0x30, record count at 4–7, header length at 8–9 and record
// length at 10–11. One 32-byte character descriptor follows per field. The given lengths are
// written as they are, even when they contradict the bytes that follow, which is what the
// hostile-table test needs.
Bytes handMadeDbf(std::uint32_t count, std::uint16_t headerLength, std::uint16_t recordLength,
                  const std::vector<Descriptor>& fields, const std::vector<std::string>& records) {
  Bytes file(32, 0);
  file[0] = 0x30;
  for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<std::uint8_t>(count >> (8 * i));
  file[8] = static_cast<std::uint8_t>(headerLength);
  file[9] = static_cast<std::uint8_t>(headerLength >> 8);
  file[10] = static_cast<std::uint8_t>(recordLength);
  file[11] = static_cast<std::uint8_t>(recordLength >> 8);
  for (const Descriptor& d : fields) {
    Bytes desc(32, 0);
    std::copy(d.name.begin(), d.name.end(), desc.begin());
    desc[11] = 'C';
    for (int i = 0; i < 4; ++i) desc[12 + i] = static_cast<std::uint8_t>(d.displacement >> (8 * i));
    desc[16] = d.length;
    file.insert(file.end(), desc.begin(), desc.end());
  }
  // Zeros pad the header up to its stated length; a header already longer than that is left as it
  // is, and no descriptor terminator byte is written.
  if (file.size() < headerLength) file.resize(headerLength, 0);
  for (const std::string& r : records) file.insert(file.end(), r.begin(), r.end());
  return file;
}
// 296 plus 32 per descriptor is the header length the tests give; the other calls use the same sum
// for their field counts.
constexpr std::uint16_t kTwoFields = 296 + 64;

// The merge cases: in attendance, a file name in upper case, an ignored DEPT column, a third row
// marked deleted and a row before the range. In history, a copy of an attendance row's badge, date
// and shift, a second shift, a blank badge and a later day. In the employee table, a repeated
// badge.
const char* const kPackage = R"json({
  "ATTEND.DBF": {"fields": "BADGENO C(6); DATE D; SHIFTNO C(1); DAYTYPE C(15); WORK N(6,2); OVERTIME C(6); DIFFOT C(6); SHORT C(6); REMARK C(40); DEPT C(10)",
    "rows": [["1001", "20080102", "1", "Workday", 8.5, "-1.5e1", "", "inf", "A remark longer than thirty characters", "Ignored"],
             ["1002", "20080102", "1", "Workday", 7, "", "", "", "", ""],
             ["1001", "20080103", "1", "Deleted", 1, "", "", "", "", ""],
             ["1003", "20080104", "1", "Unknown", 2, "", "", "", "", ""],
             ["1001", "20071231", "1", "Early", 3, "", "", "", "", ""]],
    "deleted": [2]},
  "history.dbf": {"fields": "BADGENO C(6); DATE D; SHIFTNO C(1); DAYTYPE C(15); WORK N(6,2)",
    "rows": [["1001", "20080102", "1", "Old copy", 1],
             ["1001", "20080102", "2", "Second shift", 4],
             ["", "20080105", "1", "No badge", 5],
             ["1002", "20080110", "1", "Later", 6]]},
  "badge.dbf": {"fields": "BADGENO C(6); BADGENAME C(40); EMPNO C(14); DEPT C(30); SECTION C(30); GRPCODE C(1); DATE D",
    "rows": [["1001", "Ann", "E-1", "Sales", "North", "A", ""],
             ["1002", "Bob", "E-2", "Stores", "South", "B", ""],
             ["1001", "Ann again", "E-9", "", "", "", ""]]}
})json";

// Pads with spaces or cuts to the width, the way the tables' fixed character fields come back.
std::string padded(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

}  // namespace

TEST(HrdbTables, MergesHistoryBeforeAttendanceWithEmployeeData) {
  AMBRIX_NEED_DBF_WRITER();
  Folder folder;
  ASSERT_TRUE(writeTables(folder, kPackage));
  // Backslashes as separators, and the attendance table found in upper case.
  std::string dir = folder.path().string();
  std::replace(dir.begin(), dir.end(), '/', '\\');
  // A to date before from leaves the range open upward, so only the Early row (20071231) falls
  // outside it.
  const auto merged = readHrdb(dir, dateRange("20080101", "20071231"));
  ASSERT_TRUE(merged.has_value());
  std::vector<std::string> days;
  for (const HrdbRecord& r : *merged) days.push_back(std::string(r.field(kDayType)));
  // A badge written empty is six spaces, which is a badge text like any other.
  const std::vector<std::string> expected = {padded("Second shift", 15), padded("No badge", 15),
                                             padded("Later", 15),        padded("Workday", 15),
                                             padded("Workday", 15),      padded("Unknown", 15)};
  // History rows come first, with Old copy dropped because attendance has the same badge, date and
  // shift. Attendance follows, without its deleted row and its 2007 row.
  ASSERT_EQ(days, expected);

  // Index 3 is the first attendance row, badge 1001.
  const HrdbRecord& ann = (*merged)[3];
  EXPECT_EQ(ann.field(kBadgeNo), "1001  ");
  EXPECT_EQ(ann.field(kBadgeName), padded("Ann", 40));  // the first employee row of the badge
  EXPECT_EQ(ann.field(kEmpNo), padded("E-1", 14));
  EXPECT_EQ(ann.field(kDept), padded("Sales", 30));  // from the badge table, not the attendance one
  EXPECT_EQ(ann.field(kGrpCode), "A");
  EXPECT_EQ(ann.field(kDate), "20080102");
  EXPECT_EQ(ann.field(kRemark), std::string("A remark longer than thirty characters").substr(0, 30));
  EXPECT_EQ(numberValue(ann.field(kWork)), 8.5);
  // Number fields keep five characters: "  8.50" is read as "  8.5", "-1.5e1" as "-1.5e".
  EXPECT_EQ(ann.field(kOvertime), "-1.5e");
  // A dangling exponent is ignored, so "-1.5e" reads as -1.5, just as "1e" reads as 1 in the
  // number test.
  EXPECT_EQ(numberValue(ann.field(kOvertime)), -1.5);
  EXPECT_EQ(numberValue(ann.field(kDiffOt)), 0.0);
  // DIFFOT was empty and SHORT held "inf"; both read as 0.
  EXPECT_EQ(numberValue(ann.field(kShort)), 0.0);

  // Badge 1003 has no employee row, so each employee field is spaces at its full width.
  const HrdbRecord& stranger = (*merged)[5];
  EXPECT_EQ(stranger.field(kBadgeName), std::string(40, ' '));
  EXPECT_EQ(stranger.field(kEmpNo), std::string(14, ' '));
  EXPECT_EQ(stranger.field(kDept), std::string(30, ' '));
  EXPECT_EQ(stranger.field(kSection), std::string(30, ' '));
  EXPECT_EQ(stranger.field(kGrpCode), " ");
}

TEST(HrdbTables, MergeDropsRepeatedAndUnnamedHistoryAndTakesTheFirstEmployee) {
  auto day = [](const char* badge, const char* date, const char* shift, const char* type) {
    HrdbRecord r;
    r.set(kBadgeNo, badge);
    r.set(kDate, date);
    r.set(kShiftNo, shift);
    r.set(kDayType, type);
    return r;
  };
  auto employee = [](const char* badge, const char* name) {
    HrdbRecord r;
    r.set(kBadgeNo, badge);
    r.set(kBadgeName, name);
    return r;
  };
  // Two attendance rows with the same key are both kept, since only history rows are dropped.
  const std::vector<HrdbRecord> attendance = {day("7", "20080102", "1", "a0"), day("7", "20080102", "1", "a1")};
  // h0 repeats a0's badge, date and shift. h1 has a truly empty badge, not six spaces. h3's badge
  // 70 only starts with 7 and has no employee.
  const std::vector<HrdbRecord> history = {day("7", "20080102", "1", "h0"), day("", "20080102", "1", "h1"),
                                           day("7", "20080102", "2", "h2"), day("70", "20080102", "1", "h3")};
  const auto merged = mergeDayRecords(attendance, history, {employee("7", "First"), employee("7", "Second")});
  std::vector<std::string> order;
  for (const HrdbRecord& r : merged) order.push_back(std::string(r.field(kDayType)) + "/" + std::string(r.field(kBadgeName)));
  // h0 and h1 are dropped. Kept history comes first, and names come from the first employee of
  // badge 7.
  const std::vector<std::string> expected = {"h2/First", "h3/" + std::string(40, ' '), "a0/First", "a1/First"};
  EXPECT_EQ(order, expected);
}

TEST(HrdbTables, DateBounds) {
  struct Case {
    const char* from;
    const char* to;
    const char* keptFrom;
    const char* keptTo;
  };
  // A to before from becomes 29991231, and an empty to does too. An empty or pre-1900 from becomes
  // 19000101. A from past 29991231 puts both bounds back to the full range.
  const Case cases[] = {{"20080101", "20071231", "20080101", "29991231"},
                        {"18991231", "", "19000101", "29991231"},
                        {"", "20080102", "19000101", "20080102"},
                        {"30000101", "30000101", "19000101", "29991231"},
                        {"20080102", "20080102", "20080102", "20080102"}};
  for (const Case& c : cases) {
    const DateRange r = dateRange(c.from, c.to);
    EXPECT_EQ(r.from, c.keptFrom) << c.from << " " << c.to;
    EXPECT_EQ(r.to, c.keptTo) << c.from << " " << c.to;
  }
}

TEST(HrdbTables, NarrowRangeAndAMissingTable) {
  AMBRIX_NEED_DBF_WRITER();
  Folder folder;
  ASSERT_TRUE(writeTables(folder, kPackage));
  // On this day, Old copy is dropped against attendance's row for badge 1001.
  const auto day = readHrdb(folder.path().string(), dateRange("20080102", "20080102"));
  ASSERT_TRUE(day.has_value());
  EXPECT_EQ(day->size(), 3u);  // the second shift from history, then two attendance rows
  fs::remove(folder.path() / "badge.dbf");
  // Without badge.dbf the whole read fails, not just the names.
  EXPECT_FALSE(readHrdb(folder.path().string(), DateRange{}).has_value());
}

TEST(HrdbTables, OlderDbaseHeadersLoseTheirLastNineDescriptors) {
  AMBRIX_NEED_DBF_WRITER();
  Folder folder;
  std::string fields = "BADGENO C(6); DATE C(8)";
  for (int i = 1; i <= 9; ++i) fields += "; F" + std::to_string(i) + " C(1)";
  // eleven.dbf holds BADGENO, DATE and nine one-character fields; nine.dbf holds the two and seven
  // more. Both are written as dBase III files.
  ASSERT_TRUE(writeTables(folder, R"json({"eleven.dbf": {"type": "db3", "fields": ")json" + fields + R"json(",
      "rows": [["1001", "20080102", "", "", "", "", "", "", "", "", ""]]},
    "nine.dbf": {"type": "db3", "fields": "BADGENO C(6); DATE C(8); F1 C(1); F2 C(1); F3 C(1); F4 C(1); F5 C(1); F6 C(1); F7 C(1)",
      "rows": [["1001", "20080102", "", "", "", "", "", "", ""]]}})json"));
  const auto eleven = readDbfLayout(slurp(folder.path() / "eleven.dbf"));
  ASSERT_TRUE(eleven.has_value());
  // Losing the last nine of eleven descriptors still leaves BADGENO and DATE.
  EXPECT_TRUE(eleven->places[kBadgeNo].present);
  EXPECT_TRUE(eleven->places[kDate].present);
  const auto rows = readTable(slurp(folder.path() / "eleven.dbf"), TableKind::Attendance, DateRange{});
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].field(kDate), "20080102");

  const auto nine = readDbfLayout(slurp(folder.path() / "nine.dbf"));
  ASSERT_TRUE(nine.has_value());
  // With nine descriptors all are lost, BADGENO included.
  EXPECT_FALSE(nine->places[kBadgeNo].present);
  // Without a date every day row is below the range.
  EXPECT_TRUE(readTable(slurp(folder.path() / "nine.dbf"), TableKind::History, DateRange{})->empty());
  // The badge kind does not filter by date, so its row stays.
  EXPECT_EQ(readTable(slurp(folder.path() / "nine.dbf"), TableKind::Badge, DateRange{})->size(), 1u);
}

TEST(HrdbTables, HostileTablesAreReadSafely) {
  // Records are 13 bytes: the deletion flag, a 4-character badge at offset 1 and an 8-character
  // date at offset 5.
  const std::vector<Descriptor> fields = {{"BADGENO", 1, 4}, {"DATE", 5, 8}};
  const std::string row = " 100120080102";
  // Record length 0: no records, whatever the count says.
  EXPECT_TRUE(readTable(handMadeDbf(1000000, kTwoFields, 0, fields, {row}), TableKind::Badge, {})->empty());
  // A count far beyond the file: only the whole records.
  auto whole = readTable(handMadeDbf(0xFFFFFFFF, kTwoFields, 13, fields, {row, row, row.substr(0, 5)}),
                         TableKind::Attendance, {});
  ASSERT_TRUE(whole.has_value());
  // There are two whole records and a 5-byte fragment; the count of 0xFFFFFFFF is ignored beyond
  // what the file holds.
  EXPECT_EQ(whole->size(), 2u);
  // A header shorter than its 32 bytes, or descriptors past the end.
  EXPECT_FALSE(readTable(Bytes(31, 0), TableKind::Badge, {}).has_value());
  // The header length claims ten descriptors, but the file is cut to the header and two of them.
  Bytes cut = handMadeDbf(1, 296 + 32 * 10, 13, fields, {});
  cut.resize(32 + 64);
  EXPECT_FALSE(readTable(cut, TableKind::Badge, {}).has_value());
  // A header length beyond the file: no records.
  Bytes longHeader = handMadeDbf(5, kTwoFields, 13, fields, {});
  // Header length 0x7FFF lies far beyond the file.
  longHeader[8] = 0xFF;
  longHeader[9] = 0x7F;
  EXPECT_FALSE(readDbfLayout(longHeader).has_value());  // its descriptors would lie past the end
  // A field that runs past its record is absent; the other is read.
  const std::vector<Descriptor> overrun = {{"BADGENO", 1, 4}, {"DATE", 0xFFFFFFF0u, 255}};
  // DATE's offset plus its length passes both 32 bits and the record. Badges keep the row, while
  // attendance, which needs a date, keeps none.
  auto badges = readTable(handMadeDbf(1, kTwoFields, 13, overrun, {row}), TableKind::Badge, {});
  ASSERT_EQ(badges->size(), 1u);
  EXPECT_EQ((*badges)[0].field(kBadgeNo), "1001");
  EXPECT_TRUE(readTable(handMadeDbf(1, kTwoFields, 13, overrun, {row}), TableKind::Attendance, {})->empty());
  // Unknown and repeated names: the later descriptor wins, case matters.
  const std::vector<Descriptor> repeated = {{"badgeno", 5, 4}, {"BADGENO", 5, 4}, {"BADGENO", 1, 4}, {"DATE", 5, 8}};
  // badgeno in lower case is not BADGENO. Of the two BADGENO descriptors, the one at offset 1
  // comes later and gives 1001.
  auto later = readTable(handMadeDbf(1, 296 + 32 * 4, 13, repeated, {row}), TableKind::Badge, {});
  EXPECT_EQ((*later)[0].field(kBadgeNo), "1001");
  // A deleted record and a value with a zero byte inside.
  std::string zero = row;
  // The badge field becomes '1', '0', zero, '1', and its value ends at the zero: "10".
  zero[3] = '\0';
  // The first record starts with '*', the deletion mark, and is skipped.
  auto rows = readTable(handMadeDbf(2, kTwoFields, 13, fields, {"*" + row.substr(1), zero}), TableKind::Badge, {});
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].field(kBadgeNo), "10");
}

TEST(HrdbTables, NumbersWithoutTheLocale) {
  // Numbers are parsed without the locale. Leading spaces and a sign are allowed, reading stops at
  // the first character that does not fit, and inf, nan and a bare sign give 0.
  const std::pair<const char*, double> cases[] = {{"  8.50", 8.5}, {"-1.5e1", -15.0}, {"", 0.0}, {"inf", 0.0},
                                                  {" +2", 2.0},   {".5", 0.5},       {"1.5x", 1.5}, {"nan", 0.0},
                                                  {"-", 0.0},     {"1e", 1.0}};
  for (auto [t, v] : cases) EXPECT_EQ(numberValue(t), v) << t;
}
