// Users and templates: downloading and walking the user table in its three
// forms, decoding privileges and time zones, the look-ups between PIN2, user
// ID, card and internal number, single templates and the template test.
#include <cstring>
#include <string>
#include <vector>

#include "records.h"
#include "terminal_fixture.h"
#include "vxsdk/api/users.h"
#include "vxsdk/codec/codec.h"

namespace {
using sdktest::Terminal;
using vxsim::Bytes;

// Every numeric output starts at 99 so a case can tell a field the call wrote from one it left
// alone; the decode cases expect 99 in zone slots past the -1 marker and for an unknown privilege
// code.
struct UserOut {
  int result = 0;
  int number = 99, privilege = 99, enabled = 99, pin2 = 99, group = 99;
  char name[9] = {}, password[6] = {};
  unsigned char card[5] = {};
  int zones[4] = {99, 99, 99, 99};
};
// Each call hands out the next record of the user table, which the first call downloads; the walk
// test expects a single download however many calls follow.
UserOut nextUser(void* h) {
  UserOut o;
  o.result = VX_GetUserInfo(h, &o.number, o.name, &o.privilege, &o.enabled, o.password, o.card, &o.pin2, &o.group,
                            o.zones);
  return o;
}

// The text buffers hold 24 characters plus a terminator for the user ID and name, and eight plus
// one for the password; the shift slots start at 0 rather than 99.
struct IdUserOut {
  int result = 0;
  int number = 99, privilege = 99, enabled = 99, card = 99, department = 99;
  char userId[25] = {}, name[25] = {}, password[9] = {};
  int shifts[4] = {};
};
IdUserOut nextIdUser(void* h) {
  IdUserOut o;
  o.result = SSR_VX_GetUserInfo(h, &o.number, o.userId, o.name, &o.privilege, &o.enabled, o.password, &o.card,
                                &o.department, o.shifts);
  return o;
}

// The application's level of a device privilege byte, for the generated users.
int level(std::uint8_t privilege) {
  // Clearing bit 0 drops the flag the walk test reads as disabled, so an enabled and a disabled
  // user share a level: 15 and 14 both give 3, 7 gives 2, 3 gives 1, and any other code, 10
  // included, gives 0.
  switch (privilege & ~1) {
    case 14: return 3;
    case 6: return 2;
    case 2: return 1;
    default: return 0;
  }
}

// ---- Walking the table in each form ------------------------------------------

struct FormCase {
  // The text selects the path through the walk: "16-byte" checks the fixed values of the old
  // firmware and "72-byte" switches to the string-ID calls.
  const char* name;
  vxsim::Personality personality;
};

class UserWalk : public ::testing::TestWithParam<FormCase> {};

TEST_P(UserWalk, HandsOutEveryUserAsTheTerminalStoresItThenZero) {
  const vxsim::TerminalData data = vxsim::makeTerminal({.seed = 3, .users = 300});
  Terminal t(GetParam().personality, data);
  const bool old = std::string(GetParam().name) == "16-byte";
  const bool stringIds = std::string(GetParam().name) == "72-byte";
  // Width 24 lets a full-length user ID pass uncut; the string-ID test shows IDs being cut at a
  // smaller PIN width.
  t.conn().pinWidth = 24;
  for (const vxsim::User& u : data.users) {
    SCOPED_TRACE(u.number);
    if (stringIds) {
      const IdUserOut o = nextIdUser(t.handle);
      ASSERT_EQ(o.result, 1);
      EXPECT_EQ(o.number, u.number);
      EXPECT_EQ(o.userId, u.userId);
      EXPECT_EQ(o.name, u.name);
      EXPECT_EQ(o.password, u.password);
      EXPECT_EQ(o.privilege, level(u.privilege));
      // Bit 0 of the stored privilege byte marks a disabled user, so the call reports enabled as
      // its inverse.
      EXPECT_EQ(o.enabled, (u.privilege & 1) ? 0 : 1);
      EXPECT_EQ(static_cast<std::uint32_t>(o.card), u.card);
      EXPECT_EQ(o.department, u.department);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(o.shifts[i], u.shifts[i]);
      continue;
    }
    const UserOut o = nextUser(t.handle);
    ASSERT_EQ(o.result, 1);
    EXPECT_EQ(o.number, u.number);
    EXPECT_EQ(o.name, u.name);
    EXPECT_EQ(o.password, u.password);
    EXPECT_EQ(o.privilege, level(u.privilege));
    EXPECT_EQ(o.enabled, (u.privilege & 1) ? 0 : 1);
    // 16-byte records carry no PIN2, group, card or zones, so the call fills fixed values: PIN2 0,
    // group 1, a -1 zone marker and an all-zero card.
    if (old) {
      EXPECT_EQ(o.pin2, 0);
      EXPECT_EQ(o.group, 1);
      EXPECT_EQ(o.zones[0], -1);
      EXPECT_EQ(Bytes(o.card, o.card + 5), Bytes(5, 0));
      continue;
    }
    EXPECT_EQ(o.pin2, u.pin2);
    EXPECT_EQ(o.group, u.group);
    // The expected card is the 32-bit number low byte first, then cardExtra as the fifth byte;
    // card 0x01020304 with extra 5 gives {4, 3, 2, 1, 5}, the bytes the card look-up test uses.
    const Bytes card{static_cast<std::uint8_t>(u.card), static_cast<std::uint8_t>(u.card >> 8),
                     static_cast<std::uint8_t>(u.card >> 16), static_cast<std::uint8_t>(u.card >> 24), u.cardExtra};
    EXPECT_EQ(Bytes(o.card, o.card + 5), card);
    // A user with no zones of its own gets -1 in the first slot.
    if (u.timeZones.empty()) {
      EXPECT_EQ(o.zones[0], -1);
    } else {
      // Slots past the user's last zone hold 0; the fourth slot is checked only for three-zone
      // users, where it also holds 0, and is left unchecked otherwise.
      for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(o.zones[i], i < u.timeZones.size() ? u.timeZones[i] : 0);
      if (u.timeZones.size() == 3) {
        EXPECT_EQ(o.zones[3], 0);
      }
    }
  }
  // One call past the last user returns 0, on the same path the walk used.
  EXPECT_EQ(stringIds ? nextIdUser(t.handle).result : nextUser(t.handle).result, 0);
  EXPECT_EQ(t.reads(CMD_USERTEMP_RRQ), 1u) << "one download for the whole walk";
}

// Test names keep the first two characters of the form, so the cases run as 16Bytes, 28Bytes and
// 72Bytes.
INSTANTIATE_TEST_SUITE_P(Forms, UserWalk,
                         ::testing::Values(FormCase{"16-byte", sdktest::kOldFirmware}, FormCase{"28-byte", sdktest::kDefault},
                                           FormCase{"72-byte", sdktest::kTft}),
                         [](const auto& info) { return std::string(info.param.name).substr(0, 2) + "Bytes"; });

// ---- Decoding privileges and time zones --------------------------------------

TEST(UserRecords, PrivilegeAndTimeZonesDecodeAsTheDeviceCodesThem) {
  // Each case gives the expected level, enabled flag, group and four zone slots; 99 stands for a
  // field or slot the call must not touch. Privilege byte 10 decodes to level 4 here although
  // level() above maps it to 0, and the string-ID calls treat it as unknown. Cases 5 and 7 differ
  // in whether zone slots are written: groupByte 0x05 yields only the -1 marker, while 0x81 with
  // no zones writes three zeros.
  struct Case {
    const char* what;
    records::User28 record;
    int level, enabled, group;
    std::array<int, 4> zones;
  } cases[] = {
      {"privilege byte 15", {.number = 1, .privilege = 15}, 3, 0, 1, {-1, 99, 99, 99}},
      {"privilege byte 10", {.number = 2, .privilege = 10}, 4, 1, 1, {-1, 99, 99, 99}},
      {"unknown code 4", {.number = 3, .privilege = 4}, 99, 1, 1, {-1, 99, 99, 99}},
      {"three zones", {.number = 4, .groupByte = 0x91, .timeZones = 0x10C3}, 0, 1, 1, {3, 3, 17, 0}},
      {"group 5, none of its own", {.number = 5, .groupByte = 0x05, .timeZones = 0}, 0, 1, 5, {-1, 99, 99, 99}},
      {"two zones", {.number = 6, .groupByte = 0x82, .timeZones = 1 | 2 << 6}, 0, 1, 2, {1, 2, 0, 99}},
      {"own-zone bit, zones 0", {.number = 7, .groupByte = 0x81, .timeZones = 0}, 0, 1, 1, {0, 0, 0, 99}},
  };
  Bytes table;
  // The records are concatenated in case order and registered as the answer to a CMD_USERTEMP_RRQ
  // query with request byte 5, so each nextUser call below meets the matching case.
  for (const auto& c : cases) table = records::cat({table, records::user28(c.record)});
  Terminal t;
  t.sim.setDataSet(CMD_USERTEMP_RRQ, Bytes{5}, records::counted(table));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const UserOut o = nextUser(t.handle);
    ASSERT_EQ(o.result, 1);
    EXPECT_EQ(o.privilege, c.level);
    EXPECT_EQ(o.enabled, c.enabled);
    EXPECT_EQ(o.group, c.group);
    EXPECT_EQ(std::vector<int>(o.zones, o.zones + 4), std::vector<int>(c.zones.begin(), c.zones.end()));
  }
}

