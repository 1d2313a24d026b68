// Firmware update, backups and restores (the compressed memory image and the
// file-by-file form), single device files and the broadcast text command.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/checksum.h"
#include "platform/dynload.h"
#include "platform/export.h"
#include "platform/msgbox.h"
#include "platform/tick.h"
#include "vxsdk.h"
#include "vxsdk/api/backupfiles.h"
#include "vxsdk/api/connection.h"
#include "vxsdk/api/lazybuffer.h"
#include "wirecore.h"

namespace vxsdk {
namespace {
// The two words of the 8-byte CMD_APPLY_BUFFER command that VX_UpdateFirmware sends with the
// decoded image: this kind first, then the address.
constexpr std::uint32_t kFirmwareKind = 2;
constexpr std::uint32_t kFirmwareAddress = 0xA0000000u;

// Holds at most 128 blocks of kBlock bytes (8388608 / 65536). VX_RestoreData rejects an expanded
// image above it. VX_PutCustomFile reads no file larger than it.
constexpr std::size_t kImageArea = 8388608;  // compressed backup image, single files
constexpr std::size_t kBlock = 65536;
// The read area for one memory block: the block plus 20 bytes of room. readBlock still accepts
// only a reply of exactly kBlock bytes.
constexpr std::size_t kBlockArea = kBlock + 20;
constexpr std::uint32_t kFirstBlockAddress = 0xFF880000u;
// The item code whose block is built from the operation table (CMD_DB_RRQ) and not read from a
// memory address. kOpLogKind is the one request byte for that table.
constexpr std::uint8_t kOpLogItem = 4;
constexpr std::uint8_t kOpLogKind = 4;
// Fill value for the backup list reply, so list positions the device did not send read as codes
// without a block.
constexpr std::uint8_t kNoItem = 255;
// Memory blocks lie at kFirstBlockAddress + k * kBlock; from this list position
// on the address would leave 32 bits.
constexpr std::size_t kBlockPositions = (0x100000000ull - kFirstBlockAddress) / kBlock;  // 120
// Timeout for the backup list exchange and for each block read.
constexpr int kBackupTimeoutMs = 2000;
// Pause after every block VX_BackupData stores, the last one included.
constexpr std::uint32_t kBlockPauseMs = 200;

// The two words of the CMD_APPLY_BUFFER command that VX_RestoreData sends once the image is
// uploaded and verified.
constexpr std::uint32_t kRestoreKind = 7;
constexpr std::uint32_t kRestoreParameter = 0x80000;
// Also the timeout of enableAgain and of both device toggles in VX_RestoreDataExt.
constexpr int kDisableTimeoutMs = 1000;
constexpr int kClearTimeoutMs = 1000;
constexpr int kRestoreUploadTimeoutMs = 2500;
// The apply exchange gets by far the longest wait of the restore steps.
constexpr int kApplyTimeoutMs = 20000;
constexpr int kRefreshTimeoutMs = 1000;

// Message texts in the GB2312 code page.
constexpr char kBufferOverflow[] = "\xBB\xBA\xB3\xE5\xC7\xF8\xD2\xE7\xB3\xF6!";              // buffer overflowed
constexpr char kFileCheckError[] = "\xCE\xC4\xBC\xFE\xD0\xA3\xD1\xE9-->\xB4\xED\xCE\xF3!";  // file check error

using CompressFn = int (*)(unsigned char* buffer, const char* fileName, int* size);
using ExpandFn = int (*)(const char* fileName, unsigned char* buffer, int* capacity);

// Deleter so a File is closed on every early return. writeWhole releases it to call fclose itself
// and check the result.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Writes a file under a temporary name next to it and renames it when every
// write and the close succeeded, so that a failure leaves an older file as it
// was and never a truncated one.
bool writeWhole(const std::string& fileName, std::initializer_list<std::span<const std::uint8_t>> pieces) {
  // The image goes to fileName plus ".part". An existing file of that name is overwritten ("wb").
  const std::string temporary = fileName + ".part";
  File file(std::fopen(temporary.c_str(), "wb"));
  if (!file) return false;
  bool written = true;
  for (const auto piece : pieces) {
    // Once one write falls short, the && short-circuits, so no later piece is written.
    written = written && std::fwrite(piece.data(), 1, piece.size(), file.get()) == piece.size();
  }
  // Released before fclose so the unique_ptr does not close it again. The close counts because
  // buffered bytes are flushed there and can fail.
  written = std::fclose(file.release()) == 0 && written;
  // Renamed only after every write and the close succeeded. On any failure the temporary file is
  // removed and the target is not touched.
  if (!written || std::rename(temporary.c_str(), fileName.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

// A regular file of at most `limit` bytes, read whole.
std::optional<std::vector<std::uint8_t>> readWhole(const char* fileName, std::size_t limit) {
  File file(std::fopen(fileName, "rb"));
  if (!file) return std::nullopt;
  struct stat info {};
  // Refuses directories, devices and files above the limit before any memory is allocated for
  // them.
  if (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
      static_cast<std::uint64_t>(info.st_size) > limit) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  // A short read, or a byte after the size fstat reported (the file grew), makes the whole read
  // fail.
  if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() || std::fgetc(file.get()) != EOF) {
    return std::nullopt;
  }
  return bytes;
}

std::string programDirectory() { return vxp::Library::programFolder(); }

// Sends a file's bytes with CMD_FILE_WRQ and its name.
bool putFile(Connection& c, const std::string& name, std::span<const std::uint8_t> bytes) {
  // The command is the name with its terminating zero, e.g. "a.dat" gives 6 bytes.
  std::vector<std::uint8_t> command(name.begin(), name.end());
  command.push_back(0);
  // A name whose zero-terminated form exceeds VX_MAX_DATA is refused without an exchange.
  if (command.size() > VX_MAX_DATA) return false;
  std::uint16_t code = CMD_FILE_WRQ;
  // `code` goes in as the command and comes back as the reply code, which alone decides the
  // result.
  VXEMBPRO_SENDCMDDATA(c.engine, &code, bytes.data(), static_cast<int>(bytes.size()), command.data(),
                       static_cast<int>(command.size()), c.shortTimeout * 4);
  return code == CMD_ACK_OK;
}

// Reads a device file into `area` (its name is written at the area's start as
// the request); the byte count, or nothing.
std::optional<std::size_t> getFile(Connection& c, const std::string& name, std::span<std::uint8_t> area) {
  // The zero-terminated name must fit both the command limit and the area, since it is sent from
  // the area's start.
  if (name.size() + 1 > VX_MAX_DATA || name.size() + 1 > area.size()) return std::nullopt;
  std::copy(name.begin(), name.end(), area.begin());
  area[name.size()] = 0;
  std::uint16_t code = CMD_FILE_RRQ;
  // The request is the name's bytes plus its zero. The reply is written over the area from its
  // start, so the name does not survive the read.
  const int count = VXEMBPRO_READDATA(c.engine, &code, area.data(), static_cast<int>(area.size()),
                                      static_cast<int>(name.size() + 1), c.blockSize, c.longTimeout + 2000);
  // A count beyond the area is treated as a failed read, not clamped.
  if (code != CMD_ACK_OK || count < 0 || static_cast<std::size_t>(count) > area.size()) return std::nullopt;
  return static_cast<std::size_t>(count);
}

// The compression library, loaded for one call.
struct Compressor {
  // Keeps the library loaded while `function` is used. The Compressor lives until the calling
  // export returns.
  std::unique_ptr<vxp::Library> library;
  void* function = nullptr;
  explicit Compressor(const char* name)
      : library(vxp::Library::load("plce.dll", reinterpret_cast<const void*>(&programDirectory))) {
    // `function` stays null when the library or the symbol is missing. Both callers check it
    // before casting.
    if (library) function = library->symbol(name);
  }
};

// One block of the memory image for the item at list position k: false when
// the device did not deliver it whole.
bool readBlock(Connection& c, std::uint8_t item, std::size_t k, std::span<std::uint8_t> area) {
  std::uint16_t code = CMD_BACKUP_ITEM_RRQ;
  if (item == kOpLogItem) {
    // 4, 0, 0, 0, then the operation table, the rest 0xFF. A terminal without
    // operation records answers an error with no bytes: an empty table.
    std::fill(area.begin(), area.end(), std::uint8_t{0xFF});
    // Header word 4 (the item code), then the table from byte 4. The table is kBlock - 4 bytes, so
    // the block is kBlock in total like every memory block.
    vxbytes::writeU32(area.data(), kOpLogItem);
    const auto table = area.subspan(4, kBlock - 4);
    // The request is this single kind byte. The device's reply overwrites the table from here.
    table[0] = kOpLogKind;
    code = CMD_DB_RRQ;
    const int count = VXEMBPRO_READDATA(c.engine, &code, table.data(), static_cast<int>(table.size()), 1,
                                        c.blockSize, kBackupTimeoutMs);
    // An empty reply becomes a table whose first byte is 0xFF, so the whole block after the header
    // is 0xFF.
    if (count == 0 && (code == CMD_ACK_OK || code == CMD_ACK_ERROR)) {
      table[0] = 0xFF;
      return true;
    }
    // Any other error, or a count outside the table, fails the backup.
    if (code != CMD_ACK_OK || count < 0 || static_cast<std::size_t>(count) > table.size()) return false;
    // From the count on, the table is set to 0xFF again, whatever the read left there.
    std::fill(table.begin() + count, table.end(), std::uint8_t{0xFF});
    return true;
  }
  // The block of list position k, e.g. k = 3 gives 0xFF880000 + 3 * 0x10000 = 0xFF8B0000. The
  // 8-byte request is this address and the length word.
  vxbytes::writeU32(area.data(), kFirstBlockAddress + static_cast<std::uint32_t>(k * kBlock));
  vxbytes::writeU32(area.data() + 4, static_cast<std::uint32_t>(kBlock));
  const int count = VXEMBPRO_READDATA(c.engine, &code, area.data(), static_cast<int>(kBlockArea), 8, c.blockSize,
                                      kBackupTimeoutMs);
  // Only a whole block counts. A shorter reply fails even with CMD_ACK_OK.
  return code == CMD_ACK_OK && count == static_cast<int>(kBlock);
}

// Sends CMD_ENABLEDEVICE after a restore that failed with the device disabled.
int enableAgain(Connection& c, int result) {
  // The enable's own reply is ignored. The caller's result is passed through so it can be returned
  // in one statement.
  exchangeWithin(c, kDisableTimeoutMs, CMD_ENABLEDEVICE);
  return result;
}
}  // namespace
}  // namespace vxsdk

using vxsdk::Connection;
using vxsdk::fromHandle;
namespace backup = vxsdk::backup;

VX_EXPORT int VX_UpdateFirmware(void* handle, const char* fileName) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  if (fileName == nullptr) return VX_ERR_ARGUMENT;
  // Opened binary, so the text reaches readFirmware byte for byte.
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return VX_ERR_ARGUMENT;
  // A firmware file is a few times its image at most (two digits per byte).
  std::string text;
  std::array<char, 65536> chunk{};
  // read() is false on the last partial chunk, but gcount() still lets it be appended. The loop
  // ends once a read yields nothing.
  while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
    text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    // Reading stops as soon as the text passes the limit, before any parsing.
    if (text.size() > 4 * backup::kMaxFirmware) return VX_ERR_ARGUMENT;
  }
  // The connection's firmware version and OS option decide what readFirmware accepts.
  const backup::FirmwareTarget target{c->firmwareVersion, c->hasOsOption};
  auto image = backup::readFirmware(text, target);
  if (!image) return VX_ERR_ARGUMENT;
  std::array<std::uint8_t, 8> command{};
  vxbytes::writeU32(command.data(), vxsdk::kFirmwareKind);
  vxbytes::writeU32(command.data() + 4, vxsdk::kFirmwareAddress);
  std::uint16_t code = CMD_APPLY_BUFFER;
  // `code` comes back as the reply code. Only CMD_ACK_OK means the device took the image.
  VXEMBPRO_SENDCMDDATA(c->engine, &code, image->data(), static_cast<int>(image->size()), command.data(),
                       static_cast<int>(command.size()), c->shortTimeout * 4);
  return code == CMD_ACK_OK ? VX_OK : VX_ERR_EXCHANGE;
}

