// Short messages, user-message links, work codes and user schedules.
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "terminal_fixture.h"

namespace {
using sdktest::Terminal;
using vxsim::Bytes;

// The data of the last request with this code the terminal received.
Bytes lastRequest(const vxsim::Simulator& sim, std::uint16_t code) {
  // Walks the packets newest first, so a test sees the most recent request with that code. Packets
  // with a bad checksum are skipped, and an empty result means no such request arrived.
  const auto packets = sim.received();
  for (auto it = packets.rbegin(); it != packets.rend(); ++it)
    if (it->checksumOk && it->code == code) return it->data;
  return {};
}

vxsim::User user(std::uint16_t number, std::int32_t pin2, const std::string& userId = "") {
  vxsim::User u;
  u.number = number;
  u.pin2 = pin2;
  u.userId = userId;
  return u;
}

vxsim::TerminalData holding(std::vector<vxsim::User> users) {
  vxsim::TerminalData data;
  data.users = std::move(users);
  return data;
}

// ---- Short messages -------------------------------------------------------------

TEST(ShortMessages, YearModuloHundredAndRecordSizeByPlatform) {
  // record is the full request size and content the message body size. Both sizes equal 11 header
  // bytes plus the content plus one trailing zero: 11 + 60 + 1 = 72 and 11 + 320 + 1 = 332.
  struct Case {
    vxsim::Personality personality;
    std::size_t record, content;
  } cases[] = {{sdktest::kDefault, 72, 60}, {sdktest::kTft, 332, 320}};
  for (const auto& k : cases) {
    Terminal t(k.personality);
    std::vector<std::uint8_t> content(k.content);
    // Filling with 1, 2, 3 and so on makes a shifted or truncated copy show up; an all-zero body
    // would look like the trailing padding.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i + 1);
    ASSERT_EQ(VX_SetSMS(t.handle, 5, 253, 90, 2007, 8, 7, 12, 30, 45, content.data()), 1);
    const Bytes full = lastRequest(t.sim, CMD_SMS_WRQ);
    // The same call with year 7 instead of 2007 must produce a byte-identical request, so the year
    // is reduced modulo 100 before it is encoded.
    ASSERT_EQ(VX_SetSMS(t.handle, 5, 253, 90, 7, 8, 7, 12, 30, 45, content.data()), 1);
    EXPECT_EQ(lastRequest(t.sim, CMD_SMS_WRQ), full) << "year 7 and 2007 send the same record";
    ASSERT_EQ(full.size(), k.record);
    // The first 11 bytes are the tag (253), the message number 5 as two little-endian bytes, the
    // validity 90, then the encoded time, whose bytes this line compares as given.
    EXPECT_EQ(Bytes(full.begin(), full.begin() + 11), (Bytes{253, 5, 0, 90, 0, 0, 0, 0x75, 0xB0, 0x8F, 0x0E}));
    EXPECT_EQ(Bytes(full.begin() + 11, full.end() - 1), Bytes(content.begin(), content.end()));
    EXPECT_EQ(full.back(), 0);

    // Read back into an area with a canary after the content.
    std::vector<std::uint8_t> area(k.content + 8, 0xCC);
    int tag = 0, valid = 0, year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // A successful read gives back the full four-digit year 2007, although only year modulo 100
    // was sent.
    ASSERT_EQ(VX_GetSMS(t.handle, 5, &tag, &valid, &year, &month, &day, &hour, &minute, &second, area.data()), 1);
    EXPECT_EQ(std::vector<int>({tag, valid, year, month, day, hour, minute, second}),
              std::vector<int>({253, 90, 2007, 8, 7, 12, 30, 45}));
    EXPECT_TRUE(std::equal(content.begin(), content.end(), area.begin()));
    EXPECT_EQ(std::vector<std::uint8_t>(area.begin() + static_cast<long>(k.content), area.end()),
              std::vector<std::uint8_t>(8, 0xCC));

    // A failed read writes nothing.
    tag = -7;
    // Message 6 was never stored, so the read fails with -2 and must leave every output untouched;
    // tag keeps its sentinel.
    EXPECT_EQ(VX_GetSMS(t.handle, 6, &tag, &valid, &year, &month, &day, &hour, &minute, &second, area.data()), -2);
    EXPECT_EQ(tag, -7);
  }
}

TEST(ShortMessages, AReplyWithoutTheWholeHeaderIsAFailureAndMissingContentIsZero) {
  Terminal t(sdktest::kDefault);
  int tag = -7, valid = 0, year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::vector<std::uint8_t> area(60, 0xCC);
  // Nothing, or less than the header: the message number sent must not come back as the tag.
  for (const Bytes& reply : {Bytes{}, Bytes{9, 5, 0}}) {
    t.sim.setReply(CMD_SMS_RRQ, {CMD_ACK_OK, 0, reply}, vxsim::kOnce);
    EXPECT_EQ(VX_GetSMS(t.handle, 5, &tag, &valid, &year, &month, &day, &hour, &minute, &second, area.data()), -2);
    EXPECT_EQ(tag, -7);
  }
  // A header and two content bytes: the rest of the content is zero.
  t.sim.setReply(CMD_SMS_RRQ, {CMD_ACK_OK, 0, {9, 5, 0, 30, 0, 0, 0, 0, 0, 0, 0, 'h', 'i'}}, vxsim::kOnce);
  ASSERT_EQ(VX_GetSMS(t.handle, 5, &tag, &valid, &year, &month, &day, &hour, &minute, &second, area.data()), 1);
  EXPECT_EQ(tag, 9);
  EXPECT_EQ(valid, 30);
  std::vector<std::uint8_t> expected(60, 0);
  expected[0] = 'h';
  expected[1] = 'i';
  EXPECT_EQ(area, expected);
}

TEST(ShortMessages, DeleteOutcomesAndClear) {
  Terminal t(sdktest::kDefault);
  const std::array<std::uint8_t, 60> content{'h', 'i'};
  ASSERT_EQ(VX_SetSMS(t.handle, 1, 0, 0, 2010, 1, 1, 0, 0, 0, content.data()), 1);
  ASSERT_EQ(VX_SetSMS(t.handle, 2, 0, 0, 2010, 1, 1, 0, 0, 0, content.data()), 1);
  EXPECT_EQ(VX_DeleteSMS(t.handle, 1), 1);
  // Deleting a message that is already gone returns 0, which is kept apart from a device error.
  EXPECT_EQ(VX_DeleteSMS(t.handle, 1), 0) << "the device has no such message";
  // An error acknowledgement with code 3 is answered with -2, unlike the 0 for a missing message
  // above.
  t.sim.setReply(CMD_DELETE_SMS, {CMD_ACK_ERROR, 3, {}}, vxsim::kOnce);
  EXPECT_EQ(VX_DeleteSMS(t.handle, 2), -2) << "another refusal";
  EXPECT_EQ(VX_ClearSMS(t.handle), 1);
  // Clearing sends a single data-kind byte; messages use 6, user-message links 7, numeric work
  // codes 9 and string work codes 17.
  EXPECT_EQ(lastRequest(t.sim, CMD_CLEAR_DATA), Bytes{6});
  EXPECT_TRUE(t.sim.messages().messages.empty());
}

TEST(ShortMessages, NullPointersAreRefusedBeforeSending) {
  Terminal t(sdktest::kDefault);
  int value = 0;
  // A null handle or a null content or output pointer returns -1 before any packet is built; the
  // check at the end confirms nothing was sent.
  EXPECT_EQ(VX_SetSMS(nullptr, 1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr), -1);
  EXPECT_EQ(VX_SetSMS(t.handle, 1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr), -1);
  EXPECT_EQ(VX_GetSMS(t.handle, 1, &value, &value, &value, &value, &value, &value, &value, &value, nullptr), -1);
  EXPECT_EQ(VX_GetWorkCode(t.handle, 1, nullptr), -1);
  EXPECT_EQ(VX_SSR_GetWorkCode(t.handle, 1, nullptr), -1);
  EXPECT_EQ(VX_SSR_SetWorkCode(t.handle, 1, nullptr), -1);
  EXPECT_EQ(VX_SetSsrUData(t.handle, nullptr, 1), -1);
  EXPECT_TRUE(t.sim.received().empty());
}

// ---- User-message links -----------------------------------------------------------

TEST(UserData, NumbersGoUnchangedAndPin2IsLookedUp) {
  // User 7 has PIN2 123456 and user 9 has PIN2 600, and a PIN width of 9 is set. A number given
  // directly is still sent as is, while a zero number makes the call find the user by PIN2.
  Terminal t(sdktest::kDefault, holding({user(7, 123456), user(9, 600)}));
  t.conn().pinWidth = 9;
  ASSERT_EQ(VX_SetUData(t.handle, 7, 0, 3), 1);
  // The link record is the user number and the message number, each as two little-endian bytes.
  EXPECT_EQ(lastRequest(t.sim, CMD_UDATA_WRQ), (Bytes{7, 0, 3, 0})) << "no PIN2 translation of a given number";
  ASSERT_EQ(VX_SetUData(t.handle, 0, 600, 4), 1);
  EXPECT_EQ(lastRequest(t.sim, CMD_UDATA_WRQ), (Bytes{9, 0, 4, 0}));
  EXPECT_EQ(t.sim.messages().links, (std::set<std::pair<std::uint16_t, std::uint16_t>>{{7, 3}, {9, 4}}));

  // Requests are counted before the unknown PIN2 so the test can show that the failed look-up
  // sends neither a write nor a delete.
  const auto sent = t.sim.count(CMD_UDATA_WRQ);
  EXPECT_EQ(VX_SetUData(t.handle, 0, 999, 1), 0) << "no user has the PIN2";
  EXPECT_EQ(VX_DeleteUData(t.handle, 0, 999, 1), 0);
  EXPECT_EQ(t.sim.count(CMD_UDATA_WRQ), sent);
  EXPECT_EQ(t.sim.count(CMD_DELETE_UDATA), 0u);

  // A direct number is not checked locally, so user 8 reaches the terminal, which refuses it, and
  // the call returns -2 rather than 0.
  EXPECT_EQ(VX_SetUData(t.handle, 8, 0, 1), -2) << "a user the terminal does not hold";
  EXPECT_EQ(VX_DeleteUData(t.handle, 7, 0, 3), 1);
  EXPECT_EQ(VX_DeleteUData(t.handle, 7, 0, 3), 0);
  EXPECT_EQ(VX_ClearUData(t.handle), 1);
  EXPECT_EQ(lastRequest(t.sim, CMD_CLEAR_DATA), Bytes{7});
  EXPECT_TRUE(t.sim.messages().links.empty());
}

TEST(UserData, FailedLookUpsSendNothingAndSayMinusTwo) {
  Terminal t(sdktest::kDefault, holding({user(7, 700)}));
  // Every query now returns an acknowledgement without data. The look-up cannot decide, so each
  // call returns -2, which differs from the 0 for "no such user".
  t.sim.setReply(CMD_QUERY_DATA, {CMD_ACK_DATA, 0, {}}, vxsim::kAlways);  // neither data nor a refusal
  EXPECT_EQ(VX_SetUData(t.handle, 0, 700, 1), -2);
  EXPECT_EQ(VX_DeleteUData(t.handle, 0, 700, 1), -2);
  EXPECT_EQ(VX_SetSsrUData(t.handle, "700", 1), -2);
  EXPECT_EQ(VX_DelSsrUData(t.handle, "700", 1), -2);
  EXPECT_EQ(t.sim.count(CMD_UDATA_WRQ) + t.sim.count(CMD_DELETE_UDATA), 0u);
}

TEST(UserData, ByUserId) {
  // On this platform users are found by their string user ID; user "B-2" has number 5, which goes
  // into the link record.
  Terminal t(sdktest::kTft, holding({user(4, 0, "A-17"), user(5, 0, "B-2")}));
  ASSERT_EQ(VX_SetSsrUData(t.handle, "B-2", 11), 1);
  EXPECT_EQ(lastRequest(t.sim, CMD_UDATA_WRQ), (Bytes{5, 0, 11, 0}));
  // An unknown user ID returns 0 and sends nothing, as the unchanged write count on the next line
  // shows.
  EXPECT_EQ(VX_SetSsrUData(t.handle, "nobody", 11), 0);
  EXPECT_EQ(t.sim.count(CMD_UDATA_WRQ), 1u);
  EXPECT_EQ(VX_DelSsrUData(t.handle, "B-2", 11), 1);
  EXPECT_EQ(VX_DelSsrUData(t.handle, "B-2", 11), 0);
}

// ---- Work codes ------------------------------------------------------------------------

TEST(WorkCodes, NumericRoundTripDeleteAndClear) {
  Terminal t(sdktest::kDefault);
  ASSERT_EQ(VX_SetWorkCode(t.handle, 3, -123456), 1);
  // -123456 is 0xFFFE1DC0 in two's complement, sent little-endian after the two-byte number 3 and
  // followed by two zero bytes.
  EXPECT_EQ(lastRequest(t.sim, CMD_WORKCODE_WRQ), (Bytes{3, 0, 0xC0, 0x1D, 0xFE, 0xFF, 0, 0}));
  int code = 0;
  ASSERT_EQ(VX_GetWorkCode(t.handle, 3, &code), 1);
  EXPECT_EQ(code, -123456);
  code = 77;
  // Reading work code 4, which does not exist, returns -2 and leaves the output at its earlier
  // value.
  EXPECT_EQ(VX_GetWorkCode(t.handle, 4, &code), -2);
  EXPECT_EQ(code, 77) << "no output on failure";
  EXPECT_EQ(VX_DeleteWorkCode(t.handle, 3), 1);
  EXPECT_EQ(VX_DeleteWorkCode(t.handle, 3), 0);
  EXPECT_EQ(VX_ClearWorkCode(t.handle), 1);
  EXPECT_EQ(lastRequest(t.sim, CMD_CLEAR_DATA), Bytes{9});
}

TEST(WorkCodes, StringIdPlacesTheNumberTextThreeWays) {
  Terminal t(sdktest::kDefault);
  ASSERT_EQ(VX_SSR_SetWorkCode(t.handle, 42, "Overtime"), 1);
  // The write record holds two zero bytes, then the number as decimal text in a 9-byte zero-padded
  // field (offsets 2 to 10), then a 24-byte description and a final zero byte.
  Bytes record{0, 0, '4', '2', 0, 0, 0, 0, 0, 0, 0};
  const std::string description = "Overtime";
  Bytes described(24, 0);
  std::copy(description.begin(), description.end(), described.begin());
  record.insert(record.end(), described.begin(), described.end());
  record.push_back(0);
  EXPECT_EQ(lastRequest(t.sim, CMD_WORKCODE_WRQ), record);

  // The 26-byte area is prefilled with '#' so a write to index 25 would show; the call may use at
  // most 25 bytes, 24 characters and a terminator.
  std::array<char, 26> area;
  area.fill('#');
  ASSERT_EQ(VX_SSR_GetWorkCode(t.handle, 42, area.data()), 1);
  // The read request places the 9-byte number text after one zero byte, and the delete request
  // sends the 9-byte field alone, so one number appears at three offsets.
  EXPECT_EQ(lastRequest(t.sim, CMD_WORKCODE_RRQ), (Bytes{0, '4', '2', 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_STREQ(area.data(), "Overtime");
  EXPECT_EQ(area[24], '\0');
  EXPECT_EQ(area[25], '#') << "nothing past the 25-byte area";

  EXPECT_EQ(VX_SSR_DeleteWorkCode(t.handle, 42), 1);
  EXPECT_EQ(lastRequest(t.sim, CMD_DELETE_WORKCODE), (Bytes{'4', '2', 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(VX_SSR_DeleteWorkCode(t.handle, 42), 0);
  EXPECT_EQ(VX_SSR_ClearWorkCode(t.handle), 1);
  EXPECT_EQ(lastRequest(t.sim, CMD_CLEAR_DATA), Bytes{17});
}

TEST(WorkCodes, StringIdLimits) {
  Terminal t(sdktest::kDefault);
  // A description of 30 bytes: 24 sent; the largest 9-digit number fits.
  ASSERT_EQ(VX_SSR_SetWorkCode(t.handle, 999999999, "abcdefghijklmnopqrstuvwxyz1234"), 1);
  const Bytes sent = lastRequest(t.sim, CMD_WORKCODE_WRQ);
  EXPECT_EQ(std::string(sent.begin() + 2, sent.begin() + 11), "999999999");
  EXPECT_EQ(std::string(sent.begin() + 11, sent.begin() + 35), "abcdefghijklmnopqrstuvwx");
  EXPECT_EQ(sent[35], 0);
  const auto before = t.sim.received().size();
  char area[25];
  // 1000000000 needs 10 digits and -1 is negative, so set, get and delete all return 4 without
  // sending anything, as the unchanged packet count confirms.
  for (int number : {1000000000, -1}) {
    EXPECT_EQ(VX_SSR_SetWorkCode(t.handle, number, "x"), 4) << number;
    EXPECT_EQ(VX_SSR_GetWorkCode(t.handle, number, area), 4) << number;
    EXPECT_EQ(VX_SSR_DeleteWorkCode(t.handle, number), 4) << number;
  }
  EXPECT_EQ(t.sim.received().size(), before);
}

// ---- User schedules ------------------------------------------------------------------------

struct Schedule {
  // The 24-byte header is filled with mark, and each 8-byte entry byte is mark plus its index,
  // wrapping modulo 256, so blocks with different marks differ.
  std::array<std::uint8_t, 24> header{};
  std::vector<std::uint8_t> entries;
  Schedule(std::uint8_t mark, int count) : entries(8 * static_cast<std::size_t>(count)) {
    header.fill(mark);
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = static_cast<std::uint8_t>(mark + i);
  }
  // The count is derived from the entry bytes, so upload() always passes a count that matches the
  // data.
  int count() const { return static_cast<int>(entries.size() / 8); }
  int upload(void* handle) const { return VX_UploadUserSCH(handle, header.data(), count(), entries.data()); }
  // Builds the expected block: the header, the count as two little-endian bytes, then the entries;
  // its size is 26 + 8 × count.
  Bytes block() const {
    Bytes b(header.begin(), header.end());
    b.push_back(static_cast<std::uint8_t>(count()));
    b.push_back(static_cast<std::uint8_t>(count() >> 8));
    b.insert(b.end(), entries.begin(), entries.end());
    return b;
  }
};

TEST(Schedules, DirectUploadOfOneBlock) {
  Terminal t(sdktest::kDefault);
  // 252 entries give 24 + 2 + 8 × 252 = 2042 bytes, the largest block a direct upload accepts; 253
  // entries return 4.
  const Schedule full(3, 252);
  ASSERT_EQ(full.upload(t.handle), 1);
  const auto uploads = t.sim.consumedUploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].upload.size(), 2042u);
  EXPECT_EQ(uploads[0].upload, full.block());
  // A direct upload is marked by first byte 0x82 in its command data, while an upload from a
  // collection uses 0x83.
  EXPECT_EQ(uploads[0].commandData, (Bytes{0x82, 0, 0, 0, 0, 0, 8, 0}));
  EXPECT_EQ(t.sim.messages().schedules, std::vector<Bytes>{full.block()});

  EXPECT_EQ(Schedule(1, 253).upload(t.handle), 4);
  // Outside a collection a count of 0 returns -1 and a negative count returns 4; none of these
  // refusals reaches the terminal, so only one upload is consumed.
  EXPECT_EQ(Schedule(1, 0).upload(t.handle), -1);
  EXPECT_EQ(VX_UploadUserSCH(t.handle, nullptr, 1, full.entries.data()), -1);
  EXPECT_EQ(VX_UploadUserSCH(t.handle, full.header.data(), 1, nullptr), -1);
  EXPECT_EQ(VX_UploadUserSCH(t.handle, full.header.data(), -1, full.entries.data()), 4);
  EXPECT_EQ(t.sim.consumedUploads().size(), 1u);

  // A refusal of the buffer apply makes the direct upload return -2.
  t.sim.setReply(CMD_APPLY_BUFFER, {CMD_ACK_ERROR, 0, {}}, vxsim::kOnce);
  EXPECT_EQ(Schedule(1, 1).upload(t.handle), -2);
}

TEST(Schedules, CollectionSendsOneUpload) {
  Terminal t(sdktest::kDefault);
  // Ending without a begun collection returns -2. Ending an empty collection also returns -2 but
  // keeps collecting, so later uploads still join it.
  EXPECT_EQ(VX_EndUploadUserSCH(t.handle), -2) << "no collection";
  ASSERT_EQ(VX_BeginUploadUserSCH(t.handle), 1);
  EXPECT_EQ(VX_EndUploadUserSCH(t.handle), -2) << "empty";
  EXPECT_TRUE(t.conn().scheduleUploadMode) << "still collecting";

  const Schedule three(1, 3), five(2, 5);
  ASSERT_EQ(three.upload(t.handle), 1);
  ASSERT_EQ(five.upload(t.handle), 1);
  // The three-entry block is 26 + 24 = 50 bytes and the five-entry block 26 + 40 = 66, giving 116
  // collected bytes.
  EXPECT_EQ(t.conn().schedule.length, 116);
  EXPECT_EQ(t.sim.count(CMD_APPLY_BUFFER), 0u) << "nothing sent while collecting";
  // A count of 65536 cannot fit the two-byte count field and returns 4. A null header returns -1
  // even with a count of 0, which is accepted during collection.
  EXPECT_EQ(VX_UploadUserSCH(t.handle, three.header.data(), 65536, three.entries.data()), 4);
  EXPECT_EQ(VX_UploadUserSCH(t.handle, nullptr, 0, three.entries.data()), -1);

  ASSERT_EQ(VX_EndUploadUserSCH(t.handle), 1);
  const auto uploads = t.sim.consumedUploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].commandData, (Bytes{0x83, 0, 0, 0, 0, 0, 8, 0}));
  // Ending sends one upload that holds both blocks in upload order, then clears the mode and frees
  // the buffer.
  EXPECT_EQ(t.sim.messages().schedules, (std::vector<Bytes>{three.block(), five.block()}));
  EXPECT_FALSE(t.conn().scheduleUploadMode);
  EXPECT_FALSE(t.conn().schedule.buffer.allocated());
}

TEST(Schedules, CollectionAcceptsCountZeroAndStopsAtTheAreaSize) {
  Terminal t(sdktest::kDefault);
  ASSERT_EQ(VX_BeginUploadUserSCH(t.handle), 1);
  const Schedule empty(9, 0);
  ASSERT_EQ(VX_UploadUserSCH(t.handle, empty.header.data(), 0, empty.entries.data()), 1);
  // A zero-count block still adds its 26 bytes of header and count.
  EXPECT_EQ(t.conn().schedule.length, 26);
  // Fill up to a few bytes short of 8388608 bytes, then one block too many.
  const Schedule big(4, 65535);
  int taken = 0;
  while (big.upload(t.handle) == 1) ++taken;
  EXPECT_EQ(taken, 15);
  const int length = t.conn().schedule.length;
  EXPECT_EQ(length, 26 + 15 * (26 + 8 * 65535));
  EXPECT_EQ(big.upload(t.handle), 4);
  EXPECT_EQ(t.conn().schedule.length, length) << "state unchanged";
  // Cancelling frees the collection buffer, and the next upload goes direct again.
  EXPECT_EQ(VX_CancelUploadUserSCH(t.handle), 1);
  EXPECT_FALSE(t.conn().schedule.buffer.allocated());
  EXPECT_EQ(Schedule(1, 1).upload(t.handle), 1) << "direct again";
}

TEST(Schedules, OldFirmwareHasNoCollection) {
  Terminal t(sdktest::firmware("Ver 5.10 Jan 10 2006"));
  // Firmware of this version returns -100 for begin and end and never enters collection mode, so
  // schedule uploads stay direct.
  EXPECT_EQ(VX_BeginUploadUserSCH(t.handle), -100);
  EXPECT_FALSE(t.conn().scheduleUploadMode);
  EXPECT_EQ(VX_EndUploadUserSCH(t.handle), -100);
  ASSERT_EQ(Schedule(1, 2).upload(t.handle), 1);
  ASSERT_EQ(t.sim.consumedUploads().size(), 1u);
  EXPECT_EQ(t.sim.consumedUploads()[0].commandData[0], 0x82) << "a later upload goes direct";
}

TEST(Schedules, RefusalAtTheEndReleasesTheArea) {
  Terminal t(sdktest::kDefault);
  ASSERT_EQ(VX_BeginUploadUserSCH(t.handle), 1);
  ASSERT_EQ(Schedule(1, 2).upload(t.handle), 1);
  t.sim.setReply(CMD_APPLY_BUFFER, {CMD_ACK_ERROR, 0, {}}, vxsim::kOnce);
  // When the terminal refuses the final apply, end returns -2 and still leaves collection mode and
  // frees the buffer, and nothing is stored.
  EXPECT_EQ(VX_EndUploadUserSCH(t.handle), -2);
  EXPECT_FALSE(t.conn().scheduleUploadMode);
  EXPECT_FALSE(t.conn().schedule.buffer.allocated());
  EXPECT_TRUE(t.sim.messages().schedules.empty());
}

TEST(Schedules, BatchAndCollectionInterleavedBothArriveIntact) {
  vxsim::TerminalData data;
  Terminal t(sdktest::kDefault, data);
  ASSERT_EQ(VX_BeginBatchUpdate(t.handle, 1), 1);
  ASSERT_EQ(VX_SetUserInfo(t.handle, 5, "Five", 0, 1, nullptr, nullptr, 505, 1, nullptr), 1);
  ASSERT_EQ(VX_BeginUploadUserSCH(t.handle), 1);
  const Schedule one(1, 4);
  ASSERT_EQ(one.upload(t.handle), 1);
  ASSERT_EQ(VX_SetUserInfo(t.handle, 6, "Six", 0, 1, nullptr, nullptr, 506, 1, nullptr), 1);
  // The batch of users is sent without the collected schedule block; the collection stays open
  // after the batch is cancelled and later collects block two.
  ASSERT_EQ(VX_BatchUpdate(t.handle), 1);
  EXPECT_EQ(t.sim.terminal().users.size(), 2u);
  ASSERT_EQ(VX_CancelBatchUpdate(t.handle), 1);
  const Schedule two(2, 1);
  ASSERT_EQ(two.upload(t.handle), 1) << "the collection outlives the batch";
  ASSERT_EQ(VX_EndUploadUserSCH(t.handle), 1);
  EXPECT_EQ(t.sim.messages().schedules, (std::vector<Bytes>{one.block(), two.block()}));
}
}  // namespace
