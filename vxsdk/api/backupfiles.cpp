// Readers of firmware files, file-by-file backups and device file lists.
#include "vxsdk/api/backupfiles.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "platform/bytes.h"
#include "platform/checksum.h"
#include "vxsdk/api/connection.h"

namespace vxsdk::backup {
namespace {
constexpr std::string_view kVersionKey = "FirmwareVersion=";
constexpr std::string_view kOsVersionKey = "MB300_FirmwareVersion=";
constexpr std::string_view kLengthKey = "FirmwareLength=";
constexpr std::string_view kChecksumKey = "FirmwareCheckSum=";

// A line shorter than the key gives a shorter substr, so it compares unequal instead of reading
// past the line.
bool startsWith(std::string_view line, std::string_view key) { return line.substr(0, key.size()) == key; }

// Strips any run of trailing '\n' and '\r', so both "\n" and "\r\n" endings go.
std::string_view withoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// A decimal number (an optional sign, digits) and nothing but line ends after it.
std::optional<std::int64_t> decimal(std::string_view text) {
  text = withoutLineEnd(text);
  std::int64_t value = 0;
  // from_chars takes a leading minus but no plus or spaces, and an out-of-range value is an error;
  // for example "123\r\n" gives 123, while "12a", "+5" and empty text give nothing.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Any other character gives -1, which the data-line check uses to reject the whole line.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a version text from the file is newer than the device's, after the
// same normalisation as the device's own text.
bool newer(std::string_view text, const FirmwareTarget& target) {
  // Same 52-byte shape as normaliseVersion's parameter; the copy stops at 51 bytes, so the text
  // stays terminated.
  char version[52] = {};
  text = withoutLineEnd(text);
  std::memcpy(version, text.data(), std::min(text.size(), sizeof version - 1));
  // Only the "Ver 6.18 Aug 07 2007" form is rewritten; a text already in the
  // "Ver 6.18 20070807" form would be garbled by the rewrite.
  if (text.size() >= 20 && text[8] == ' ' && std::isalpha(static_cast<unsigned char>(text[9]))) {
    normaliseVersion(version);
  }
  // The device text lies in a zero-filled buffer, so bytes past its end compare as zero.
  char device[52] = {};
  std::memcpy(device, target.version.data(), std::min(target.version.size(), sizeof device - 1));
  // Byte comparison up to and including the file version's terminator.
  return std::memcmp(version, device, std::strlen(version) + 1) > 0;
}
}  // namespace

std::uint16_t imageChecksum(std::span<const std::uint8_t> bytes) { return vxp::packetChecksum(bytes); }

// Walks the text once, collecting version acceptance, one length, one checksum and then data lines
// in index order; any rule broken on the way answers nothing at once.
std::optional<std::vector<std::uint8_t>> readFirmware(std::string_view text, const FirmwareTarget& target) {
  bool versionAccepted = false;
  std::optional<std::int64_t> length;
  std::optional<std::int64_t> checksum;
  std::vector<std::uint8_t> image;
  int nextData = 0;
  while (!text.empty()) {
    // A line as a 4000-byte line reader hands it over: a longer one comes in pieces.
    std::size_t end = text.find('\n');
    end = end == std::string_view::npos ? text.size() : end + 1;
    end = std::min(end, kFirmwareLine - 1);
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end);

    // Version lines count only until a length or checksum line is seen; later ones fall through
    // and are skipped.
    const bool beforeSizes = !length && !checksum;
    if (beforeSizes && startsWith(line, kVersionKey)) {
      // A plain version line rejects the file on a device with the OS option, and the MB300 line
      // does the reverse; every version line seen must also be newer.
      if (target.hasOsOption || !newer(line.substr(kVersionKey.size()), target)) return std::nullopt;
      versionAccepted = true;
    } else if (beforeSizes && startsWith(line, kOsVersionKey)) {
      if (!target.hasOsOption || !newer(line.substr(kOsVersionKey.size()), target)) return std::nullopt;
      versionAccepted = true;
    } else if (startsWith(line, kLengthKey)) {
      // One length, inside 1..16 MB, before any memory is taken for it.
      length = length ? std::nullopt : decimal(line.substr(kLengthKey.size()));
      if (!length || *length < 1 || *length > kMaxFirmware) return std::nullopt;
      image.reserve(static_cast<std::size_t>(*length));
    } else if (startsWith(line, kChecksumKey)) {
      if (checksum) return std::nullopt;
      checksum = decimal(line.substr(kChecksumKey.size()));
      if (!checksum) return std::nullopt;
    } else if (length && checksum) {
      char key[24];
      // "Data" with up to 11 digits and '=' fits the 24 bytes; only the next expected index
      // matches, so after Data0 and Data1 only "Data2=" is taken.
      const int keyLength = std::snprintf(key, sizeof key, "Data%d=", nextData);
      if (!startsWith(line, std::string_view(key, static_cast<std::size_t>(keyLength)))) continue;
      // The index advances before the digit check, so a rejected line still uses up its number.
      ++nextData;
      const std::string_view digits = withoutLineEnd(line.substr(static_cast<std::size_t>(keyLength)));
      // A line with an invalid digit, or an odd one out, contributes nothing.
      if (digits.size() % 2 != 0 ||
          !std::all_of(digits.begin(), digits.end(), [](char c) { return hexDigit(c) >= 0; })) {
        continue;
      }
      if (static_cast<std::int64_t>(image.size() + digits.size() / 2) > *length) return std::nullopt;
      for (std::size_t i = 0; i < digits.size(); i += 2) {
        image.push_back(static_cast<std::uint8_t>(hexDigit(digits[i]) * 16 + hexDigit(digits[i + 1])));
      }
      // Once the declared length is reached, the rest of the text is not read.
      if (static_cast<std::int64_t>(image.size()) == *length) break;
    }
  }
  if (!versionAccepted || !length || !checksum || static_cast<std::int64_t>(image.size()) != *length) {
    return std::nullopt;
  }
  // Only the low 16 bits of the declared checksum are compared; 65537 compares as 1.
  if (imageChecksum(image) != static_cast<std::uint16_t>(*checksum)) return std::nullopt;
  return image;
}

std::optional<std::vector<FileEntry>> readFileBackup(std::span<const std::uint8_t> file) {
  // Four bytes is the least a backup can be: a count of zero with no entries gives an empty list.
  if (file.size() < 4 || file.size() > kWorkArea) return std::nullopt;
  const std::uint64_t count = vxbytes::readU32(file.data());
  std::vector<FileEntry> entries;
  std::size_t at = 4;
  while (at < file.size()) {
    // An entry beyond the count, or a header cut short, rejects the whole backup.
    if (entries.size() >= count || file.size() - at < kEntryHeader) return std::nullopt;
    const std::uint64_t size = vxbytes::readU32(file.data() + at);
    const auto nameField = file.subspan(at + 4, kNameField);
    const auto terminator = std::find(nameField.begin(), nameField.end(), std::uint8_t{0});
    if (terminator == nameField.end()) return std::nullopt;
    at += kEntryHeader;
    if (size > file.size() - at) return std::nullopt;
    // The entry's bytes point into the caller's buffer, so that buffer must outlive the entries.
    entries.push_back({std::string(nameField.begin(), terminator), file.subspan(at, static_cast<std::size_t>(size))});
    at += static_cast<std::size_t>(size);
  }
  if (entries.size() != count) return std::nullopt;
  return entries;
}

std::optional<std::vector<std::string>> readFileList(std::string_view text) {
  if (!startsWith(text, "#*")) return std::nullopt;
  // For "#*a.dat*b.dat*#" the search finds the "*#" at index 13, giving the body "a.dat*b.dat";
  // anything after it is ignored.
  const std::size_t close = text.find("*#", 1);
  if (close == std::string_view::npos) return std::nullopt;
  std::vector<std::string> names;
  // In "#*#" the '*' at index 1 is itself the start of "*#", so close is 1.
  if (close < 2) return names;  // "#*#": no files
  std::string_view body = text.substr(2, close - 2);
  while (true) {
    const std::size_t star = body.find('*');
    const std::string_view name = body.substr(0, star);
    // Names must be 1..119 bytes, leaving room for a terminator in the 120-byte field; "#**#"
    // fails here with an empty name, and a 201st name is refused.
    if (name.empty() || name.size() >= kNameField || names.size() >= kMaxDeviceFiles) return std::nullopt;
    names.emplace_back(name);
    if (star == std::string_view::npos) break;
    body.remove_prefix(star + 1);
  }
  return names;
}

// A path with no separator comes back whole; one ending in a separator gives an empty name.
std::string_view baseName(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
}  // namespace vxsdk::backup
