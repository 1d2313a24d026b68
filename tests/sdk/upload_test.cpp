// Writing and deleting users and templates one call at a time and in
// batches: what the terminal holds afterwards, what the connection's user view
// says without downloading again, and the refusals.
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "records.h"
#include "terminal_fixture.h"
#include "vxsdk/api/upload.h"
#include "vxsdk/api/users.h"
#include "vxsdk/codec/codec.h"

namespace {
using sdktest::Terminal;
using vxsim::Bytes;
using vxsim::User;

// ---- Builders ------------------------------------------------------------------

// A token-form template with `minutiae` minutiae and a square grid, in the
// normalised form the SDK sends (so what the terminal stores can be compared
// byte for byte with it).
Bytes fingerprint(std::uint32_t seed, int minutiae = 10, int gridSide = 2) {
  // The generator is seeded with `seed`, so the same arguments always give the same bytes. Tests
  // rely on this when they compare a stored template with a second call such as fingerprint(2).
  auto model = std::make_unique<vxcodec::TemplateModel>();
  std::mt19937 draw(seed);
  model->quality = 60;
  model->minutiaCount = minutiae;
  for (int i = 0; i < minutiae; ++i) {
    auto& m = model->minutiae[static_cast<std::size_t>(i)];
    m.x = static_cast<int>(draw() % 512);
    m.y = static_cast<int>(draw() % 512);
    m.direction = static_cast<int>(draw() % 256);
    // auxA ranges from -1 to 62, and auxB from 0 to 255.
    m.auxA = static_cast<int>(draw() % 64) - 1;
    m.auxB = static_cast<int>(draw() % 256);
  }
  model->grid.width = model->grid.height = gridSide;
  for (int r = 0; r < gridSide; ++r)
    for (int c = 0; c < gridSide; ++c) model->grid.cells[r][c] = static_cast<std::uint8_t>((seed + r * 7 + c * 3) % 120);
  Bytes raw(vxcodec::kTemplateArea);
  // The encoder writes into a buffer of full template-area size and returns the length it used,
  // and the resize trims to that length. Passing gridSide > 0 decides whether a grid is encoded,
  // so gridSide 0 gives a grid-less template, as the tiny and big templates below use.
  raw.resize(vxcodec::encodeTokenForm(*model, gridSide > 0, raw));
  Bytes normal(vxcodec::kTemplateArea);
  // The comparisons need the normalised bytes, not the raw encoding, because the terminal stores
  // the form the SDK sends.
  normal.resize(vxcodec::normaliseTemplate(raw, normal));
  return normal;
}

// A text and a number ("U" and 12 give "U12").
std::string label(const char* prefix, int n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

// The 2048-byte template area a caller passes.
struct TemplateArea {
  // The array is value-initialised, so the bytes after the template stay zero.
  explicit TemplateArea(const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), area.begin()); }
  unsigned char* data() { return area.data(); }
  std::array<unsigned char, vxcodec::kTemplateArea> area{};
};

// Only the number, PIN2, name and privilege are set; every other field keeps User's default.
User user28(std::uint16_t number, std::int32_t pin2, const std::string& name = "", std::uint8_t privilege = 0) {
  User u;
  u.number = number;
  u.pin2 = pin2;
  u.name = name;
  u.privilege = privilege;
  return u;
}

// The name is derived from the ID, so "A-1" gets the name "NA-1".
User idUser(std::uint16_t number, const std::string& userId) {
  User u;
  u.number = number;
  u.userId = userId;
  u.name = "N" + userId;
  return u;
}

vxsim::TerminalData holding(std::vector<User> users, std::vector<vxsim::FingerTemplate> templates = {}) {
  vxsim::TerminalData d;
  d.users = std::move(users);
  d.templates = std::move(templates);
  return d;
}

// Returns a copy of the terminal's first user with that number, or nullopt. The delete tests use
// the nullopt to show a user is gone.
std::optional<User> stored(const vxsim::Simulator& sim, std::uint16_t number) {
  for (const User& u : sim.terminal().users)
    if (u.number == number) return u;
  return std::nullopt;
}

// A template is identified by its user number and finger index together.
std::optional<Bytes> storedTemplate(const vxsim::Simulator& sim, std::uint16_t number, std::uint8_t finger) {
  for (const auto& f : sim.terminal().templates)
    if (f.number == number && f.finger == finger) return f.bytes;
  return std::nullopt;
}

// The user write as the terminal received it.
Bytes lastUserWrite(const vxsim::Simulator& sim) {
  // Each later CMD_USER_WRQ overwrites `last`, so the result is the payload of the most recent
  // user write. It is empty if none was received.
  Bytes last;
  for (const auto& p : sim.received())
    if (p.code == CMD_USER_WRQ) last = p.data;
  return last;
}

// ---- Single user writes ------------------------------------------------------------

TEST(UserWrite, NewNumbersFollowThePin2OrTheLowestFreeNumber) {
  // `number` and `pin2` are the arguments passed, and the expected fields describe where the write
  // lands.
  struct Case {
    const char* what;
    int number, pin2;
    int expectedNumber;
    std::int32_t expectedPin2;
  };
  // The terminal holds users 1–3 with PIN2 501–503. PIN2 70000 cannot be a 16-bit number, so the
  // lowest free number, 4, is used. PIN2 2 names number 2, which is taken, so the write also lands
  // on 4. PIN2 502 matches user 2, so that user is rewritten. Number 3 with PIN2 0 keeps 503, and
  // the new number 9 takes PIN2 9.
  const Case cases[] = {
      {"unused PIN2 becomes the number", 0, 12345, 12345, 12345},
      {"PIN2 beyond the numbers: lowest free", 0, 70000, 4, 70000},
      {"PIN2 whose number is taken: lowest free", 0, 2, 4, 2},
      {"PIN2 of a stored user: that user", 0, 502, 2, 502},
      {"number without PIN2 of a stored user keeps its PIN2", 3, 0, 3, 503},
      {"number without PIN2 of a new user: the number", 9, 0, 9, 9},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A fresh terminal for each case keeps earlier writes from changing which number is lowest and
    // free.
    Terminal t(sdktest::kDefault, holding({user28(1, 501), user28(2, 502), user28(3, 503)}));
    // The arguments after the handle are number, name, privilege level, enabled, password, card,
    // PIN2, group and time-zone list.
    ASSERT_EQ(VX_SetUserInfo(t.handle, k.number, "Ann", 1, 1, "123", nullptr, k.pin2, 2, nullptr), 1);
    const auto u = stored(t.sim, static_cast<std::uint16_t>(k.expectedNumber));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->pin2, k.expectedPin2);
    EXPECT_EQ(u->name, "Ann");
    // A write landing on numbers 1–3 replaces a user, and any other number adds a fourth.
    EXPECT_EQ(t.sim.terminal().users.size(), k.expectedNumber <= 3 ? 3u : 4u);
    // The user view is kept current: the look-ups answer without downloading again.
    EXPECT_EQ(VX_QueryUserByPIN2(t.handle, k.expectedPin2), k.expectedNumber);
    EXPECT_EQ(VX_GetUserPIN2(t.handle, k.expectedNumber), k.expectedPin2);
    // One user download covers the write and both look-ups. The look-ups are therefore answered
    // from the view the write updated.
    EXPECT_EQ(t.reads(CMD_USERTEMP_RRQ), 1u);
  }
}

