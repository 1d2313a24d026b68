// Writing and deleting users and templates on the device, and batches of such
// changes uploaded as one package.
//
// A single write or delete is one exchange. While a batch is collected the
// same calls append entries to the connection's batch areas instead, and
// VX_BatchUpdate sends them all at once: the device is disabled, the package
// uploaded and applied, and its data refreshed. Every append is checked
// against its area and against the package size before anything is written,
// so a change that does not fit leaves the batch as it was.
#include "vxsdk/api/upload.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "platform/bytes.h"
#include "platform/export.h"
#include "vxsdk.h"
#include "vxsdk/api/firmware.h"
#include "vxsdk/api/users.h"
#include "vxsdk/api/viewwalk.h"
#include "vxsdk/codec/codec.h"

namespace vxsdk {
namespace {
constexpr int kHighestNumber = 65534;
constexpr int kNoFreeNumber = 65535;
constexpr std::uint8_t kTagDelete = 0;
constexpr std::uint8_t kTagSet = 1;
constexpr std::uint8_t kTagOverwrite = 2;
constexpr std::uint8_t kUserSetTag = 2;
constexpr std::size_t kUserEntrySize = 1 + PinUserRecord::kSize;
constexpr std::size_t kShortDeleteEntrySize = 5;
constexpr std::size_t kTemplateHeader = 5;    // number, finger, length
constexpr std::size_t kAppendHeader = 13;     // number, 0xFF, eight zeros, length
constexpr std::size_t kIdTemplateHeader = 28;  // user ID, flag, finger, length
constexpr std::size_t kUserInfoExSize = 24;
constexpr int kDisableTimeoutMs = 1000;
constexpr int kUploadTimeoutMs = 2500;
constexpr int kApplyTimeoutMs = 30000;
constexpr int kRefreshTimeoutMs = 1000;
constexpr std::uint32_t kApplyBatch = 12;
constexpr std::uint32_t kApplyFlags = 0x80000;

// Deletes: 1 done, 0 the device does not have it (result word 2), else -2.
int deleteResult(std::uint16_t code, int word) {
  if (code == CMD_ACK_OK) return VX_OK;
  return code == CMD_ACK_ERROR && word == 2 ? VX_NONE : VX_ERR_EXCHANGE;
}

// Template writes: 1 done; a refusal's result word 2 gives 0, 1 gives -4 and
// (except for appends) 4 gives -5; anything else -2.
int templateResult(std::uint16_t code, int word, bool append) {
  if (code == CMD_ACK_OK) return VX_OK;
  switch (word) {
    case 2: return VX_NONE;
    case 1: return VX_ERR_REFUSED_1;
    case 4: return append ? VX_ERR_EXCHANGE : VX_ERR_REFUSED_4;
    default: return VX_ERR_EXCHANGE;
  }
}

// ---- Batch areas -----------------------------------------------------------------
// What one call adds to each area.
struct BatchGrowth {
  std::size_t users = 0, index = 0, templates = 0, cache = 0;
};

// Whether the additions fit their areas and the package still fits its 8 MB.
bool batchHasRoom(const Connection& c, const BatchGrowth& g) {
  const Batch& b = c.batch;
  if (!b.users.fits(g.users) || !b.index.fits(g.index) || !b.templates.fits(g.templates) || !b.userCache.fits(g.cache))
    return false;
  const std::size_t package =
      kPackageHeader + b.users.used() + g.users + b.index.used() + g.index + b.templates.used() + g.templates;
  return package <= kPackageSize;
}

std::array<std::uint8_t, 1> byte(std::uint8_t b) { return {b}; }

// ---- User view -------------------------------------------------------------------
// Keeps the user view current after a write: the record with the same number
// is overwritten, or the record is added at the end. When the buffer has no
// room left the view is dropped instead, so the next look-up downloads again.
void putInUserView(Connection& c, std::span<const std::uint8_t> record) {
  if (!c.userBuffer.allocated() || c.userCapacity <= 0) return;
  const std::uint16_t number = numberOf(record);
  const auto view = userViewBytes(c);
  if (const auto at = findRecord(view, record.size(), [&](auto r) { return numberOf(r) == number; })) {
    std::copy(record.begin(), record.end(), c.userBuffer.data() + c.userView.start + *at);
    return;
  }
  const std::size_t limit = std::min<std::size_t>(c.userBuffer.size(), static_cast<std::size_t>(c.userCapacity));
  const std::size_t end = c.userView.start + static_cast<std::size_t>(std::max(c.userView.length, 0));
  if (end > limit || record.size() > limit - end) {
    discardUserView(c);
    return;
  }
  std::copy(record.begin(), record.end(), c.userBuffer.data() + end);
  c.userView.length += static_cast<std::int32_t>(record.size());
}

// Downloads the users when no user buffer exists; false when that failed.
// A failed download leaves no buffer behind, so that the next call downloads
// again instead of taking the empty buffer for a terminal without users.
bool usersKnown(Connection& c) {
  if (c.userBuffer.allocated() && c.userCapacity > 0) return true;
  if (readUsers(c) >= 0) return true;
  discardUserView(c);
  return false;
}

// Sends a 28- or 72-byte user record (the reply area is as large) and keeps
// the user view current: 1, or -2 when the device did not accept it.
int writeUser(Connection& c, std::span<const std::uint8_t> record) {
  const int size = static_cast<int>(record.size());
  if (!exchange(c, CMD_USER_WRQ, record, size, 2000).ok()) return VX_ERR_EXCHANGE;
  putInUserView(c, record);
  return VX_OK;
}

// The set-user entry of a record in the batch, and the record in the
// batch's user cache when `cached`.
int batchUser(Connection& c, std::span<const std::uint8_t> record, bool cached) {
  if (!batchHasRoom(c, {.users = 1 + record.size(), .cache = cached ? record.size() : 0})) return kBatchFull;
  if (cached) c.batch.userCache.append({record});
  c.batch.users.append({byte(kUserSetTag), record});
  return VX_OK;
}

// ---- Templates -----------------------------------------------------------------
// The template in its sent form, written after the request header in `work`:
// normalised, and shortened (in the caller's area too) when longer than the
// device takes or than fits one packet behind the header. Its length, or 0
// when it cannot be sent.
std::size_t prepareTemplate(unsigned char* templateData, std::span<std::uint8_t> work, std::size_t header) {
  const std::span<std::uint8_t> caller(templateData, vxcodec::kTemplateArea);
  const auto out = work.subspan(header, vxcodec::kTemplateArea);
  std::size_t length = vxcodec::normaliseTemplate(caller, out);
  const std::size_t limit = std::min(kMaxSentTemplate, VX_MAX_DATA - header);
  if (length > limit) {
    length = vxcodec::fitTemplate(caller, static_cast<int>(limit));
    if (length > limit) length = 0;
    std::copy_n(caller.begin(), length, out.begin());
  }
  return length >= kMinTemplate ? length : 0;
}

// Appends a template entry to the batch: its index entry (whose offset is
// where the template goes) and the template with its length.
int batchTemplate(Connection& c, std::span<const std::uint8_t> indexEntry, std::span<const std::uint8_t> bytes) {
  const BatchGrowth g{.index = indexEntry.size(), .templates = 2 + bytes.size()};
  if (!batchHasRoom(c, g)) return kBatchFull;
  std::array<std::uint8_t, 2> length{};
  vxbytes::writeU16(length.data(), static_cast<std::uint16_t>(bytes.size()));
  c.batch.index.append({indexEntry});
  c.batch.templates.append({length, bytes});
  return VX_OK;
}

std::uint8_t templateTag(const Connection& c) { return c.batch.overwrite ? kTagOverwrite : kTagSet; }

std::uint32_t templateOffset(const Connection& c) { return static_cast<std::uint32_t>(c.batch.templates.used()); }

// VX_SetUserTmp and SSR_VX_SetUserTmp once the number is known.
int setNumberTemplate(Connection& c, int number, int finger, std::span<std::uint8_t> work, std::size_t length) {
  const auto bytes = work.subspan(kTemplateHeader, length);
  if (c.batch.active) {
    std::array<std::uint8_t, IndexEntry::kSize> entry{};
    IndexEntry{templateTag(c), static_cast<std::uint16_t>(number), static_cast<std::uint8_t>(finger),
               templateOffset(c)}
        .encode(entry);
    return batchTemplate(c, entry, bytes);
  }
  vxbytes::writeU16(work.data(), static_cast<std::uint16_t>(number));
  work[2] = static_cast<std::uint8_t>(finger);
  vxbytes::writeU16(work.data() + 3, static_cast<std::uint16_t>(length));
  const Reply reply = exchange(c, CMD_USERTEMP_WRQ, work.first(kTemplateHeader + length), 0, 1000);
  return templateResult(reply.code, reply.result, false);
}

// ---- Deletes ---------------------------------------------------------------------
// A delete request: the user's key (a 2-byte number or a 24-byte user ID),
// then the finger when one is named.
int deleteByKey(Connection& c, std::uint16_t command, std::span<const std::uint8_t> key, std::optional<int> finger,
                int timeoutMs) {
  std::array<std::uint8_t, 25> request{};
  const std::size_t n = std::min(key.size(), request.size() - 1);
  std::copy_n(key.begin(), n, request.begin());
  if (finger) request[n] = static_cast<std::uint8_t>(*finger);
  const Reply reply = exchangeWithin(c, timeoutMs, command, std::span(request).first(finger ? n + 1 : n));
  return deleteResult(reply.code, reply.result);
}

int deleteByNumber(Connection& c, std::uint16_t command, int number, std::optional<int> finger, int timeoutMs) {
  std::array<std::uint8_t, 2> key{};
  vxbytes::writeU16(key.data(), static_cast<std::uint16_t>(number));
  return deleteByKey(c, command, key, finger, timeoutMs);
}

// The batch entries of a deleted template (or, with kAllFingers, of every
// template of the user).
int batchDeleteTemplate(Connection& c, int number, std::uint8_t finger) {
  if (!batchHasRoom(c, {.index = IndexEntry::kSize})) return kBatchFull;
  std::array<std::uint8_t, IndexEntry::kSize> entry{};
  IndexEntry{kTagDelete, static_cast<std::uint16_t>(number), finger, kNoTemplate}.encode(entry);
  c.batch.index.append({entry});
  return VX_OK;
}

// A template delete by internal number: an index entry in a batch, else one exchange.
int deleteTemplate(Connection& c, int number, int finger) {
  if (c.batch.active) return batchDeleteTemplate(c, number, static_cast<std::uint8_t>(finger));
  return deleteByNumber(c, CMD_DELETE_USERTEMP, number, finger, c.shortTimeout + 4000);
}

// A number-form user delete in the batch: the users entry (of `userEntrySize`
// bytes, its number in bytes 1-2 and zeros after) and every finger's delete.
int batchDeleteUser(Connection& c, int number, std::size_t userEntrySize) {
  if (!batchHasRoom(c, {.users = userEntrySize, .index = IndexEntry::kSize})) return kBatchFull;
  std::array<std::uint8_t, kUserEntrySize> user{};
  vxbytes::writeU16(user.data() + 1, static_cast<std::uint16_t>(number));
  std::array<std::uint8_t, IndexEntry::kSize> entry{};
  IndexEntry{kTagDelete, static_cast<std::uint16_t>(number), kAllFingers, kNoTemplate}.encode(entry);
  c.batch.users.append({std::span(user).first(userEntrySize)});
  c.batch.index.append({entry});
  return VX_OK;
}

std::array<std::uint8_t, 24> idField(const char* userId) {
  std::array<std::uint8_t, 24> id{};
  copyField(id, userId);
  return id;
}
}  // namespace

// ---- Wire forms --------------------------------------------------------------
void ShortUserWrite::encode(std::span<std::uint8_t, kSize> out) const {
  vxbytes::writeU16(&out[0], number);
  std::copy(name.begin(), name.end(), &out[2]);
  std::copy(password.begin(), password.end(), &out[10]);
  out[15] = privilege;
  out[16] = enabled;
}

void IndexEntry::encode(std::span<std::uint8_t, kSize> out) const {
  out[0] = tag;
  vxbytes::writeU16(&out[1], number);
  out[3] = finger;
  vxbytes::writeU32(&out[4], offset);
}

void IdIndexEntry::encode(std::span<std::uint8_t, kSize> out) const {
  out[0] = tag;
  std::copy(userId.begin(), userId.end(), &out[1]);
  out[25] = finger;
  vxbytes::writeU32(&out[26], offset);
}

std::uint8_t privilegeByte(int level, int enabled) {
  int code = level;
  switch (level) {
    case 0: code = 0; break;
    case 1: code = 2; break;
    case 2: code = 6; break;
    case 3: code = 14; break;
    default: break;
  }
  return static_cast<std::uint8_t>(code | (enabled == 0 ? 1 : 0));
}

void packTimeZones(const int* zones, std::uint8_t& groupByte, std::uint16_t& field) {
  groupByte &= 0x0F;
  field = 0;
  if (zones == nullptr || zones[0] == -1) return;
  std::uint32_t value = 0;
  for (int i = 0; i < 3 && zones[i] != 0; ++i) value |= static_cast<std::uint32_t>(zones[i] & 0x3F) << (6 * i);
  field = static_cast<std::uint16_t>(value);
  groupByte |= static_cast<std::uint8_t>(0x80 | ((value >> 16) & 0x03) << 4);
}

int newNumberForPin2(Connection& c, int pin2) {
  if (!usersKnown(c)) return VX_ERR_EXCHANGE;
  std::bitset<65536> marked;
  const std::size_t size = userRecordSize(c);
  const auto mark = [&](std::span<const std::uint8_t> records, std::size_t recordSize) {
    for (std::size_t at = 0; records.size() - at >= recordSize; at += recordSize) marked.set(numberOf(records.subspan(at)));
  };
  mark(userViewBytes(c), size);
  if (c.batch.active) mark(c.batch.userCache.records(), PinUserRecord::kSize);
  if (pin2 >= 1 && pin2 <= kHighestNumber && !marked.test(static_cast<std::size_t>(pin2))) return pin2;
  for (int n = 1; n <= kHighestNumber; ++n)
    if (!marked.test(static_cast<std::size_t>(n))) return n;
  return kNoFreeNumber;
}

int newNumberForUserId(Connection& c) {
  if (!usersKnown(c)) return VX_ERR_EXCHANGE;
  const auto view = userViewBytes(c);
  if (view.size() < IdUserRecord::kSize) {
    c.lastUserNumber = std::min(c.lastUserNumber + 1, kNoFreeNumber);
    return c.lastUserNumber;
  }
  for (std::size_t at = 0; view.size() - at >= IdUserRecord::kSize; at += IdUserRecord::kSize)
    c.usedUserNumbers[numberOf(view.subspan(at))] = 1;
  int found = kNoFreeNumber;
  for (int n = 1; n <= kHighestNumber; ++n) {
    if (c.usedUserNumbers[static_cast<std::size_t>(n)] == 0) {
      c.usedUserNumbers[static_cast<std::size_t>(n)] = 1;
      found = n;
      break;
    }
  }
  c.lastUserNumber = found;
  return found;
}

std::size_t buildPackage(const Connection& c, std::span<std::uint8_t> out) {
  const Batch& b = c.batch;
  const std::size_t users = b.users.used();
  const std::size_t index = b.index.used();
  const std::size_t templates = b.templates.used();
  const std::size_t total = kPackageHeader + users + index + templates;
  if (total > out.size() || users > b.users.buffer.size() || index > b.index.buffer.size() ||
      templates > b.templates.buffer.size())
    return VX_NONE;
  vxbytes::writeU32(&out[0], static_cast<std::uint32_t>(users));
  vxbytes::writeU32(&out[4], static_cast<std::uint32_t>(index));
  vxbytes::writeU32(&out[8], static_cast<std::uint32_t>(templates));
  std::size_t at = kPackageHeader;
  for (const auto& [area, n] : {std::pair{&b.users, users}, {&b.index, index}, {&b.templates, templates}}) {
    if (n > 0) std::copy_n(area->buffer.data(), n, out.data() + at);
    at += n;
  }
  return total;
}

void endBatch(Connection& c) { c.batch.end(); }

void discardUserView(Connection& c) {
  c.userBuffer.release();
  c.userCapacity = 0;
  c.userView.reset();
}
}  // namespace vxsdk