TEST(UserRecords, StringIdCallsKeepTheirOwnPrivilegeAndTextRules) {
  const std::string fullId = "ABCDEFGHIJKLMNOPQRSTUVWX";  // 24 characters: no terminator in the record
  Terminal t(sdktest::kTft);
  t.sim.setDataSet(CMD_USERTEMP_RRQ, Bytes{5},
                   records::counted(records::cat({
                       records::user72({.number = 1, .privilege = 10, .userId = "7"}),
                       records::user72({.number = 2, .privilege = 15, .password = "12345678", .name = "N",
                                        .card = 0xCAFE, .userId = fullId}),
                   })));
  // Width 5 only shapes how the ID is handed out: the walk returns the 24-character ID cut to 5,
  // yet the query at the end still finds user 2 by the full text.
  t.conn().pinWidth = 5;
  IdUserOut o = nextIdUser(t.handle);
  ASSERT_EQ(o.result, 1);
  EXPECT_EQ(o.privilege, 99) << "code 10 is unknown to the string-ID calls";
  o = nextIdUser(t.handle);
  ASSERT_EQ(o.result, 1);
  // Byte 15 gives level 3 with bit 0 set, so the user reads as disabled.
  EXPECT_EQ(o.privilege, 3);
  EXPECT_EQ(o.enabled, 0);
  EXPECT_STREQ(o.userId, "ABCDE") << "cut at the PIN width";

  char password[9];
  // Filling with 'z' shows whether the call writes past the eight password characters; the ninth
  // byte must stay 'z'.
  std::memset(password, 'z', sizeof password);
  int number = 0, card = 0;
  // The nullptr arguments are outputs the caller skips; only password, card and the internal
  // number are asked for.
  ASSERT_EQ(SSR_VX_QueryUserInfo(t.handle, fullId.c_str(), nullptr, nullptr, nullptr, password, &card, nullptr,
                                 nullptr, &number),
            1);
  EXPECT_EQ(number, 2);
  EXPECT_EQ(card, 0xCAFE);
  EXPECT_EQ(std::string(password, 8), "12345678");
  EXPECT_EQ(password[8], 'z') << "eight characters, no terminator";
  // One character beyond the 24-character ID matches no user, so the result is 0.
  EXPECT_EQ(SSR_VX_QueryUserInfo(t.handle, (fullId + "Y").c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, &number),
            0);
}