TEST(UserWrite, RecordFieldsReachTheTerminalAsWritten) {
  Terminal t(sdktest::kDefault, holding({user28(1, 501)}));
  // The first four bytes are read little-endian as the card number, 0x12345678, and the fifth goes
  // to cardExtra.
  const unsigned char card[5] = {0x78, 0x56, 0x34, 0x12, 0x9A};
  const int zones[] = {7, 12, 40};
  // Privilege level 3 is passed with enabled 0, and group 0x1F. This checks that the name is
  // truncated, the password is truncated, the group is masked and the privilege is encoded.
  ASSERT_EQ(VX_SetUserInfo(t.handle, 20, "a name too long", 3, 0, "pass-word", card, 777, 0x1F, zones), 1);
  const auto u = stored(t.sim, 20);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->name, "a name t") << "at most 8 characters";
  EXPECT_EQ(u->password, "pass-") << "at most 5 characters";
  // Level 3 maps to device code 14, and bit 0 marks the user as disabled.
  EXPECT_EQ(u->privilege, 14 | 1) << "level 3, disabled";
  EXPECT_EQ(u->card, 0x12345678u);
  EXPECT_EQ(u->cardExtra, 0x9A);
  // Only the low four bits of the group are kept, so 0x1F becomes 0x0F.
  EXPECT_EQ(u->group, 0x0F);
  EXPECT_EQ(u->timeZones, (std::vector<std::uint8_t>{7, 12, 40}));
  EXPECT_EQ(u->pin2, 777);

  // Read back through the getter from the view the write updated.
  char name[9] = {}, password[6] = {};
  int privilege = -1, enabled = -1, pin2 = 0, group = 0, tz[4] = {};
  unsigned char cardOut[5] = {};
  // The getter turns device code 14|1 back into level 3 and enabled 0.
  ASSERT_EQ(VX_QueryUserInfo(t.handle, 20, name, &privilege, &enabled, password, cardOut, &pin2, &group, tz), 1);
  EXPECT_STREQ(name, "a name t");
  EXPECT_EQ(privilege, 3);
  EXPECT_EQ(enabled, 0);
  EXPECT_EQ(std::memcmp(cardOut, card, 5), 0);
  EXPECT_EQ(tz[0], 7);
  EXPECT_EQ(tz[2], 40);
}

TEST(UserWrite, TimeZoneListsPackUpToTheFirstZero) {
  struct Case {
    // `zones` is what the terminal stores, `groupByte` is byte 21 of the 28-byte record, and
    // `field` is its 16-bit word at byte 22.
    std::vector<int> list;  // empty: no list
    std::vector<std::uint8_t> zones;
    std::uint8_t groupByte;
    std::uint16_t field;
  };
  // Packing stops at the first zero, so {5, 0, 9} stores only 5. In the field the zones take 6, 6
  // and 4 bits, so {1, 2, 3} gives 1 + 128 + 12288 = 12417. Zone 61 is too wide for its 4 bits:
  // its low four bits go to bits 12–15 and its top two bits to 0x30 of the group byte. In these
  // cases 0x80 in the group byte is set exactly when some zone was packed. A leading -1 packs
  // nothing.
  const Case cases[] = {
      {{5, 0, 9}, {5}, 0x82, 5},
      {{1, 2, 3}, {1, 2, 3}, 0x82, 1 | 2 << 6 | 3 << 12},
      {{63, 62, 61}, {63, 62, 61}, 0x80 | 0x30 | 2, static_cast<std::uint16_t>(63 | 62 << 6 | (61 & 0xF) << 12)},
      {{-1, 4, 4}, {}, 0x02, 0},
      {{}, {}, 0x02, 0},
  };
  // One terminal serves every case, and each write rewrites user 5.
  Terminal t(sdktest::kDefault, holding({user28(1, 501)}));
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::PrintToString(k.list));
    ASSERT_EQ(VX_SetUserInfo(t.handle, 5, "Z", 0, 1, nullptr, nullptr, 55, 2, k.list.empty() ? nullptr : k.list.data()),
              1);
    const Bytes sent = lastUserWrite(t.sim);
    // Byte 21 of the 28-byte record carries the group (2 here), and bytes 22–23 carry the zone
    // word.
    ASSERT_EQ(sent.size(), 28u);
    EXPECT_EQ(sent[21], k.groupByte);
    EXPECT_EQ(vxbytes::readU16(&sent[22]), k.field);
    EXPECT_EQ(stored(t.sim, 5)->timeZones, k.zones);
  }
}

TEST(UserWrite, PrivilegeLevelsMapToDeviceCodes) {
  // The levels 0–3 map to codes 0, 2, 6 and 14, and level 10 comes through unchanged.
  const std::pair<int, std::uint8_t> cases[] = {{0, 0}, {1, 2}, {2, 6}, {3, 14}, {10, 10}};
  Terminal t(sdktest::kDefault, holding({user28(1, 501)}));
  for (const auto& [level, code] : cases) {
    for (const int enabled : {1, 0}) {
      ASSERT_EQ(VX_SetUserInfo(t.handle, 7, "P", level, enabled, nullptr, nullptr, 70, 1, nullptr), 1);
      // A disabled user gets bit 0 added to the code, so level 2 disabled stores 7.
      EXPECT_EQ(stored(t.sim, 7)->privilege, code | (enabled ? 0 : 1)) << level << " " << enabled;
    }
  }
}

// Old firmware gets the 17-byte user record instead of the 28-byte one.
TEST(UserWrite, OldFirmwareSendsTheShortFormAndDropsTheView) {
  Terminal t(sdktest::kOldFirmware, holding({user28(1, 0, "Old")}));
  // Building the view here lets the final check show that the write dropped it.
  ASSERT_EQ(VX_QueryUserByPIN2(t.handle, 1), 0);  // downloads the view
  ASSERT_EQ(VX_SetUserInfo(t.handle, 4, "Bob", 2, 0, "9", nullptr, 0, 0, nullptr), 1);
  const Bytes sent = lastUserWrite(t.sim);
  // In the layout, bytes 0–1 hold the number, bytes 2–9 the name and bytes 10–14 the password.
  // Byte 15 holds the privilege code, here level 2 (6) plus the disabled bit, and byte 16 is zero
  // for these arguments.
  Bytes expected(17, 0);
  expected[0] = 4;
  std::memcpy(&expected[2], "Bob", 3);
  expected[10] = '9';
  expected[15] = 6 | 1;
  expected[16] = 0;
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(stored(t.sim, 4)->name, "Bob");
  // After a short-form write the view is freed rather than updated, so the next look-up downloads
  // again.
  EXPECT_FALSE(t.conn().userBuffer.allocated()) << "the view was dropped";
}

