#pragma once
// State that the command families share: the device model, the session, and
// what tests registered for bulk transfers. Families run on the worker thread;
// everything a test can also touch guards itself.
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sim/device_model.h"
#include "sim/model_access.h"
#include "sim/model_device.h"
#include "sim/model_storage.h"
#include "sim/model_messages.h"
#include "sim/terminal_store.h"
#include "sim/vxsim.h"

namespace vxsim::detail {

// The request bytes that name a data set, zero-padded (or cut) to 8 bytes.
using SetKey = std::array<std::uint8_t, 8>;
SetKey makeSetKey(std::span<const std::uint8_t> request);

struct SessionState {
  std::atomic<std::uint16_t> id{0};       // assigned by the last CMD_CONNECT
  std::atomic<bool> authenticated{false};
  unsigned connects = 0;                  // worker thread only
};

// Data sets, upload consumers and the stream shaper registered by tests.
using DataSetSource = std::function<std::optional<Bytes>(std::uint16_t command, const SetKey& key)>;

class BulkRegistry {
 public:
  void setDataSet(std::uint16_t command, const SetKey& key, Bytes bytes);
  void setProvider(std::uint16_t command, DataSetProvider provider);
  void clearDataSets();
  // The set for a request: a registered set first, then the command's provider
  // (called without the lock held), then the terminal's own tables.
  std::optional<Bytes> findDataSet(std::uint16_t command, const SetKey& key) const;
  // Where the terminal's own tables come from; set once, by the device.
  void setTerminalTables(DataSetSource source) { terminalTables_ = std::move(source); }

  void setConsumer(std::uint16_t command, UploadConsumer consumer);
  std::optional<UploadConsumer> consumer(std::uint16_t command) const;
  void recordConsumed(ConsumedUpload upload);
  std::vector<ConsumedUpload> consumed() const;

  void setShaper(StreamShaper shaper);
  StreamShaper shaper() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::uint16_t, SetKey>, Bytes> sets_;
  std::map<std::uint16_t, DataSetProvider> providers_;
  std::map<std::uint16_t, UploadConsumer> consumers_;
  std::vector<ConsumedUpload> consumed_;
  StreamShaper shaper_;
  DataSetSource terminalTables_;
};

// CMD_APPLY_BUFFER with kind 12: applies an uploaded batch package of users
// and templates (sim/model_upload.h) to the store; a malformed package or
// another kind is refused with CMD_ACK_ERROR and changes nothing.
UploadConsumer batchApplier(TerminalStore& store, const DeviceModel& model);
// CMD_APPLY_BUFFER by its first value: 12 the batch package (batchApplier),
// 130 exactly one user schedule block, 131 schedule blocks end to end with
// every byte accounted for; anything else is refused with nothing changed.
UploadConsumer applyBufferDispatcher(TerminalStore& terminal, const DeviceModel& model, MessageStore& messages);

// CMD_APPLY_BUFFER with kind 2 (a firmware image at 0xA0000000; the terminal
// then reports the version the image begins with) or kind 7 (a memory image
// restored block by block); other kinds go to `others`.
UploadConsumer storageApplier(StorageModel& storage, DeviceModel& model, UploadConsumer others);
// CMD_FILE_WRQ: stores the upload under the name in the command's data.
UploadConsumer fileWriter(StorageModel& storage);

struct Device {
  explicit Device(const Personality& personality) : model(personality) {
    bulk.setConsumer(CMD_MF_WRITE, cardWriter(machine));
    bulk.setConsumer(CMD_APPLY_BUFFER, storageApplier(storage, model, applyBufferDispatcher(terminal, model, messages)));
    bulk.setConsumer(CMD_FILE_WRQ, fileWriter(storage));
    bulk.setTerminalTables([this](std::uint16_t command, const SetKey& key) -> std::optional<Bytes> {
      switch (command) {
        case CMD_BACKUP_ITEM_RRQ: return storage.block(key);
        case CMD_BACKUP_RRQ: return storage.fileList();
        case CMD_FILE_RRQ: return storage.file(fileBeingRead);
        default: return terminal.dataSet(command, key, traitsOf(model));
      }
    });
  }
  DeviceModel model;
  SessionState session;
  BulkRegistry bulk;
  MachineModel machine;
  AccessModel access;  // door control tables
  TerminalStore terminal;  // users, templates and logs
  StorageModel storage;    // memory image, file system, firmware
  // The full name of the file a CMD_FILE_RRQ asks for (data-set keys keep
  // only 8 bytes of a request); worker thread only.
  std::string fileBeingRead;
  MessageStore messages;   // short messages, links, work codes, schedules
  // Result word with which single template writes are refused; 0 accepts them.
  std::atomic<std::uint16_t> templateRefusal{0};
};

}  // namespace vxsim::detail
