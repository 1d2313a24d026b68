// Backups, files and firmware, device side: the backup list (CMD_BACKUP_RRQ),
// memory blocks and the file system as bulk data sets, file writes and the
// images that CMD_APPLY_BUFFER applies (see sim/model_storage.h).
#include <algorithm>
#include <string>

#include "platform/bytes.h"
#include "sim/families.h"

namespace vxsim::detail {
namespace {
constexpr std::uint32_t kApplyFirmware = 2;
constexpr std::uint32_t kFirmwareAddress = 0xA0000000u;
constexpr std::uint32_t kApplyRestore = 7;

std::string nameIn(std::span<const std::uint8_t> data) {
  const auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
  return std::string(data.begin(), end);
}

class StorageFamily final : public CommandFamily {
 public:
  std::optional<Replies> handle(const Request& request, Device& device) override {
    switch (request.code) {
      case CMD_BACKUP_RRQ:
        // A terminal with a file system streams its file list as a data set.
        if (device.model.personality().fileSystem) return std::nullopt;
        return Replies{request.reply(CMD_ACK_OK, 0, device.storage.backupList())};
      case CMD_FILE_RRQ:
        device.fileBeingRead = nameIn(request.data);
        if (!device.storage.file(device.fileBeingRead)) return Replies{request.reply(CMD_ACK_ERROR)};
        return std::nullopt;  // the bulk family streams it
      case CMD_CLEAR_DATA:
        // Clearing everything erases the memory image too; the records
        // family clears the tables.
        if (request.data.empty()) device.storage.eraseBlocks();
        return std::nullopt;
      default:
        return std::nullopt;
    }
  }
};
}  // namespace

std::unique_ptr<CommandFamily> makeStorageFamily() { return std::make_unique<StorageFamily>(); }

UploadConsumer storageApplier(StorageModel& storage, DeviceModel& model, UploadConsumer others) {
  return [&storage, &model, others](std::span<const std::uint8_t> upload, const Request& request)
             -> std::optional<Replies> {
    const std::uint32_t kind = request.data.size() >= 8 ? vxbytes::readU32(request.data.data()) : 0;
    if (kind == kApplyFirmware && vxbytes::readU32(request.data.data() + 4) == kFirmwareAddress) {
      if (!storage.applyFirmware(upload)) return Replies{request.reply(CMD_ACK_ERROR)};
      // An image that begins with its version text makes that the terminal's version.
      const std::string text(upload.begin(), std::find(upload.begin(), upload.end(), std::uint8_t{0}));
      if (text.starts_with("Ver ") && text.size() < 50) {
        Personality p = model.personality();
        p.firmwareVersion = text;
        model.setPersonality(p);
      }
      return std::nullopt;
    }
    if (kind == kApplyRestore) {
      if (!storage.restore(upload)) return Replies{request.reply(CMD_ACK_ERROR)};
      return std::nullopt;
    }
    return others(upload, request);
  };
}

UploadConsumer fileWriter(StorageModel& storage) {
  return [&storage](std::span<const std::uint8_t> upload, const Request& request) -> std::optional<Replies> {
    const std::string name = nameIn(request.data);
    if (name.empty() || !storage.storeFile(name, upload)) return Replies{request.reply(CMD_ACK_ERROR)};
    return std::nullopt;
  };
}

}  // namespace vxsim::detail
