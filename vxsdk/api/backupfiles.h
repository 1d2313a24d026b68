#pragma once
// Readers of the files that firmware updates and backups take from the user:
// the text firmware file and the file-by-file backup. Both are untrusted
// input; a reader answers nothing (or an empty list) rather than anything it
// cannot vouch for.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vxsdk::backup {
// Firmware images are at most 16 MB.
inline constexpr std::int64_t kMaxFirmware = 16777216;
// The longest line of a firmware file, line end included.
inline constexpr std::size_t kFirmwareLine = 4000;

// What the device running the update is: its normalised version text and
// whether it has the "~OS" option.
struct FirmwareTarget {
  std::string version;
  bool hasOsOption = false;
};

// The image a firmware file describes, when the file has a version line for
// this kind of device that is newer than the device's, one length of
// 1..16 MB, one checksum, and data lines 0, 1, 2, ... that decode to exactly
// that length with that checksum.
std::optional<std::vector<std::uint8_t>> readFirmware(std::string_view text, const FirmwareTarget& target);

// The one's-complement checksum of a packet, over a whole firmware image.
std::uint16_t imageChecksum(std::span<const std::uint8_t> bytes);

// File-by-file backup: a 4-byte count, then per file its size (4), its name
// (120 bytes, zero-terminated) and its bytes; the whole at most 16,802,020.
inline constexpr std::size_t kWorkArea = 16802020;
inline constexpr std::size_t kEntryHeader = 124;
inline constexpr std::size_t kNameField = 120;
inline constexpr std::size_t kMaxDeviceFiles = 200;

struct FileEntry {
  std::string name;
  std::span<const std::uint8_t> bytes;  // inside the backup's bytes
};

// The entries of a backup whose count, sizes and names all agree with its
// length; nothing when any entry is cut short, a name has no terminator,
// bytes are left over or the file is larger than the work area.
std::optional<std::vector<FileEntry>> readFileBackup(std::span<const std::uint8_t> file);

// The names of a device's file list "#*a.dat*b.dat*#"; nothing when the text
// lacks the frame, a name is empty or does not fit 119 bytes, or there are
// more than 200 names.
std::optional<std::vector<std::string>> readFileList(std::string_view text);

// The part of a path after its last '/' or '\'.
std::string_view baseName(std::string_view path);
}  // namespace vxsdk::backup