VX_EXPORT int VX_BackupData(void* handle, const char* fileName) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  if (fileName == nullptr) return VX_ERR_ARGUMENT;
  // The 8 MB image gains resident pages only as blocks are copied into it.
  vxsdk::LazyBuffer image;
  if (!image.allocate(vxsdk::kImageArea)) return VX_ERR_UNSUPPORTED;
  // The library is loaded before the device is asked anything, so a missing library returns
  // VX_ERR_UNSUPPORTED without an exchange.
  const vxsdk::Compressor plce("CompressItToFile");
  if (plce.function == nullptr) return VX_ERR_UNSUPPORTED;

  // The list is copied out before any block is read; codes the answer does
  // not carry count as "no block".
  const vxsdk::Reply list = vxsdk::exchangeWithin(*c, vxsdk::kBackupTimeoutMs, CMD_BACKUP_RRQ, {}, VX_MAX_DATA,
                                                      vxsdk::kNoItem);
  if (!list.ok()) return VX_ERR_EXCHANGE;
  // The count is area[1] read as a signed byte, and a negative one means no items. For example,
  // 0x85 reads as -123 and gives 0, so at most 127 codes are taken.
  const int items = std::max(0, static_cast<int>(static_cast<std::int8_t>(list.area[1])));
  std::vector<std::uint8_t> codes(list.area.begin() + 2, list.area.begin() + 2 + items);
  // Codes 10 to 254 and 255 are listed but read no block.
  const auto hasBlock = [](std::uint8_t code) { return code != vxsdk::kNoItem && code < 10; };
  // The operation log item is exempt from the wrap check because its read uses no address.
  const auto memoryItem = [&](std::uint8_t code) { return hasBlock(code) && code != vxsdk::kOpLogItem; };
  // A memory item whose block address would wrap is refused before any block
  // is asked for.
  if (codes.size() > vxsdk::kBlockPositions &&
      std::any_of(codes.begin() + vxsdk::kBlockPositions, codes.end(), memoryItem))
    return VX_ERR_ARGUMENT;

  // One read area, reused for every block.
  std::vector<std::uint8_t> block(vxsdk::kBlockArea);
  // Bytes stored in the image so far, always a multiple of kBlock.
  std::size_t length = 0;
  for (std::size_t k = 0; k < codes.size(); ++k) {
    // Skipped codes still use up their list position, so a memory item's address depends on its
    // position and not on how many blocks came before it.
    if (!hasBlock(codes[k])) continue;
    // The ninth block of 16 that would pass the 128-block area ends the backup with an error,
    // before it is read.
    if (length + vxsdk::kBlock > image.size()) return VX_ERR_EXCHANGE;
    if (!vxsdk::readBlock(*c, codes[k], k, block)) return VX_ERR_EXCHANGE;
    std::copy_n(block.begin(), vxsdk::kBlock, image.data() + length);
    length += vxsdk::kBlock;
    vxp::sleepMs(vxsdk::kBlockPauseMs);
  }
  // A list without a single block item returns VX_NONE and writes no file.
  if (length == 0) return VX_NONE;
  int size = static_cast<int>(length);
  const auto compress = reinterpret_cast<vxsdk::CompressFn>(plce.function);
  // The compressor writes the image to fileName. A nonzero return means it succeeded.
  return compress(image.data(), fileName, &size) != 0 ? VX_OK : VX_ERR_ARGUMENT;
}