using vxsdk::Connection;

// ---- Users -------------------------------------------------------------------

VX_EXPORT int VX_SetUserInfo(void* handle, int number, const char* name, int privilege, int enabled,
                             const char* password, const unsigned char* card, int pin2, int group,
                             const int* timeZones) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  if (number < 0 || number > kHighestNumber) return VX_ERR_NUMBER;

  if (!hasPin2(*c)) {
    ShortUserWrite w;
    w.number = static_cast<std::uint16_t>(number);
    copyField(w.name, name);
    copyField(w.password, password);
    w.privilege = privilegeByte(privilege, enabled);
    w.enabled = static_cast<std::uint8_t>(enabled);
    std::array<std::uint8_t, ShortUserWrite::kSize> bytes{};
    w.encode(bytes);
    if (!exchangeWithin(*c, c->shortTimeout * 4, CMD_USER_WRQ, bytes).ok()) return VX_ERR_EXCHANGE;
    discardUserView(*c);
    return VX_OK;
  }

  // Which user this is: found by PIN2 (number 0) or by number (PIN2 0), or new.
  const bool known = usersKnown(*c);
  int internal = number;
  bool existing = false;
  std::int32_t existingPin2 = 0;
  const auto adopt = [&](std::span<const std::uint8_t> record) {
    const PinUserRecord u = PinUserRecord::decode(record.first(PinUserRecord::kSize));
    internal = u.number;
    existingPin2 = u.pin2;
    existing = true;
  };
  if (number == 0) {
    // Without the user table neither the user nor a free number is known.
    if (!known) return VX_ERR_EXCHANGE;
    if (const auto at = findUserByPin2(*c, pin2)) {
      adopt(c->userBuffer.span().subspan(*at, PinUserRecord::kSize));
    } else if (c->batch.active) {
      const auto cache = c->batch.userCache.records();
      const auto hit =
          findRecord(cache, PinUserRecord::kSize, [&](auto r) { return PinUserRecord::pin2Of(r) == pin2; });
      if (hit) adopt(cache.subspan(*hit, PinUserRecord::kSize));
    }
    if (!existing) {
      internal = newNumberForPin2(*c, pin2);
      if (internal < 0) return VX_ERR_EXCHANGE;
      if (internal > kHighestNumber) return VX_ERR_NUMBER;
    }
  } else if (pin2 == 0 && known) {
    // (Without the table the record is written as given: a look-up would
    // only try the failed download once more.)
    if (const auto at = findUserByNumber(*c, number)) adopt(c->userBuffer.span().subspan(*at, PinUserRecord::kSize));
  }

  PinUserRecord u;
  u.number = static_cast<std::uint16_t>(internal);
  copyField(u.name, name);
  copyField(u.password, password);
  u.privilege = privilegeByte(privilege, enabled);
  if (card != nullptr) std::copy_n(card, u.card.size(), u.card.begin());
  u.pin2 = pin2 != 0 ? pin2 : existingPin2 != 0 ? existingPin2 : internal;
  u.groupByte = static_cast<std::uint8_t>(group & 0x0F);
  packTimeZones(timeZones, u.groupByte, u.timeZoneField);
  std::array<std::uint8_t, PinUserRecord::kSize> record{};
  u.encode(record);

  // A new user goes to the batch's cache too, so that later calls of the
  // batch find it by PIN2 and do not hand its number out again.
  if (c->batch.active) return batchUser(*c, record, !existing);
  return writeUser(*c, record);
}

