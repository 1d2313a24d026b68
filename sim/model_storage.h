#pragma once
// The terminal's memory image, file system and firmware (sim/storage.h),
// read by the storage family on the worker thread and changed by tests.
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "sim/storage.h"
#include "sim/vxsim.h"

namespace vxsim::detail {

inline constexpr std::size_t kMemoryBlock = 65536;
inline constexpr std::uint32_t kFirstBlockAddress = 0xFF880000u;

class StorageModel {
 public:
  DeviceStorage snapshot() const;
  void replace(DeviceStorage storage);
  void edit(const std::function<void(DeviceStorage&)>& change);

  // CMD_BACKUP_RRQ: 0, the count, the codes.
  Bytes backupList() const;
  // "#*a.dat*b.dat*#", zero-terminated.
  Bytes fileList() const;
  // The block that CMD_BACKUP_ITEM_RRQ names by its 8 request bytes (address,
  // 0x10000), when its list position holds a memory block.
  std::optional<Bytes> block(std::span<const std::uint8_t> request) const;
  std::optional<Bytes> file(const std::string& name) const;
  bool storeFile(const std::string& name, std::span<const std::uint8_t> bytes);
  // CMD_CLEAR_DATA: every memory block reads as erased.
  void eraseBlocks();
  // CMD_APPLY_BUFFER 7: one block per list position that has one, in order;
  // false (nothing changed) unless the image has exactly that many blocks.
  bool restore(std::span<const std::uint8_t> image);
  // CMD_APPLY_BUFFER 2: false when firmware is refused.
  bool applyFirmware(std::span<const std::uint8_t> image);

 private:
  mutable std::mutex mutex_;
  DeviceStorage storage_;
};

}  // namespace vxsim::detail