VX_EXPORT int VX_RestoreData(void* handle, const char* fileName) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  if (fileName == nullptr) return VX_ERR_ARGUMENT;
  vxsdk::LazyBuffer image;
  if (!image.allocate(vxsdk::kImageArea)) return VX_ERR_UNSUPPORTED;
  const vxsdk::Compressor plce("ExpandItFromFile");
  if (plce.function == nullptr) return VX_ERR_UNSUPPORTED;
  // Tells the expander the area's size. Its result, not this value, is taken as the image length.
  int capacity = static_cast<int>(vxsdk::kImageArea);
  const int expanded = reinterpret_cast<vxsdk::ExpandFn>(plce.function)(fileName, image.data(), &capacity);
  // The image must be whole blocks inside the area before the terminal is touched.
  if (expanded <= 0 || static_cast<std::size_t>(expanded) > vxsdk::kImageArea ||
      static_cast<std::size_t>(expanded) % vxsdk::kBlock != 0) {
    // For example, 196608 bytes (three blocks) pass, while 100000 bytes are refused before the
    // device is touched.
    return VX_ERR_ARGUMENT;
  }
  const auto bytes = image.span().first(static_cast<std::size_t>(expanded));

  // The disable's reply is not checked.
  vxsdk::exchangeWithin(*c, vxsdk::kDisableTimeoutMs, CMD_DISABLEDEVICE);
  // Upload and verify first; only a terminal holding the whole image is cleared.
  if (VXEMBPRO_SENDDATA(c->engine, bytes.data(), expanded, vxsdk::kRestoreUploadTimeoutMs) != 1) {
    return vxsdk::enableAgain(*c, VX_ERR_EXCHANGE);
  }
  const vxsdk::Reply check = vxsdk::exchangeWithin(*c, vxsdk::kRestoreUploadTimeoutMs, CMD_BUFFER_CHECKSUM, {}, 4);
  // The device's 4-byte checksum must match vxp::bufferHash over the uploaded bytes. A device
  // answering CMD_ACK_UNKNOWN to the checksum command is accepted without one.
  const bool verified = (check.ok() && vxbytes::readU32(check.area.data()) == vxp::bufferHash(bytes)) ||
                        check.code == CMD_ACK_UNKNOWN;
  if (!verified) return vxsdk::enableAgain(*c, VX_ERR_EXCHANGE);
  // If the clear fails, the device is enabled again and VX_NONE is returned.
  if (!vxsdk::exchangeWithin(*c, vxsdk::kClearTimeoutMs, CMD_CLEAR_DATA).ok()) {
    return vxsdk::enableAgain(*c, VX_NONE);
  }
  std::array<std::uint8_t, 8> apply{};
  vxbytes::writeU32(apply.data(), vxsdk::kRestoreKind);
  vxbytes::writeU32(apply.data() + 4, vxsdk::kRestoreParameter);
  // Kind and parameter of the apply step, which gets the 20-second timeout.
  if (!vxsdk::exchangeWithin(*c, vxsdk::kApplyTimeoutMs, CMD_APPLY_BUFFER, apply).ok()) {
    return vxsdk::enableAgain(*c, VX_ERR_EXCHANGE);
  }
  // The refresh reply is not checked. This path sends no CMD_ENABLEDEVICE; only the failure paths
  // call enableAgain.
  vxsdk::exchangeWithin(*c, vxsdk::kRefreshTimeoutMs, CMD_REFRESH_DATA);
  return VX_OK;
}