VX_EXPORT int SSR_VX_SetUserInfo(void* handle, const char* userId, const char* name, int privilege, int enabled,
                                 const char* password, const int* card, int department, const int* shifts) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr || userId == nullptr) return VX_ERR_NULL;
  // Without the user table neither the user nor a free number is known.
  if (!usersKnown(*c)) return VX_ERR_EXCHANGE;
  int number = 0;
  if (const auto at = findUserById(*c, userId)) {
    number = numberOf(c->userBuffer.span().subspan(*at, 2));
  } else {
    number = newNumberForUserId(*c);
    if (number < 0) return VX_ERR_EXCHANGE;
  }

  IdUserRecord u;
  u.userNumber = static_cast<std::uint16_t>(number);
  u.userId.assign(userId, strnlen(userId, 24));
  if (name != nullptr) u.name.assign(name, strnlen(name, 24));
  if (password != nullptr) u.password.assign(password, strnlen(password, 8));
  u.privilege = privilegeByte(privilege, enabled);
  u.department = static_cast<std::uint8_t>(department);
  if (shifts != nullptr)
    for (std::size_t i = 0; i < u.shifts.size(); ++i) u.shifts[i] = static_cast<std::uint16_t>(shifts[i]);
  if (card != nullptr) u.card = static_cast<std::uint32_t>(*card);
  std::array<std::uint8_t, IdUserRecord::kSize> record{};
  u.encode(record);

  if (c->batch.active) return batchUser(*c, record, false);
  return writeUser(*c, record);
}

