#pragma once
// What a simulated terminal keeps for short messages, the links between users
// and personal messages, its two work-code tables and the user schedule
// blocks the host uploads. The messages family (family_messages.cpp) changes
// it on the worker thread; tests read and change it through the simulator.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vxsim {

struct MessageData {
  // Short messages by number, each the record the host wrote (72 bytes, or
  // 332 on a TFT terminal: tag, number, validity, 0, start time, content, 0).
  std::map<std::uint16_t, std::vector<std::uint8_t>> messages;
  // (internal user number, message number)
  std::set<std::pair<std::uint16_t, std::uint16_t>> links;
  std::map<std::uint16_t, std::int32_t> workCodes;
  // String-ID work codes by their number text: the 24 description bytes.
  std::map<std::string, std::vector<std::uint8_t>> stringWorkCodes;
  // Schedule blocks in the order they arrived: 24-byte header, 16-bit count,
  // 8 bytes per entry.
  std::vector<std::vector<std::uint8_t>> schedules;
  bool operator==(const MessageData&) const = default;
};

namespace detail {
class MessageStore {
 public:
  MessageData snapshot() const {
    std::lock_guard lock(mutex_);
    return data_;
  }
  // Runs `change` under the store's lock; it must not call into the simulator.
  void edit(const std::function<void(MessageData&)>& change) {
    std::lock_guard lock(mutex_);
    change(data_);
  }

 private:
  mutable std::mutex mutex_;
  MessageData data_;
};

// The schedule blocks of an upload laid end to end; nothing when a block is
// cut off or bytes are left over.
std::optional<std::vector<std::vector<std::uint8_t>>> splitScheduleBlocks(const std::vector<std::uint8_t>& upload);
}  // namespace detail
}  // namespace vxsim
