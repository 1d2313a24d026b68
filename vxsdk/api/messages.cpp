// Short messages, the links between users and personal messages (user data),
// numeric and string-ID work codes, and user schedules sent one block at a
// time or collected on the host and sent as one upload.
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "platform/bytes.h"
#include "platform/export.h"
#include "vxsdk.h"
#include "vxsdk/api/connection.h"
#include "vxsdk/api/devicetime.h"
#include "vxsdk/api/firmware.h"
#include "vxsdk/api/users.h"

namespace vxsdk {
namespace {
// Extra milliseconds passed to exchange for every delete here (messages, links, numeric and string
// work codes), added to the exchange's normal wait.
constexpr int kDeleteExtraMs = 4000;
// Extra milliseconds given to each CMD_CLEAR_DATA exchange sent through clearKind.
constexpr int kClearExtraMs = 3000;

// Data set kinds of CMD_CLEAR_DATA.
constexpr std::uint8_t kClearMessages = 6;
// The one-byte request of clearKind carries one of these kinds, and the device empties that whole
// data set.
constexpr std::uint8_t kClearLinks = 7;
constexpr std::uint8_t kClearWorkCodes = 9;
constexpr std::uint8_t kClearStringWorkCodes = 17;

// Result word of a refusal for a record the device does not have.
constexpr int kNotFoundWord = 2;

// ---- Short message record ---------------------------------------------------
struct ShortMessageRecord {
  // Byte layout: tag at 0, number at 1..2, validity at 3..4, zero bytes at 5..6, start time at
  // 7..10.
  static constexpr std::size_t kHeader = 11;  // tag, number, validity, 0, start time
  // A TFT device carries 320 content bytes and any other device carries 60, so every size below
  // depends on the connection.
  static constexpr std::size_t kTftContent = 320;
  static constexpr std::size_t kContent = 60;
  // All record sizes follow the connection's tftMachine flag, so a record built for one kind of
  // device does not fit the other.
  static std::size_t contentSize(const Connection& c) { return c.tftMachine ? kTftContent : kContent; }
  // The written record ends with a zero byte; a read reply has room for two more.
  static std::size_t writeSize(const Connection& c) { return kHeader + contentSize(c) + 1; }
  // Worked sizes: a non-TFT device writes 11+60+1 = 72 bytes and reads 11+60+3 = 74; a TFT device
  // writes 332 and reads 334.
  static std::size_t replySize(const Connection& c) { return kHeader + contentSize(c) + 3; }

  // One byte on the wire, so VX_SetSMS keeps only the low 8 bits of the caller's tag.
  std::uint8_t tag = 0;
  std::uint16_t number = 0;
  std::uint16_t validMinutes = 0;
  std::int32_t start = 0;

