// Users and templates.
#include "vxsdk/api/users.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/bytes.h"
#include "platform/export.h"
#include "vxsdk.h"
#include "vxsdk/api/devicetime.h"
#include "vxsdk/api/firmware.h"
#include "vxsdk/api/viewwalk.h"
#include "vxsdk/codec/codec.h"

// ---- Fingerprint templates without a device ---------------------------------
// Thin exports over the template codec, which works on the SDK's 2048-byte
// template areas.

VX_EXPORT int VX_FPTempLength(const unsigned char* templateData, int* length) {
  return vxcodec::fpTempLength(templateData, length);
}

VX_EXPORT int VX_SetFPTempLength(unsigned char* templateData, int maxLength) {
  return vxcodec::setFpTempLength(templateData, maxLength);
}

VX_EXPORT int VX_FPTempConvert(const unsigned char* source, unsigned char* destination, int* length) {
  return vxcodec::fpTempConvert(source, destination, length);
}

VX_EXPORT int VX_FPTempConvertNew(const unsigned char* source, unsigned char* destination,
                                  int* length) {
  return vxcodec::fpTempConvertNew(source, destination, length);
}
// ---- End of the template functions -------------------------------------------

// ---- Users and templates on the device --------------------------------------
// The user table is downloaded into the connection's own user buffer, so
// looking users up never disturbs a log or template view in the shared
// download buffer; the template table goes into the shared buffer.
namespace vxsdk {
namespace {
// This kind byte selects the user table: readUsers writes it into the first byte of the buffer
// before VXEMBPRO_READDATA and passes it to VXEMBPRO_READDB as the table to read.
constexpr std::uint8_t kUserKind = 5;
constexpr std::uint8_t kTemplateKind = 2;
// The reply size asked for with CMD_USERINFOEX_RRQ; VX_GetUserInfoEx hands out only byte 2 of the
// reply area.
constexpr int kUserInfoExReply = 26;
constexpr int kTestReply = 1024;
// The template test uses its own timeout and reply size rather than the connection's longTimeout.
constexpr int kTestTimeoutMs = 5000;

// Downloads the users when no user buffer exists yet; the look-ups do not
// examine the outcome.
void ensureUsers(Connection& c) {
  // Only the buffer is checked, not the view: a buffer that exists with an empty view is not
  // downloaded again here, while usersReady downloads again in that case.
  if (!c.userBuffer.allocated() || c.userCapacity <= 0) readUsers(c);
}

// The first record of the user view that the predicate accepts, as an offset
// in userBuffer.
template <class Predicate>
std::optional<std::size_t> findInUserView(Connection& c, std::size_t recordSize, Predicate&& accepts) {
  // findRecord gives an offset inside userViewBytes, which begins at userView.start; adding the
  // start turns it into an offset in userBuffer that userAt takes directly. For example, start 4
  // and a match 56 bytes in gives 60.
  const auto at = findRecord(userViewBytes(c), recordSize, accepts);
  if (!at) return std::nullopt;
  return c.userView.start + *at;
}

std::span<const std::uint8_t> userAt(const Connection& c, std::size_t offset, std::size_t size) {
  return c.userBuffer.span().subspan(offset, size);
}

std::int32_t pin2Of(std::span<const std::uint8_t> record) { return PinUserRecord::pin2Of(record); }

// Exported user calls download first when the view is empty: 1 ready, 0 the
// device has no users, -2 the download failed.
int usersReady(Connection& c) {
  if (!userViewEmpty(c)) return VX_OK;
  const int result = readUsers(c);
  // VX_NONE passes through, and every other failure becomes VX_ERR_EXCHANGE; a failed buffer
  // allocation, which readUsers reports as VX_ERR_UNSUPPORTED, also comes out as VX_ERR_EXCHANGE.
  return result == VX_OK ? VX_OK : result == VX_NONE ? VX_NONE : VX_ERR_EXCHANGE;
}

// The fields of a 16- or 28-byte record, as the getters hand them out.
void handOutUser(std::span<const std::uint8_t> record, int* number, char* name, int* privilege, int* enabled,
                 char* password, unsigned char* card, int* pin2, int* group, int* timeZones) {
  const PinUserRecord u = PinUserRecord::decode(record);
  // A record counts as full at 28 bytes or more; a 16-byte record yields PIN2 0, group 1, a zeroed
  // card and -1 as its time-zone list.
  const bool full = record.size() >= PinUserRecord::kSize;
  put(number, u.number);
  copyText(name, fieldText(u.name), u.name.size());
  // When the privilege byte maps to no level, the caller's privilege output is left as it was.
  if (const auto level = privilegeLevel(u.privilege)) put(privilege, *level);
  put(enabled, userEnabled(u.privilege) ? 1 : 0);
  copyText(password, fieldText(u.password), u.password.size());
  if (card != nullptr) {
    if (full)
      std::copy(u.card.begin(), u.card.end(), card);
    else
      std::fill_n(card, u.card.size(), 0);
  }
  put(pin2, full ? u.pin2 : 0);
  put(group, full ? u.group() : 1);
  // The time zones are unpacked from the 16-bit field together with the top bits of the group
  // byte.
  if (full)
    handOutTimeZones(unpackTimeZones(u.timeZoneField, u.groupByte), timeZones);
  else
    put(timeZones, -1);
}

// The fields of a 72-byte record the string-ID calls share.
void handOutIdUser(std::span<const std::uint8_t> record, char* name, int* privilege, int* enabled, int* card,
                   int* department, int* shifts) {
  // Only the first 72 bytes are decoded, so the record handed in must be at least that long.
  const IdUserRecord u = IdUserRecord::decode(record.first<IdUserRecord::kSize>());
  copyText(name, u.name, 24);
  // Passing false means code 10 maps to no level, so for such a user the privilege output stays
  // untouched.
  if (const auto level = privilegeLevel(u.privilege, false)) put(privilege, *level);
  put(enabled, userEnabled(u.privilege) ? 1 : 0);
  put(card, u.card);
  put(department, u.department);
  // The caller's shifts area must hold as many ints as the record has shift entries.
  if (shifts != nullptr) std::copy(u.shifts.begin(), u.shifts.end(), shifts);
}

// The user ID text handed out is limited by pinWidth, clamped to 0 through 24: pinWidth 9 gives 9
// characters, 30 gives 24 and a negative width gives 0.
std::size_t idLimit(const Connection& c) { return static_cast<std::size_t>(std::clamp(c.pinWidth, 0, 24)); }

int queryUserByPin2(Connection& c, int pin2) {
  const int ready = usersReady(c);
  // When the device has no users, usersReady gives 0 and the search below finds nothing, so the
  // result is 0. Only a failed download gives VX_ERR_EXCHANGE.
  if (ready < 0) return VX_ERR_EXCHANGE;
  const auto at = findUserByPin2(c, pin2);
  return at ? numberOf(userAt(c, *at, PinUserRecord::kSize)) : 0;
}

// One template read from the device into the caller's buffer of `capacity`
// bytes; the length output gets the reply's result word, never more than the
// bytes the buffer can have received.
int readTemplate(Connection& c, int number, int finger, unsigned char* out, int capacity, int* length) {
  if (out == nullptr) return VX_ERR_NULL;
  std::array<std::uint8_t, 3> request{};
  // The request is the internal number as 16 bits, followed by the finger in one byte.
  vxbytes::put16(request, 0, static_cast<std::uint16_t>(number));
  request[2] = static_cast<std::uint8_t>(finger);
  const Reply reply = exchangeWithin(c, c.longTimeout, CMD_USERTEMP_RRQ, request, capacity);
  std::ranges::copy(reply.bytes(), out);
  // Even on failure, the length is the result word clamped to the bytes received. A result of 1200
  // with an 800-byte reply gives 800, and a negative result gives 0.
  put(length, std::clamp(reply.result, 0, static_cast<int>(reply.size)));
  // An error acknowledgement is reported as VX_NONE, whatever reply.status() would say.
  if (reply.code == CMD_ACK_ERROR) return VX_NONE;
  return reply.status();
}

// The first record of the template view with this number and finger: its
// template bytes. A size below the header or past the view ends the walk.
std::optional<std::span<const std::uint8_t>> findTemplate(const Connection& c, int number, int finger) {
  const View& v = c.templateView;
  // The walk covers the template records from the view's start in bulkBuffer, and c.templateView
  // itself is not moved.
  const auto records = viewRemainder(View{v.start, v.start, v.length}, c.bulkBuffer);
  constexpr std::size_t kHeader = TemplateRecord::kHeaderSize;
  for (std::size_t at = 0; records.size() - at >= kHeader;) {
    const auto header = TemplateRecord::decodeHeader(records.subspan(at).first<kHeader>());
    // header.size counts the header and the template bytes. A size below the header would never
    // advance the walk, and one past the remaining bytes would read outside the view, so either
    // ends the search.
    if (header.size < kHeader || header.size > records.size() - at) break;
    // The finger is compared as a signed byte, so a caller's 255 matches a stored -1.
    if (header.number == number && header.finger == static_cast<std::int8_t>(finger))
      return records.subspan(at + kHeader, header.size - kHeader);
    at += header.size;
  }
  return std::nullopt;
}

// Both a non-empty template view and an allocated shared buffer are needed; otherwise the queries
// read from the device instead.
bool templatesDownloaded(const Connection& c) { return c.templateView.length > 0 && c.bulkBuffer.allocated(); }

// A template found in the view handed out: its codec length, and the bytes.
int handOutTemplate(std::span<const std::uint8_t> found, unsigned char* out, int* length) {
  // The codec length of the found bytes is capped at the template area, so the caller's 2048-byte
  // area is never overrun. The length is written even when out is null, and the result is VX_OK in
  // every case.
  const std::size_t n = std::min(vxcodec::templateLength(found), vxcodec::kTemplateArea);
  put(length, n);
  if (n > 0 && out != nullptr) std::copy_n(found.begin(), n, out);
  return VX_OK;
}
}  // namespace

PinUserRecord PinUserRecord::decode(std::span<const std::uint8_t> b) {
  PinUserRecord r;
  // A span shorter than the short record decodes to a default record. One of short size up to 27
  // bytes fills only number, privilege, password and name.
  if (b.size() < kShortSize) return r;
  r.number = vxbytes::readU16(&b[0]);
  r.privilege = b[2];
  std::copy_n(&b[3], r.password.size(), r.password.begin());
  std::copy_n(&b[8], r.name.size(), r.name.begin());
  if (b.size() < kSize) return r;
  // The full record adds the card from byte 16, the group byte at 21, the time-zone field at 22
  // and 23, and PIN2 as 32 bits at 24.
  std::copy_n(&b[16], r.card.size(), r.card.begin());
  r.groupByte = b[21];
  r.timeZoneField = vxbytes::readU16(&b[22]);
  r.pin2 = static_cast<std::int32_t>(vxbytes::readU32(&b[24]));
  return r;
}

void PinUserRecord::encode(std::span<std::uint8_t> b) const {
  // encode mirrors decode: a span below the short size is left unwritten, and one below the full
  // size gets only the first part.
  if (b.size() < kShortSize) return;
  vxbytes::writeU16(&b[0], number);
  b[2] = privilege;
  std::copy(password.begin(), password.end(), &b[3]);
  std::copy(name.begin(), name.end(), &b[8]);
  if (b.size() < kSize) return;
  std::copy(card.begin(), card.end(), &b[16]);
  b[21] = groupByte;
  vxbytes::writeU16(&b[22], timeZoneField);
  vxbytes::writeU32(&b[24], static_cast<std::uint32_t>(pin2));
}

std::optional<int> privilegeLevel(std::uint8_t privilegeByte, bool knowsCode10) {
  // Bit 0 is the disabled flag, so it is masked off before matching. For example, 15 gives 14,
  // which is level 3, and 7 gives 6, which is level 2.
  switch (privilegeByte & ~1) {
    case 14: return 3;
    case 10: return knowsCode10 ? std::optional<int>(4) : std::nullopt;
    case 6: return 2;
    case 2: return 1;
    case 0: return 0;
    default: return std::nullopt;
  }
}

UserTimeZones unpackTimeZones(std::uint16_t field, std::uint8_t groupByte) {
  UserTimeZones z;
  if (field == 0 && (groupByte & 0xF0) == 0) return z;
  // Zone 1 is field bits 0 to 5 and zone 2 is bits 6 to 11. Zone 3 joins the group byte's bits 4
  // and 5 with field bits 12 to 15. For example, field 0x2083 with group byte 0x10 gives zones 3,
  // 2 and 0x12, which is 18.
  z.zones = {field & 0x3F, (field >> 6) & 0x3F, (groupByte & 0x30) | (field >> 12)};
  // The count stops at the first zero zone, except that a non-zero zone 3 after a zero zone 2
  // still gives count 1.
  if (z.zones[0] == 0)
    z.count = 0;
  else if (z.zones[1] != 0 && z.zones[2] != 0)
    z.count = 3;
  else
    z.count = z.zones[1] != 0 ? 2 : 1;
  return z;
}

void handOutTimeZones(const UserTimeZones& zones, int* area) {
  if (area == nullptr) return;
  if (zones.count < 0) {
    area[0] = -1;
    return;
  }
  // All three zones are copied. For any count below 3, the first unused zone is already 0 and ends
  // the list, so only a full list needs the fourth slot set to 0.
  std::copy(zones.zones.begin(), zones.zones.end(), area);
  if (zones.count == 3) area[3] = 0;
}

std::size_t userRecordSize(const Connection& c) {
  return hasPin2(c) ? PinUserRecord::kSize : PinUserRecord::kShortSize;
}

std::span<const std::uint8_t> userViewBytes(const Connection& c) {
  const View& v = c.userView;
  if (!c.userBuffer.allocated() || v.length <= 0 || v.start >= c.userBuffer.size()) return {};
  // The view is clipped to the buffer. With a 1000-byte buffer, start 4 and length 2000, 996 bytes
  // are given.
  return c.userBuffer.span().subspan(v.start, std::min<std::size_t>(v.length, c.userBuffer.size() - v.start));
}

bool userViewEmpty(const Connection& c) {
  return !c.userBuffer.allocated() || c.userCapacity <= 0 || c.userView.length <= 0;
}

int readUsers(Connection& c) {
  if (!c.userBuffer.allocated() || c.userCapacity <= 0) {
    // The capacity is zeroed before allocating, so a failed allocation leaves the buffer marked
    // missing and the next call tries again.
    c.userCapacity = 0;
    if (!c.userBuffer.allocate(kUserBufferSize)) return VX_ERR_UNSUPPORTED;
    c.userCapacity = kUserBufferSize;
  }
  std::uint8_t* buffer = c.userBuffer.data();
  const int capacity = static_cast<int>(std::min<std::size_t>(c.userCapacity, c.userBuffer.size()));
  buffer[0] = kUserKind;
  std::uint16_t code = CMD_USERTEMP_RRQ;
  // code is both input and output: it carries the request command in and the device's
  // acknowledgement back.
  int count = VXEMBPRO_READDATA(c.engine, &code, buffer, capacity, hasPin2(c) ? 1 : 0, c.blockSize, c.longTimeout);
  if (code == CMD_ACK_OK && count > 0) {
    const std::int32_t length = leadingCount(buffer, count);
    // The reply begins with a 4-byte count read by leadingCount, so the records start at offset 4.
    c.userView = View{4, 4, length};
    return VX_OK;
  }
  // An error acknowledgement with no bytes means the device has no users. This returns VX_NONE
  // without trying the fallback.
  if (code == CMD_ACK_ERROR && count == 0) return VX_NONE;
  int fallbackCapacity = capacity;
  // A separate capacity variable is passed, so the original capacity is still available to cap the
  // fallback's count. The fallback's records start at offset 0.
  count = VXEMBPRO_READDB(c.engine, kUserKind, c.blockSize, buffer, &fallbackCapacity);
  if (count > 0) {
    c.userView = View{0, 0, std::min(count, capacity)};
    return VX_OK;
  }
  return count == 0 ? VX_NONE : VX_ERR_EXCHANGE;
}

std::optional<std::size_t> findUserByNumber(Connection& c, int number) {
  ensureUsers(c);
  return findInUserView(c, userRecordSize(c), [&](auto r) { return numberOf(r) == number; });
}

std::optional<std::size_t> findUserByPin2(Connection& c, int pin2) {
  ensureUsers(c);
  if (!hasPin2(c)) return std::nullopt;
  // Searching by PIN2 needs the 28-byte records, so without PIN2 support there is never a match.
  return findInUserView(c, PinUserRecord::kSize, [&](auto r) { return pin2Of(r) == pin2; });
}

std::optional<std::size_t> findUserByCard(Connection& c, std::span<const std::uint8_t, 5> card) {
  ensureUsers(c);
  if (!hasPin2(c)) return std::nullopt;
  return findInUserView(c, PinUserRecord::kSize, [&](auto r) {
    return std::equal(card.begin(), card.end(), r.begin() + PinUserRecord::kCardAt);
  });
}

std::optional<std::size_t> findUserById(Connection& c, const char* userId) {
  ensureUsers(c);
  if (userId == nullptr) return std::nullopt;
  // A user ID field holds at most 24 characters; a longer text matches none.
  const std::string_view id(userId, strnlen(userId, 25));
  if (id.size() > 24) return std::nullopt;
  return findInUserView(c, IdUserRecord::kSize, [&](auto r) { return fieldText(idUserIdField(r)) == id; });
}

int toPin2(Connection& c, int number) {
  if (!hasPin2(c)) return number;
  const auto at = findUserByNumber(c, number);
  if (!at) return number;
  const std::int32_t pin2 = pin2Of(userAt(c, *at, PinUserRecord::kSize));
  // The internal number is returned unchanged without PIN2 support, when no user has that number,
  // or when the stored PIN2 is 0.
  return pin2 != 0 ? pin2 : number;
}

int fromPin2(Connection& c, int pin2) {
  if (!hasPin2(c)) return pin2;
  // With PIN2 of at most 5 digits, any value below 65535 is used as the internal number itself,
  // with no look-up. For example, pinWidth 5 and PIN2 1234 give 1234.
  if (c.pinWidth <= 5 && pin2 < 65535) return pin2;
  if (const auto at = findUserByPin2(c, pin2)) return numberOf(userAt(c, *at, PinUserRecord::kSize));
  // While a batch is collecting, users written to it are searched in its user cache, since they
  // are not yet in the downloaded view.
  if (c.pinWidth > 5 && c.batch.active) {
    const auto cache = c.batch.userCache.records();
    if (const auto at = findRecord(cache, PinUserRecord::kSize, [&](auto r) { return pin2Of(r) == pin2; }))
      return numberOf(cache.subspan(*at));
  }
  return pin2;
}

int userIdToNumber(Connection& c, const char* userId) {
  if (const auto at = findUserById(c, userId)) return numberOf(userAt(c, *at, IdUserRecord::kSize));
  // An unknown ID yields the last number handed out by newNumberForUserId, or -1 when none has
  // been handed out.
  return c.lastUserNumber != 0 ? c.lastUserNumber : -1;
}
}  // namespace vxsdk