VX_EXPORT int VX_SetUserInfoEx(void* handle, int number, int pin2, int value) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  int internal = number;
  if (c->tftMachine) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", number > 0 ? number : pin2);
    internal = userIdToNumber(*c, text);
    if (internal == -1) return VX_NONE;
  } else if (internal == 0) {
    internal = VX_QueryUserByPIN2(handle, pin2);
    if (internal <= 0) return internal;
  }
  std::array<std::uint8_t, kUserInfoExSize> request{};
  vxbytes::writeU16(request.data(), static_cast<std::uint16_t>(internal));
  request[2] = static_cast<std::uint8_t>(value);
  return exchange(*c, CMD_USERINFOEX_WRQ, request, kUserInfoExSize).status();
}

// ---- Templates ---------------------------------------------------------------

VX_EXPORT int VX_SetUserTmp(void* handle, int number, int finger, unsigned char* templateData) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr || templateData == nullptr) return VX_ERR_NULL;
  std::array<std::uint8_t, kTemplateHeader + vxcodec::kTemplateArea> work{};
  const std::size_t length = prepareTemplate(templateData, work, kTemplateHeader);
  if (length == 0) return VX_ERR_TEMPLATE;
  return setNumberTemplate(*c, fromPin2(*c, number), finger, work, length);
}