TEST(UserWrite, RefusalsLeaveTheViewAndTheTerminalAlone) {
  Terminal t(sdktest::kDefault, holding({user28(1, 501, "One")}));
  // Numbers 65535 and -1 are both refused with -10.
  EXPECT_EQ(VX_SetUserInfo(t.handle, 65535, "X", 0, 1, nullptr, nullptr, 0, 1, nullptr), -10);
  EXPECT_EQ(VX_SetUserInfo(t.handle, -1, "X", 0, 1, nullptr, nullptr, 0, 1, nullptr), -10);
  // kOnce refuses only the next user write, so later calls behave normally.
  t.sim.setReply(CMD_USER_WRQ, {CMD_ACK_ERROR, 0, {}}, vxsim::kOnce);
  EXPECT_EQ(VX_SetUserInfo(t.handle, 1, "Changed", 0, 1, nullptr, nullptr, 0, 1, nullptr), -2);
  char name[9] = {};
  // The view still says "One" after the refused write, so it changes only once the terminal
  // acknowledges.
  ASSERT_EQ(VX_QueryUserInfo(t.handle, 1, name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_STREQ(name, "One");
  EXPECT_EQ(t.sim.terminal().users, holding({user28(1, 501, "One")}).users);
  EXPECT_EQ(VX_SetUserInfo(nullptr, 1, "X", 0, 1, nullptr, nullptr, 0, 1, nullptr), -1);
}

TEST(UserWrite, FailedDownloadGivesNoNewNumber) {
  // Without the user table no number is known to be free: writing number 1
  // could overwrite a stored user.
  Terminal t(sdktest::kDefault, holding({user28(1, 501, "One")}));
  // kAlways makes every data query answer this way, so the download cannot succeed on a retry.
  t.sim.setReply(CMD_QUERY_DATA, {CMD_ACK_DATA, 0, {}}, vxsim::kAlways);  // neither data nor a refusal
  // The result is -2 and no user write is sent at all, so the stored user 1 is untouched.
  EXPECT_EQ(VX_SetUserInfo(t.handle, 0, "New", 0, 1, nullptr, nullptr, 70000, 1, nullptr), -2);
  EXPECT_EQ(t.sim.count(CMD_USER_WRQ), 0u);
  EXPECT_EQ(stored(t.sim, 1)->name, "One");
}

TEST(UserWrite, StringIdUsersAreFoundByIdOrGivenTheLowestFreeNumber) {
  Terminal t(sdktest::kTft, holding({idUser(1, "A-1"), idUser(2, "A-2"), idUser(4, "A-4")}));
  // The third shift, 0x10003, is stored as 3, so only its low 16 bits reach the terminal.
  const int shifts[4] = {1, 2, 0x10003, 4};
  const int card = 0x0BADCAFE;
  // The arguments after the handle are user ID, name, level, enabled, password, card pointer,
  // department and shifts. Department 0x107 stores as 7.
  ASSERT_EQ(SSR_VX_SetUserInfo(t.handle, "B-new", "Bea", 2, 1, "secret99", &card, 0x107, shifts), 1);
  ASSERT_EQ(SSR_VX_SetUserInfo(t.handle, "A-2", "Renamed", 0, 0, nullptr, nullptr, 0, nullptr), 1);
  // Numbers 1, 2 and 4 are in use, so "B-new" takes 3 and then "C-new" takes 5.
  ASSERT_EQ(SSR_VX_SetUserInfo(t.handle, "C-new", "Cy", 0, 1, nullptr, nullptr, 0, nullptr), 1);

  const auto bea = stored(t.sim, 3);
  ASSERT_TRUE(bea) << "the lowest free number";
  EXPECT_EQ(bea->userId, "B-new");
  EXPECT_EQ(bea->password, "secret99");
  // Level 2 becomes device code 6, as with the number-based write.
  EXPECT_EQ(bea->privilege, 6);
  EXPECT_EQ(bea->card, 0x0BADCAFEu);
  EXPECT_EQ(bea->department, 7);
  EXPECT_EQ(bea->shifts, (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(stored(t.sim, 2)->name, "Renamed");
  // "A-2" is found by its ID and rewritten in place, and level 0 disabled gives code 1.
  EXPECT_EQ(stored(t.sim, 2)->privilege, 1);
  EXPECT_EQ(stored(t.sim, 5)->userId, "C-new");

  // The view holds what was written.
  char name[25] = {};
  int number = 0;
  ASSERT_EQ(SSR_VX_QueryUserInfo(t.handle, "C-new", name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &number),
            1);
  EXPECT_EQ(number, 5);
  // One download serves all three writes and the query.
  EXPECT_EQ(t.reads(CMD_USERTEMP_RRQ), 1u);
}

TEST(UserWrite, ExtendedValueAndAdministrators) {
  Terminal t(sdktest::kDefault, holding({user28(1, 501, "Boss", 14), user28(2, 502, "Off", 6 | 1)}));
  // Number 0 with PIN2 502 addresses user 2.
  ASSERT_EQ(VX_SetUserInfoEx(t.handle, 0, 502, 0x1A7), 1);
  int value = 0;
  ASSERT_EQ(VX_GetUserInfoEx(t.handle, 2, 0, &value), 1);
  // Only the low byte of 0x1A7 is kept.
  EXPECT_EQ(value, 0xA7);
  // An unknown PIN2 gives 0. A number the terminal lacks reaches the device and comes back as -2.
  EXPECT_EQ(VX_SetUserInfoEx(t.handle, 0, 999, 1), 0) << "unknown PIN2";
  EXPECT_EQ(VX_SetUserInfoEx(t.handle, 9, 0, 1), -2) << "the terminal has no user 9";

  ASSERT_EQ(VX_DeleteUserInfoEx(t.handle, 0, 502), 1);
  // Deleting resets the extended value to zero rather than removing the user.
  EXPECT_EQ(stored(t.sim, 2)->extendedValue, 0);
  EXPECT_EQ(VX_DeleteUserInfoEx(t.handle, 0, 999), 0);
  EXPECT_EQ(VX_DeleteUserInfoEx(t.handle, 9, 0), 0) << "the terminal's word 2";

  ASSERT_EQ(VX_ClearAdministrators(t.handle), 1);
  EXPECT_EQ(stored(t.sim, 1)->privilege, 0);
  // Clearing administrators zeroes the level bits: code 14 becomes 0, and 6|1 becomes 1.
  EXPECT_EQ(stored(t.sim, 2)->privilege, 1) << "the disabled bit stays";
  // The view is dropped, so later look-ups download the changed privileges.
  EXPECT_FALSE(t.conn().userBuffer.allocated());
}

// ---- Single template writes ---------------------------------------------------------

TEST(TemplateWrite, StoredAsSentAndReadBack) {
  Terminal t(sdktest::kDefault, holding({user28(1, 501), user28(2, 502)}));
  const Bytes finger = fingerprint(1, 30, 6);
  TemplateArea area(finger);
  // The arguments after the handle are user number, finger index and the 2048-byte area.
  ASSERT_EQ(VX_SetUserTmp(t.handle, 2, 3, area.data()), 1);
  EXPECT_EQ(storedTemplate(t.sim, 2, 3), finger);
  std::array<unsigned char, 2048> out{};
  // `length` goes in as the buffer's capacity and comes back as the template's length.
  int length = static_cast<int>(out.size());
  ASSERT_EQ(VX_GetUserTmp(t.handle, 2, 3, out.data(), &length), 1);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + length), finger);

  // Appending takes the user's next free finger and drops the view.
  ASSERT_EQ(VX_QueryUserByPIN2(t.handle, 502), 2);
  // User 2 holds only finger 3, so the appended template goes to finger 0.
  ASSERT_EQ(VX_AppendUserTmp(t.handle, 2, TemplateArea(fingerprint(2)).data()), 1);
  EXPECT_EQ(storedTemplate(t.sim, 2, 0), fingerprint(2));
  EXPECT_FALSE(t.conn().userBuffer.allocated());

  // By user ID text on a string-ID terminal.
  Terminal tft(sdktest::kTft, holding({idUser(6, "ID-6")}));
  // The string-ID call resolves "ID-6" to user number 6.
  ASSERT_EQ(SSR_VX_SetUserTmpExt(tft.handle, 1, "ID-6", 4, TemplateArea(finger).data()), 1);
  EXPECT_EQ(storedTemplate(tft.sim, 6, 4), finger);
  // An ID with no stored user gives 0.
  EXPECT_EQ(SSR_VX_SetUserTmpExt(tft.handle, 1, "nobody", 4, TemplateArea(finger).data()), 0);
  ASSERT_EQ(SSR_VX_SetUserTmp(tft.handle, "ID-6", 5, TemplateArea(finger).data()), 1);
  EXPECT_EQ(storedTemplate(tft.sim, 6, 5), finger);
}

TEST(TemplateWrite, LongTemplatesAreSentShortenedAndLeftShortenedForTheCaller) {
  Terminal t(sdktest::kDefault, holding({user28(1, 501)}));
  // With 230 minutiae and a 16×16 grid the template is longer than 1011 bytes, which is what
  // forces shortening.
  const Bytes large = fingerprint(3, 230, 16);
  ASSERT_GT(large.size(), 1011u);
  TemplateArea area(large);
  ASSERT_EQ(VX_SetUserTmp(t.handle, 1, 0, area.data()), 1);
  const auto sent = storedTemplate(t.sim, 1, 0);
  ASSERT_TRUE(sent);
  // The sent template is at most 1011 bytes, and no shorter than the 50-byte minimum refused
  // below.
  EXPECT_LE(sent->size(), 1011u);
  EXPECT_GE(sent->size(), 50u);
  // templateLength reads the length back from the caller's own area, which shows the call rewrote
  // that area.
  const std::size_t callerLength = vxcodec::templateLength(area.area);
  EXPECT_EQ(callerLength, sent->size()) << "the caller's template was shortened in place";
  EXPECT_TRUE(std::equal(sent->begin(), sent->end(), area.area.begin()));

  // The string-ID request has a 28-byte header: its template is kept to what
  // fits one packet behind it.
  Terminal tft(sdktest::kTft, holding({idUser(6, "ID-6")}));
  TemplateArea again(large);
  ASSERT_EQ(SSR_VX_SetUserTmpExt(tft.handle, 0, "ID-6", 1, again.data()), 1);
  // This limit is lower than the 1011 for the number-based request.
  EXPECT_LE(storedTemplate(tft.sim, 6, 1)->size(), 996u);
}

TEST(TemplateWrite, RefusalsMapTheDevicesResultWord) {
  struct Case {
    std::uint16_t word;
    int set, append;
  };
  // Each case pairs a device result word with the expected result of SetUserTmp and of
  // AppendUserTmp. Word 2 gives 0 for both calls, and word 1 gives -4. Word 4 gives -5 for set and
  // -2 for append, and word 7 gives -2 for both.
  const Case cases[] = {{2, 0, 0}, {1, -4, -4}, {4, -5, -2}, {7, -2, -2}};
  Terminal t(sdktest::kDefault, holding({user28(1, 501)}));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.word);
    // The refusal covers both calls of the case. Passing 0 afterwards ends it.
    t.sim.refuseTemplates(k.word);
    EXPECT_EQ(VX_SetUserTmp(t.handle, 1, 0, TemplateArea(fingerprint(4)).data()), k.set);
    EXPECT_EQ(VX_AppendUserTmp(t.handle, 1, TemplateArea(fingerprint(4)).data()), k.append);
  }
  // No refused write left a template behind.
  EXPECT_TRUE(t.sim.terminal().templates.empty());

  t.sim.refuseTemplates(0);
  // The write count taken before the local checks proves that those checks send nothing.
  const std::size_t sentBefore = t.sim.count(CMD_USERTEMP_WRQ);
  // One hundred 0x55 bytes do not form a template and give -3.
  TemplateArea garbage(Bytes(100, 0x55));
  EXPECT_EQ(VX_SetUserTmp(t.handle, 1, 0, garbage.data()), -3);
  // Three minutiae and no grid give a template under 50 bytes, which is also refused with -3.
  TemplateArea tiny(fingerprint(5, 3, 0));
  ASSERT_LT(vxcodec::templateLength(tiny.area), 50u);
  EXPECT_EQ(VX_SetUserTmp(t.handle, 1, 0, tiny.data()), -3);
  EXPECT_EQ(t.sim.count(CMD_USERTEMP_WRQ), sentBefore) << "nothing sent";
  EXPECT_EQ(VX_SetUserTmp(t.handle, 1, 0, nullptr), -1);
}