  // Needs at least kHeader bytes. Bytes 5..6 are not written, so the buffer must already be
  // zeroed, as VX_SetSMS's record array is.
  void encodeHeader(std::span<std::uint8_t> b) const {
    b[0] = tag;
    vxbytes::put16(b, 1, number);
    vxbytes::put16(b, 3, validMinutes);
    vxbytes::puti32(b, 7, start);
  }
  // Reads all 11 header bytes; VX_GetSMS checks that the reply carried them before calling this.
  static ShortMessageRecord decodeHeader(std::span<const std::uint8_t> b) {
    return {b[0], vxbytes::u16(b, 1), vxbytes::u16(b, 3), vxbytes::i32(b, 7)};
  }
};

// ---- Work codes -------------------------------------------------------------
struct WorkCodeRecord {
  // Layout: number at 0..1, code at 2..5, and bytes 6..7 left zero.
  static constexpr std::size_t kSize = 8;
  std::uint16_t number = 0;
  std::int32_t code = 0;
  std::array<std::uint8_t, kSize> encode() const {
    std::array<std::uint8_t, kSize> b{};
    vxbytes::put16(b, 0, number);
    vxbytes::puti32(b, 2, code);
    return b;
  }
};

// The string-ID form names a work code by its decimal text in a 9-byte field.
constexpr std::size_t kNumberText = 9;
// Descriptions are copied as exactly 24 bytes with no terminator of their own, so a reader's
// buffer needs 25 bytes.
constexpr std::size_t kDescription = 24;
// The largest value whose decimal text fits the 9-byte field.
constexpr int kMaxTextNumber = 999999999;

using NumberText = std::array<std::uint8_t, kNumberText>;
// The decimal text, zero-padded; nothing for a number that does not fit.
std::optional<NumberText> numberText(int number) {
  // Negative numbers and numbers of ten or more digits cannot be written in the field, and callers
  // turn nullopt into VX_ERR_ARGUMENT.
  if (number < 0 || number > kMaxTextNumber) return std::nullopt;
  NumberText text{};
  // to_chars is limited to 9 characters; the range check above ensures every accepted number fits,
  // so it never runs out of room.
  char digits[kNumberText + 1] = {};
  const auto end = std::to_chars(digits, digits + kNumberText, number).ptr;
  // Only the digits are copied and the rest of the field stays zero bytes: 42 becomes '4', '2'
  // followed by seven zero bytes.
  std::copy(digits, end, text.begin());
  return text;
}

struct StringWorkCodeRecord {
  static constexpr std::size_t kSize = 36;
  static constexpr std::size_t kTextAt = 2;
  static constexpr std::size_t kDescriptionAt = 11;
  NumberText number{};
  std::array<std::uint8_t, kDescription> description{};
  std::array<std::uint8_t, kSize> encode() const {
    std::array<std::uint8_t, kSize> b{};
    std::copy(number.begin(), number.end(), b.begin() + kTextAt);
    std::copy(description.begin(), description.end(), b.begin() + kDescriptionAt);
    return b;
  }
};
// The read request: a zero byte, then the text.
constexpr std::size_t kStringReadRequest = 1 + kNumberText;
// Reply capacity for a string-ID read; VX_SSR_GetWorkCode takes the description from offset 11 of
// this area.
constexpr int kStringReadReply = 40;

// ---- User-message link ------------------------------------------------------
std::array<std::uint8_t, 4> link(int user, int message) {
  // Both numbers are cut to 16 bits, so values above 65535 wrap before they are sent.
  std::array<std::uint8_t, 4> b{};
  vxbytes::put16(b, 0, static_cast<std::uint16_t>(user));
  vxbytes::put16(b, 2, static_cast<std::uint16_t>(message));
  return b;
}

// ---- Schedule blocks ----------------------------------------------------------
constexpr std::size_t kScheduleHeader = 24;
constexpr std::size_t kScheduleEntry = 8;
constexpr std::size_t kScheduleCountAt = kScheduleHeader;
constexpr std::size_t kScheduleEntriesAt = kScheduleHeader + 2;
// The upper bound of the 16-bit count field.
constexpr int kMaxScheduleCount = 65535;
constexpr std::size_t kDirectBlock = 2048;
// The room after the 26 leading bytes of a 2048-byte block: (2048 - 26) / 8 = 252 entries, with 6
// bytes left unused.
constexpr int kMaxDirectEntries = static_cast<int>((kDirectBlock - kScheduleEntriesAt) / kScheduleEntry);  // 252
// The host-side collection area is 8 MiB, allocated by VX_BeginUploadUserSCH.
constexpr std::size_t kScheduleArea = 8388608;
constexpr int kScheduleUploadTimeoutMs = 2500;
constexpr int kApplyTimeoutMs = 30000;
// The kind word sent to applySchedules, telling a single direct block apart from a whole
// collection.
constexpr std::uint32_t kApplyOneBlock = 130;
constexpr std::uint32_t kApplyCollection = 131;
constexpr std::uint32_t kApplyFlags = 0x80000;

// Bytes of one block: 3 entries give 26 + 3*8 = 50.
std::size_t blockSize(int count) { return kScheduleEntriesAt + kScheduleEntry * static_cast<std::size_t>(count); }

// Only the low 16 bits are written; VX_UploadUserSCH limits count to 65535 before calling this.
std::array<std::uint8_t, 2> countBytes(int count) {
  std::array<std::uint8_t, 2> b{};
  vxbytes::put16(b, 0, static_cast<std::uint16_t>(count));
  return b;
}

// Sends an uploaded buffer's schedule blocks to the device's schedule table.
int applySchedules(Connection& c, std::uint32_t kind) {
  // The 8-byte apply request holds the kind word followed by the flags word.
  std::array<std::uint8_t, 8> apply{};
  vxbytes::put32(apply, 0, kind);
  vxbytes::put32(apply, 4, kApplyFlags);
  // Uses a fixed 30-second limit, because the device writes the whole uploaded buffer into its
  // table during this one exchange.
  return exchangeWithin(c, kApplyTimeoutMs, CMD_APPLY_BUFFER, apply, VX_MAX_DATA).status();
}

// Leaves collection mode and frees the area. Begin, end and cancel all call it, so a later upload
// without a new Begin goes the direct way.
void endCollection(Connection& c) {
  c.scheduleUploadMode = false;
  c.schedule.release();
}

// ---- Shared outcomes ----------------------------------------------------------
int deleteOutcome(const Reply& reply) {
  // A refusal whose result word is 2 (record absent) maps to VX_NONE, so callers can tell a
  // missing record from a failed exchange.
  if (reply.ok()) return VX_OK;
  if (reply.code == CMD_ACK_ERROR && reply.result == kNotFoundWord) return VX_NONE;
  return VX_ERR_EXCHANGE;
}

template <class Request>
int simple(void* handle, std::uint16_t command, const Request& request, int replyCapacity, int extraMs = 0) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  return exchange(*c, command, request, replyCapacity, extraMs).status();
}

// The request is the single kind byte, and the reply area is one byte.
int clearKind(void* handle, std::uint8_t kind) {
  const std::array<std::uint8_t, 1> request{kind};
  return simple(handle, CMD_CLEAR_DATA, request, 1, kClearExtraMs);
}

template <class Request>
int remove(void* handle, std::uint16_t command, const Request& request) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  return deleteOutcome(exchange(*c, command, request, 0, kDeleteExtraMs));
}