VX_EXPORT int SSR_VX_SetUserTmp(void* handle, const char* userId, int finger, unsigned char* templateData) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr || userId == nullptr || templateData == nullptr) return VX_ERR_NULL;
  std::array<std::uint8_t, kTemplateHeader + vxcodec::kTemplateArea> work{};
  const std::size_t length = prepareTemplate(templateData, work, kTemplateHeader);
  if (length == 0) return VX_ERR_TEMPLATE;
  // An ID that names no user (and no user was given a number yet) has no
  // number to send the template for.
  const int number = userIdToNumber(*c, userId);
  if (number <= 0) return VX_NONE;
  return setNumberTemplate(*c, number, finger, work, length);
}

VX_EXPORT int SSR_VX_SetUserTmpExt(void* handle, int flag, const char* userId, int finger,
                                   unsigned char* templateData) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr || userId == nullptr || templateData == nullptr) return VX_ERR_NULL;
  std::array<std::uint8_t, kIdTemplateHeader + vxcodec::kTemplateArea> work{};
  const std::size_t length = prepareTemplate(templateData, work, kIdTemplateHeader);
  if (length == 0) return VX_ERR_TEMPLATE;
  const auto id = idField(userId);
  const auto bytes = std::span(work).subspan(kIdTemplateHeader, length);
  if (c->batch.active) {
    std::array<std::uint8_t, IdIndexEntry::kSize> entry{};
    IdIndexEntry{templateTag(*c), id, static_cast<std::uint8_t>(finger), templateOffset(*c)}.encode(entry);
    return batchTemplate(*c, entry, bytes);
  }
  std::copy(id.begin(), id.end(), work.begin());
  work[24] = static_cast<std::uint8_t>(flag);
  work[25] = static_cast<std::uint8_t>(finger);
  vxbytes::writeU16(&work[26], static_cast<std::uint16_t>(length));
  const Reply reply = exchange(*c, CMD_USERTEMP_EXT_WRQ, std::span(work).first(kIdTemplateHeader + length), 0, 1000);
  return templateResult(reply.code, reply.result, false);
}