using vxsdk::Connection;
using vxsdk::put;

VX_EXPORT int VX_ReadUserInfo(void* handle) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  // The download result comes back unchanged, so VX_ERR_UNSUPPORTED from a failed allocation
  // reaches the caller here, unlike through usersReady.
  return vxsdk::readUsers(*c);
}

VX_EXPORT int VX_GetUserInfo(void* handle, int* number, char* name, int* privilege, int* enabled, char* password,
                             unsigned char* card, int* pin2, int* group, int* timeZones) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  if (const int ready = vxsdk::usersReady(*c); ready != VX_OK) return ready;
  // Each call takes the next record of the user view, so repeated calls walk the table; VX_NONE
  // ends it.
  const auto record = vxsdk::takeRecord(c->userView, c->userBuffer, vxsdk::userRecordSize(*c));
  if (!record) return VX_NONE;
  vxsdk::handOutUser(*record, number, name, privilege, enabled, password, card, pin2, group, timeZones);
  return VX_OK;
}

VX_EXPORT int VX_QueryUserInfo(void* handle, int number, char* name, int* privilege, int* enabled, char* password,
                               unsigned char* card, int* pin2, int* group, int* timeZones) {
  Connection* c = vxsdk::fromHandle(handle);
  // A number of 0 means the look-up goes by *pin2, so the pin2 pointer is then required.
  if (c == nullptr || (number == 0 && pin2 == nullptr)) return VX_ERR_NULL;
  if (vxsdk::usersReady(*c) < 0) return VX_ERR_EXCHANGE;
  const auto at = number != 0 ? vxsdk::findUserByNumber(*c, number) : vxsdk::findUserByPin2(*c, *pin2);
  if (!at) return VX_NONE;
  const auto record = vxsdk::userAt(*c, *at, vxsdk::userRecordSize(*c));
  // The number output is null because the caller supplied it. pin2 is both input and output, and
  // it is overwritten with the record's PIN2.
  vxsdk::handOutUser(record, nullptr, name, privilege, enabled, password, card, pin2, group, timeZones);
  return VX_OK;
}