// ---- Download outcomes and damaged tables -------------------------------------

TEST(UserDownload, EmptyFailedAndWholeTableOutcomes) {
  {
    Terminal t;  // a terminal without users
    // With no users the read returns 0 rather than 1, the walk ends at once and a PIN2 look-up
    // finds nothing.
    EXPECT_EQ(VX_ReadUserInfo(t.handle), 0);
    EXPECT_EQ(nextUser(t.handle).result, 0);
    EXPECT_EQ(VX_QueryUserByPIN2(t.handle, 5), 0);
  }
  {
    Terminal t({}, vxsim::makeTerminal({.seed = 1, .users = 20}));
    t.sim.setReply(CMD_QUERY_DATA, {CMD_ACK_DATA, 0, {}}, vxsim::kAlways);  // neither data nor a refusal
    // An answer that is neither data nor a refusal fails the download with -2, and the walk and
    // the look-up by number report the same -2.
    EXPECT_EQ(VX_ReadUserInfo(t.handle), -2);
    EXPECT_EQ(nextUser(t.handle).result, -2);
    EXPECT_EQ(VX_QueryUserInfo(t.handle, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              -2);
  }
  {
    // The user-table read fails; the whole-table read of kind 5 has no byte count.
    const vxsim::TerminalData data = vxsim::makeTerminal({.seed = 1, .users = 50});
    Terminal t({}, data);
    // The handler answers only the user-table query with a bare CMD_ACK_DATA and returns nullopt
    // for every other query; the command is read at offset 1 of the query data, after its leading
    // byte.
    t.sim.setHandler(CMD_QUERY_DATA, [](const vxsim::Request& r) -> std::optional<std::vector<vxsim::Packet>> {
      if (vxbytes::readU16(r.data.data() + 1) == CMD_USERTEMP_RRQ) return std::vector{r.reply(CMD_ACK_DATA)};
      return std::nullopt;
    });
    // The read falls back on the whole table: the user view starts at 0 and spans 50 records of 28
    // bytes, 1400 bytes, which the walk then hands out in order.
    ASSERT_EQ(VX_ReadUserInfo(t.handle), 1);
    EXPECT_EQ(t.conn().userView.start, 0u);
    EXPECT_EQ(t.conn().userView.length, 50 * 28);
    for (const auto& u : data.users) EXPECT_EQ(nextUser(t.handle).number, u.number);
    EXPECT_EQ(nextUser(t.handle).result, 0);
  }
}

// Both answers hold two whole records; neither a 10-byte stub after them nor a claimed count of
// 100000 may produce a third user. After the second user every call returns 0, and only one
// download is made.
TEST(UserDownload, RecordsCutOffOrClaimedBeyondTheAnswerAreNotHandedOut) {
  const Bytes two = records::cat({records::user28({.number = 1}), records::user28({.number = 2})});
  struct Case {
    const char* what;
    Bytes answer;
  } cases[] = {
      {"a partial record at the end", records::counted(records::cat({two, Bytes(10, 0x33)}))},
      {"a count beyond the answer", records::counted(two, 100000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Terminal t;
    t.sim.setDataSet(CMD_USERTEMP_RRQ, Bytes{5}, c.answer);
    EXPECT_EQ(nextUser(t.handle).number, 1);
    EXPECT_EQ(nextUser(t.handle).number, 2);
    EXPECT_EQ(nextUser(t.handle).result, 0);
    EXPECT_EQ(nextUser(t.handle).result, 0);
    EXPECT_EQ(t.reads(CMD_USERTEMP_RRQ), 1u);
  }
}

// ---- Look-ups -------------------------------------------------------------------

vxsim::User user(std::uint16_t number, std::int32_t pin2, std::string userId = {}) {
  // Builds a user with only number, PIN2 and user ID set; every other field keeps its default.
  vxsim::User u;
  u.number = number;
  u.pin2 = pin2;
  u.userId = std::move(userId);
  return u;
}

TEST(UserLookups, Pin2TranslationFollowsThePinWidth) {
  vxsim::TerminalData data;
  data.users = {user(10, 70000), user(20, 1234), user(1234, 555), user(30, 0)};
  // Card 0x01020304 with extra byte 5 is matched below by the bytes {4, 3, 2, 1, 5}.
  data.users[1].card = 0x01020304;
  data.users[1].cardExtra = 5;
  Terminal t({}, data);
  auto& c = t.conn();
  struct Case {
    int pinWidth, pin2, number;
  } fromCases[] = {
      {5, 70000, 10},  // not below 65535: looked up as a PIN2
      {5, 1234, 1234},  // used as the internal number, though a user has PIN2 1234
      {9, 1234, 20},
      {9, 70000, 10},
      {9, 999, 999},  // unknown: unchanged
  };
  // fromPin2 reads its argument by the PIN width: at width 5 a value below 65535 is taken as an
  // internal number as it stands, while at width 9 it is first looked up as a PIN2 and kept
  // unchanged when no user has it.
  for (const auto& k : fromCases) {
    c.pinWidth = k.pinWidth;
    EXPECT_EQ(vxsdk::fromPin2(c, k.pin2), k.number) << k.pinWidth << " " << k.pin2;
  }
  // toPin2 maps internal number 20 back to its PIN2 1234; a user with PIN2 0 or an unknown number
  // comes back unchanged.
  EXPECT_EQ(vxsdk::toPin2(c, 20), 1234);
  EXPECT_EQ(vxsdk::toPin2(c, 30), 30) << "no PIN2 of its own";
  EXPECT_EQ(vxsdk::toPin2(c, 99), 99) << "unknown";

  // The public calls keep their own conventions for the same data: a PIN2 look-up returns 0 when
  // nothing matches, GetUserID returns -1, and GetUserPIN2 returns the stored 0 for user 30 where
  // toPin2 returned 30.
  EXPECT_EQ(VX_QueryUserByPIN2(t.handle, 1234), 20);
  EXPECT_EQ(VX_QueryUserByPIN2(t.handle, 4242), 0);
  EXPECT_EQ(VX_GetUserID(t.handle, 70000), 10);
  EXPECT_EQ(VX_GetUserID(t.handle, 4242), -1);
  EXPECT_EQ(VX_GetUserPIN2(t.handle, 30), 0);
  EXPECT_EQ(VX_GetUserPIN2(t.handle, 99), -1);
  const unsigned char card[5] = {4, 3, 2, 1, 5}, otherCard[5] = {4, 3, 2, 1, 6};
  EXPECT_EQ(VX_QueryUserByCard(t.handle, card), 20);
  // Only the fifth byte differs, so a card match needs all five bytes.
  EXPECT_EQ(VX_QueryUserByCard(t.handle, otherCard), 0);

  int pin2 = 1234, group = 0;
  // With number 0 the call still succeeds from the PIN2 1234 passed in, and hands the same PIN2
  // back.
  ASSERT_EQ(VX_QueryUserInfo(t.handle, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &pin2, &group, nullptr), 1);
  EXPECT_EQ(pin2, 1234);
  pin2 = 0;
  // Number 1234 is taken as an internal number here, so that user's PIN2 555 is written, not the
  // 1234 of user 20.
  ASSERT_EQ(VX_QueryUserInfo(t.handle, 1234, nullptr, nullptr, nullptr, nullptr, nullptr, &pin2, nullptr, nullptr), 1);
  EXPECT_EQ(pin2, 555);
  EXPECT_EQ(VX_QueryUserInfo(t.handle, 77, nullptr, nullptr, nullptr, nullptr, nullptr, &pin2, nullptr, nullptr), 0);
  EXPECT_EQ(t.reads(CMD_USERTEMP_RRQ), 1u) << "the look-ups share one download";
}

TEST(UserLookups, BatchCacheUserIdsAndOldFirmware) {
  vxsim::TerminalData data;
  data.users = {user(10, 70000, "alice")};
  {
    Terminal t({}, data);
    auto& c = t.conn();
    c.pinWidth = 9;
    // A user added by a batch: records 4 bytes into the cache.
    ASSERT_TRUE(c.batch.userCache.buffer.allocate(4096));
    // The record sits after 4 leading bytes of the cache, and length counts the 28 bytes of one
    // record.
    const Bytes added = records::user28({.number = 40, .pin2 = 8888});
    std::copy(added.begin(), added.end(), c.batch.userCache.buffer.data() + 4);
    c.batch.userCache.length = 28;
    EXPECT_EQ(vxsdk::fromPin2(c, 8888), 8888) << "only while a batch is collected";
    c.batch.active = true;
    // Once the batch is active, fromPin2 also searches the cached records and finds number 40 for
    // PIN2 8888.
    EXPECT_EQ(vxsdk::fromPin2(c, 8888), 40);
  }
  {
    Terminal t(sdktest::kTft, data);
    auto& c = t.conn();
    // User IDs map to internal numbers through the user table; an unknown ID gives -1 unless
    // lastUserNumber is set.
    EXPECT_EQ(vxsdk::userIdToNumber(c, "alice"), 10);
    EXPECT_EQ(vxsdk::userIdToNumber(c, "bob"), -1);
    c.lastUserNumber = 77;
    EXPECT_EQ(vxsdk::userIdToNumber(c, "bob"), 77) << "the user a batch just numbered";
  }
  {
    // On old firmware PIN2 values are not translated in either direction, the ID and PIN2 calls
    // fail with -2, and a PIN2 look-up finds nothing.
    Terminal t(sdktest::kOldFirmware, data);
    t.conn().pinWidth = 9;
    EXPECT_EQ(vxsdk::fromPin2(t.conn(), 70000), 70000);
    EXPECT_EQ(vxsdk::toPin2(t.conn(), 10), 10);
    EXPECT_EQ(VX_GetUserID(t.handle, 70000), -2);
    EXPECT_EQ(VX_GetUserPIN2(t.handle, 10), -2);
    EXPECT_EQ(VX_QueryUserByPIN2(t.handle, 70000), 0);
  }
}

TEST(UserLookups, ExtendedValueByNumberPin2OrUserId) {
  vxsim::TerminalData data;
  data.users = {user(10, 70000, "70000"), user(11, 0, "11")};
  data.users[0].extendedValue = 0xA5;
  data.users[1].extendedValue = 7;
  {
    Terminal t({}, data);
    int value = 0;
    // The value can be asked for by internal number with PIN2 0, or by PIN2 with number 0; PIN2
    // 70000 resolves to user 10 and yields the same 0xA5.
    EXPECT_EQ(VX_GetUserInfoEx(t.handle, 10, 0, &value), 1);
    EXPECT_EQ(value, 0xA5);
    value = 0;
    EXPECT_EQ(VX_GetUserInfoEx(t.handle, 0, 70000, &value), 1);
    EXPECT_EQ(value, 0xA5);
    EXPECT_EQ(VX_GetUserInfoEx(t.handle, 0, 4242, &value), 0) << "unknown PIN2: nothing asked";
    EXPECT_EQ(VX_GetUserInfoEx(t.handle, 99, 0, &value), -2) << "the device does not know the user";
    // The recorded CMD_USERINFOEX_RRQ carries user 10 as the two bytes {10, 0}.
    const auto request = t.sim.waitFor(CMD_USERINFOEX_RRQ, 100);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->data, (Bytes{10, 0}));
  }
  {
    Terminal t(sdktest::kTft, data);  // numbers travel as user ID texts
    int value = 0;
    EXPECT_EQ(VX_GetUserInfoEx(t.handle, 11, 0, &value), 1);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(VX_GetUserInfoEx(t.handle, 0, 70000, &value), 1);
    EXPECT_EQ(value, 0xA5);
    // An unknown number on this path returns 0, where the numeric path above returned the device's
    // -2.
    EXPECT_EQ(VX_GetUserInfoEx(t.handle, 12, 0, &value), 0);
  }
}

// ---- Templates ------------------------------------------------------------------

TEST(Templates, DownloadedTableAnswersQueriesByNumberPin2AndUserId) {
  // 40 users with two fingers each give 80 templates, stored user by user and finger by finger, so
  // the tests below index them as 2 × user index + finger.
  const vxsim::TerminalData data = vxsim::makeTerminal({.seed = 5, .users = 40, .fingersPerUser = 2});
  Terminal t({}, data);
  ASSERT_EQ(VX_ReadTempData(t.handle), 1);
  // The count after the download; template look-ups afterwards must not add further reads.
  const std::size_t reads = t.reads(CMD_DB_RRQ);
  for (const auto& f : data.templates) {
    unsigned char out[2048] = {};
    int length = 0;
    ASSERT_EQ(VX_QueryUserTemp(t.handle, f.number, f.finger, out, &length), 1) << f.number;
    EXPECT_EQ(Bytes(out, out + length), f.bytes);
  }
  unsigned char out[2048];
  int length = 0;
  EXPECT_EQ(VX_QueryUserTemp(t.handle, 5, 7, out, &length), 0) << "no such finger";
  // At width 9 the number 20005 is looked up as a PIN2; it belongs to the fifth generated user,
  // whose finger 1 is template 4 × 2 + 1.
  t.conn().pinWidth = 9;
  ASSERT_EQ(VX_QueryUserTemp(t.handle, 20005, 1, out, &length), 1) << "by PIN2";
  EXPECT_EQ(Bytes(out, out + length), data.templates[4 * 2 + 1].bytes);
  EXPECT_EQ(t.reads(CMD_DB_RRQ), reads);
  EXPECT_EQ(t.sim.count(CMD_USERTEMP_RRQ), 0u) << "no single-template reads with a table at hand";

  Terminal tft(sdktest::kTft, data);  // string user IDs
  ASSERT_EQ(VX_ReadTempData(tft.handle), 1);
  // The TFT form takes the user ID text; "20006" resolves to the sixth user, so finger 0 is
  // template 5 × 2.
  ASSERT_EQ(SSR_VX_QueryUserTemp(tft.handle, "20006", 0, out, &length), 1);
  EXPECT_EQ(Bytes(out, out + length), data.templates[5 * 2].bytes);
  EXPECT_EQ(SSR_VX_QueryUserTemp(tft.handle, "nobody", 0, out, &length), 0);
  EXPECT_EQ(tft.sim.count(CMD_USERTEMP_RRQ), 0u);
}

// Each table has a first record whose size field is damaged, 3, 60000 or 0, ahead of an intact
// record for user 2; the download still succeeds, but the walk stops at the bad record and user 2
// is never found.
TEST(Templates, DamagedTableEndsTheWalk) {
  const Bytes tmpl = vxsim::makeTemplate(9);
  struct Case {
    const char* what;
    Bytes table;
  } cases[] = {
      {"a size below the header", records::cat({records::templateRecord(1, 0, tmpl, 3),
                                                 records::templateRecord(2, 0, tmpl)})},
      {"a size past the view", records::cat({records::templateRecord(1, 0, tmpl, 60000),
                                              records::templateRecord(2, 0, tmpl)})},
      {"a size of 0", records::cat({records::templateRecord(1, 0, tmpl, 0), records::templateRecord(2, 0, tmpl)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Terminal t;
    t.sim.setDataSet(CMD_DB_RRQ, Bytes{2}, records::counted(c.table));
    ASSERT_EQ(VX_ReadTempData(t.handle), 1);
    unsigned char out[2048];
    int length = 0;
    EXPECT_EQ(VX_QueryUserTemp(t.handle, 2, 0, out, &length), 0);
  }
}

// Without VX_ReadTempData the look-up asks the device for the one template; the request carries
// number 2 and finger 0 in three bytes.
TEST(Templates, WithoutADownloadTheDeviceIsAsked) {
  vxsim::TerminalData data = vxsim::makeTerminal({.seed = 6, .users = 3, .fingersPerUser = 1});
  Terminal t(sdktest::kTft, data);
  unsigned char out[2048] = {};
  int length = 0;
  ASSERT_EQ(VX_QueryUserTemp(t.handle, 2, 0, out, &length), 1);
  EXPECT_EQ(Bytes(out, out + length), data.templates[1].bytes);
  const auto request = t.sim.waitFor(CMD_USERTEMP_RRQ, 100);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->data, (Bytes{2, 0, 0}));
  EXPECT_EQ(VX_QueryUserTemp(t.handle, 2, 3, out, &length), 0) << "the device has no such template";

  // The length goes in as the buffer size.
  length = sizeof out;
  ASSERT_EQ(SSR_VX_GetUserTmp(t.handle, "20003", 0, out, &length), 1);
  EXPECT_EQ(Bytes(out, out + length), data.templates[2].bytes);
  // After clearing the records, an unknown user ID must send nothing: the ID is resolved before
  // any request.
  t.sim.clearRecords();
  EXPECT_EQ(SSR_VX_GetUserTmp(t.handle, "nobody", 0, out, &length), 0);
  EXPECT_EQ(t.sim.count(CMD_USERTEMP_RRQ), 0u);
}

TEST(Templates, LengthNeverExceedsTheBufferWhateverTheDeviceSays) {
  Terminal t;
  // The device claims 2000 bytes and sends 600; the caller's buffer holds 100.
  t.sim.setReply(CMD_USERTEMP_RRQ, {CMD_ACK_OK, 2000, Bytes(600, 0x5A)}, vxsim::kAlways);
  std::vector<unsigned char> buffer(100);
  int length = static_cast<int>(buffer.size());
  // The copy is cut to the caller's 100 bytes although 600 arrived, and the last byte carries
  // data.
  ASSERT_EQ(VX_GetUserTmp(t.handle, 3, 1, buffer.data(), &length), 1);
  EXPECT_EQ(length, 100);
  EXPECT_EQ(buffer.back(), 0x5A);
  // A caller length of 2 caps the copy at 2.
  length = 2;
  ASSERT_EQ(VX_GetUserTmp(t.handle, 3, 1, buffer.data(), &length), 1);
  EXPECT_EQ(length, 2);
  // With the scripts cleared, a single error reply makes the call return 0.
  t.sim.clearScripts();
  t.sim.setReply(CMD_USERTEMP_RRQ, {CMD_ACK_ERROR, 0, {}}, vxsim::kOnce);
  length = 100;
  EXPECT_EQ(VX_GetUserTmp(t.handle, 3, 1, buffer.data(), &length), 0);
}

TEST(Templates, TestAsksTheDeviceWhoseFingerItIs) {
  vxsim::TerminalData data = vxsim::makeTerminal({.seed = 8, .users = 10, .fingersPerUser = 1});
  Terminal t({}, data);
  int number = 0;
  // The device answers with the owner's internal number 5, the fifth generated user; above width 5
  // the same match is returned as PIN2 20005.
  EXPECT_EQ(VX_TestUserTmp(t.handle, &number, data.templates[4].bytes.data()), 1);
  EXPECT_EQ(number, 5);
  t.conn().pinWidth = 9;
  EXPECT_EQ(VX_TestUserTmp(t.handle, &number, data.templates[4].bytes.data()), 1);
  EXPECT_EQ(number, 20005) << "handed out as PIN2 above width 5";
  Bytes stranger = vxsim::makeTemplate(12345);
  // Padded to the full template area, a template of no enrolled user is a well-formed request with
  // no match, result 0.
  stranger.resize(vxcodec::kTemplateArea);
  EXPECT_EQ(VX_TestUserTmp(t.handle, &number, stranger.data()), 0);

  // A reply number whose low byte is 0 is no match.
  t.sim.setReply(CMD_TEST_USERTEMP, {CMD_ACK_OK, 0, Bytes{0x00, 0x01}}, vxsim::kOnce);
  // number starts at -7 to show that a refused match leaves the output untouched.
  number = -7;
  EXPECT_EQ(VX_TestUserTmp(t.handle, &number, data.templates[4].bytes.data()), 0);
  EXPECT_EQ(number, -7);
  t.sim.setReply(CMD_TEST_USERTEMP, {CMD_ACK_ERROR, 0, {}}, vxsim::kOnce);
  EXPECT_EQ(VX_TestUserTmp(t.handle, &number, data.templates[4].bytes.data()), -2);

  // Bytes that are not a template are refused with -3 before sending: the CMD_TEST_USERTEMP count
  // stays the same.
  const std::size_t sent = t.sim.count(CMD_TEST_USERTEMP);
  Bytes garbage(vxcodec::kTemplateArea, 0x11);
  EXPECT_EQ(VX_TestUserTmp(t.handle, &number, garbage.data()), -3) << "not a template";
  EXPECT_EQ(t.sim.count(CMD_TEST_USERTEMP), sent);
}

TEST(UserCalls, NullHandleOrArgumentIsRefused) {
  int i = 0;
  unsigned char b[8] = {};
  char s[32] = {};
  // Every call gets a null handle and must return -1 whatever its other arguments.
  const int results[] = {
      VX_ReadUserInfo(nullptr),
      VX_GetUserInfo(nullptr, &i, s, &i, &i, s, b, &i, &i, nullptr),
      VX_QueryUserInfo(nullptr, 1, s, &i, &i, s, b, &i, &i, nullptr),
      VX_QueryUserByPIN2(nullptr, 1),
      VX_QueryUserByCard(nullptr, b),
      VX_GetUserID(nullptr, 1),
      VX_GetUserPIN2(nullptr, 1),
      VX_GetUserInfoEx(nullptr, 1, 0, &i),
      SSR_VX_GetUserInfo(nullptr, &i, s, s, &i, &i, s, &i, &i, nullptr),
      SSR_VX_QueryUserInfo(nullptr, "1", s, &i, &i, s, &i, &i, nullptr, &i),
      VX_ReadTempData(nullptr),
      VX_GetUserTmp(nullptr, 1, 0, b, &i),
      VX_QueryUserTemp(nullptr, 1, 0, b, &i),
      SSR_VX_GetUserTmp(nullptr, "1", 0, b, &i),
      SSR_VX_QueryUserTemp(nullptr, "1", 0, b, &i),
      VX_TestUserTmp(nullptr, &i, b),
  };
  for (int r : results) EXPECT_EQ(r, -1);
  // A live handle with a null card, length or user ID is refused too, and the simulator receives
  // no packet from any of these calls.
  Terminal t;
  EXPECT_EQ(VX_QueryUserByCard(t.handle, nullptr), -1);
  EXPECT_EQ(VX_GetUserTmp(t.handle, 1, 0, b, nullptr), -1);
  EXPECT_EQ(SSR_VX_QueryUserInfo(t.handle, nullptr, s, &i, &i, s, &i, &i, nullptr, &i), -1);
  EXPECT_EQ(t.sim.received().size(), 0u);
}
}  // namespace
