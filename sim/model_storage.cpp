/*
 * Keeps the simulated terminal's memory blocks, files and firmware behind one mutex and answers
 * the storage commands from them. seededStorage builds a starting image whose block bytes are
 * random but repeat for a given seed. Each StorageModel method holds the lock for its whole body,
 * so a test's snapshot, replace or edit never interleaves with the worker's reads. Blocks are
 * keyed by their position in the backup list. That list decides which positions can be read and
 * how a restore image is split.
 */
#include "sim/model_storage.h"

#include <algorithm>
#include <random>

#include "platform/bytes.h"

namespace vxsim {
namespace {
// Codes 0 to 9 count as memory blocks. Code 4 is one of them, yet block never serves it and
// restore never stores it.
bool isMemoryBlock(std::uint8_t code) { return code <= 9; }
}  // namespace

// Random bytes come from one mt19937 in list order, so the same list and seed give the same
// blocks. Code 4 and codes above 9 draw no numbers and get no entry.
DeviceStorage seededStorage(std::vector<std::uint8_t> backupList, std::uint32_t seed) {
  DeviceStorage storage;
  std::mt19937 random(seed);
  for (std::size_t k = 0; k < backupList.size(); ++k) {
    if (!isMemoryBlock(backupList[k]) || backupList[k] == 4) continue;
    std::vector<std::uint8_t> block(detail::kMemoryBlock);
    for (auto& b : block) b = static_cast<std::uint8_t>(random());
    storage.blocks[k] = std::move(block);
  }
  storage.backupList = std::move(backupList);
  return storage;
}

namespace detail {
DeviceStorage StorageModel::snapshot() const {
  std::lock_guard lock(mutex_);
  return storage_;
}

void StorageModel::replace(DeviceStorage storage) {
  std::lock_guard lock(mutex_);
  storage_ = std::move(storage);
}

void StorageModel::edit(const std::function<void(DeviceStorage&)>& change) {
  std::lock_guard lock(mutex_);
  change(storage_);
}

Bytes StorageModel::backupList() const {
  std::lock_guard lock(mutex_);
  Bytes answer(2 + storage_.backupList.size());
  // answer[0] stays 0; a list of 3 codes gives 0, 3 and the three codes, five bytes in all.
  answer[1] = static_cast<std::uint8_t>(storage_.backupList.size());
  std::copy(storage_.backupList.begin(), storage_.backupList.end(), answer.begin() + 2);
  return answer;
}

Bytes StorageModel::fileList() const {
  std::lock_guard lock(mutex_);
  std::string text = "#*";
  // A std::map yields names in sorted order: files b.dat and a.dat give "#*a.dat*b.dat*#". The + 1
  // below copies the terminating zero as well.
  for (const auto& [name, bytes] : storage_.files) text += name + "*";
  text += "#";
  return Bytes(text.c_str(), text.c_str() + text.size() + 1);
}

std::optional<Bytes> StorageModel::block(std::span<const std::uint8_t> request) const {
  // The request holds the block's address, then its size. Each list position lies 0x10000 past
  // kFirstBlockAddress, so address 0xFF890000 is position 1.
  if (request.size() < 8 || vxbytes::readU32(request.data() + 4) != kMemoryBlock) return std::nullopt;
  const std::uint32_t address = vxbytes::readU32(request.data());
  if (address < kFirstBlockAddress || (address - kFirstBlockAddress) % kMemoryBlock != 0) return std::nullopt;
  const std::size_t k = (address - kFirstBlockAddress) / kMemoryBlock;
  std::lock_guard lock(mutex_);
  if (k >= storage_.backupList.size() || !isMemoryBlock(storage_.backupList[k]) || storage_.backupList[k] == 4) {
    return std::nullopt;
  }
  const auto it = storage_.blocks.find(k);
  // A readable position with no stored block, whether never seeded or erased, reads as 65536 bytes
  // of 0xFF.
  return it != storage_.blocks.end() ? it->second : Bytes(kMemoryBlock, 0xFF);
}

std::optional<Bytes> StorageModel::file(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto it = storage_.files.find(name);
  if (it == storage_.files.end()) return std::nullopt;
  return it->second;
}

bool StorageModel::storeFile(const std::string& name, std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  // A refused name leaves any earlier file of that name as it was.
  if (storage_.refusedFiles.contains(name)) return false;
  storage_.files[name] = Bytes(bytes.begin(), bytes.end());
  return true;
}

void StorageModel::eraseBlocks() {
  std::lock_guard lock(mutex_);
  storage_.blocks.clear();
}

bool StorageModel::restore(std::span<const std::uint8_t> image) {
  std::lock_guard lock(mutex_);
  std::vector<std::size_t> positions;
  for (std::size_t k = 0; k < storage_.backupList.size(); ++k) {
    if (isMemoryBlock(storage_.backupList[k])) positions.push_back(k);
  }
  // The image needs one block for every memory-block position, code 4 included. A list 1, 4, 12
  // needs two blocks; on any other size nothing changes.
  if (image.size() != positions.size() * kMemoryBlock) return false;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    // The operation table's block goes back to the records, not to memory.
    if (storage_.backupList[positions[i]] == 4) continue;
    const auto block = image.subspan(i * kMemoryBlock, kMemoryBlock);
    storage_.blocks[positions[i]] = Bytes(block.begin(), block.end());
  }
  return true;
}

bool StorageModel::applyFirmware(std::span<const std::uint8_t> image) {
  std::lock_guard lock(mutex_);
  if (storage_.refuseFirmware) return false;
  storage_.firmware = Bytes(image.begin(), image.end());
  return true;
}
}  // namespace detail
}  // namespace vxsim