// A record number goes on the wire in the same 2-byte form as a schedule count, cut to 16 bits.
std::array<std::uint8_t, 2> number16(int number) { return countBytes(number); }

// The internal number a link names: the given one, or the PIN2's user when it
// is 0. 0 when no user has the PIN2, -2 when the look-up failed.
int linkUser(void* handle, int number, int pin2) {
  // A nonzero internal number is used as given, and pin2 is then ignored.
  if (number != 0) return number;
  const int found = VX_QueryUserByPIN2(handle, pin2);
  // Any negative look-up result becomes VX_ERR_EXCHANGE; a non-negative result, 0 included, is
  // passed on unchanged.
  return found < 0 ? VX_ERR_EXCHANGE : found;
}

// The internal number of the user with this ID: 0 unknown, -2 the user
// download failed.
int idUser(Connection& c, const char* userId) {
  // The user list is downloaded only when the connection's view is empty; later calls search the
  // copy already held in userBuffer.
  if (userViewEmpty(c)) {
    const int read = readUsers(c);
    // A VX_NONE from the download is passed on as VX_NONE; every other failure becomes
    // VX_ERR_EXCHANGE.
    if (read != VX_OK) return read == VX_NONE ? VX_NONE : VX_ERR_EXCHANGE;
  }
  const auto at = findUserById(c, userId);
  if (!at) return VX_NONE;
  // The internal number is the 2 bytes at the matched record's offset.
  return numberOf(c.userBuffer.span().subspan(*at, 2));
}

// A set writes the link with a 4-byte reply area; a delete goes through deleteOutcome, so a link
// the device lacks gives VX_NONE.
int sendLink(Connection& c, bool set, int user, int message) {
  const auto request = link(user, message);
  if (set) return exchange(c, CMD_UDATA_WRQ, request, 4).status();
  return deleteOutcome(exchange(c, CMD_DELETE_UDATA, request, 0, kDeleteExtraMs));
}

int linkByNumber(void* handle, bool set, int number, int pin2, int message) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  const int user = linkUser(handle, number, pin2);
  // A look-up that found no user, or that failed, returns its value here, and no link is sent.
  if (user <= 0) return user;
  return sendLink(*c, set, user, message);
}