VX_EXPORT int VX_AppendUserTmp(void* handle, int number, unsigned char* templateData) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr || templateData == nullptr) return VX_ERR_NULL;
  std::array<std::uint8_t, kAppendHeader + vxcodec::kTemplateArea> work{};
  const std::size_t length = prepareTemplate(templateData, work, kAppendHeader);
  if (length == 0) return VX_ERR_TEMPLATE;
  vxbytes::writeU16(work.data(), static_cast<std::uint16_t>(fromPin2(*c, number)));
  work[2] = 0xFF;
  vxbytes::writeU16(&work[11], static_cast<std::uint16_t>(length));
  const Reply reply = exchange(*c, CMD_APPEND_USERTEMP, std::span(work).first(kAppendHeader + length));
  if (reply.ok()) discardUserView(*c);
  return templateResult(reply.code, reply.result, true);
}

// ---- Deletes -----------------------------------------------------------------

VX_EXPORT int VX_DelUser(void* handle, int number) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  const int internal = fromPin2(*c, number);
  if (c->batch.active) return batchDeleteUser(*c, internal, kUserEntrySize);
  return deleteByNumber(*c, CMD_DELETE_USER, internal, std::nullopt, c->shortTimeout + 16000);
}

VX_EXPORT int SSR_VX_DelUser(void* handle, const char* userId) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr || userId == nullptr) return VX_ERR_NULL;
  const int number = userIdToNumber(*c, userId);
  if (number <= 0) return VX_NONE;
  if (c->batch.active) return batchDeleteUser(*c, number, kShortDeleteEntrySize);
  return deleteByNumber(*c, CMD_DELETE_USER, number, std::nullopt, c->shortTimeout + 2000);
}

