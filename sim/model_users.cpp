// Users and templates as the terminal sends them.
#include "sim/model_users.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sim/families.h"
#include "vxsdk/codec/codec.h"
#include "vxsdk/report/records.h"

namespace vxsim::detail {
namespace {
// The host's rewrite of a version text: the build date follows the version as
// eight digits (year, month, day), so byte order is version and date order.
std::array<char, 52> normalised(const std::string& firmware) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<char, 52> v{};
  std::copy_n(firmware.begin(), std::min<std::size_t>(firmware.size(), 50), v.begin());
  // Any text whose bytes 9 to 11 name no month, shorter texts included, keeps month 13. That
  // writes "13" and sorts after every real month.
  int month = 13;
  for (int i = 0; i < 12; ++i) {
    if (std::memcmp(&v[9], kMonths[i], 3) == 0) {
      month = i + 1;
      break;
    }
  }
  // The positions assume "Ver X.YY Mmm DD YYYY" and give "Ver X.YY YYYYMMDD" ending at byte 17.
  // Year and day are saved before any write because the day lands on 15 and 16, over the year's
  // first digit.
  const std::array<char, 4> year{v[16], v[17], v[18], v[19]};
  const std::array<char, 2> day{v[13], v[14]};
  std::copy(year.begin(), year.end(), &v[9]);
  std::copy(day.begin(), day.end(), &v[15]);
  v[17] = '\0';
  // Two month digits: 4 gives "04" and 11 gives "11".
  v[13] = month < 10 ? '0' : '1';
  v[14] = static_cast<char>('0' + (month < 10 ? month : month - 10));
  return v;
}

// A fixed-width field is cut at `width` bytes or padded with zero bytes, and has no terminator
// when the text fills it.
void appendText(Bytes& out, const std::string& text, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

// Own time zones: 6 bits each in an 18-bit value whose low 16 bits fill the
// field and whose top 2 bits go to bits 5-4 of the group byte, with bit 7 set.
std::pair<std::uint8_t, std::uint16_t> packTimeZones(const User& user) {
  // Only the first three zones count and the group keeps its low 4 bits. With zones {1, 2, 63} the
  // value is 1 + 2·64 + 63·4096 = 258177. Its bits 16 and 17 are 3, so the group byte gains
  // 0x80|0x30, and the field holds 258177 & 0xFFFF = 61569. Without zones, bit 7 stays clear and
  // the field is 0.
  std::uint8_t groupByte = user.group & 0x0F;
  if (user.timeZones.empty()) return {groupByte, 0};
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(user.timeZones.size(), 3); ++i)
    value |= static_cast<std::uint32_t>(user.timeZones[i] & 0x3F) << (6 * i);
  groupByte |= static_cast<std::uint8_t>(0x80 | ((value >> 16) & 0x03) << 4);
  return {groupByte, static_cast<std::uint16_t>(value)};
}
}  // namespace

int compareFirmware(const std::string& firmware, const char* reference) {
  const auto v = normalised(firmware);
  // The compare includes the reference's terminator. For "Ver 5.04" the text's byte 8 is a space,
  // which beats the terminator, so ">= 0" admits that version and later ones. For the dated
  // reference, byte 17 is the terminator written by normalised, so equal texts give 0 and "> 0"
  // means strictly later.
  return std::memcmp(v.data(), reference, std::strlen(reference) + 1);
}

TerminalTraits traitsOf(const DeviceModel& model) {
  const Personality p = model.personality();
  TerminalTraits t;
  t.pin2 = compareFirmware(p.firmwareVersion, "Ver 5.04") >= 0;
  t.dataSets = compareFirmware(p.firmwareVersion, "Ver 6.01") >= 0;
  t.tft = p.tft;
  t.newRealTime = compareFirmware(p.firmwareVersion, "Ver 6.18 20070807") > 0 && !p.tft;
  const auto extend = model.option("~ExtendFmt");
  // An unset or non-numeric option (atoi gives 0) leaves the extended format off.
  t.extendFormat = extend && std::atoi(extend->c_str()) != 0;
  return t;
}

UserForm resolve(UserForm form, const TerminalTraits& t) {
  if (form != UserForm::Auto) return form;
  // Without the PIN2 feature the 16-byte form is used; with it, TFT terminals get the 72-byte
  // string-ID form and the others the 28-byte form.
  if (!t.pin2) return UserForm::Short16;
  return t.tft ? UserForm::StringId72 : UserForm::Pin28;
}

LogForm resolve(LogForm form, const TerminalTraits& t) {
  if (form != LogForm::Auto) return form;
  if (t.tft) return LogForm::StringId;
  return t.extendFormat ? LogForm::Extended : LogForm::Compressed;
}

std::size_t realTimeRecordSize(const TerminalTraits& t) {
  if (t.tft) return 38;
  return t.newRealTime ? 18 : 16;
}

void appendUser(Bytes& out, const User& user, UserForm form) {
  if (form == UserForm::StringId72) {
    vxreport::IdUserRecord r;
    r.userNumber = user.number;
    r.privilege = user.privilege;
    r.password = user.password;
    r.name = user.name;
    r.card = user.card;
    r.department = user.department;
    r.shifts = user.shifts;
    r.userId = user.userId;
    const std::size_t at = out.size();
    out.resize(at + vxreport::IdUserRecord::kSize);
    r.encode(std::span(out).subspan(at).first<vxreport::IdUserRecord::kSize>());
    return;
  }
  // Number 2, privilege 1, password 5 and name 8 make the 16-byte form. Card 4, extra 1, group 1,
  // zones 2 and pin2 4 bring it to 28.
  appendU16(out, user.number);
  appendU8(out, user.privilege);
  appendText(out, user.password, 5);
  appendText(out, user.name, 8);
  if (form == UserForm::Short16) return;
  appendU32(out, user.card);
  appendU8(out, user.cardExtra);
  const auto [groupByte, field] = packTimeZones(user);
  appendU8(out, groupByte);
  appendU16(out, field);
  appendU32(out, static_cast<std::uint32_t>(user.pin2));
}

void appendTemplate(Bytes& out, const FingerTemplate& entry) {
  // The length is capped so that it plus the 6-byte header fits the 16-bit size field; longer
  // templates are cut.
  const std::size_t length = std::min<std::size_t>(entry.bytes.size(), 0xFFFF - 6);
  appendU16(out, static_cast<std::uint16_t>(length + 6));
  appendU16(out, entry.number);
  appendU8(out, entry.finger);
  appendU8(out, 0);
  out.insert(out.end(), entry.bytes.begin(), entry.bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

bool sameFinger(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  vxcodec::TemplateModel ma, mb;
  // A zero from decodeTemplate on either side counts as different. n is clamped so the compare
  // never reads past the minutia array, and templates without minutiae never match.
  if (vxcodec::decodeTemplate(a, ma) == 0 || vxcodec::decodeTemplate(b, mb) == 0) return false;
  const int n = std::clamp(ma.minutiaCount, 0, vxcodec::kMaxMinutiae);
  return n > 0 && ma.minutiaCount == mb.minutiaCount &&
         std::equal(ma.minutiae.begin(), ma.minutiae.begin() + n, mb.minutiae.begin());
}

}  // namespace vxsim::detail
