// Users and templates written and deleted by the host one at a time, and the
// batch package that CMD_APPLY_BUFFER applies.
#include <algorithm>

#include "platform/bytes.h"
#include "sim/families.h"
#include "sim/model_upload.h"

namespace vxsim::detail {
namespace {
// Width of the zero-padded user ID text that the ID-based requests begin with.
constexpr std::size_t kIdField = 24;
constexpr std::uint16_t kNotFound = 2;  // result word of a refusal for an unknown user or template
constexpr std::uint32_t kApplyBatch = 12;

std::string idText(std::span<const std::uint8_t> field) {
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return std::string(field.begin(), end);
}

// The template after a request header: its 16-bit length at `lengthAt`, the
// bytes right after; nullopt when the length is 0 or runs past the request.
std::optional<Bytes> templateIn(const Bytes& data, std::size_t lengthAt) {
  if (data.size() < lengthAt + 2) return std::nullopt;
  const std::size_t length = vxbytes::readU16(&data[lengthAt]);
  // The check at the line before guarantees that this subtraction cannot wrap. For example, with
  // lengthAt 3, 10 bytes of data and a length of 5: 10 - 3 - 2 = 5, which is accepted.
  if (length == 0 || data.size() - lengthAt - 2 < length) return std::nullopt;
  return Bytes(data.begin() + static_cast<std::ptrdiff_t>(lengthAt + 2),
               data.begin() + static_cast<std::ptrdiff_t>(lengthAt + 2 + length));
}

class UploadFamily final : public CommandFamily {
 public:
  std::optional<Replies> handle(const Request& request, Device& device) override {
    const Bytes& d = request.data;
    TerminalStore& store = device.terminal;
    const auto ok = [&] { return Replies{request.reply(CMD_ACK_OK)}; };
    const auto refuse = [&](std::uint16_t word = 0) { return Replies{request.reply(CMD_ACK_ERROR, word)}; };
    const auto result = [&](bool done) { return done ? ok() : refuse(kNotFound); };
    // Read once per request. A nonzero value refuses every template write with that word, but only
    // after the request's format has passed its checks.
    const std::uint16_t refusal = device.templateRefusal.load();
    bool done = false;

    switch (request.code) {
      case CMD_USER_WRQ:
        store.edit([&](TerminalData& t) {
          if (auto user = userFromWrite(d, t)) {
            putUser(t, std::move(*user));
            done = true;
          }
        });
        return done ? ok() : refuse();
      case CMD_USERINFOEX_WRQ:
        if (d.size() < 3) return refuse();
        store.edit([&](TerminalData& t) {
          for (User& u : t.users)
            if (u.number == vxbytes::readU16(d.data())) u.extendedValue = d[2], done = true;
        });
        return result(done);
      case CMD_DELETE_USERINFOEX:
        if (d.size() < 2) return refuse();
        store.edit([&](TerminalData& t) {
          for (User& u : t.users)
            if (u.number == vxbytes::readU16(d.data())) u.extendedValue = 0, done = true;
        });
        return result(done);
      case CMD_USERTEMP_WRQ: {
        // number, finger, length, template
        auto bytes = templateIn(d, 3);
        // templateIn has already ensured at least 5 bytes, so the finger byte exists. Fingers
        // above 9 are refused.
        if (!bytes || d[2] > 9) return refuse();
        if (refusal != 0) return refuse(refusal);
        store.edit([&](TerminalData& t) { putTemplate(t, vxbytes::readU16(d.data()), d[2], std::move(*bytes)); });
        return ok();
      }
      case CMD_APPEND_USERTEMP: {
        // number, 0xFF, eight zeros, length, template: the user's next free finger
        auto bytes = templateIn(d, 11);
        if (!bytes) return refuse();
        if (refusal != 0) return refuse(refusal);
        store.edit([&](TerminalData& t) {
          const std::uint16_t number = vxbytes::readU16(d.data());
          // A user with no free finger is refused with 0 rather than kNotFound.
          if (const auto finger = freeFinger(t, number)) {
            putTemplate(t, number, *finger, std::move(*bytes));
            done = true;
          }
        });
        return done ? ok() : refuse();
      }
      case CMD_USERTEMP_EXT_WRQ: {
        // user ID, flag, finger, length, template; the user must exist
        auto bytes = templateIn(d, 26);
        // templateIn ensured at least 28 bytes, so the finger at offset 25 exists. The flag byte
        // at offset 24 is not read.
        if (!bytes || d[25] > 9) return refuse();
        if (refusal != 0) return refuse(refusal);
        store.edit([&](TerminalData& t) {
          // An unknown user ID stores nothing and is refused with kNotFound.
          if (const auto number = numberOfUserId(t, idText(std::span(d).first(kIdField)))) {
            putTemplate(t, *number, d[25], std::move(*bytes));
            done = true;
          }
        });
        return result(done);
      }
      case CMD_DELETE_USER:
        if (d.size() < 2) return refuse();
        store.edit([&](TerminalData& t) { done = removeUser(t, vxbytes::readU16(d.data())); });
        return result(done);
      case CMD_DELETE_USER_EXT:
        if (d.size() < kIdField) return refuse();
        store.edit([&](TerminalData& t) {
          if (const auto number = numberOfUserId(t, idText(std::span(d).first(kIdField)))) done = removeUser(t, *number);
        });
        return result(done);
      case CMD_DELETE_USERTEMP:
        if (d.size() < 3) return refuse();
        store.edit([&](TerminalData& t) { done = removeTemplates(t, vxbytes::readU16(d.data()), d[2]); });
        return result(done);
      case CMD_DELETE_USERTEMP_EXT:
        if (d.size() < kIdField + 1) return refuse();
        store.edit([&](TerminalData& t) {
          if (const auto number = numberOfUserId(t, idText(std::span(d).first(kIdField))))
            done = removeTemplates(t, *number, d[kIdField]);
        });
        return result(done);
      case CMD_CLEAR_ADMIN:
        store.edit([](TerminalData& t) {
          // Keeps only the low bit of each privilege, so every other privilege bit is cleared.
          for (User& u : t.users) u.privilege &= 1;
        });
        return ok();
      default:
        return std::nullopt;
    }
  }
};
}  // namespace

std::unique_ptr<CommandFamily> makeUploadFamily() { return std::make_unique<UploadFamily>(); }

// Checks again that the request is kind 12 with at least 8 bytes. The model's traits and the
// store's user form decide whether the package is parsed with string IDs. Parsing and applying
// happen inside one edit. A package that does not parse changes nothing and is refused.
UploadConsumer batchApplier(TerminalStore& store, const DeviceModel& model) {
  return [&store, &model](std::span<const std::uint8_t> upload, const Request& request) -> std::optional<Replies> {
    if (request.data.size() < 8 || vxbytes::readU32(request.data.data()) != kApplyBatch)
      return Replies{request.reply(CMD_ACK_ERROR)};
    const TerminalTraits traits = traitsOf(model);
    bool applied = false;
    store.edit([&](TerminalData& t) {
      const bool stringIds = resolve(t.userForm, traits) == UserForm::StringId72;
      if (const auto package = parsePackage(upload, stringIds)) {
        applyPackage(t, *package);
        applied = true;
      }
    });
    if (!applied) return Replies{request.reply(CMD_ACK_ERROR)};
    return std::nullopt;
  };
}

}  // namespace vxsim::detail