// ---- Single deletes -----------------------------------------------------------------

TEST(Delete, UsersAndTemplatesByNumberPin2AndUserId) {
  const Bytes f = fingerprint(6);
  // Templates are given as {user number, finger, bytes}.
  Terminal t(sdktest::kDefault, holding({user28(1, 501), user28(2, 502), user28(3, 503)},
                                        {{1, 0, f}, {1, 1, f}, {2, 0, f}, {3, 0, f}}),
             {});
  ASSERT_EQ(VX_DelUserTmp(t.handle, 1, 1), 1);
  // Deleting a template that is already gone gives 0, not an error.
  EXPECT_EQ(VX_DelUserTmp(t.handle, 1, 1), 0) << "already gone";
  ASSERT_EQ(VX_DelUser(t.handle, 2), 1);
  EXPECT_EQ(VX_DelUser(t.handle, 2), 0);
  EXPECT_FALSE(stored(t.sim, 2));
  // Deleting user 2 also removes its finger-0 template, while user 1's templates stay.
  EXPECT_FALSE(storedTemplate(t.sim, 2, 0)) << "the user's templates go with it";
  EXPECT_TRUE(storedTemplate(t.sim, 1, 0));
  // A device error on the delete gives -2.
  t.sim.setReply(CMD_DELETE_USER, {CMD_ACK_ERROR, 5, {}}, vxsim::kOnce);
  EXPECT_EQ(VX_DelUser(t.handle, 3), -2);

  Terminal tft(sdktest::kTft, holding({idUser(1, "X1"), idUser(2, "X2"), idUser(3, "X3")},
                                      {{1, 0, f}, {1, 1, f}, {2, 0, f}, {3, 0, f}}));
  ASSERT_EQ(SSR_VX_DelUserTmpExt(tft.handle, "X1", 0), 1);
  ASSERT_EQ(SSR_VX_DelUserTmp(tft.handle, "X1", 1), 1);
  EXPECT_FALSE(storedTemplate(tft.sim, 1, 0));
  EXPECT_FALSE(storedTemplate(tft.sim, 1, 1));
  ASSERT_EQ(SSR_VX_DelUserExt(tft.handle, "X2"), 1);
  ASSERT_EQ(SSR_VX_DelUser(tft.handle, "X3"), 1);
  // X1 remains as a user, but its two templates were deleted one by one, so no templates are left.
  EXPECT_EQ(tft.sim.terminal().users.size(), 1u);
  EXPECT_TRUE(tft.sim.terminal().templates.empty());
  EXPECT_EQ(SSR_VX_DelUserExt(tft.handle, "X2"), 0);
}