VX_EXPORT int VX_BackupDataExt(void* handle, const char* fileName) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  if (fileName == nullptr) return VX_ERR_ARGUMENT;
  vxsdk::LazyBuffer work;
  // The same work area first holds the list reply and is then overwritten by the backup file being
  // built.
  if (!work.allocate(backup::kWorkArea)) return VX_ERR_REFUSED_1;
  const auto area = work.span();

  std::uint16_t code = CMD_BACKUP_RRQ;
  // The list request carries no payload bytes.
  const int listed = VXEMBPRO_READDATA(c->engine, &code, area.data(), static_cast<int>(area.size()), 0,
                                       c->blockSize, c->longTimeout + 2000);
  // An empty list counts as a failed exchange.
  if (code != CMD_ACK_OK || listed <= 0 || static_cast<std::size_t>(listed) > area.size()) return VX_ERR_EXCHANGE;
  // The list text ends at its first zero byte, or after `listed` bytes when there is none.
  const std::string listText(reinterpret_cast<const char*>(area.data()),
                             std::find(area.begin(), area.begin() + listed, std::uint8_t{0}) - area.begin());
  vxp::messageBox(listText.c_str(), "");
  // An unreadable list fails before any file is read.
  const auto names = backup::readFileList(listText);
  if (!names) return VX_ERR_EXCHANGE;
  std::string all = "all file are:\n";
  for (const auto& name : *names) all += name + "\n";
  vxp::messageBox(all.c_str(), "");

  // File layout: a count word, then per file a header of kEntryHeader bytes (size word,
  // zero-padded name field) followed by its bytes.
  vxbytes::writeU32(area.data(), static_cast<std::uint32_t>(names->size()));
  std::size_t at = 4;
  for (const auto& name : *names) {
    // Only the header is checked here. getFile refuses data that does not fit the rest of the
    // area.
    if (area.size() - at < backup::kEntryHeader) {
      vxp::messageBox(vxsdk::kBufferOverflow, "");
      return VX_ERR_EXCHANGE;
    }
    // The data lands after the header's place. The header is written afterwards because getFile
    // uses its area's start for the request.
    const auto count = vxsdk::getFile(*c, name, area.subspan(at + backup::kEntryHeader));
    if (!count) return VX_ERR_EXCHANGE;
    vxbytes::writeU32(area.data() + at, static_cast<std::uint32_t>(*count));
    std::fill_n(area.data() + at + 4, backup::kNameField, std::uint8_t{0});
    std::copy(name.begin(), name.end(), area.data() + at + 4);
    const std::string shown = "File--Size:" + name + "--" + std::to_string(*count);
    vxp::messageBox(shown.c_str(), "");
    // For example, two files of 100 and 50 bytes end with at = 4 + 2 * kEntryHeader + 150.
    at += backup::kEntryHeader + *count;
  }
  // Only the used prefix of the area is written.
  return vxsdk::writeWhole(fileName, {area.first(at)}) ? VX_OK : VX_ERR_EXCHANGE;
}