VX_EXPORT int SSR_VX_DelUserExt(void* handle, const char* userId) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr || userId == nullptr) return VX_ERR_NULL;
  const auto id = idField(userId);
  if (c->batch.active) {
    if (!batchHasRoom(*c, {.users = kShortDeleteEntrySize, .index = IdIndexEntry::kSize})) return kBatchFull;
    std::array<std::uint8_t, kShortDeleteEntrySize> user{};
    std::array<std::uint8_t, IdIndexEntry::kSize> entry{};
    IdIndexEntry{kTagDelete, id, kAllFingers, kNoTemplate}.encode(entry);
    c->batch.users.append({user});
    c->batch.index.append({entry});
    return VX_OK;
  }
  return deleteByKey(*c, CMD_DELETE_USER_EXT, id, std::nullopt, c->shortTimeout + 2000);
}

VX_EXPORT int VX_DelUserTmp(void* handle, int number, int finger) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  return deleteTemplate(*c, fromPin2(*c, number), finger);
}

VX_EXPORT int SSR_VX_DelUserTmp(void* handle, const char* userId, int finger) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr || userId == nullptr) return VX_ERR_NULL;
  const int number = userIdToNumber(*c, userId);
  if (number <= 0) return VX_NONE;
  return deleteTemplate(*c, number, finger);
}