// ---- Batches -----------------------------------------------------------------------

// The package the terminal was handed with CMD_APPLY_BUFFER.
Bytes appliedPackage(const vxsim::Simulator& sim) {
  // This is the last upload the terminal consumed, or empty bytes if there was none.
  const auto uploads = sim.consumedUploads();
  return uploads.empty() ? Bytes{} : uploads.back().upload;
}

TEST(Batch, LifecycleRefusals) {
  Terminal old(sdktest::firmware("Ver 5.10 Jan 10 2006"));
  // This firmware refuses a batch with -100 and leaves no batch active.
  EXPECT_EQ(VX_BeginBatchUpdate(old.handle, 1), -100);
  EXPECT_FALSE(old.conn().batch.active);

  Terminal t(sdktest::kDefault, holding({user28(1, 501, "One")}));
  // A batch can only be applied after it has been begun.
  EXPECT_EQ(VX_BatchUpdate(t.handle), -100) << "no batch begun";
  ASSERT_EQ(VX_BeginBatchUpdate(t.handle, 1), 1);
  ASSERT_EQ(VX_SetUserInfo(t.handle, 5, "Five", 0, 1, nullptr, nullptr, 505, 1, nullptr), 1);
  // Inside a batch the write succeeds locally and only collects the change.
  EXPECT_EQ(t.sim.count(CMD_USER_WRQ), 0u) << "collected, not sent";
  ASSERT_EQ(VX_CancelBatchUpdate(t.handle), 1);
  // Cancelling discards the collected change, so there is nothing left to apply and user 5 never
  // reaches the terminal.
  EXPECT_EQ(VX_BatchUpdate(t.handle), -100);
  EXPECT_FALSE(stored(t.sim, 5));
  EXPECT_EQ(VX_BeginBatchUpdate(nullptr, 1), -1);
  EXPECT_EQ(VX_BatchUpdate(nullptr), -1);
  EXPECT_EQ(VX_CancelBatchUpdate(nullptr), -1);
}

TEST(Batch, DeviceRefusingToBeDisabledGetsNothingAndTheBatchIsGone) {
  Terminal t(sdktest::kDefault, holding({user28(1, 501, "One")}));
  ASSERT_EQ(VX_BeginBatchUpdate(t.handle, 1), 1);
  ASSERT_EQ(VX_SetUserInfo(t.handle, 5, "Five", 0, 1, nullptr, nullptr, 505, 1, nullptr), 1);
  // BatchUpdate disables the device first, and a refusal here stops it before any upload.
  t.sim.setReply(CMD_DISABLEDEVICE, {CMD_ACK_ERROR, 0, {}}, vxsim::kOnce);
  EXPECT_EQ(VX_BatchUpdate(t.handle), 0);
  EXPECT_EQ(t.sim.count(CMD_PREPARE_DATA), 0u);
  EXPECT_EQ(t.sim.count(CMD_APPLY_BUFFER), 0u);
  EXPECT_FALSE(t.conn().batch.active);
  // The batch and its buffers are released even though nothing was sent.
  EXPECT_FALSE(t.conn().batch.users.buffer.allocated());
  EXPECT_EQ(VX_BatchUpdate(t.handle), -100);
  EXPECT_FALSE(stored(t.sim, 5));
}

TEST(Batch, DeviceRefusingTheUploadOrItsApplicationGivesMinusTwoAndTheBatchIsGone) {
  // Uploading (CMD_PREPARE_DATA) and applying (CMD_APPLY_BUFFER) come after disabling the device.
  // Refusing either one gives -2 and skips the refresh.
  for (const std::uint16_t refused : {CMD_PREPARE_DATA, CMD_APPLY_BUFFER}) {
    SCOPED_TRACE(refused);
    Terminal t(sdktest::kDefault, holding({user28(1, 501, "One")}));
    ASSERT_EQ(VX_BeginBatchUpdate(t.handle, 1), 1);
    ASSERT_EQ(VX_SetUserInfo(t.handle, 5, "Five", 0, 1, nullptr, nullptr, 505, 1, nullptr), 1);
    t.sim.setReply(refused, {CMD_ACK_ERROR, 0, {}}, vxsim::kOnce);
    EXPECT_EQ(VX_BatchUpdate(t.handle), -2);
    EXPECT_EQ(t.sim.count(CMD_REFRESH_DATA), 0u);
    // A failed apply also discards the batch, so it cannot be retried.
    EXPECT_EQ(VX_BatchUpdate(t.handle), -100) << "the batch is gone";
    EXPECT_FALSE(stored(t.sim, 5));
  }
}

TEST(Batch, StringIdDeletesReachTheTerminal) {
  const Bytes f = fingerprint(13);
  Terminal t(sdktest::kTft, holding({idUser(1, "X1"), idUser(2, "X2")}, {{1, 0, f}, {1, 1, f}, {2, 0, f}}));
  ASSERT_EQ(VX_BeginBatchUpdate(t.handle, 1), 1);
  ASSERT_EQ(SSR_VX_DelUserTmpExt(t.handle, "X1", 0), 1);
  ASSERT_EQ(SSR_VX_DelUserExt(t.handle, "X2"), 1);
  // A user that exists only in the batch can be given a template by its ID in the same batch.
  ASSERT_EQ(SSR_VX_SetUserInfo(t.handle, "X3", "Three", 0, 1, nullptr, nullptr, 0, nullptr), 1);
  ASSERT_EQ(SSR_VX_SetUserTmpExt(t.handle, 0, "X3", 2, TemplateArea(f).data()), 1);
  ASSERT_EQ(VX_BatchUpdate(t.handle), 1);
  const auto d = t.sim.terminal();
  ASSERT_EQ(d.users.size(), 2u);
  EXPECT_EQ(d.users[0].userId, "X1");
  EXPECT_EQ(d.users[1].userId, "X3");
  // X3 gets 3 rather than 2, the number X2 held until the batch was applied.
  EXPECT_EQ(d.users[1].number, 3) << "the lowest number not in use";
  EXPECT_FALSE(storedTemplate(t.sim, 1, 0));
  EXPECT_TRUE(storedTemplate(t.sim, 1, 1));
  EXPECT_FALSE(storedTemplate(t.sim, 2, 0));
  EXPECT_EQ(storedTemplate(t.sim, 3, 2), f);
}