VX_EXPORT int VX_QueryUserByPIN2(void* handle, int pin2) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  return vxsdk::queryUserByPin2(*c, pin2);
}

VX_EXPORT int VX_QueryUserByCard(void* handle, const unsigned char* card) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr || card == nullptr) return VX_ERR_NULL;
  if (vxsdk::usersReady(*c) < 0) return VX_ERR_EXCHANGE;
  const auto at = vxsdk::findUserByCard(*c, std::span<const std::uint8_t, 5>(card, 5));
  // Only the 2 number bytes of the record are read. The result is 0 when no user has the card.
  return at ? vxsdk::numberOf(vxsdk::userAt(*c, *at, 2)) : 0;
}

VX_EXPORT int VX_GetUserID(void* handle, int pin2) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  // Without PIN2 support this fails at once, with no download.
  if (!vxsdk::hasPin2(*c)) return VX_ERR_EXCHANGE;
  const auto at = vxsdk::findUserByPin2(*c, pin2);
  return at ? vxsdk::numberOf(vxsdk::userAt(*c, *at, 2)) : -1;
}

VX_EXPORT int VX_GetUserPIN2(void* handle, int number) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  if (!vxsdk::hasPin2(*c)) return VX_ERR_EXCHANGE;
  const auto at = vxsdk::findUserByNumber(*c, number);
  return at ? vxsdk::pin2Of(vxsdk::userAt(*c, *at, vxsdk::PinUserRecord::kSize)) : -1;
}