VX_EXPORT int VX_RestoreDataExt(void* handle, const char* fileName) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  // A null name returns VX_ERR_EXCHANGE here, not VX_ERR_ARGUMENT as in the other exports.
  if (fileName == nullptr) return VX_ERR_EXCHANGE;
  vxsdk::File probe(std::fopen(fileName, "rb"));
  // A file that cannot be opened returns VX_ERR_EXCHANGE. A file that opens but fails the size or
  // format checks gives the check message and VX_ERR_ARGUMENT instead.
  if (!probe) return VX_ERR_EXCHANGE;
  probe.reset();
  // Bounded by the same work area that VX_BackupDataExt fills.
  const auto file = vxsdk::readWhole(fileName, backup::kWorkArea);
  const auto entries = file ? backup::readFileBackup(*file) : std::nullopt;
  if (!entries) {
    vxp::messageBox(vxsdk::kFileCheckError, "");
    return VX_ERR_ARGUMENT;
  }
  // Nothing is sent unless the device confirms it is disabled.
  if (!vxsdk::exchangeWithin(*c, vxsdk::kDisableTimeoutMs, CMD_DISABLEDEVICE).ok()) return VX_ERR_EXCHANGE;
  for (const auto& entry : *entries) {
    // Files go in the backup's order. On the first failure the rest are not sent; files already
    // sent stay on the device, and the device is enabled again.
    if (!vxsdk::putFile(*c, entry.name, entry.bytes)) {
      vxp::messageBox((entry.name + ":Fail").c_str(), "");
      return vxsdk::enableAgain(*c, VX_ERR_EXCHANGE);
    }
  }
  // The result is the status of the final enable.
  return vxsdk::exchangeWithin(*c, vxsdk::kDisableTimeoutMs, CMD_ENABLEDEVICE).status();
}