TEST(Batch, OverwriteDecidesTheTagAndWhetherStoredTemplatesAreReplaced) {
  struct Case {
    int overwrite;
    std::uint8_t tag;
    bool replaced;
  };
  const Bytes before = fingerprint(7), after = fingerprint(8);
  // Overwrite 1 gives index tag 2 and replaces the stored finger 0. Overwrite 2 and 0 give tag 1
  // and keep it.
  for (const Case k : {Case{1, 2, true}, Case{2, 1, false}, Case{0, 1, false}}) {
    SCOPED_TRACE(k.overwrite);
    Terminal t(sdktest::kDefault, holding({user28(1, 501)}, {{1, 0, before}}));
    ASSERT_EQ(VX_BeginBatchUpdate(t.handle, k.overwrite), 1);
    ASSERT_EQ(VX_SetUserTmp(t.handle, 1, 0, TemplateArea(after).data()), 1);
    ASSERT_EQ(VX_SetUserTmp(t.handle, 1, 1, TemplateArea(after).data()), 1);
    ASSERT_EQ(VX_BatchUpdate(t.handle), 1);
    const Bytes package = appliedPackage(t.sim);
    // A package needs at least a 12-byte header and two index entries.
    ASSERT_GE(package.size(), 12u + 16u);
    EXPECT_EQ(vxbytes::readU32(&package[4]), 16u) << "two 8-byte index entries";
    // No user changes were collected, so the users area is empty and byte 12 is the first index
    // entry's tag.
    EXPECT_EQ(package[12], k.tag);
    EXPECT_EQ(storedTemplate(t.sim, 1, 0), k.replaced ? after : before);
    EXPECT_EQ(storedTemplate(t.sim, 1, 1), after) << "an empty finger is filled either way";
  }
}

TEST(Batch, PackageLayoutAndApplyingCommands) {
  Terminal t(sdktest::kDefault, holding({user28(1, 501), user28(2, 502)}, {{2, 0, fingerprint(9)}}));
  ASSERT_EQ(VX_BeginBatchUpdate(t.handle, 1), 1);
  const Bytes f = fingerprint(10);
  ASSERT_EQ(VX_SetUserInfo(t.handle, 7, "Seven", 0, 1, nullptr, nullptr, 707, 1, nullptr), 1);
  ASSERT_EQ(VX_SetUserTmp(t.handle, 7, 2, TemplateArea(f).data()), 1);
  ASSERT_EQ(VX_DelUser(t.handle, 2), 1);
  ASSERT_EQ(VX_DelUserTmp(t.handle, 1, 4), 1);
  ASSERT_EQ(VX_BatchUpdate(t.handle), 1);

  const Bytes p = appliedPackage(t.sim);
  // The header holds three little-endian 32-bit lengths: users, index and templates. Each user
  // entry is 29 bytes, a tag followed by the 28-byte record.
  ASSERT_EQ(vxbytes::readU32(&p[0]), 29u * 2);
  ASSERT_EQ(vxbytes::readU32(&p[4]), 8u * 3);
  // The template area holds a 16-bit length followed by the template's bytes.
  ASSERT_EQ(vxbytes::readU32(&p[8]), 2 + f.size());
  ASSERT_EQ(p.size(), 12 + 58 + 24 + 2 + f.size());
  // users: set 7, delete 2
  EXPECT_EQ(p[12], 2);
  EXPECT_EQ(vxbytes::readU16(&p[13]), 7);
  EXPECT_EQ(p[41], 0);
  EXPECT_EQ(vxbytes::readU16(&p[42]), 2);
  // index: set 7/2 at offset 0, delete user 2 (all fingers), delete 1/4
  const std::size_t index = 12 + 58;
  EXPECT_EQ(Bytes(p.begin() + index, p.begin() + index + 24),
            records::cat({Bytes{2, 7, 0, 2, 0, 0, 0, 0}, Bytes{0, 2, 0, 255, 0xFF, 0xFF, 0xFF, 0xFF},
                          Bytes{0, 1, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF}}));
  EXPECT_EQ(vxbytes::readU16(&p[index + 24]), f.size());

  const auto uploads = t.sim.consumedUploads();
  ASSERT_EQ(uploads.size(), 1u);
  // These are the same 8 bytes the package test below sends with CMD_APPLY_BUFFER by hand.
  EXPECT_EQ(uploads[0].commandData, (Bytes{12, 0, 0, 0, 0, 0, 8, 0}));
  // The refresh is awaited for up to 2000 rather than counted at once.
  EXPECT_TRUE(t.sim.waitFor(CMD_REFRESH_DATA, 2000));
  EXPECT_EQ(t.sim.count(CMD_ENABLEDEVICE), 0u) << "the device stays disabled";

  EXPECT_EQ(stored(t.sim, 7)->name, "Seven");
  EXPECT_EQ(storedTemplate(t.sim, 7, 2), f);
  EXPECT_FALSE(stored(t.sim, 2));
  EXPECT_FALSE(storedTemplate(t.sim, 2, 0));
  // Applying a batch drops the user view, so look-ups download the new state.
  EXPECT_FALSE(t.conn().userBuffer.allocated()) << "the view is dropped";
}

TEST(Batch, NewUsersByPin2GetDistinctNumbersAndTheirTemplatesFollow) {
  Terminal t(sdktest::kDefault, holding({user28(1, 501), user28(2, 502), user28(3, 503)}));
  // This connection setting lets PIN2 values such as 70001 be collected.
  t.conn().pinWidth = 9;
  ASSERT_EQ(VX_BeginBatchUpdate(t.handle, 1), 1);
  for (int pin2 : {70001, 70002, 70003}) {
    ASSERT_EQ(VX_SetUserInfo(t.handle, 0, "New", 0, 1, nullptr, nullptr, pin2, 1, nullptr), 1);
    // The template is addressed by the PIN2 just written, and it lands on the number that user was
    // given.
    ASSERT_EQ(VX_SetUserTmp(t.handle, pin2, 0, TemplateArea(fingerprint(static_cast<std::uint32_t>(pin2))).data()), 1);
  }
  // Writing the same PIN2 again in the batch changes that user.
  ASSERT_EQ(VX_SetUserInfo(t.handle, 0, "Again", 0, 1, nullptr, nullptr, 70002, 1, nullptr), 1);
  // The second write of 70002 changed the batch's user 5 instead of adding a seventh user.
  ASSERT_EQ(VX_BatchUpdate(t.handle), 1);
  EXPECT_EQ(stored(t.sim, 4)->pin2, 70001);
  EXPECT_EQ(stored(t.sim, 5)->pin2, 70002);
  EXPECT_EQ(stored(t.sim, 5)->name, "Again");
  EXPECT_EQ(stored(t.sim, 6)->pin2, 70003);
  EXPECT_EQ(storedTemplate(t.sim, 6, 0), fingerprint(70003));
  EXPECT_EQ(t.sim.terminal().users.size(), 6u);
}