VX_EXPORT int VX_GetUserInfoEx(void* handle, int number, int pin2, int* value) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  int internal = number;
  if (c->tftMachine) {
    char text[16];
    // On these machines, the number, or the PIN2 when the number is 0 or below, is looked up as
    // decimal user ID text. For example, number 0 and PIN2 42 give "42".
    std::snprintf(text, sizeof text, "%d", number > 0 ? number : pin2);
    internal = vxsdk::userIdToNumber(*c, text);
    if (internal == -1) return VX_NONE;
  } else if (internal == 0) {
    internal = vxsdk::queryUserByPin2(*c, pin2);
    // Both 0 (no such user) and a negative failure are returned as they are.
    if (internal <= 0) return internal;
  }
  std::array<std::uint8_t, 2> request{};
  vxbytes::put16(request, 0, static_cast<std::uint16_t>(internal));
  const vxsdk::Reply reply = vxsdk::exchange(*c, CMD_USERINFOEX_RRQ, request, vxsdk::kUserInfoExReply);
  if (!reply.ok()) return VX_ERR_EXCHANGE;
  // Only byte 2 of the reply is handed out.
  put(value, reply.area[2]);
  return VX_OK;
}

VX_EXPORT int SSR_VX_GetUserInfo(void* handle, int* number, char* userId, char* name, int* privilege, int* enabled,
                                 char* password, int* card, int* department, int* shifts) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  if (const int ready = vxsdk::usersReady(*c); ready != VX_OK) return ready;
  const auto record = vxsdk::takeRecord(c->userView, c->userBuffer, vxsdk::IdUserRecord::kSize);
  if (!record) return VX_NONE;
  put(number, vxsdk::numberOf(*record));
  // The user ID is cut to idLimit characters and the password to 8.
  vxsdk::copyText(userId, vxsdk::fieldText(vxsdk::idUserIdField(*record)), vxsdk::idLimit(*c));
  vxsdk::copyText(password, vxsdk::fieldText(vxsdk::idPasswordField(*record)), 8);
  vxsdk::handOutIdUser(*record, name, privilege, enabled, card, department, shifts);
  return VX_OK;
}

