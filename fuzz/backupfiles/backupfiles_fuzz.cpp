// Feeds arbitrary files to the readers of firmware files, file-by-file
// backups and device file lists. The first byte picks the reader and the
// device's kind; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vxsdk/api/backupfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  switch (selector % 3) {
    case 0: {
      const vxsdk::backup::FirmwareTarget target{(selector & 4) ? "Ver 6.18 20070807" : "Ver 5.00",
                                                 (selector & 8) != 0};
      if (const auto image = vxsdk::backup::readFirmware(text, target)) {
        // An accepted image is never empty and never above the limit.
        if (image->empty() || image->size() > vxsdk::backup::kMaxFirmware) __builtin_trap();
      }
      break;
    }
    case 1:
      if (const auto entries = vxsdk::backup::readFileBackup(file)) {
        for (const auto& e : *entries) {
          // Every entry lies inside the file.
          if (e.bytes.data() < file.data() || e.bytes.data() + e.bytes.size() > file.data() + file.size()) {
            __builtin_trap();
          }
        }
      }
      break;
    default:
      if (const auto names = vxsdk::backup::readFileList(text)) {
        if (names->size() > vxsdk::backup::kMaxDeviceFiles) __builtin_trap();
      }
      break;
  }
  return 0;
}