// A batch that has no room for a change refuses it and stays as it was.
TEST(Batch, FullAreasRefuseTheChangeAndKeepTheBatch) {
  Terminal t(sdktest::kTft, holding({idUser(1, "A")}));
  ASSERT_EQ(VX_BeginBatchUpdate(t.handle, 1), 1);
  vxsdk::Connection& c = t.conn();
  // 30-byte index entries fill the 2 MB index area.
  const int fit = static_cast<int>(vxsdk::kBatchIndexSize / 30);
  for (int i = 0; i < fit; ++i) ASSERT_EQ(SSR_VX_DelUserTmpExt(t.handle, "A", i % 10), 1) << i;
  // A copy of the last index entry shows that a refused change writes no partial bytes.
  const Bytes tail(c.batch.index.buffer.data() + c.batch.index.length - 30,
                   c.batch.index.buffer.data() + c.batch.index.length);
  const auto lengths = [&] { return std::array{c.batch.users.length, c.batch.index.length, c.batch.templates.length}; };
  const auto full = lengths();
  // Every change needing an index entry is now refused with kBatchFull.
  EXPECT_EQ(SSR_VX_DelUserTmpExt(t.handle, "A", 1), vxsdk::kBatchFull);
  EXPECT_EQ(SSR_VX_DelUserExt(t.handle, "A"), vxsdk::kBatchFull) << "its users entry would fit, its index entry not";
  EXPECT_EQ(SSR_VX_SetUserTmpExt(t.handle, 0, "A", 0, TemplateArea(fingerprint(1)).data()), vxsdk::kBatchFull);
  // All three area lengths are unchanged after the refusals.
  EXPECT_EQ(lengths(), full);
  EXPECT_EQ(Bytes(c.batch.index.buffer.data() + c.batch.index.length - 30,
                  c.batch.index.buffer.data() + c.batch.index.length),
            tail);
  // A user-only write needs no index entry and is still taken.
  EXPECT_EQ(SSR_VX_SetUserInfo(t.handle, "B", "B", 0, 1, nullptr, nullptr, 0, nullptr), 1) << "users still fit";
  EXPECT_EQ(VX_CancelBatchUpdate(t.handle), 1);
}

TEST(Batch, ThePackageLimitRefusesBeforeTheTemplateAreaIsFull) {
  Terminal t(sdktest::kDefault, holding({user28(1, 501)}));
  ASSERT_EQ(VX_BeginBatchUpdate(t.handle, 1), 1);
  vxsdk::Connection& c = t.conn();
  // Fill the user area with deletes (29 bytes there, 8 in the index).
  int users = 0;
  while (VX_DelUser(t.handle, 1) == 1) ++users;
  // The user area fills first, after exactly kBatchUsersSize / 29 deletes.
  EXPECT_EQ(users, static_cast<int>(vxsdk::kBatchUsersSize / 29));
  // Then large templates until the 8 MB package is reached.
  const Bytes big = fingerprint(11, 200, 0);
  int templates = 0;
  while (VX_SetUserTmp(t.handle, 1, templates % 10, TemplateArea(big).data()) == 1) ++templates;
  const std::size_t package =
      12 + static_cast<std::size_t>(c.batch.users.length) + c.batch.index.length + c.batch.templates.length;
  EXPECT_LE(package, vxsdk::kPackageSize);
  EXPECT_GT(package + 8 + 2 + big.size(), vxsdk::kPackageSize) << "the next template would pass the package size";
  // The template area alone still had room for a full-size template, so the package limit is what
  // refused it.
  EXPECT_LT(static_cast<std::size_t>(c.batch.templates.length) + 2 + vxcodec::kTemplateArea, vxsdk::kBatchTemplatesSize)
      << "the template area alone would have had room";
  // A smaller change that still fits is taken.
  EXPECT_EQ(VX_DelUserTmp(t.handle, 1, 0), package + 8 <= vxsdk::kPackageSize ? 1 : vxsdk::kBatchFull);
  EXPECT_EQ(VX_CancelBatchUpdate(t.handle), 1);
}

// ---- Large batches read back ------------------------------------------------------

TEST(LargeBatch, FiveThousandUsersWithTwoTemplatesEachReadBackIdentical) {
  Terminal t(sdktest::kDefault);
  constexpr int kUsers = 5000;
  ASSERT_EQ(VX_BeginBatchUpdate(t.handle, 1), 1);
  // The key encodes user and finger as n * 10 + f, and it is split back with /10 and %10.
  std::map<int, Bytes> fingers;  // number * 10 + finger
  for (int n = 1; n <= kUsers; ++n) {
    const std::string name = label("U", n);
    // The trailing zero ends the list, so each user stores one zone from 1 to 63.
    const int zones[] = {n % 63 + 1, 0};
    // Level n % 4 stays in 0–3, so it reads back unchanged. Group n % 15 + 1 fits the four group
    // bits.
    ASSERT_EQ(VX_SetUserInfo(t.handle, n, name.c_str(), n % 4, n % 7 != 0, "12", nullptr, 100000 + n, n % 15 + 1,
                             zones),
              1);
    for (int f = 0; f < 2; ++f) {
      const Bytes bytes = fingerprint(static_cast<std::uint32_t>(n * 10 + f));
      fingers[n * 10 + f] = bytes;
      ASSERT_EQ(VX_SetUserTmp(t.handle, n, f, TemplateArea(bytes).data()), 1);
    }
  }
  ASSERT_EQ(VX_BatchUpdate(t.handle), 1);
  ASSERT_EQ(t.sim.terminal().users.size(), static_cast<std::size_t>(kUsers));

  // Back through the downloads.
  int seen = 0, number = 0, privilege = 0, enabled = 0, pin2 = 0, group = 0, zones[4] = {};
  char name[9] = {}, password[6] = {};
  // GetUserInfo steps through the downloaded users and stops returning 1 after the last.
  while (VX_GetUserInfo(t.handle, &number, name, &privilege, &enabled, password, nullptr, &pin2, &group, zones) == 1) {
    ++seen;
    ASSERT_EQ(name, label("U", number));
    ASSERT_EQ(privilege, number % 4);
    ASSERT_EQ(enabled, number % 7 != 0 ? 1 : 0);
    ASSERT_STREQ(password, "12");
    ASSERT_EQ(pin2, 100000 + number);
    ASSERT_EQ(group, number % 15 + 1);
    ASSERT_EQ(zones[0], number % 63 + 1);
  }
  EXPECT_EQ(seen, kUsers);
  // The templates are downloaded once, and each QueryUserTemp then reads from that download.
  ASSERT_EQ(VX_ReadTempData(t.handle), 1);
  for (const auto& [key, bytes] : fingers) {
    std::array<unsigned char, 2048> out{};
    int length = 0;
    ASSERT_EQ(VX_QueryUserTemp(t.handle, key / 10, key % 10, out.data(), &length), 1) << key;
    ASSERT_EQ(Bytes(out.begin(), out.begin() + length), bytes) << key;
  }
  // Two templates for each of 5000 users give 10000 stored.
  EXPECT_EQ(t.sim.terminal().templates.size(), fingers.size());
}