int linkById(void* handle, bool set, const char* userId, int message) {
  Connection* c = fromHandle(handle);
  // A null user ID is rejected before any user download starts.
  if (c == nullptr || userId == nullptr) return VX_ERR_NULL;
  const int user = idUser(*c, userId);
  if (user <= 0) return user;
  return sendLink(*c, set, user, message);
}
}  // namespace
}  // namespace vxsdk

using vxsdk::Connection;
using vxsdk::fromHandle;

// ---- Short messages -----------------------------------------------------------

VX_EXPORT int VX_SetSMS(void* handle, int number, int tag, int validMinutes, int year, int month, int day, int hour,
                        int minute, int second, const unsigned char* content) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr || content == nullptr) return VX_ERR_NULL;
  // The number of bytes actually sent depends on the device kind: 72 or 332.
  const std::size_t size = ShortMessageRecord::writeSize(*c);
  // Sized for the larger TFT record and zero-filled; only the first size bytes are sent. On a TFT
  // device the last byte stays zero as the record's terminator.
  std::array<std::uint8_t, ShortMessageRecord::kHeader + ShortMessageRecord::kTftContent + 1> record{};
  // The year is sent as two digits, so 2024 goes in as 24.
  const ShortMessageRecord header{static_cast<std::uint8_t>(tag), static_cast<std::uint16_t>(number),
                                  static_cast<std::uint16_t>(validMinutes),
                                  encodeDeviceTime(year % 100, month, day, hour, minute, second)};
  header.encodeHeader(record);
  // Reads exactly contentSize bytes from the caller, either 60 or 320, whatever the text's own
  // length is.
  std::memcpy(record.data() + ShortMessageRecord::kHeader, content, ShortMessageRecord::contentSize(*c));
  // The reply capacity is set equal to the record size.
  return exchange(*c, CMD_SMS_WRQ, std::span(record).first(size), static_cast<int>(size)).status();
}

VX_EXPORT int VX_GetSMS(void* handle, int number, int* tag, int* validMinutes, int* year, int* month, int* day,
                        int* hour, int* minute, int* second, unsigned char* content) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr || content == nullptr) return VX_ERR_NULL;
  // A reply needs the whole header; content it did not carry reads as zero.
  const Reply reply =
      readExchange(*c, CMD_SMS_RRQ, number16(number), static_cast<int>(ShortMessageRecord::replySize(*c)));
  // A reply shorter than the 11-byte header is treated as a failure, even when the device
  // acknowledged it.
  if (!reply.ok() || reply.carried < ShortMessageRecord::kHeader) return VX_ERR_EXCHANGE;
  const auto record = ShortMessageRecord::decodeHeader(reply.area);
  const CalendarTime start = decodeDeviceTime(record.start);
  // Each pair joins an output pointer with its value. Only outputs the caller passed are written,
  // so any of them may be null.
  for (auto [out, value] : {std::pair{tag, int{record.tag}}, {validMinutes, int{record.validMinutes}},
                            {year, start.year}, {month, start.month}, {day, start.day}, {hour, start.hour},
                            {minute, start.minute}, {second, start.second}}) {
    if (out != nullptr) *out = value;
  }
  // Copies contentSize bytes into the caller's buffer, which must hold 60 or 320 bytes depending
  // on the device.
  std::memcpy(content, reply.area.data() + ShortMessageRecord::kHeader, ShortMessageRecord::contentSize(*c));
  return VX_OK;
}

VX_EXPORT int VX_DeleteSMS(void* handle, int number) {
  // A missing message gives VX_NONE rather than an exchange error.
  return vxsdk::remove(handle, CMD_DELETE_SMS, vxsdk::number16(number));
}

VX_EXPORT int VX_ClearSMS(void* handle) { return vxsdk::clearKind(handle, vxsdk::kClearMessages); }

// ---- User data ------------------------------------------------------------------

VX_EXPORT int VX_SetUData(void* handle, int number, int pin2, int message) {
  // pin2 is used only when number is 0, to find the user.
  return vxsdk::linkByNumber(handle, true, number, pin2, message);
}

VX_EXPORT int VX_DeleteUData(void* handle, int number, int pin2, int message) {
  return vxsdk::linkByNumber(handle, false, number, pin2, message);
}

