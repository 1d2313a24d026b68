// Attendance, operation and real-time logs: walking each record form,
// the compressed stream's full times and deltas, PIN2 translation, the
// data-set read and its release, real-time reads, the raw table read and
// clearing on the device.
#include <cstring>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "records.h"
#include "terminal_fixture.h"
#include "vxsdk/api/devicetime.h"

namespace {
using records::longLog;
using records::shortLog;
using sdktest::Terminal;
using vxsim::Bytes;

// Outputs start at values no record here carries (99, 0xEE), so a getter that leaves a field
// unwritten shows up as a mismatch. time() re-encodes the six calendar fields so a single number
// can be compared with a record's stored time.
struct LogOut {
  int result = 0;
  int number = 99;
  unsigned char verify = 0xEE, state = 0xEE;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  int workCode = 99, reserved = 99;
  std::int32_t time() const { return vxsdk::encodeDeviceTime(y, mo, d, h, mi, s); }
};
// A single VX_GetExtLog call. The walk below never calls VX_ReadLog, so the first getter call on a
// connection also makes the download.
LogOut nextLog(void* handle) {
  LogOut o;
  o.result = VX_GetExtLog(handle, &o.number, &o.verify, &o.state, &o.y, &o.mo, &o.d, &o.h, &o.mi, &o.s, &o.workCode,
                          &o.reserved);
  return o;
}

struct IdLogOut {
  int result = 0;
  // Zero-filled 25 bytes. At most 24 are written, so the text stays terminated for the comparison.
  char userId[25] = {};
  unsigned char verify = 0xEE, state = 0xEE;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  int workCode = 99;
  std::int32_t time() const { return vxsdk::encodeDeviceTime(y, mo, d, h, mi, s); }
};
IdLogOut nextIdLog(void* handle) {
  IdLogOut o;
  o.result = VX_SSR_GetLog(handle, o.userId, &o.verify, &o.state, &o.y, &o.mo, &o.d, &o.h, &o.mi, &o.s, &o.workCode);
  return o;
}

// A fixed full time that the delta cases add to.
const std::int32_t T = vxsdk::encodeDeviceTime(2010, 3, 4, 8, 0, 0);

// Builds a user whose internal number maps to a PIN2. The translation cases use 3 to 4242 and 1 to
// 1111.
vxsim::User user(std::uint16_t number, std::int32_t pin2) {
  vxsim::User u;
  u.number = number;
  u.pin2 = pin2;
  return u;
}

// ---- Walking each form --------------------------------------------------------

struct FormCase {
  const char* name;
  vxsim::Personality personality;
  // Device options handed to the Terminal, such as ~ExtendFmt=1 for the extended form.
  std::vector<std::pair<std::string, std::string>> options;
};

class LogWalk : public ::testing::TestWithParam<FormCase> {};

TEST_P(LogWalk, HandsOutEveryRecordAsTheTerminalStoresItThenZero) {
  const vxsim::TerminalData data = vxsim::makeTerminal({.seed = 11, .users = 50, .attendance = 3000});
  Terminal t(GetParam().personality, data, GetParam().options);
  const std::string form = GetParam().name;
  // The string-ID getter copies at most pinWidth bytes of the ID, so a width of 24 hands out the
  // whole field.
  if (form == "stringId") t.conn().pinWidth = 24;  // the whole user ID
  for (const vxsim::AttendanceRecord& r : data.attendance) {
    if (form == "stringId") {
      const IdLogOut o = nextIdLog(t.handle);
      ASSERT_EQ(o.result, 1);
      EXPECT_EQ(o.userId, r.userId);
      EXPECT_EQ(o.verify, r.verifyMode);
      EXPECT_EQ(o.state, r.state);
      EXPECT_EQ(o.time(), r.time);
      EXPECT_EQ(static_cast<std::uint32_t>(o.workCode), r.workCode);
      continue;
    }
    const LogOut o = nextLog(t.handle);
    ASSERT_EQ(o.result, 1);
    EXPECT_EQ(o.number, r.number);
    EXPECT_EQ(o.verify, r.verifyMode);
    EXPECT_EQ(o.state, r.state);
    EXPECT_EQ(o.time(), r.time);
    // Only the extended form carries a work code; the other forms hand out 0.
    EXPECT_EQ(static_cast<std::uint32_t>(o.workCode), form == "extended" ? r.workCode : 0u);
    EXPECT_EQ(o.reserved, 0);
  }
  EXPECT_EQ(form == "stringId" ? nextIdLog(t.handle).result : nextLog(t.handle).result, 0);
  EXPECT_EQ(t.reads(CMD_NEWLOG_RRQ), 1u) << "one download for the whole walk";
  const auto release = t.sim.waitFor(CMD_NEWLOG_DONE, 100);
  ASSERT_TRUE(release);
  // The release names the kind of data set that was read: 1 for attendance here and 4 for the
  // operation log below.
  EXPECT_EQ(release->data, Bytes{1});
  if (form == "compressed") {
    EXPECT_LT(t.conn().attLogView.length, 8 * 3000) << "most records are deltas";
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, LogWalk,
                         ::testing::Values(FormCase{"compressed", sdktest::kDefault, {}},
                                           FormCase{"extended", sdktest::kDefault, {{"~ExtendFmt", "1"}}},
                                           FormCase{"stringId", sdktest::kTft, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The compressed stream ----------------------------------------------------

TEST(CompressedLog, FullTimesDeltasSkipsAndCutOffs) {
  // A result other than 1 ends the checks for that step, so number and time matter only when a
  // record is handed out.
  struct Step {
    int result;
    int number = 0;
    std::int32_t time = 0;
  };
  struct Case {
    const char* what;
    Bytes stream;
    // Written into the connection after the download, as if an earlier walk had ended at this
    // time.
    std::int32_t lastLogTime;
    int pinWidth;
    std::vector<Step> steps;
  } cases[] = {
      {"a short record first, on a fresh connection", shortLog(1, 5), 0, 0, {{1, 1, 5}, {0}}},
      {"a short record first, after an earlier walk", shortLog(1, 7), 1000, 0, {{1, 1, 1007}}},
      {"a full time of -1", longLog(1, -1), 0, 0, {{1, 1, 147527410}}},
      {"deltas count from the last full time",
       records::cat({longLog(1, T), shortLog(2, 10), shortLog(3, 1023), longLog(4, T + 5000), shortLog(5, 1)}),
       0,
       0,
       {{1, 1, T}, {1, 2, T + 10}, {1, 3, T + 1023}, {1, 4, T + 5000}, {1, 5, T + 5001}, {0}}},
      {"a record to skip gives 0 once",
       records::cat({longLog(1, T), shortLog(65535, 3), shortLog(2, 4)}),
       0,
       0,
       {{1, 1, T}, {0}, {1, 2, T + 4}, {0}}},
      {"a skipped full time still starts the deltas after it",
       records::cat({longLog(1, T), longLog(65535, T + 9000), shortLog(2, 5)}),
       0,
       0,
       {{1, 1, T}, {0}, {1, 2, T + 9005}}},
      {"a record cut off at the end", records::cat({longLog(1, T), records::prefix(longLog(2, T), 6)}),
       0,
       0,
       {{1, 1, T}, {0}, {0}}},
      {"PIN2 above width 5", records::cat({longLog(3, T), longLog(4, T)}), 0, 9, {{1, 4242, T}, {1, 4, T}}},
      {"internal numbers at width 5", longLog(3, T), 0, 5, {{1, 3, T}}},
  };
  vxsim::TerminalData data;
  data.users = {user(3, 4242)};
  Terminal t({}, data);
  // For example, in the fourth case the short record with delta 1 follows the full time T + 5000
  // and gives T + 5001. In the sixth case the skipped record's time T + 9000 still becomes the
  // base, so delta 5 gives T + 9005.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case replaces the data set and downloads it again, so the cases share the connection
    // but not their records.
    t.sim.setDataSet(CMD_NEWLOG_RRQ, Bytes{1}, records::counted(c.stream));
    ASSERT_EQ(VX_ReadLog(t.handle, 1), 1);
    // Set after VX_ReadLog and before the first getter, so the values are in force for the walk.
    // With lastLogTime 1000, a leading short record with delta 7 gives 1007. With width 9, number
    // 3 becomes its PIN2 4242, while number 4, which has no user, stays 4.
    t.conn().lastLogTime = c.lastLogTime;
    t.conn().pinWidth = c.pinWidth;
    for (const Step& step : c.steps) {
      const LogOut o = nextLog(t.handle);
      ASSERT_EQ(o.result, step.result);
      if (step.result != 1) continue;
      EXPECT_EQ(o.number, step.number);
      EXPECT_EQ(o.time(), step.time);
      // Compressed records carry no work code.
      EXPECT_EQ(o.workCode, 0);
    }
  }
  // A delta past the top of the 32-bit range wraps like the device's own
  // arithmetic instead of overflowing.
  t.sim.setDataSet(CMD_NEWLOG_RRQ, Bytes{1}, records::counted(records::cat({longLog(1, INT32_MAX - 1), shortLog(2, 3)})));
  ASSERT_EQ(VX_ReadLog(t.handle, 1), 1);
  // The full-time record only sets the base for the delta that follows.
  nextLog(t.handle);
  const LogOut wrapped = nextLog(t.handle);
  ASSERT_EQ(wrapped.result, 1);
  const vxsdk::CalendarTime expected = vxsdk::decodeDeviceTime(INT32_MIN + 1);
  EXPECT_EQ(std::tie(wrapped.y, wrapped.mo, wrapped.d, wrapped.h, wrapped.mi, wrapped.s),
            std::tie(expected.year, expected.month, expected.day, expected.hour, expected.minute, expected.second));

  // State and verify mode share byte 2 with the form bit and the delta.
  t.sim.setDataSet(CMD_NEWLOG_RRQ, Bytes{1}, records::counted(records::cat({longLog(1, T, 7, 3), shortLog(1, 1023, 5, 1)})));
  ASSERT_EQ(VX_ReadLog(t.handle, 1), 1);
  LogOut o = nextLog(t.handle);
  EXPECT_EQ(o.state, 7);
  EXPECT_EQ(o.verify, 3);
  o = nextLog(t.handle);
  EXPECT_EQ(o.state, 5);
  EXPECT_EQ(o.verify, 1);
  // Delta 1023 comes through whole next to state 5 and verify mode 1, so the packed fields do not
  // bleed into each other.
  EXPECT_EQ(o.time(), T + 1023);
}

TEST(ExtendedLog, HandsOutWorkCodeAndReservedValueAndTheNumberUnchanged) {
  vxsim::TerminalData data;
  data.users = {user(3, 4242)};
  Terminal t({}, data, {{"~ExtendFmt", "1"}});
  // The option must reach the connection, or the records would be read in another form.
  ASSERT_NE(t.conn().extendFormat, 0);
  // In the compressed form, width 9 would turn number 3 into PIN2 4242.
  t.conn().pinWidth = 9;
  const Bytes record = records::extendedLog(3, T, 1, 2, 0xBEEF, 123456);
  // The full record followed by its own first 10 bytes, which makes a second record that is cut
  // off.
  t.sim.setDataSet(CMD_NEWLOG_RRQ, Bytes{1}, records::counted(records::cat({record, records::prefix(record, 10)})));
  const LogOut o = nextLog(t.handle);
  ASSERT_EQ(o.result, 1);
  EXPECT_EQ(o.number, 3) << "extended records carry the number as it is";
  EXPECT_EQ(o.state, 1);
  EXPECT_EQ(o.verify, 2);
  EXPECT_EQ(o.reserved, 0xBEEF);
  EXPECT_EQ(o.workCode, 123456);
  EXPECT_EQ(o.time(), T);
  EXPECT_EQ(nextLog(t.handle).result, 0) << "the cut-off record is not handed out";
}

TEST(StringIdLog, UserIdIsCopiedUpToThePinWidth) {
  const std::string longId = "ABCDEFGHIJKLMNOPQRSTUVWX";
  struct Case {
    int pinWidth;
    std::string id;
    std::string expected;  // the bytes written, then an untouched 'x'
  } cases[] = {
      {0, "123456789", ""},
      {5, "123456789", "12345"},
      {12, "42", std::string("42") + std::string(10, '\0')},
      {30, longId, longId},  // never more than the 24-byte field
  };
  Terminal t(sdktest::kTft);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pinWidth);
    t.sim.setDataSet(CMD_NEWLOG_RRQ, Bytes{1}, records::counted(records::idLog(1, c.id, 4, T, 2, 77)));
    ASSERT_EQ(VX_ReadLog(t.handle, 1), 1);
    t.conn().pinWidth = c.pinWidth;
    // Prefilled with 'x' so the check after the expected bytes shows where writing stopped. Width
    // 0 writes nothing and width 5 takes "12345" of the nine digits. Width 12 gives "42" and ten
    // zeros, and width 30 stops at the 24-byte field.
    char userId[40];
    std::memset(userId, 'x', sizeof userId);
    unsigned char verify = 0, state = 0;
    int workCode = 0, y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    ASSERT_EQ(VX_SSR_GetLog(t.handle, userId, &verify, &state, &y, &mo, &d, &h, &mi, &s, &workCode), 1);
    EXPECT_EQ(std::string(userId, c.expected.size()), c.expected);
    // No terminator is added past the copied width.
    EXPECT_EQ(userId[c.expected.size()], 'x');
    EXPECT_EQ(verify, 4);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(workCode, 77);
    EXPECT_EQ(vxsdk::encodeDeviceTime(y, mo, d, h, mi, s), T);
  }
}

// ---- Operation log ---------------------------------------------------------------

struct OpOut {
  // Sentinel starting values, as in LogOut, expose fields the getter does not write.
  int result = 0, admin = 99, operation = 99;
  int parameters[4] = {99, 99, 99, 99};
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
};
OpOut nextOp(void* handle) {
  OpOut o;
  o.result = VX_GetOpLog(handle, &o.admin, &o.operation, o.parameters, &o.y, &o.mo, &o.d, &o.h, &o.mi, &o.s);
  return o;
}

TEST(OperationLog, WalksTheRecordsAndTranslatesTheNumbersThatNameUsers) {
  const vxsim::TerminalData data = vxsim::makeTerminal({.seed = 4, .users = 20, .operations = 200});
  {
    Terminal t({}, data);
    for (const auto& r : data.operations) {
      const OpOut o = nextOp(t.handle);
      ASSERT_EQ(o.result, 1);
      EXPECT_EQ(o.admin, r.admin);
      EXPECT_EQ(o.operation, r.operation);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(o.parameters[i], r.parameters[i]);
      EXPECT_EQ(vxsdk::encodeDeviceTime(o.y, o.mo, o.d, o.h, o.mi, o.s), r.time);
    }
    EXPECT_EQ(nextOp(t.handle).result, 0);
    const auto release = t.sim.waitFor(CMD_NEWLOG_DONE, 100);
    ASSERT_TRUE(release);
    EXPECT_EQ(release->data, Bytes{4});
  }
  vxsim::TerminalData users;
  users.users = {user(1, 1111), user(3, 4242)};
  Terminal t({}, users);
  t.sim.setDataSet(CMD_NEWLOG_RRQ, Bytes{4},
                   records::counted(records::cat({
                       records::opLog(1, 6, T, {3, 3, 3, 3}),
                       records::opLog(1, 5, T, {3, 3, 3, 3}),
                       records::opLog(1, 30, T, {0, 3, 3, 3}),
                       records::opLog(65535, 6, T, {3, 0, 0, 0}),
                       records::opLog(3, 30, T, {1, 2, 3, 4}),
                   })));
  // Width 9 turns on translation, so users 1 and 3 become 1111 and 4242.
  t.conn().pinWidth = 9;
  struct Expected {
    int result, admin, first;
  } expected[] = {{1, 1111, 4242}, {1, 1111, 3}, {1, 1111, 0}, {0, 0, 0}, {1, 4242, 1111}, {0, 0, 0}};
  // Operation 6 translates admin 1 and its first parameter 3. Operation 5 leaves its first
  // parameter at 3, and operation 30 keeps a first parameter of 0. Admin 65535 gives 0 for a
  // skipped record. The last record turns admin 3 and parameter 1 into 4242 and 1111, and then the
  // walk ends with 0.
  for (const auto& e : expected) {
    const OpOut o = nextOp(t.handle);
    ASSERT_EQ(o.result, e.result);
    if (e.result != 1) continue;
    EXPECT_EQ(o.admin, e.admin);
    EXPECT_EQ(o.parameters[0], e.first);
    // Only the first parameter is translated; the second stays 3, or 2 in the last record.
    EXPECT_EQ(o.parameters[1], o.operation == 30 && o.admin == 4242 ? 2 : 3) << "the others stay as they are";
  }
  // Reading again restarts the walk at the first record, operation 6. Null pointers for the
  // parameters and time are accepted.
  ASSERT_EQ(VX_ReadOpLog(t.handle, 1), 1);
  int admin = 0, operation = 0;
  EXPECT_EQ(VX_GetOpLog(t.handle, &admin, &operation, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(operation, 6);
}

TEST(OperationLog, OldFirmwareHasNoneAndIsNotAsked) {
  Terminal t(sdktest::kOldFirmware, vxsim::makeTerminal({.seed = 4, .users = 5, .operations = 5}));
  EXPECT_EQ(VX_ReadOpLog(t.handle, 1), 0);
  EXPECT_EQ(nextOp(t.handle).result, 0);
  // Old firmware gets 0, and no request at all reaches the simulator.
  EXPECT_TRUE(t.sim.received().empty());
}

// ---- Download paths and outcomes ------------------------------------------------

TEST(LogDownload, CommandFollowsFirmwareAndTheDataSetFlag) {
  // Firmware 6.60 with the flag set reads CMD_NEWLOG_RRQ and releases it once. Clearing the flag,
  // or using the 6.00 firmware, reads CMD_ATTLOG_RRQ with no release.
  struct Case {
    const char* firmware;
    int viaDataSet;
    std::uint16_t command;
    std::size_t releases;
  } cases[] = {
      {"Ver 6.60 Apr 28 2010", 1, CMD_NEWLOG_RRQ, 1},
      {"Ver 6.60 Apr 28 2010", 0, CMD_ATTLOG_RRQ, 0},
      {"Ver 6.00 Jan 01 2006", 1, CMD_ATTLOG_RRQ, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.firmware) + " " + std::to_string(c.viaDataSet));
    Terminal t(sdktest::firmware(c.firmware), vxsim::makeTerminal({.seed = 2, .users = 5, .attendance = 10}));
    ASSERT_EQ(VX_ReadLog(t.handle, c.viaDataSet), 1);
    EXPECT_EQ(t.reads(c.command), 1u);
    EXPECT_EQ(t.sim.count(CMD_NEWLOG_DONE), c.releases);
    // Each of these answers opens with the 4-byte count, so the records start at byte 4.
    EXPECT_EQ(t.conn().attLogView.start, 4u);
  }
}

TEST(LogDownload, RefusedReleaseFallsBackToTheWholeTable) {
  const vxsim::TerminalData data = vxsim::makeTerminal({.seed = 2, .users = 5, .attendance = 10});
  Terminal t({}, data);
  // Refusing the release once makes the read fall back to the whole-table read CMD_DB_RRQ. Its
  // records come back in the same order.
  t.sim.setReply(CMD_NEWLOG_DONE, {CMD_ACK_ERROR, 0, {}}, vxsim::kOnce);
  ASSERT_EQ(VX_ReadLog(t.handle, 1), 1);
  EXPECT_EQ(t.reads(CMD_DB_RRQ), 1u);
  EXPECT_EQ(t.conn().attLogView.start, 0u) << "the whole table has no byte count";
  for (const auto& r : data.attendance) EXPECT_EQ(nextLog(t.handle).time(), r.time);
  EXPECT_EQ(nextLog(t.handle).result, 0);
}

// A log whose fetched bytes never match the terminal's hash is a failed
// download, not an empty log; and since the read overwrote the shared buffer,
// an earlier download in it can no longer be saved.
TEST(LogDownload, DamagedSetFailsAndDropsEarlierDownloadsOfTheSharedBuffer) {
  vxsim::Personality p;
  p.misreportHash = true;
  Terminal t(p, vxsim::makeTerminal({.seed = 3, .users = 5, .attendance = 400}));
  t.sim.setDataSet(CMD_DEPT_RRQ, {}, vxsim::withByteCount(Bytes(36, 9)));  // inline: no hash to fail
  // The department set is downloaded into the shared buffer first, so the failed log read below
  // overwrites it.
  ASSERT_EQ(VX_SSR_ReadDPT(t.handle), 1);
  // With the misreported hash, the read with flag 0 fails with -2 instead of giving 0.
  EXPECT_EQ(VX_ReadLog(t.handle, 0), -2);
  const std::string saved = ::testing::TempDir() + "dept-after-failed-log.dat";
  EXPECT_EQ(VX_SSR_SaveDate(t.handle, saved.c_str(), 4), 0);
  EXPECT_FALSE(std::ifstream(saved).good());
  // The getter keeps reporting the failure as -2.
  EXPECT_EQ(nextLog(t.handle).result, -2);
}

TEST(LogDownload, NoRecordsAndFailedDownloads) {
  {
    Terminal t;
    EXPECT_EQ(VX_ReadLog(t.handle, 1), 0);
    EXPECT_EQ(nextLog(t.handle).result, 0);
    EXPECT_EQ(nextIdLog(t.handle).result, 0);
    EXPECT_EQ(VX_ReadOpLog(t.handle, 1), 0);
    EXPECT_EQ(nextOp(t.handle).result, 0);
  }
  {
    Terminal t({}, vxsim::makeTerminal({.seed = 2, .users = 5, .attendance = 10, .operations = 10}));
    // Answered always rather than once, so every request gets a data answer with nothing in it and
    // no retry finds records.
    t.sim.setReply(CMD_QUERY_DATA, {CMD_ACK_DATA, 0, {}}, vxsim::kAlways);
    EXPECT_EQ(VX_ReadLog(t.handle, 1), -2);
    EXPECT_EQ(nextLog(t.handle).result, -2);
    EXPECT_EQ(nextIdLog(t.handle).result, -2);
    EXPECT_EQ(VX_ReadOpLog(t.handle, 1), -2);
    EXPECT_EQ(nextOp(t.handle).result, -2);
  }
}

TEST(LogDownload, SelectorReadsTheDevicesChoiceWithoutByteCount) {
  Terminal t({}, vxsim::makeTerminal({.seed = 2, .users = 5, .attendance = 10}));
  const Bytes chosen = records::cat({longLog(8, T), shortLog(9, 60)});
  // The request carries the selector 0x12345678 little-endian in its first four bytes, followed by
  // four zero bytes. This set has no byte count, so the view starts at 0.
  t.sim.setDataSet(CMD_ATTLOG_RRQ, Bytes{0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}, chosen);
  ASSERT_EQ(VX_ReadLogExt(t.handle, 0x12345678, 1), 1);
  EXPECT_EQ(t.conn().attLogView.start, 0u);
  EXPECT_EQ(t.conn().attLogView.length, static_cast<std::int32_t>(chosen.size()));
  EXPECT_EQ(nextLog(t.handle).number, 8);
  // The second record is a delta of 60 on T.
  EXPECT_EQ(nextLog(t.handle).time(), T + 60);
  EXPECT_EQ(VX_ReadLogExt(t.handle, 5, 1), 0) << "the device has nothing for this selector";
  EXPECT_EQ(VX_ReadLogExt(t.handle, 0, 1), 1);
  EXPECT_EQ(t.reads(CMD_NEWLOG_RRQ), 1u) << "selector 0 is the ordinary download";
}

TEST(LogDownload, TemplateDownloadEmptiesTheAttendanceView) {
  const vxsim::TerminalData data = vxsim::makeTerminal({.seed = 2, .users = 5, .attendance = 10, .fingersPerUser = 1});
  Terminal t({}, data);
  ASSERT_EQ(nextLog(t.handle).time(), data.attendance[0].time);
  // The template read shares the buffer and empties the attendance view, so the next getter
  // downloads the log again from the first record.
  ASSERT_EQ(VX_ReadTempData(t.handle), 1);
  EXPECT_EQ(t.conn().attLogView.length, 0);
  EXPECT_EQ(nextLog(t.handle).time(), data.attendance[0].time) << "downloaded again, from the start";
  EXPECT_EQ(t.reads(CMD_NEWLOG_RRQ), 2u);
}

// ---- Real-time records -------------------------------------------------------------

struct RealTimeCase {
  const char* name;
  vxsim::Personality personality;
  // Bytes per real-time record: 18, 16 or 38 depending on the personality.
  std::size_t size;
};

class RealTime : public ::testing::TestWithParam<RealTimeCase> {};

TEST_P(RealTime, RecordsStepByThePersonalitysSizeAndTheCounterConfirmsThem) {
  const vxsim::TerminalData data = vxsim::makeTerminal({.seed = 9, .users = 5, .realTime = 3});
  Terminal t(GetParam().personality, data);
  ASSERT_EQ(VX_ReadRTLog(t.handle), 1);
  EXPECT_EQ(t.conn().attLogView.length, static_cast<std::int32_t>(3 * GetParam().size));
  for (const auto& r : data.realTime) {
    int number = 0;
    unsigned char raw[36];
    std::memset(raw, 0xEE, sizeof raw);
    ASSERT_EQ(VX_GetRTLog(t.handle, &number, raw), 1);
    EXPECT_EQ(number, r.number);
    // Each record hands out size - 2 event bytes. With size 18 the getter writes 16 bytes and
    // raw[16] keeps 0xEE. With 38, all 36 bytes of raw are written, so there is no byte after them
    // to check.
    const std::size_t eventBytes = GetParam().size - 2;
    EXPECT_EQ(Bytes(raw, raw + eventBytes), Bytes(r.event.begin(), r.event.begin() + eventBytes));
    if (eventBytes < sizeof raw) {
      EXPECT_EQ(raw[eventBytes], 0xEE);
    }
  }
  // Past the last record the getter returns 0, even with null outputs.
  EXPECT_EQ(VX_GetRTLog(t.handle, nullptr, nullptr), 0);
  EXPECT_EQ(t.conn().rtLogCounter, 1);
  ASSERT_EQ(VX_ReadRTLog(t.handle), 1);  // confirms the three: none are left
  EXPECT_EQ(t.conn().attLogView.length, 0);
  EXPECT_EQ(t.conn().rtLogCounter, 1) << "a read without records does not count";
  std::vector<Bytes> counters;
  for (const auto& p : t.sim.received())
    if (p.code == CMD_RTLOG_RRQ) counters.push_back(p.data);
  // The counter goes out as four little-endian bytes: 0 on the first request, then 1 after a read
  // that delivered records.
  EXPECT_EQ(counters, (std::vector<Bytes>{{0, 0, 0, 0}, {1, 0, 0, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Personalities, RealTime,
                         ::testing::Values(RealTimeCase{"newFormat", sdktest::kDefault, 18},
                                           RealTimeCase{"olderFormat", sdktest::firmware("Ver 6.18 Aug 07 2007"), 16},
                                           RealTimeCase{"tft", sdktest::kTft, 38}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RealTimeReads, OldFirmwareAndCountsThatClaimMore) {
  {
    Terminal t(sdktest::firmware("Ver 6.00 Jan 01 2006"));
    // Old firmware gets -100 without any request being sent.
    EXPECT_EQ(VX_ReadRTLog(t.handle), -100);
    EXPECT_EQ(t.sim.count(CMD_RTLOG_RRQ), 0u);
  }
  Terminal t({}, vxsim::makeTerminal({.seed = 9, .users = 5, .realTime = 40}));
  ASSERT_EQ(VX_ReadRTLog(t.handle), 1);  // fills the reply area with real records
  // One 18-byte record sent, 1020 bytes claimed: the rest of the area reads as
  // zeros, never as the earlier read's records, and the cut-off end is not handed out.
  Bytes reply(4 + 18, 0);
  vxbytes::writeU32(reply.data(), 1020);
  reply[4] = 42;
  t.sim.setReply(CMD_RTLOG_RRQ, {CMD_ACK_OK, 0, reply}, vxsim::kOnce);
  ASSERT_EQ(VX_ReadRTLog(t.handle), 1);
  int number = 0, records = 0;
  unsigned char raw[36];
  ASSERT_EQ(VX_GetRTLog(t.handle, &number, raw), 1);
  EXPECT_EQ(number, 42);
  while (VX_GetRTLog(t.handle, &number, raw) == 1) {
    ++records;
    EXPECT_EQ(number, 0);
  }
  // 1020 / 18 is 56 whole records, with 12 bytes cut off at the end. The first record, number 42,
  // was read before the loop, which leaves 55 zero records.
  EXPECT_EQ(records, 1020 / 18 - 1);
  t.sim.setReply(CMD_RTLOG_RRQ, {CMD_ACK_ERROR, 0, {}}, vxsim::kOnce);
  // A refused request gives -2.
  EXPECT_EQ(VX_ReadRTLog(t.handle), -2);
}

// ---- Raw table, clearing --------------------------------------------------------------

TEST(RawTable, ReadsTheKindNamedByTheFirstByte) {
  const vxsim::TerminalData data = vxsim::makeTerminal({.seed = 2, .users = 5});
  Terminal t({}, data);
  std::vector<unsigned char> buffer(4096, 0);
  buffer[0] = 5;
  // Byte 0 of the buffer names the kind to read.
  ASSERT_EQ(VX_ReadData(t.handle, buffer.data(), static_cast<int>(buffer.size())), 1);
  EXPECT_EQ(vxbytes::readU16(buffer.data() + 28), 2) << "the users, without a byte count";
  buffer[0] = 9;
  // Kind 9 gives -2, and a null buffer gives -1.
  EXPECT_EQ(VX_ReadData(t.handle, buffer.data(), static_cast<int>(buffer.size())), -2);
  EXPECT_EQ(VX_ReadData(t.handle, nullptr, 10), -1);
}

TEST(Clearing, TheDeviceForgetsAndTheConnectionDropsItsDownloads) {
  const vxsim::TerminalData data =
      vxsim::makeTerminal({.seed = 2, .users = 5, .attendance = 10, .operations = 10, .fingersPerUser = 1});
  Terminal t({}, data);
  EXPECT_EQ(VX_ClearLogData(t.handle), 1);
  EXPECT_TRUE(t.sim.terminal().attendance.empty());
  // After the clear, a download finds no records and gives 0.
  EXPECT_EQ(VX_ReadLog(t.handle, 1), 0);
  EXPECT_EQ(VX_ClearOpLogData(t.handle), 1);
  EXPECT_TRUE(t.sim.terminal().operations.empty());

  struct Case {
    int kind, result;
  } kinds[] = {{0, 4}, {6, 4}, {256, 4}, {-1, 4}};
  // Kinds 0, 6, 256 and -1 all give 4, even with a null handle, and none of them sends a clear
  // request. 256 has a low byte of 0.
  for (const auto& k : kinds) {
    EXPECT_EQ(VX_ClearDataEx(t.handle, k.kind), k.result) << k.kind;
    EXPECT_EQ(VX_ClearDataEx(nullptr, k.kind), k.result) << "before the handle is looked at";
  }
  EXPECT_EQ(t.sim.count(CMD_CLEAR_DATA), 0u);

  ASSERT_EQ(VX_ReadUserInfo(t.handle), 1);
  ASSERT_EQ(VX_ReadTempData(t.handle), 1);
  // Recorded so the check below shows that a clear frees the buffer but leaves its capacity as it
  // was.
  const std::int32_t capacity = t.conn().bulkCapacity;
  EXPECT_EQ(VX_ClearDataEx(t.handle, 257), 1) << "only the low byte counts: kind 1";
  const auto request = t.sim.waitFor(CMD_CLEAR_DATA, 100);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->data, Bytes{1});
  EXPECT_FALSE(t.conn().bulkBuffer.allocated());
  EXPECT_EQ(t.conn().bulkCapacity, capacity);
  EXPECT_EQ(t.conn().templateView.length, 0);
  EXPECT_EQ(t.conn().userView.length, 0);
  // Kind 1 empties the connection's template and user views, yet the terminal keeps its 5 users.
  EXPECT_EQ(t.sim.terminal().users.size(), 5u);

  // Kind 5 removes the users, and their templates with them.
  EXPECT_EQ(VX_ClearDataEx(t.handle, 5), 1);
  EXPECT_TRUE(t.sim.terminal().users.empty());
  EXPECT_TRUE(t.sim.terminal().templates.empty()) << "templates go with their users";

  // Restores the terminal data so the full clear below has something to remove.
  t.sim.setTerminal(data);
  t.sim.setReply(CMD_CLEAR_DATA, {CMD_ACK_ERROR, 0, {}}, vxsim::kOnce);
  ASSERT_EQ(VX_ReadLog(t.handle, 1), 1);
  EXPECT_EQ(VX_ClearData(t.handle), -2);
  EXPECT_GT(t.conn().attLogView.length, 0) << "a refused clear keeps the downloads";
  EXPECT_EQ(VX_ClearData(t.handle), 1);
  // A full clear empties every part of the terminal data and frees the buffer.
  EXPECT_EQ(t.sim.terminal(), vxsim::TerminalData{});
  EXPECT_FALSE(t.conn().bulkBuffer.allocated());
  EXPECT_EQ(VX_ReadLog(t.handle, 1), 0) << "the next download allocates again and finds nothing";
  EXPECT_TRUE(t.conn().bulkBuffer.allocated());

  EXPECT_EQ(VX_RefreshData(t.handle), 1);
  // Refusing the refresh once makes it give -2.
  t.sim.setReply(CMD_REFRESH_DATA, {CMD_ACK_ERROR, 0, {}}, vxsim::kOnce);
  EXPECT_EQ(VX_RefreshData(t.handle), -2);
}

TEST(LogCalls, NullHandleIsRefused) {
  int i = 0;
  unsigned char b[40] = {};
  char s[40] = {};
  const int results[] = {
      VX_ReadLog(nullptr, 1),
      VX_ReadLogExt(nullptr, 1, 1),
      VX_ReadOpLog(nullptr, 1),
      VX_GetLog(nullptr, &i, b, b, &i, &i, &i, &i, &i, &i),
      VX_GetExtLog(nullptr, &i, b, b, &i, &i, &i, &i, &i, &i, &i, &i),
      VX_SSR_GetLog(nullptr, s, b, b, &i, &i, &i, &i, &i, &i, &i),
      VX_GetOpLog(nullptr, &i, &i, nullptr, &i, &i, &i, &i, &i, &i),
      VX_ReadRTLog(nullptr),
      VX_GetRTLog(nullptr, &i, b),
      VX_ReadData(nullptr, b, 40),
      VX_ClearLogData(nullptr),
      VX_ClearOpLogData(nullptr),
      VX_ClearData(nullptr),
      VX_ClearDataEx(nullptr, 1),
      VX_RefreshData(nullptr),
  };
  // Each call gets -1 for the null handle. The other arguments point at real storage or, like the
  // null parameters shown accepted above, are allowed, so the handle alone decides the result.
  for (int r : results) EXPECT_EQ(r, -1);
}
}  // namespace
