// Short messages, user-message links, both work-code tables, the clears of
// those tables, and the CMD_APPLY_BUFFER dispatcher that sends an upload to
// the batch applier or to the schedule table by its first value.
#include <algorithm>

#include "platform/bytes.h"
#include "sim/families.h"
#include "sim/model_messages.h"
#include "sim/model_users.h"

namespace vxsim::detail {

// Cuts the upload into back-to-back schedule blocks. Each block has a 26-byte head whose 16-bit
// count at offset 24 gives the number of 8-byte entries after it, so a count of 2 makes a 26 + 2 *
// 8 = 42-byte block. An empty upload yields an empty vector, not nullopt.
std::optional<std::vector<Bytes>> splitScheduleBlocks(const Bytes& upload) {
  constexpr std::size_t kCountAt = 24;
  constexpr std::size_t kEntriesAt = 26;
  constexpr std::size_t kEntry = 8;
  std::vector<Bytes> blocks;
  std::size_t at = 0;
  while (at < upload.size()) {
    // The remainder must hold a whole head, so that the count at offsets 24 and 25 can be read.
    if (upload.size() - at < kEntriesAt) return std::nullopt;
    const std::size_t size = kEntriesAt + kEntry * vxbytes::readU16(&upload[at + kCountAt]);
    // A last block shorter than its count declares rejects the whole upload, not just that block.
    if (upload.size() - at < size) return std::nullopt;
    blocks.emplace_back(upload.begin() + static_cast<std::ptrdiff_t>(at),
                        upload.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  return blocks;
}

namespace {
constexpr std::uint16_t kNotFound = 2;  // result word of a refusal for a missing record or user
constexpr std::size_t kMessageHeader = 11;
constexpr std::size_t kNumberText = 9;
// In a 36-byte string work code the description follows the 2 leading bytes and the 9 bytes of
// number text, so it spans offsets 11 to 34.
constexpr std::size_t kDescriptionAt = 11;
constexpr std::size_t kDescription = 24;
constexpr std::size_t kStringWorkCode = 36;

// The first 32-bit value of the CMD_APPLY_BUFFER request data chooses among these.
constexpr std::uint32_t kApplyBatch = 12;
constexpr std::uint32_t kApplyOneSchedule = 130;
constexpr std::uint32_t kApplySchedules = 131;

// CMD_SMS_WRQ takes a record only if it is exactly this size: 332 bytes when the model's traits
// have tft set, 72 otherwise.
std::size_t messageRecordSize(const Device& device) { return traitsOf(device.model).tft ? 332 : 72; }

// The text ends at the first zero byte, or at the end of the field if it has none.
std::string numberText(std::span<const std::uint8_t> field) {
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return std::string(field.begin(), end);
}

// The user list is only read here, even though it goes through edit.
bool holdsUser(TerminalStore& store, std::uint16_t number) {
  bool found = false;
  store.edit([&](TerminalData& t) {
    found = std::any_of(t.users.begin(), t.users.end(), [&](const User& u) { return u.number == number; });
  });
  return found;
}

class MessagesFamily final : public CommandFamily {
 public:
  // Codes outside this family return nullopt so that another family can answer them.
  std::optional<Replies> handle(const Request& request, Device& device) override {
    const Bytes& d = request.data;
    MessageStore& store = device.messages;
    const auto ok = [&](Bytes data = {}) { return Replies{request.reply(CMD_ACK_OK, 0, std::move(data))}; };
    const auto refuse = [&](std::uint16_t word = 0) { return Replies{request.reply(CMD_ACK_ERROR, word)}; };
    // A failed lookup, delete or link is refused with kNotFound in the result word, and malformed
    // data with 0.
    const auto result = [&](bool done) { return done ? ok() : refuse(kNotFound); };
    bool done = false;

    switch (request.code) {
      case CMD_SMS_WRQ:
        // Only the record size of this terminal is taken.
        if (d.size() != messageRecordSize(device)) return refuse();
        // The key is the 16-bit number at offset 1. The whole record is stored, replacing any
        // record with the same key. The exact-size check above guarantees those bytes exist.
        store.edit([&](MessageData& m) { m.messages[vxbytes::readU16(&d[1])] = d; });
        return ok();
      case CMD_SMS_RRQ: {
        if (d.size() < 2) return refuse();
        Bytes record;
        store.edit([&](MessageData& m) {
          if (const auto it = m.messages.find(vxbytes::readU16(d.data())); it != m.messages.end()) record = it->second;
        });
        // A stored record is never empty, because of the size check on write, so an empty copy
        // here means that no record was found.
        return record.empty() ? refuse(kNotFound) : ok(std::move(record));
      }
      case CMD_DELETE_SMS:
        if (d.size() < 2) return refuse();
        store.edit([&](MessageData& m) { done = m.messages.erase(vxbytes::readU16(d.data())) > 0; });
        return result(done);
      case CMD_UDATA_WRQ: {
        if (d.size() < 4) return refuse();
        const std::uint16_t user = vxbytes::readU16(d.data());
        // A link is refused with kNotFound unless the terminal store holds a user with that
        // number.
        if (!holdsUser(device.terminal, user)) return refuse(kNotFound);
        store.edit([&](MessageData& m) { m.links.emplace(user, vxbytes::readU16(&d[2])); });
        return ok();
      }
      case CMD_DELETE_UDATA:
        if (d.size() < 4) return refuse();
        store.edit([&](MessageData& m) {
          // Deletion needs both 16-bit values of the link, the user number and the value after it,
          // to match a stored link.
          done = m.links.erase({vxbytes::readU16(d.data()), vxbytes::readU16(&d[2])}) > 0;
        });
        return result(done);
      case CMD_WORKCODE_WRQ:
        return writeWorkCode(request, store);
      case CMD_WORKCODE_RRQ:
        return readWorkCode(request, store);
      case CMD_DELETE_WORKCODE:
        // Told apart by length: a 16-bit number, or 9 bytes of number text.
        if (d.size() == 2) {
          store.edit([&](MessageData& m) { done = m.workCodes.erase(vxbytes::readU16(d.data())) > 0; });
        } else if (d.size() == kNumberText) {
          store.edit([&](MessageData& m) { done = m.stringWorkCodes.erase(numberText(d)) > 0; });
        } else {
          return refuse();
        }
        return result(done);
      case CMD_CLEAR_DATA: {
        // With no kind byte, this family clears none of its tables and passes the command on.
        if (d.empty()) return std::nullopt;
        const auto clear = clearer(d[0]);
        if (!clear) return std::nullopt;  // another family's table
        store.edit(clear);
        return ok();
      }
      default:
        return std::nullopt;
    }
  }

 private:
  // Maps the kind byte to one of this family's tables: 6 for messages, 7 for links, 9 for work
  // codes and 17 for string work codes. Any other kind gives an empty function, which the caller
  // takes as "not ours".
  static std::function<void(MessageData&)> clearer(std::uint8_t kind) {
    switch (kind) {
      case 6: return [](MessageData& m) { m.messages.clear(); };
      case 7: return [](MessageData& m) { m.links.clear(); };
      case 9: return [](MessageData& m) { m.workCodes.clear(); };
      case 17: return [](MessageData& m) { m.stringWorkCodes.clear(); };
      default: return {};
    }
  }

  static Replies writeWorkCode(const Request& request, MessageStore& store) {
    const Bytes& d = request.data;
    // The 8-byte form holds a 16-bit number, then a 32-bit value stored as signed; the last two
    // bytes are not read.
    if (d.size() == 8) {
      store.edit([&](MessageData& m) { m.workCodes[vxbytes::readU16(d.data())] = static_cast<std::int32_t>(vxbytes::readU32(&d[2])); });
    } else if (d.size() == kStringWorkCode) {
      const std::string number = numberText(std::span(d).subspan(2, kNumberText));
      // String work codes with empty number text are refused, so that table never has an empty
      // key.
      if (number.empty()) return Replies{request.reply(CMD_ACK_ERROR)};
      const Bytes description(d.begin() + kDescriptionAt, d.begin() + kDescriptionAt + kDescription);
      store.edit([&](MessageData& m) { m.stringWorkCodes[number] = description; });
    } else {
      return Replies{request.reply(CMD_ACK_ERROR)};
    }
    return Replies{request.reply(CMD_ACK_OK)};
  }

  // Builds the answer in the same layout as a write. A numeric code answers with its number, its
  // value and two zero bytes (8 bytes). A string code answers with the 36-byte form: number text
  // at offset 2 and the description at offset 11. The string request is 10 bytes, and its first
  // byte is skipped.
  static Replies readWorkCode(const Request& request, MessageStore& store) {
    const Bytes& d = request.data;
    Bytes answer;
    if (d.size() == 2) {
      const std::uint16_t number = vxbytes::readU16(d.data());
      store.edit([&](MessageData& m) {
        if (const auto it = m.workCodes.find(number); it != m.workCodes.end()) {
          appendU16(answer, number);
          appendU32(answer, static_cast<std::uint32_t>(it->second));
          appendU16(answer, 0);
        }
      });
    } else if (d.size() == 1 + kNumberText) {
      const std::string number = numberText(std::span(d).subspan(1));
      store.edit([&](MessageData& m) {
        if (const auto it = m.stringWorkCodes.find(number); it != m.stringWorkCodes.end()) {
          answer.assign(kStringWorkCode, 0);
          // The number text holds at most 9 bytes, so it fits in offsets 2 to 10, ahead of the
          // description.
          std::copy(number.begin(), number.end(), answer.begin() + 2);
          std::copy(it->second.begin(), it->second.end(), answer.begin() + kDescriptionAt);
        }
      });
    } else {
      return Replies{request.reply(CMD_ACK_ERROR)};
    }
    // Nothing found leaves the answer empty, and the refusal then carries kNotFound.
    if (answer.empty()) return Replies{request.reply(CMD_ACK_ERROR, kNotFound)};
    return Replies{request.reply(CMD_ACK_OK, 0, std::move(answer))};
  }
};
}  // namespace

std::unique_ptr<CommandFamily> makeMessagesFamily() { return std::make_unique<MessagesFamily>(); }

// Returns the CMD_APPLY_BUFFER consumer. It needs at least 8 bytes of request data. Kind 12 goes
// to the batch applier, which checks the request again. Kinds 130 and 131 store schedule blocks,
// and any other kind is refused. After storing, it returns nullopt, as the batch applier does.
UploadConsumer applyBufferDispatcher(TerminalStore& terminal, const DeviceModel& model, MessageStore& messages) {
  UploadConsumer batch = batchApplier(terminal, model);
  return [batch, &messages](std::span<const std::uint8_t> upload, const Request& request) -> std::optional<Replies> {
    const auto refuse = [&] { return std::optional<Replies>(Replies{request.reply(CMD_ACK_ERROR)}); };
    if (request.data.size() < 8) return refuse();
    switch (vxbytes::readU32(request.data.data())) {
      case kApplyBatch:
        return batch(upload, request);
      case kApplyOneSchedule:
      case kApplySchedules: {
        // The span is copied because splitScheduleBlocks takes a Bytes.
        auto blocks = splitScheduleBlocks(Bytes(upload.begin(), upload.end()));
        // One block for 130; any number (but at least one) for 131.
        if (!blocks || blocks->empty()) return refuse();
        if (vxbytes::readU32(request.data.data()) == kApplyOneSchedule && blocks->size() != 1) return refuse();
        messages.edit([&](MessageData& m) {
          // Blocks are appended, so schedules pile up over successive uploads rather than
          // replacing earlier ones.
          for (auto& block : *blocks) m.schedules.push_back(std::move(block));
        });
        return std::nullopt;
      }
      default:
        return refuse();
    }
  };
}

}  // namespace vxsim::detail