// Looks the ID up in the downloaded user list, fetching the list first if the connection holds
// none.
VX_EXPORT int VX_SetSsrUData(void* handle, const char* userId, int message) {
  return vxsdk::linkById(handle, true, userId, message);
}

VX_EXPORT int VX_DelSsrUData(void* handle, const char* userId, int message) {
  return vxsdk::linkById(handle, false, userId, message);
}

VX_EXPORT int VX_ClearUData(void* handle) { return vxsdk::clearKind(handle, vxsdk::kClearLinks); }

// ---- Numeric work codes -----------------------------------------------------------

VX_EXPORT int VX_GetWorkCode(void* handle, int number, int* code) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr || code == nullptr) return VX_ERR_NULL;
  // The reply area holds the record as WorkCodeRecord lays it out, so the code is the signed
  // 32-bit value at offset 2.
  const Reply reply = exchange(*c, CMD_WORKCODE_RRQ, number16(number), 12);
  if (!reply.ok()) return VX_ERR_EXCHANGE;
  *code = vxbytes::i32(reply.area, 2);
  return VX_OK;
}

VX_EXPORT int VX_SetWorkCode(void* handle, int number, int code) {
  using namespace vxsdk;
  // The number is cut to 16 bits, so 65536 would write record 0.
  const WorkCodeRecord record{static_cast<std::uint16_t>(number), code};
  return simple(handle, CMD_WORKCODE_WRQ, record.encode(), WorkCodeRecord::kSize);
}

VX_EXPORT int VX_DeleteWorkCode(void* handle, int number) {
  return vxsdk::remove(handle, CMD_DELETE_WORKCODE, vxsdk::number16(number));
}

VX_EXPORT int VX_ClearWorkCode(void* handle) { return vxsdk::clearKind(handle, vxsdk::kClearWorkCodes); }

// ---- String-ID work codes -----------------------------------------------------------

VX_EXPORT int VX_SSR_GetWorkCode(void* handle, int number, char* description) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr || description == nullptr) return VX_ERR_NULL;
  // Only numbers from 0 to 999999999 can be named; any other number fails here before an exchange.
  const auto text = numberText(number);
  if (!text) return VX_ERR_ARGUMENT;
  // Byte 0 stays zero and the 9-byte text fills bytes 1..9.
  std::array<std::uint8_t, kStringReadRequest> request{};
  std::copy(text->begin(), text->end(), request.begin() + 1);
  const Reply reply = exchange(*c, CMD_WORKCODE_RRQ, request, kStringReadReply);
  if (!reply.ok()) return VX_ERR_EXCHANGE;
  // Copies the 24 description bytes from offset 11, then terminates at index 24, so description
  // must hold 25 bytes.
  std::memcpy(description, reply.area.data() + StringWorkCodeRecord::kDescriptionAt, kDescription);
  description[kDescription] = '\0';
  return VX_OK;
}

VX_EXPORT int VX_SSR_SetWorkCode(void* handle, int number, const char* description) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr || description == nullptr) return VX_ERR_NULL;
  const auto text = numberText(number);
  if (!text) return VX_ERR_ARGUMENT;
  StringWorkCodeRecord record{*text, {}};
  // Copies at most 24 bytes; a shorter description is followed by the zero bytes the record was
  // built with.
  std::memcpy(record.description.data(), description, strnlen(description, kDescription));
  return exchange(*c, CMD_WORKCODE_WRQ, record.encode(), StringWorkCodeRecord::kSize).status();
}

VX_EXPORT int VX_SSR_DeleteWorkCode(void* handle, int number) {
  using namespace vxsdk;
  // The handle is checked before the number, so a null handle gives VX_ERR_NULL even for an
  // out-of-range number.
  if (handle == nullptr) return VX_ERR_NULL;
  const auto text = numberText(number);
  if (!text) return VX_ERR_ARGUMENT;
  // The delete request is the bare 9-byte text, with no leading zero byte as in the read request.
  return remove(handle, CMD_DELETE_WORKCODE, *text);
}

