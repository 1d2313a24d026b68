// The terminal's side of user and template writes, deletions and batches.
#include "sim/model_upload.h"

#include <algorithm>
#include <unordered_map>

#include "platform/bytes.h"
#include "vxsdk/report/records.h"

namespace vxsim::detail {
namespace {
// Sizes of the three user writes that userFromWrite accepts: a short write, a numeric record and a
// string-ID record.
constexpr std::size_t kShortWrite = 17;
constexpr std::size_t kPinRecord = 28;
constexpr std::size_t kIdRecord = 72;
constexpr std::size_t kIdField = 24;
// An index entry whose offset is all ones is refused by parseIndex.
constexpr std::uint32_t kNoTemplate = 0xFFFFFFFF;

// Reads up to the first zero byte, or the whole field when it has none.
std::string text(std::span<const std::uint8_t> field) {
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return std::string(field.begin(), end);
}

const User* findUser(const TerminalData& data, std::uint16_t number) {
  const auto it = std::find_if(data.users.begin(), data.users.end(), [&](const User& u) { return u.number == number; });
  return it == data.users.end() ? nullptr : &*it;
}

// The time zones of a 28-byte record: none of the user's own when the field
// and bits 7-4 of the group byte are 0; otherwise the zones up to the first 0.
std::vector<std::uint8_t> unpackZones(std::uint8_t groupByte, std::uint16_t field) {
  if (field == 0 && (groupByte & 0xF0) == 0) return {};
  // Three 6-bit fields hold the zones, and the third takes its top two bits from bits 5-4 of the
  // group byte. Field 0x1042 with group bits 0 gives zones 2, 1, 1. Field 0x0005 gives 5, then a 0
  // that ends the list.
  const std::uint8_t zones[3] = {static_cast<std::uint8_t>(field & 0x3F), static_cast<std::uint8_t>((field >> 6) & 0x3F),
                                 static_cast<std::uint8_t>((groupByte & 0x30) | (field >> 12))};
  std::vector<std::uint8_t> out;
  for (const std::uint8_t z : zones) {
    if (z == 0) break;
    out.push_back(z);
  }
  return out;
}

// Reads entries one after another; false once the bytes run out.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool done() const { return at_ == bytes_.size(); }
  std::optional<std::span<const std::uint8_t>> take(std::size_t n) {
    // Compares n with the remaining length instead of adding it to at_; a failed take leaves the
    // position unchanged.
    if (bytes_.size() - at_ < n) return std::nullopt;
    const auto part = bytes_.subspan(at_, n);
    at_ += n;
    return part;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// The template an index entry points at: its 16-bit length, then the bytes.
std::optional<Bytes> templateAt(std::span<const std::uint8_t> templates, std::uint32_t offset) {
  // The offset is checked before any subtraction, so an offset past the end, or one with fewer
  // than 2 bytes left, gives nothing. A length of 5 at offset 10 needs at least 17 bytes in the
  // area; a zero length is refused.
  if (offset > templates.size() || templates.size() - offset < 2) return std::nullopt;
  const std::size_t length = vxbytes::readU16(&templates[offset]);
  if (length == 0 || templates.size() - offset - 2 < length) return std::nullopt;
  const auto bytes = templates.subspan(offset + 2, length);
  return Bytes(bytes.begin(), bytes.end());
}

// Each entry is a tag byte and a body. Tag 2 sets a user from a full record (72 bytes with string
// IDs, else 28) and tag 0 deletes one. Any other tag or a cut-off body fails the whole area.
bool parseUsers(std::span<const std::uint8_t> area, bool stringIds, BatchPackage& out) {
  Reader r(area);
  while (!r.done()) {
    const auto tag = r.take(1);
    if (!tag) return false;
    if ((*tag)[0] == 2) {
      const auto record = r.take(stringIds ? kIdRecord : kPinRecord);
      if (!record) return false;
      out.users.emplace_back(BatchUserSet{Bytes(record->begin(), record->end())});
    } else if ((*tag)[0] == 0) {
      // The number-form entry holds a number in its first two bytes; the
      // string-ID entry may (delete by number) or may not (delete by ID, done
      // by its index entry).
      const auto rest = r.take(stringIds ? 4 : kPinRecord);
      if (!rest) return false;
      // With string IDs the first two of the 4 bytes are read as the number; applyPackage skips a
      // 0 there.
      out.users.emplace_back(BatchUserDelete{vxbytes::readU16(rest->data())});
    } else {
      return false;
    }
  }
  return true;
}

bool parseIndex(std::span<const std::uint8_t> area, std::span<const std::uint8_t> templates, bool stringIds,
                BatchPackage& out) {
  Reader r(area);
  while (!r.done()) {
    // Entries are 30 bytes with string IDs (tag, 24-byte ID, finger, 4-byte offset), otherwise 8
    // (tag, 2-byte number, finger, offset).
    const auto entry = r.take(stringIds ? 30 : 8);
    if (!entry) return false;
    const auto e = *entry;
    const std::uint8_t tag = e[0];
    const std::uint16_t number = stringIds ? 0 : vxbytes::readU16(&e[1]);
    const std::string userId = stringIds ? text(e.subspan(1, kIdField)) : std::string();
    const std::uint8_t finger = stringIds ? e[25] : e[3];
    const std::uint32_t offset = vxbytes::readU32(stringIds ? &e[26] : &e[4]);
    // A delete entry's offset is never looked at.
    if (tag == 0) {
      out.index.emplace_back(BatchTemplateDelete{number, userId, finger});
      continue;
    }
    if (tag != 1 && tag != 2) return false;
    auto bytes = templateAt(templates, offset);
    // One bad template reference fails the whole package, not just its entry.
    if (!bytes || offset == kNoTemplate) return false;
    out.index.emplace_back(BatchTemplateSet{tag, number, userId, finger, std::move(*bytes)});
  }
  return true;
}
}  // namespace

std::optional<User> userFromWrite(std::span<const std::uint8_t> b, const TerminalData& data) {
  // Finds the earlier record of the number by a linear scan of the stored users.
  return userFromWrite(b, [&](std::uint16_t number) { return findUser(data, number); });
}

std::optional<User> userFromWrite(std::span<const std::uint8_t> b,
                                  const std::function<const User*(std::uint16_t)>& stored) {
  if (b.size() != kShortWrite && b.size() != kPinRecord && b.size() != kIdRecord) return std::nullopt;
  const std::uint16_t number = vxbytes::readU16(b.data());
  if (number == 0 || number == 0xFFFF) return std::nullopt;
  User u;
  // Starting from the stored user keeps every field the given layout does not carry. A 17-byte
  // write changes name, password and privilege but keeps the card and the time zones.
  if (const User* old = stored(number)) u = *old;
  u.number = number;
  if (b.size() == kShortWrite) {
    u.name = text(b.subspan(2, 8));
    u.password = text(b.subspan(10, 5));
    u.privilege = b[15];
    return u;
  }
  if (b.size() == kPinRecord) {
    u.privilege = b[2];
    u.password = text(b.subspan(3, 5));
    u.name = text(b.subspan(8, 8));
    u.card = vxbytes::readU32(&b[16]);
    u.cardExtra = b[20];
    // The low nibble of byte 21 is the group; its bits 5-4 also widen the third time zone in
    // unpackZones.
    u.group = b[21] & 0x0F;
    u.timeZones = unpackZones(b[21], vxbytes::readU16(&b[22]));
    u.pin2 = static_cast<std::int32_t>(vxbytes::readU32(&b[24]));
    return u;
  }
  // The 72-byte form goes through the report codec's decoder. Group, time zones, pin2 and card
  // extra stay as stored.
  const auto r = vxreport::IdUserRecord::decode(b.first<kIdRecord>());
  u.privilege = r.privilege;
  u.password = r.password;
  u.name = r.name;
  u.card = r.card;
  u.department = r.department;
  u.shifts = r.shifts;
  u.userId = r.userId;
  return u;
}

void putUser(TerminalData& data, User user) {
  // A user with the same number is replaced where it stands, which keeps the list order; otherwise
  // the user is appended.
  const auto it = std::find_if(data.users.begin(), data.users.end(), [&](const User& u) { return u.number == user.number; });
  if (it != data.users.end())
    *it = std::move(user);
  else
    data.users.push_back(std::move(user));
}

bool removeUser(TerminalData& data, std::uint16_t number) {
  const auto before = data.users.size();
  std::erase_if(data.users, [&](const User& u) { return u.number == number; });
  // Templates go only when a user was removed, so an unknown number changes nothing.
  if (data.users.size() == before) return false;
  removeTemplates(data, number, kAllFingers);
  return true;
}

std::optional<std::uint16_t> numberOfUserId(const TerminalData& data, const std::string& userId) {
  // Only the first 24 characters are compared. An empty ID matches no one, and the first match in
  // list order wins.
  const std::string id = userId.substr(0, kIdField);
  for (const User& u : data.users)
    if (!id.empty() && u.userId == id) return u.number;
  return std::nullopt;
}

void putTemplate(TerminalData& data, std::uint16_t number, std::uint8_t finger, Bytes bytes, bool replace) {
  const auto it = std::find_if(data.templates.begin(), data.templates.end(),
                               [&](const FingerTemplate& f) { return f.number == number && f.finger == finger; });
  // With replace false, an existing template for that finger stays. A template for a new finger is
  // appended either way.
  if (it == data.templates.end())
    data.templates.push_back({number, finger, std::move(bytes)});
  else if (replace)
    it->bytes = std::move(bytes);
}

bool removeTemplates(TerminalData& data, std::uint16_t number, std::uint8_t finger) {
  const auto before = data.templates.size();
  std::erase_if(data.templates, [&](const FingerTemplate& f) {
    // Passing kAllFingers removes every template of the user.
    return f.number == number && (finger == kAllFingers || f.finger == finger);
  });
  return data.templates.size() != before;
}

std::optional<std::uint8_t> freeFinger(const TerminalData& data, std::uint16_t number) {
  // Returns the lowest finger from 0 to 9 that has no template, or nothing when all ten are taken;
  // each try scans every template.
  for (std::uint8_t finger = 0; finger < 10; ++finger) {
    const bool taken = std::any_of(data.templates.begin(), data.templates.end(),
                                   [&](const FingerTemplate& f) { return f.number == number && f.finger == finger; });
    if (!taken) return finger;
  }
  return std::nullopt;
}

std::optional<BatchPackage> parsePackage(std::span<const std::uint8_t> bytes, bool stringIds) {
  if (bytes.size() < 12) return std::nullopt;
  const std::uint64_t users = vxbytes::readU32(&bytes[0]);
  const std::uint64_t index = vxbytes::readU32(&bytes[4]);
  const std::uint64_t templates = vxbytes::readU32(&bytes[8]);
  // The lengths are added in 64 bits so they cannot wrap, and the three areas must fill the
  // package exactly. Lengths 29, 8 and 7 need 56 bytes.
  if (12 + users + index + templates != bytes.size()) return std::nullopt;
  const auto usersArea = bytes.subspan(12, users);
  const auto indexArea = bytes.subspan(12 + users, index);
  const auto templatesArea = bytes.subspan(12 + users + index, templates);
  BatchPackage package;
  // The index is parsed against the template area because its offsets point into it.
  if (!parseUsers(usersArea, stringIds, package) || !parseIndex(indexArea, templatesArea, stringIds, package))
    return std::nullopt;
  return package;
}

void applyPackage(TerminalData& data, const BatchPackage& package) {
  // Packages carry thousands of entries: users and templates are found
  // through maps, rebuilt after the (rarer) removals.
  std::unordered_map<std::uint16_t, std::size_t> userAt;
  // A new user is appended and put in userAt at once. removeUser shifts positions, so the whole
  // map is rebuilt after each removal.
  const auto indexUsers = [&] {
    userAt.clear();
    for (std::size_t i = 0; i < data.users.size(); ++i) userAt.emplace(data.users[i].number, i);
  };
  indexUsers();
  for (const auto& entry : package.users) {
    if (const auto* set = std::get_if<BatchUserSet>(&entry)) {
      // The lookup goes through userAt, so a record keeps the untouched fields of an existing user
      // as a single write does. A record that does not decode is skipped rather than failing the
      // package.
      auto user = userFromWrite(set->record, [&](std::uint16_t n) -> const User* {
        const auto it = userAt.find(n);
        return it == userAt.end() ? nullptr : &data.users[it->second];
      });
      if (!user) continue;
      if (const auto it = userAt.find(user->number); it != userAt.end()) {
        data.users[it->second] = std::move(*user);
      } else {
        userAt.emplace(user->number, data.users.size());
        data.users.push_back(std::move(*user));
      }
    } else if (const auto number = std::get<BatchUserDelete>(entry).number; number != 0) {
      // Number 0, which a string-ID delete-by-ID entry may carry, never gets here; such users are
      // removed by their index entry.
      if (removeUser(data, number)) indexUsers();
    }
  }

  // String-ID entries name users by ID; the users are in place by now.
  std::unordered_map<std::string, std::uint16_t> numberOfId;
  for (const User& u : data.users)
    if (!u.userId.empty()) numberOfId.emplace(u.userId, u.number);
  const auto numberOf = [&](std::uint16_t number, const std::string& userId) -> std::uint16_t {
    // Numeric entries pass their number through. A string-ID entry resolves to 0, and is then
    // skipped, when no user has its ID.
    if (userId.empty()) return number;
    const auto it = numberOfId.find(userId.substr(0, kIdField));
    return it == numberOfId.end() ? 0 : it->second;
  };
  std::unordered_map<std::uint32_t, std::size_t> templateAt;
  // The number goes above the low 8 bits and the finger in them: number 3, finger 6 gives 0x306.
  const auto key = [](std::uint16_t number, std::uint8_t finger) { return std::uint32_t{number} << 8 | finger; };
  const auto indexTemplates = [&] {
    templateAt.clear();
    for (std::size_t i = 0; i < data.templates.size(); ++i)
      templateAt.emplace(key(data.templates[i].number, data.templates[i].finger), i);
  };
  indexTemplates();
  for (const auto& entry : package.index) {
    if (const auto* set = std::get_if<BatchTemplateSet>(&entry)) {
      const std::uint16_t n = numberOf(set->number, set->userId);
      if (n == 0) continue;
      if (const auto it = templateAt.find(key(n, set->finger)); it != templateAt.end()) {
        // Tag 1 only adds; tag 2 also overwrites an existing template.
        if (set->tag == 2) data.templates[it->second].bytes = set->bytes;
      } else {
        templateAt.emplace(key(n, set->finger), data.templates.size());
        data.templates.push_back({n, set->finger, set->bytes});
      }
      continue;
    }
    const auto& del = std::get<BatchTemplateDelete>(entry);
    const std::uint16_t n = numberOf(del.number, del.userId);
    if (n == 0) continue;
    // A string-ID delete with kAllFingers removes the user and all their templates; any other
    // delete removes only templates.
    const bool removed = !del.userId.empty() && del.finger == kAllFingers ? removeUser(data, n)
                                                                          : removeTemplates(data, n, del.finger);
    if (removed) {
      // Erasing shifts positions in both vectors, so both maps are rebuilt after any removal.
      indexTemplates();
      indexUsers();
    }
  }
}

}  // namespace vxsim::detail