VX_EXPORT int SSR_VX_QueryUserInfo(void* handle, const char* userId, char* name, int* privilege, int* enabled,
                                   char* password, int* card, int* department, int* shifts, int* number) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr || userId == nullptr) return VX_ERR_NULL;
  if (vxsdk::usersReady(*c) < 0) return VX_ERR_EXCHANGE;
  const auto at = vxsdk::findUserById(*c, userId);
  if (!at) return VX_NONE;
  const auto record = vxsdk::userAt(*c, *at, vxsdk::IdUserRecord::kSize);
  // This call hands out all 8 password characters without a terminator.
  vxsdk::copyPadded(password, vxsdk::fieldText(vxsdk::idPasswordField(record)), 8);
  vxsdk::handOutIdUser(record, name, privilege, enabled, card, department, shifts);
  put(number, vxsdk::numberOf(record));
  return VX_OK;
}

VX_EXPORT int VX_ReadTempData(void* handle) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  return vxsdk::downloadDataSet(*c, vxsdk::kTemplateKind, CMD_DB_RRQ, vxsdk::hasPin2(*c) ? 1 : 0,
                                vxsdk::ViewKind::Template, true);
}

VX_EXPORT int VX_GetUserTmp(void* handle, int number, int finger, unsigned char* templateData, int* length) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr || length == nullptr) return VX_ERR_NULL;
  // *length is read as the buffer's capacity before it is overwritten with the received length.
  return vxsdk::readTemplate(*c, vxsdk::fromPin2(*c, number), finger, templateData, *length, length);
}