VX_EXPORT int VX_SSR_ClearWorkCode(void* handle) { return vxsdk::clearKind(handle, vxsdk::kClearStringWorkCodes); }

// ---- User schedules -----------------------------------------------------------------

VX_EXPORT int VX_BeginUploadUserSCH(void* handle) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  // Any earlier collection is dropped first, so calling Begin twice starts over empty.
  endCollection(*c);
  // Without batch support the call fails after the reset, leaving the connection in direct mode.
  if (!hasBatch(*c)) return VX_ERR_UNSUPPORTED;
  // The collection has an area of its own, apart from a batch update's.
  if (!c->schedule.buffer.allocate(kScheduleArea)) return VX_ERR_EXCHANGE;
  c->scheduleUploadMode = true;
  return VX_OK;
}

VX_EXPORT int VX_UploadUserSCH(void* handle, const unsigned char* header, int count, const unsigned char* entries) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  // The count must fit the 16-bit field; this is checked before the pointers, in both modes.
  if (count < 0 || count > kMaxScheduleCount) return VX_ERR_ARGUMENT;
  // Entries are read only when there are any.
  if (header == nullptr || (entries == nullptr && count > 0)) return VX_ERR_NULL;
  // The header is read as exactly 24 bytes and the entries as count*8 bytes; a count of 0 gives an
  // empty body.
  const std::span<const std::uint8_t> head(header, kScheduleHeader);
  const std::span<const std::uint8_t> body(entries, kScheduleEntry * static_cast<std::size_t>(count));
  const auto countField = countBytes(count);

  // While collecting, each block is appended on the host in its wire layout (header, count,
  // entries) and nothing is sent yet.
  if (c->scheduleUploadMode) {
    // A block that no longer fits the 8 MiB area is rejected, and the earlier blocks stay
    // collected.
    if (!c->schedule.fits(blockSize(count))) return VX_ERR_ARGUMENT;
    c->schedule.append({head, countField, body});
    return VX_OK;
  }

  // The direct path needs at least one entry and reports an empty block as VX_ERR_NULL.
  if (count == 0) return VX_ERR_NULL;
  // One direct block fits at most 252 entries, so 253 is rejected; larger sets need the collection
  // path.
  if (count > kMaxDirectEntries) return VX_ERR_ARGUMENT;
  // A block of this call's own, so that connections can upload at once.
  std::array<std::uint8_t, kDirectBlock> block{};
  std::copy(head.begin(), head.end(), block.begin());
  std::copy(countField.begin(), countField.end(), block.begin() + kScheduleCountAt);
  std::copy(body.begin(), body.end(), block.begin() + kScheduleEntriesAt);
  // Only blockSize(count) bytes are sent, e.g. 50 for 3 entries, within 2.5 seconds; any return
  // value other than 1 counts as a failed send.
  if (VXEMBPRO_SENDDATA(c->engine, block.data(), static_cast<int>(blockSize(count)), kScheduleUploadTimeoutMs) != 1)
    return VX_ERR_EXCHANGE;
  // The block only reaches the schedule table after this apply exchange.
  return applySchedules(*c, kApplyOneBlock);
}

VX_EXPORT int VX_EndUploadUserSCH(void* handle) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  // Without batch support the collection is closed before the call fails.
  if (!hasBatch(*c)) {
    endCollection(*c);
    return VX_ERR_UNSUPPORTED;
  }
  const auto collected = c->schedule.records();
  // These failures return before endCollection, so a collection that was begun but has no blocks
  // stays open for more uploads.
  if (!c->scheduleUploadMode || collected.empty()) return VX_ERR_EXCHANGE;
  int result = VX_ERR_EXCHANGE;
  // All blocks go to the device as one buffer, and they are applied only if the send returns 1.
  if (VXEMBPRO_SENDDATA(c->engine, collected.data(), static_cast<int>(collected.size()), kScheduleUploadTimeoutMs) == 1)
    result = applySchedules(*c, kApplyCollection);
  // Sent or not, the collection is over; the application collects again.
  endCollection(*c);
  return result;
}

VX_EXPORT int VX_CancelUploadUserSCH(void* handle) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  // Always succeeds, with or without a collection in progress.
  endCollection(*c);
  return VX_OK;
}