TEST(LargeBatch, FiveThousandStringIdUsersWithTwoTemplatesEachReadBackIdentical) {
  Terminal t(sdktest::kTft);
  // This connection setting allows user IDs such as "EMP-5000" in a batch.
  t.conn().pinWidth = 24;
  constexpr int kUsers = 5000;
  ASSERT_EQ(VX_BeginBatchUpdate(t.handle, 1), 1);
  std::map<std::string, std::array<Bytes, 2>> fingers;
  for (int n = 1; n <= kUsers; ++n) {
    const std::string id = label("EMP-", n);
    const int shifts[4] = {n % 5, 0, 0, n % 3};
    // The card pointer is &n, so each user's card number equals its index n.
    ASSERT_EQ(SSR_VX_SetUserInfo(t.handle, id.c_str(), ("Name " + id).c_str(), n % 3, 1, "pw", &n, n % 200, shifts),
              1);
    for (int f = 0; f < 2; ++f) {
      fingers[id][f] = fingerprint(static_cast<std::uint32_t>(n * 10 + f));
      // Fingers 5 and 6 are used rather than 0 and 1.
      ASSERT_EQ(SSR_VX_SetUserTmpExt(t.handle, 0, id.c_str(), f + 5, TemplateArea(fingers[id][f]).data()), 1);
    }
  }
  ASSERT_EQ(VX_BatchUpdate(t.handle), 1);

  int seen = 0, number = 0, privilege = 0, enabled = 0, card = 0, department = 0, shifts[4] = {};
  // Each buffer holds the field's characters plus the terminator.
  char userId[25] = {}, name[25] = {}, password[9] = {};
  std::vector<bool> numbers(65536);
  while (SSR_VX_GetUserInfo(t.handle, &number, userId, name, &privilege, &enabled, password, &card, &department,
                            shifts) == 1) {
    ++seen;
    // The user index n is recovered from the ID by skipping the "EMP-" prefix.
    const int n = std::stoi(std::string(userId).substr(4));
    ASSERT_EQ(name, "Name " + std::string(userId));
    ASSERT_EQ(privilege, n % 3);
    ASSERT_EQ(card, n);
    ASSERT_EQ(department, n % 200);
    ASSERT_EQ(shifts[3], n % 3);
    // The flags mark the number of each user read, so a repeated number fails the assertion.
    ASSERT_FALSE(numbers[static_cast<std::size_t>(number)]) << "numbers are distinct";
    numbers[static_cast<std::size_t>(number)] = true;
  }
  EXPECT_EQ(seen, kUsers);
  ASSERT_EQ(VX_ReadTempData(t.handle), 1);
  for (const auto& [id, pair] : fingers) {
    for (int f = 0; f < 2; ++f) {
      std::array<unsigned char, 2048> out{};
      int length = 0;
      ASSERT_EQ(SSR_VX_QueryUserTemp(t.handle, id.c_str(), f + 5, out.data(), &length), 1) << id;
      ASSERT_EQ(Bytes(out.begin(), out.begin() + length), pair[f]) << id;
    }
  }
}

// ---- The terminal's side of a package -------------------------------------------

TEST(PackageOnTheTerminal, MalformedPackagesAreRefusedAndChangeNothing) {
  Terminal t(sdktest::kDefault, holding({user28(1, 501, "One")}));
  // The user entry is tag 2 followed by a 28-byte record for user 9.
  const Bytes user = records::cat({Bytes{2}, records::user28({.number = 9, .name = "Nine", .pin2 = 9})});
  // `extra` inflates the declared users length without adding bytes, to build a header claiming
  // more than it carries.
  const auto package = [](const Bytes& users, const Bytes& index, const Bytes& templates, int extra = 0) {
    Bytes p(12);
    vxbytes::writeU32(&p[0], static_cast<std::uint32_t>(users.size() + extra));
    vxbytes::writeU32(&p[4], static_cast<std::uint32_t>(index.size()));
    vxbytes::writeU32(&p[8], static_cast<std::uint32_t>(templates.size()));
    return records::cat({p, users, index, templates});
  };
  const Bytes f = fingerprint(12);
  // The template area is a 16-bit length followed by the template.
  Bytes templates(2);
  vxbytes::writeU16(templates.data(), static_cast<std::uint16_t>(f.size()));
  templates.insert(templates.end(), f.begin(), f.end());
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"counts beyond the bytes", package(user, {}, {}, 1)},
      {"a user entry cut off", package(records::prefix(user, 20), {}, {})},
      {"an unknown tag", package(records::cat({user, Bytes{7}}), {}, {})},
      {"a template offset outside its area", package(user, Bytes{1, 9, 0, 0, 0, 0x10, 0, 0}, templates)},
      {"a template length past its area", package(user, Bytes{1, 9, 0, 0, 0, 0, 0, 0}, records::prefix(templates, 40))},
  };
  const auto engine = t.conn().engine;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // The raw upload itself is accepted, and the refusal comes only when the package is applied.
    ASSERT_EQ(VXEMBPRO_SENDDATA(engine, k.bytes.data(), static_cast<int>(k.bytes.size()), 2500), 1);
    unsigned char apply[8] = {12, 0, 0, 0, 0, 0, 8, 0};
    std::uint16_t code = CMD_APPLY_BUFFER;
    // The reply code is written back into `code`.
    VXEMBPRO_SENDCMD(engine, &code, apply, 8, 8, 2000);
    EXPECT_EQ(code, CMD_ACK_ERROR);
    // Each refused package leaves the users exactly as they were, with nothing partly applied.
    EXPECT_EQ(t.sim.terminal().users, holding({user28(1, 501, "One")}).users);
  }
  // The well-formed one is applied.
  const Bytes good = package(user, Bytes{1, 9, 0, 3, 0, 0, 0, 0}, templates);
  ASSERT_EQ(VXEMBPRO_SENDDATA(engine, good.data(), static_cast<int>(good.size()), 2500), 1);
  unsigned char apply[8] = {12, 0, 0, 0, 0, 0, 8, 0};
  std::uint16_t code = CMD_APPLY_BUFFER;
  VXEMBPRO_SENDCMD(engine, &code, apply, 8, 8, 2000);
  EXPECT_EQ(code, CMD_ACK_OK);
  EXPECT_EQ(stored(t.sim, 9)->name, "Nine");
  EXPECT_EQ(storedTemplate(t.sim, 9, 3), f);
}

TEST(UploadCalls, NullHandleOrArgumentIsRefused) {
  unsigned char area[2048] = {};
  // Every upload and delete call refuses a null handle with -1.
  EXPECT_EQ(SSR_VX_SetUserInfo(nullptr, "x", nullptr, 0, 1, nullptr, nullptr, 0, nullptr), -1);
  EXPECT_EQ(VX_SetUserInfoEx(nullptr, 1, 0, 0), -1);
  EXPECT_EQ(VX_SetUserTmp(nullptr, 1, 0, area), -1);
  EXPECT_EQ(SSR_VX_SetUserTmp(nullptr, "x", 0, area), -1);
  EXPECT_EQ(SSR_VX_SetUserTmpExt(nullptr, 0, "x", 0, area), -1);
  EXPECT_EQ(VX_AppendUserTmp(nullptr, 1, area), -1);
  EXPECT_EQ(VX_DelUser(nullptr, 1), -1);
  EXPECT_EQ(SSR_VX_DelUser(nullptr, "x"), -1);
  EXPECT_EQ(SSR_VX_DelUserExt(nullptr, "x"), -1);
  EXPECT_EQ(VX_DelUserTmp(nullptr, 1, 0), -1);
  EXPECT_EQ(SSR_VX_DelUserTmp(nullptr, "x", 0), -1);
  EXPECT_EQ(SSR_VX_DelUserTmpExt(nullptr, "x", 0), -1);
  EXPECT_EQ(VX_DeleteUserInfoEx(nullptr, 1, 0), -1);
  EXPECT_EQ(VX_ClearAdministrators(nullptr), -1);
}
}  // namespace