VX_EXPORT int SSR_VX_DelUserTmpExt(void* handle, const char* userId, int finger) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr || userId == nullptr) return VX_ERR_NULL;
  const auto id = idField(userId);
  if (c->batch.active) {
    if (!batchHasRoom(*c, {.index = IdIndexEntry::kSize})) return kBatchFull;
    std::array<std::uint8_t, IdIndexEntry::kSize> entry{};
    IdIndexEntry{kTagDelete, id, static_cast<std::uint8_t>(finger), kNoTemplate}.encode(entry);
    c->batch.index.append({entry});
    return VX_OK;
  }
  return deleteByKey(*c, CMD_DELETE_USERTEMP_EXT, id, finger, c->shortTimeout + 4000);
}

VX_EXPORT int VX_DeleteUserInfoEx(void* handle, int number, int pin2) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  int internal = 0;
  if (number == 0) {
    internal = VX_QueryUserByPIN2(handle, pin2);
    if (internal < 0) return VX_ERR_EXCHANGE;
  } else {
    internal = fromPin2(*c, number);
  }
  if ((internal & 0xFFFF) == 0) return VX_NONE;
  return deleteByNumber(*c, CMD_DELETE_USERINFOEX, internal, std::nullopt, c->shortTimeout + 4000);
}

VX_EXPORT int VX_ClearAdministrators(void* handle) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  if (!exchange(*c, CMD_CLEAR_ADMIN, {}, 0, 2000).ok()) return VX_ERR_EXCHANGE;
  discardUserView(*c);
  return VX_OK;
}

// ---- Batch -------------------------------------------------------------------

VX_EXPORT int VX_BeginBatchUpdate(void* handle, int overwrite) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  endBatch(*c);
  if (!hasBatch(*c)) return VX_ERR_UNSUPPORTED;
  Batch& b = c->batch;
  if (!b.users.buffer.allocate(kBatchUsersSize) || !b.index.buffer.allocate(kBatchIndexSize) ||
      !b.templates.buffer.allocate(kBatchTemplatesSize) || !b.userCache.buffer.allocate(kBatchUserCacheSize)) {
    endBatch(*c);
    return VX_ERR_UNSUPPORTED;
  }
  b.active = true;
  b.overwrite = overwrite == 1;
  return VX_OK;
}

VX_EXPORT int VX_BatchUpdate(void* handle) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  if (!c->batch.active) return VX_ERR_UNSUPPORTED;
  const auto result = [&] {
    LazyBuffer package;
    if (!package.allocate(kPackageSize)) return VX_ERR_UNSUPPORTED;
    const std::size_t size = buildPackage(*c, package.span());
    if (size == 0) return VX_ERR_UNSUPPORTED;
    if (!exchangeWithin(*c, kDisableTimeoutMs, CMD_DISABLEDEVICE).ok()) return VX_NONE;
    if (VXEMBPRO_SENDDATA(c->engine, package.data(), static_cast<int>(size), kUploadTimeoutMs) != 1)
      return VX_ERR_EXCHANGE;
    std::array<std::uint8_t, 8> apply{};
    vxbytes::put32(apply, 0, kApplyBatch);
    vxbytes::put32(apply, 4, kApplyFlags);
    if (!exchangeWithin(*c, kApplyTimeoutMs, CMD_APPLY_BUFFER, apply, VX_MAX_DATA).ok()) return VX_ERR_EXCHANGE;
    exchangeWithin(*c, kRefreshTimeoutMs, CMD_REFRESH_DATA);
    return VX_OK;
  }();
  endBatch(*c);
  discardUserView(*c);
  return result;
}

VX_EXPORT int VX_CancelBatchUpdate(void* handle) {
  using namespace vxsdk;
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  endBatch(*c);
  discardUserView(*c);
  return VX_OK;
}