VX_EXPORT int SSR_VX_GetUserTmp(void* handle, const char* userId, int finger, unsigned char* templateData,
                                int* length) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr || length == nullptr) return VX_ERR_NULL;
  const int number = vxsdk::userIdToNumber(*c, userId);
  // A number of 0 or below is refused before any exchange. An unknown ID can still get a number
  // here through lastUserNumber.
  if (number <= 0) return VX_NONE;
  return vxsdk::readTemplate(*c, number, finger, templateData, *length, length);
}

// Without a template download the query reads the template from the device
// into the caller's template area, which holds a whole template.
VX_EXPORT int VX_QueryUserTemp(void* handle, int number, int finger, unsigned char* templateData, int* length) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  const int internal = vxsdk::fromPin2(*c, number);
  // Without a downloaded template table, the template is read from the device, taking at most one
  // template area.
  if (!vxsdk::templatesDownloaded(*c))
    return vxsdk::readTemplate(*c, internal, finger, templateData, vxcodec::kTemplateArea, length);
  const auto found = vxsdk::findTemplate(*c, internal, finger);
  // A template missing from the view gives 0, which is the VX_NONE value usersReady uses.
  return found ? vxsdk::handOutTemplate(*found, templateData, length) : 0;
}

VX_EXPORT int SSR_VX_QueryUserTemp(void* handle, const char* userId, int finger, unsigned char* templateData,
                                   int* length) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  const int number = vxsdk::userIdToNumber(*c, userId);
  // The request carries the number in 16 bits, so a number whose low 16 bits are zero is refused.
  // For example, 65536 gives VX_NONE.
  if ((number & 0xFFFF) == 0 || number < 0) return VX_NONE;
  if (!vxsdk::templatesDownloaded(*c))
    return vxsdk::readTemplate(*c, number, finger, templateData, vxcodec::kTemplateArea, length);
  const auto found = vxsdk::findTemplate(*c, number, finger);
  return found ? vxsdk::handOutTemplate(*found, templateData, length) : 0;
}

