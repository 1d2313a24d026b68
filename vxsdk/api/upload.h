#pragma once
// Writing and deleting users and templates, one exchange per call or collected
// into a batch that goes to the device as one package; and the new internal
// numbers handed out for users known only by PIN2 or by user ID text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "vxsdk/api/connection.h"

namespace vxsdk {

// Sizes of the batch areas and of the package that carries them.
constexpr std::size_t kBatchUsersSize = 2097152;
constexpr std::size_t kBatchIndexSize = 2097152;
constexpr std::size_t kBatchTemplatesSize = 8388608;
constexpr std::size_t kBatchUserCacheSize = 4194304;
constexpr std::size_t kPackageSize = 8388608;
constexpr std::size_t kPackageHeader = 12;  // three 32-bit byte counts

// Result of a write or delete that the batch has no room for; the batch is
// left as it was.
constexpr int kBatchFull = VX_ERR_UNSUPPORTED;

// ---- Wire forms --------------------------------------------------------------
// The 17-byte user write of firmware below "Ver 5.04".
struct ShortUserWrite {
  static constexpr std::size_t kSize = 17;
  std::uint16_t number = 0;
  std::array<std::uint8_t, 8> name{};
  std::array<std::uint8_t, 5> password{};
  std::uint8_t privilege = 0;  // code, OR 1 when disabled
  std::uint8_t enabled = 0;    // the caller's argument, low byte
  void encode(std::span<std::uint8_t, kSize> out) const;
};

// Index entries of a batch: a template to set (tag 1, or 2 when the batch
// overwrites) or to delete (tag 0, offset 0xFFFFFFFF); finger 255 names every
// finger of the user.
constexpr std::uint32_t kNoTemplate = 0xFFFFFFFF;
constexpr std::uint8_t kAllFingers = 255;
struct IndexEntry {
  static constexpr std::size_t kSize = 8;
  std::uint8_t tag = 0;
  std::uint16_t number = 0;
  std::uint8_t finger = 0;
  std::uint32_t offset = kNoTemplate;
  void encode(std::span<std::uint8_t, kSize> out) const;
};
struct IdIndexEntry {
  static constexpr std::size_t kSize = 30;
  std::uint8_t tag = 0;
  std::array<std::uint8_t, 24> userId{};
  std::uint8_t finger = 0;
  std::uint32_t offset = kNoTemplate;
  void encode(std::span<std::uint8_t, kSize> out) const;
};

// Privilege level of the application (0 to 3) to the device's code; other
// values pass unchanged. The disabled bit is added when enabled is 0.
std::uint8_t privilegeByte(int level, int enabled);

// Packs a time-zone list (int32 elements, taken until a 0, at most three) into
// the group byte's top bits and the 16-bit field. A null list, or one whose
// first element is -1, clears the user's own time zones.
void packTimeZones(const int* zones, std::uint8_t& groupByte, std::uint16_t& field);

// A text argument copied into a fixed-width field: at most `width` bytes, up
// to the text's terminator, zero-padded.
template <std::size_t N>
void copyField(std::array<std::uint8_t, N>& field, const char* text) {
  field.fill(0);
  if (text == nullptr) return;
  for (std::size_t i = 0; i < N && text[i] != '\0'; ++i) field[i] = static_cast<std::uint8_t>(text[i]);
}

// ---- New internal numbers --------------------------------------------------------
// A free internal number for a user known by PIN2: the PIN2 itself when it is
// 1 to 65534 and unused (in the user view and the batch's user cache), else
// the lowest unused number, 65535 when none is free. -2 when the users could
// not be downloaded (no number can be known to be free then).
int newNumberForPin2(Connection& c, int pin2);
// A free internal number for a new string-ID user: one above the last handed
// out while the user view is empty, else the lowest number not used in the
// view nor handed out before on this connection; 65535 when none is free.
// Stored as lastUserNumber. -2 when the users could not be downloaded.
int newNumberForUserId(Connection& c);

// ---- Batch -------------------------------------------------------------------
// The package: the three byte counts, then users, index and templates.
// Returns its size, or 0 when it would not fit `out`.
std::size_t buildPackage(const Connection& c, std::span<std::uint8_t> out);
// Releases the batch areas and leaves collecting.
void endBatch(Connection& c);
// Drops the user view and its buffer, so the next look-up downloads again.
void discardUserView(Connection& c);

}  // namespace vxsdk