VX_EXPORT int VX_GetCustomFile(void* handle, const char* deviceFileName) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || deviceFileName == nullptr) return VX_ERR_NULL;
  vxsdk::LazyBuffer buffer;
  if (!buffer.allocate(vxsdk::kImageArea)) return VX_ERR_REFUSED_1;
  // The device file is read before its name is checked, so a rejected name still costs the
  // transfer.
  const auto count = vxsdk::getFile(*c, deviceFileName, buffer.span());
  if (!count) return VX_ERR_EXCHANGE;
  // Only the part after the last directory is kept, so the copy lands in the program folder; "."
  // and ".." are refused.
  const std::string_view name = backup::baseName(deviceFileName);
  if (name.empty() || name == "." || name == "..") return VX_ERR_EXCHANGE;
  const std::string target = vxsdk::programDirectory() + std::string(name);
  // Only the bytes the device sent are written.
  return vxsdk::writeWhole(target, {buffer.span().first(*count)}) ? VX_OK : VX_ERR_EXCHANGE;
}

VX_EXPORT int VX_PutCustomFile(void* handle, const char* path) {
  // The path is checked before the handle, so a bad path with a bad handle gives VX_ERR_ARGUMENT.
  if (path == nullptr || *path == '\0') return VX_ERR_ARGUMENT;
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  const auto bytes = vxsdk::readWhole(path, vxsdk::kImageArea);
  if (!bytes) return VX_ERR_EXCHANGE;
  // The device receives the base name only, never the local directory.
  const std::string name(backup::baseName(path));
  if (name.empty()) return VX_ERR_EXCHANGE;
  return vxsdk::putFile(*c, name, *bytes) ? VX_OK : VX_ERR_EXCHANGE;
}

// Does nothing and reports success.
VX_EXPORT int VX_UploadPhoto(void* /*handle*/, const char* /*fileName*/) { return VX_OK; }

VX_EXPORT int VX_SendBroadcastCommand(int value, int first, int second) {
  char text[48];
  // For example, first 12 and second 3 give "#VXT*12*3*#". Two ints need at most 30 bytes with the
  // terminator, so the 48 bytes never truncate.
  std::snprintf(text, sizeof text, "#VXT*%d*%d*#", first, second);
  const int result = SENDBROADCASTDATA(value, text);
  vxp::messageBox(result == -1 ? "1" : "0", "SendText");
  // Only a send result of -1 is passed through; every other result becomes 0. The message box
  // shows "1" for -1 and "0" otherwise.
  return result == -1 ? -1 : 0;
}
