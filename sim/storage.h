#pragma once
// What a terminal keeps besides users and records: the memory image that a
// compressed backup reads block by block, its file system, and the firmware.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vxsim {

struct DeviceStorage {
  // Item codes answered to CMD_BACKUP_RRQ (byte 1 the count, then the codes).
  // Codes 0 to 9 except 4 are memory blocks; 4 is the operation table; 255
  // and 10 and above have no block.
  std::vector<std::uint8_t> backupList;
  // Memory block of each list position (65536 bytes; a missing one reads as
  // 65536 bytes of 0xFF, as erased memory does).
  std::map<std::size_t, std::vector<std::uint8_t>> blocks;
  // The file system: names and contents (CMD_FILE_RRQ, CMD_FILE_WRQ, and the
  // "#*a*b*#" file list of a terminal with a file system).
  std::map<std::string, std::vector<std::uint8_t>> files;
  // Writes of these names are refused with CMD_ACK_ERROR.
  std::set<std::string> refusedFiles;
  // The last firmware image applied (CMD_APPLY_BUFFER 2, 0xA0000000).
  std::optional<std::vector<std::uint8_t>> firmware;
  // Firmware images are refused with CMD_ACK_ERROR.
  bool refuseFirmware = false;
};

// A memory image for the list: every block position filled with bytes drawn
// from the seed (the same seed gives the same bytes).
DeviceStorage seededStorage(std::vector<std::uint8_t> backupList, std::uint32_t seed);

}  // namespace vxsim