VX_EXPORT int VX_TestUserTmp(void* handle, int* number, const unsigned char* templateData) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr || templateData == nullptr) return VX_ERR_NULL;
  std::array<std::uint8_t, vxcodec::kTemplateArea> work{};
  std::size_t length = vxcodec::normaliseTemplate({templateData, vxcodec::kTemplateArea}, work);
  // A template longer than can be sent is fitted down to that size before the checks below.
  if (length > vxsdk::kMaxSentTemplate) length = vxcodec::fitTemplate(work, static_cast<int>(vxsdk::kMaxSentTemplate));
  // A template the device could not be sent is refused before any exchange.
  if (length < vxsdk::kMinTemplate || length > VX_MAX_DATA) return VX_ERR_TEMPLATE;
  const vxsdk::Reply reply = vxsdk::exchangeWithin(*c, vxsdk::kTestTimeoutMs, CMD_TEST_USERTEMP,
                                                   std::span(work).first(length), vxsdk::kTestReply);
  if (!reply.ok()) return VX_ERR_EXCHANGE;
  const int matched = vxbytes::u16(reply.area, 0);
  // The matched number is the reply's first 16 bits, and a zero low byte is taken as no match.
  if ((matched & 0xFF) == 0) return VX_NONE;
  // With PIN2 longer than 5 digits, the internal number found is converted back to the user's
  // PIN2.
  put(number, c->pinWidth > 5 ? vxsdk::toPin2(*c, matched) : matched);
  return VX_OK;
}
