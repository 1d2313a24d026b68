// Device control and status: status counters, clock, restart, power-off and
// sleep, display, sounds, on-device enrolment and verification, the state,
// fingerprint capture with its bitmap file, Mifare cards and a raw table saved
// to a file.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "platform/bytes.h"
#include "platform/export.h"
#include "platform/tick.h"
#include "vxsdk.h"
#include "vxsdk/api/connection.h"
#include "vxsdk/api/devicetime.h"
#include "vxsdk/api/lazybuffer.h"
#include "vxsdk/api/users.h"

namespace vxsdk {
namespace {
// Reply capacity for the status table. Each counter is a 32-bit word at 4 times its position, and
// position 19 is the highest, so the counters occupy the first 80 bytes.
constexpr int kStatusReply = 200;
// Status indexes run from 1 to 20. For example, status 1 selects kStatusCounter[0] = 12, which is
// the word at bytes 48..51 of the reply.
constexpr int kStatusIndexes = 20;
// Position in the status table of the counter each status index 1..20 selects.
constexpr std::array<int, kStatusIndexes> kStatusCounter = {12, 4, 6,  13, 10, 8, 14, 15, 16, 17,
                                                            18, 19, 0, 1,  2,  3, 5,  7,  9,  11};
// Reply capacity shared by the display, beep, enrolment, verification and state requests.
constexpr int kTextReply = 100;
constexpr std::size_t kDisplayData = 100;  // row, column, 0 and at most 97 text bytes
constexpr std::uint8_t kBeepCommand = 3;
// For example, 1000 ms gives 50 steps. The byte caps a beep at 255 steps, which is 5100 ms.
constexpr int kBeepStepMs = 20;

// A reply of exactly this many bytes is taken as a 640 x 480 image with no header.
constexpr std::size_t kHeaderlessImage = 640 * 480;
// The header is three 32-bit words, with the width at offset 4 and the height at offset 8.
constexpr std::size_t kImageHeader = 12;
// 640 x 480 + 20 bytes. This holds a headerless image, or a 12-byte header followed by up to
// 307208 pixels.
constexpr std::size_t kCaptureBuffer = 307220;
// The first request word, sent only when a capture is not full.
constexpr std::uint32_t kCaptureParameter = 500;

// Caller's card header: four 3-byte groups, each starting with a 16-bit template length.
constexpr std::size_t kCardHeader = 12;
constexpr std::size_t kCardTemplates = 4096;
// Time-out for sending the card bytes, before CMD_MF_WRITE is sent with its own 1000 ms time-out.
constexpr int kCardUploadTimeoutMs = 2500;
constexpr int kCardWriteTimeoutMs = 1000;

// An 8 MiB buffer for one raw table read; the device's answer must fit in it.
constexpr std::size_t kTableBuffer = 8388608;
constexpr int kTableTimeoutMs = 2000;
// A pause taken only after a successful table read, before the file is written.
constexpr std::uint32_t kTableSettleMs = 1000;

// The four on-device operations: 1 on CMD_ACK_OK, else the engine's value.
int operation(void* handle, std::uint16_t command, std::span<const std::uint8_t> data, int replyCapacity) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  const Reply reply = exchange(*c, command, data, replyCapacity);
  // On failure, the caller gets the reply's result word: the device's value, or the engine's
  // failure value.
  return reply.ok() ? VX_OK : reply.result;
}

// User number (16 bits, after the PIN2 look-up) and finger.
std::array<std::uint8_t, 3> userAndFinger(Connection& c, int number, int finger) {
  std::array<std::uint8_t, 3> data{};
  // Whatever fromPin2 returns is cut to its low 16 bits. For example, 70000 would be sent as 4464.
  vxbytes::writeU16(data.data(), static_cast<std::uint16_t>(fromPin2(c, number)));
  data[2] = static_cast<std::uint8_t>(finger);
  return data;
}

// The card calls share how a refusal is told apart by the result word.
int cardResult(std::uint16_t code, int result) {
  // A refusal's result word picks the error: 2 means nothing (VX_NONE), 1 and 4 have their own
  // codes, and any other value is an exchange failure.
  if (code == CMD_ACK_OK) return VX_OK;
  switch (result) {
    case 2: return VX_NONE;
    case 1: return VX_ERR_REFUSED_1;
    case 4: return VX_ERR_REFUSED_4;
    default: return VX_ERR_EXCHANGE;
  }
}

// Restart, power-off and sleep end the connection once the device accepted.
int endingCommand(void* handle, std::uint16_t command) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  // A command the device did not accept leaves the connection open.
  if (!exchange(*c, command).ok()) return VX_ERR_EXCHANGE;
  // After this call the handle is closed and must not be used again.
  VX_Close(handle);
  return VX_OK;
}

// ---- 8-bit bitmap file -------------------------------------------------------
// File header (14), information header (40), 256 grey palette entries (1024).
constexpr std::size_t kBmpHeader = 1078;

// Rounds the width up to a multiple of 4. For example, width 250 gives a 252-byte row.
std::size_t bmpRowSize(std::uint32_t width) { return (std::size_t{width} + 3) & ~std::size_t{3}; }

std::array<std::uint8_t, kBmpHeader> bmpHeader(std::uint32_t width, std::uint32_t height) {
  std::array<std::uint8_t, kBmpHeader> h{};
  const auto imageSize = static_cast<std::uint32_t>(bmpRowSize(width) * height);
  std::uint8_t* p = h.data();
  p[0] = 'B';
  p[1] = 'M';
  // Total file size at offset 2, then the pixel data offset at 10, and the 40-byte information
  // header size at 14.
  vxbytes::writeU32(p + 2, static_cast<std::uint32_t>(kBmpHeader) + imageSize);
  vxbytes::writeU32(p + 10, static_cast<std::uint32_t>(kBmpHeader));
  vxbytes::writeU32(p + 14, 40);
  vxbytes::writeU32(p + 18, width);
  // With a positive height, BMP readers take the first stored row as the bottom row of the
  // picture.
  vxbytes::writeU32(p + 22, height);
  vxbytes::writeU16(p + 26, 1);  // planes
  vxbytes::writeU16(p + 28, 8);  // bits per pixel
  // Compression (offset 30) and the colour counts stay zero. That means uncompressed data and a
  // full 256-entry palette for 8 bits per pixel.
  vxbytes::writeU32(p + 34, imageSize);
  // Each grey entry has equal blue, green and red bytes, and its fourth byte stays zero.
  for (std::size_t i = 0; i < 256; ++i) {
    std::uint8_t* entry = p + 54 + 4 * i;
    entry[0] = entry[1] = entry[2] = static_cast<std::uint8_t>(i);
  }
  return h;
}

// Lets File close the stream on every early return.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Rows in the order the device sent them, each padded to a multiple of 4 with
// the first bytes of that row. False when the file cannot be written.
bool writeBmp(const char* fileName, std::span<const std::uint8_t> pixels, std::uint32_t width,
              std::uint32_t height) {
  File file(std::fopen(fileName, "wb"));
  if (!file) return false;
  const auto header = bmpHeader(width, height);
  // `ok` carries each write's outcome, so the row loop stops at the first failed write.
  bool ok = std::fwrite(header.data(), 1, header.size(), file.get()) == header.size();
  std::vector<std::uint8_t> row(bmpRowSize(width));
  for (std::uint32_t y = 0; ok && y < height; ++y) {
    // `pixels` must hold width x height bytes; VX_CaptureImage checks the received count before
    // calling.
    const auto source = pixels.subspan(std::size_t{y} * width, width);
    std::copy(source.begin(), source.end(), row.begin());
    // Padding repeats the start of the row. With width 250, bytes 250 and 251 are source[0] and
    // source[1]. With width 0 the row is empty and this loop does not run.
    for (std::size_t i = width; i < row.size(); ++i) row[i] = source[(i - width) % width];
    ok = std::fwrite(row.data(), 1, row.size(), file.get()) == row.size();
  }
  // The stream is released so that FileCloser does not close it twice. A failing fclose, for
  // example an unflushed write, also makes the result false.
  return std::fclose(file.release()) == 0 && ok;
}
}  // namespace
}  // namespace vxsdk

using vxsdk::Connection;
using vxsdk::fromHandle;

VX_EXPORT int VX_GetDeviceStatus(void* handle, int status, int* value) {
  // The range is checked before the handle, so an out-of-range status gives VX_ERR_ARGUMENT even
  // with a null handle.
  if (status < 1 || status > vxsdk::kStatusIndexes) return VX_ERR_ARGUMENT;
  Connection* c = fromHandle(handle);
  if (c == nullptr || value == nullptr) return VX_ERR_NULL;
  const vxsdk::Reply reply = vxsdk::exchange(*c, CMD_GET_FREE_SIZES, {}, vxsdk::kStatusReply);
  if (!reply.ok()) return VX_ERR_EXCHANGE;
  // For example, status 4 maps to kStatusCounter[3] = 13, which is read from bytes 52..55.
  const auto position = static_cast<std::size_t>(vxsdk::kStatusCounter[static_cast<std::size_t>(status - 1)]);
  *value = vxbytes::i32(reply.bytes(), 4 * position);
  return VX_OK;
}

VX_EXPORT int VX_RebootDevice(void* handle) { return vxsdk::endingCommand(handle, CMD_RESTART); }
VX_EXPORT int VX_PowerOffDevice(void* handle) { return vxsdk::endingCommand(handle, CMD_POWEROFF); }
VX_EXPORT int VX_SleepDevice(void* handle) { return vxsdk::endingCommand(handle, CMD_SLEEP); }

// These three only check the handle; they never contact the device.
VX_EXPORT int VX_ResumeDevice(void* handle) { return handle == nullptr ? VX_ERR_NULL : VX_ERR_UNSUPPORTED; }
VX_EXPORT int VX_AutoPowerOff(void* handle, int) { return handle == nullptr ? VX_ERR_NULL : VX_ERR_UNSUPPORTED; }
VX_EXPORT int VX_PowerOffTime(void* handle, int, int, int, int, int) {
  return handle == nullptr ? VX_ERR_NULL : VX_ERR_UNSUPPORTED;
}

VX_EXPORT int VX_SetTime(void* handle, int year, int month, int day, int hour, int minute, int second) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  std::array<std::uint8_t, 4> data{};
  // The calendar fields are packed into one 32-bit device time and sent as 4 bytes.
  vxbytes::writeU32(data.data(),
                    static_cast<std::uint32_t>(vxsdk::encodeDeviceTime(year, month, day, hour, minute, second)));
  return vxsdk::exchange(*c, CMD_TIME_WRQ, data, 4).status();
}

VX_EXPORT int VX_GetTime(void* handle, int* year, int* month, int* day, int* hour, int* minute, int* second) {
  Connection* c = fromHandle(handle);
  // Every output must be non-null. None of them is written when the exchange fails.
  if (c == nullptr || !year || !month || !day || !hour || !minute || !second) return VX_ERR_NULL;
  const vxsdk::Reply reply = vxsdk::exchange(*c, CMD_TIME_RRQ, {}, 4);
  if (!reply.ok()) return VX_ERR_EXCHANGE;
  const vxsdk::CalendarTime t = vxsdk::decodeDeviceTime(vxbytes::i32(reply.bytes(), 0));
  *year = t.year;
  *month = t.month;
  *day = t.day;
  *hour = t.hour;
  *minute = t.minute;
  *second = t.second;
  return VX_OK;
}

VX_EXPORT int VX_WriteLCD(void* handle, int row, int column, const char* text) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || text == nullptr) return VX_ERR_NULL;
  std::array<std::uint8_t, vxsdk::kDisplayData> data{};
  // Row and column are cut to one byte each, and data[2] stays zero.
  data[0] = static_cast<std::uint8_t>(row);
  data[1] = static_cast<std::uint8_t>(column);
  // The text with its zero when it is shorter than 97 characters, else its first 97.
  const std::size_t room = vxsdk::kDisplayData - 3;
  // For example, "Hello" gives 6 bytes with its zero, so 9 bytes are sent. A 120-character text
  // gives min(97 + 1, 97) = 97 bytes with no zero, so 100 bytes are sent.
  const std::size_t textBytes = std::min(strnlen(text, room) + 1, room);
  std::memcpy(data.data() + 3, text, textBytes);
  return vxsdk::exchange(*c, CMD_WRITE_LCD, std::span(data).first(textBytes + 3), vxsdk::kTextReply).status();
}

VX_EXPORT int VX_ClearLCD(void* handle) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  return vxsdk::exchange(*c, CMD_CLEAR_LCD).status();
}

VX_EXPORT int VX_Beep(void* handle, int durationMs) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  // One byte of 20 ms steps: longer beeps last the longest the device can sound.
  const int steps = std::clamp(durationMs / vxsdk::kBeepStepMs, 0, 255);
  const std::uint8_t data[] = {vxsdk::kBeepCommand, 1, 0, 0, static_cast<std::uint8_t>(steps)};
  return vxsdk::exchange(*c, CMD_BEEP, data, vxsdk::kTextReply).status();
}

VX_EXPORT int VX_PlayVoice(void* handle, int first, int last) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  const std::uint8_t data[] = {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(last)};
  return vxsdk::exchange(*c, CMD_PLAY_VOICE, data, 2).status();
}

VX_EXPORT int VX_PlayVoiceByIndex(void* handle, int index) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  // Same command as VX_PlayVoice, but with a one-byte request.
  const std::uint8_t data[] = {static_cast<std::uint8_t>(index)};
  return vxsdk::exchange(*c, CMD_PLAY_VOICE, data, 2).status();
}

VX_EXPORT int VX_EnableClock(void* handle, int flag) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  const std::uint8_t data[] = {static_cast<std::uint8_t>(flag)};
  return vxsdk::exchange(*c, CMD_ENABLE_CLOCK, data, 2).status();
}

VX_EXPORT int VX_StartEnroll(void* handle, int number, int finger) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  // The handle is checked here as well, because userAndFinger needs the connection before
  // operation() runs.
  return vxsdk::operation(handle, CMD_START_ENROLL, vxsdk::userAndFinger(*c, number, finger), vxsdk::kTextReply);
}

VX_EXPORT int VX_StartVerify(void* handle, int number, int finger) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  return vxsdk::operation(handle, CMD_START_VERIFY, vxsdk::userAndFinger(*c, number, finger), vxsdk::kTextReply);
}

// Same command as VX_StartVerify, but with an empty request and no reply capacity.
VX_EXPORT int VX_StartIdentify(void* handle) { return vxsdk::operation(handle, CMD_START_VERIFY, {}, 0); }

VX_EXPORT int VX_CancelOperation(void* handle) { return vxsdk::operation(handle, CMD_CANCEL_OPERATION, {}, 0); }

VX_EXPORT int VX_QueryState(void* handle, int* state) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || state == nullptr) return VX_ERR_NULL;
  const vxsdk::Reply reply = vxsdk::exchange(*c, CMD_STATE_RRQ, {}, vxsdk::kTextReply);
  if (!reply.ok()) return VX_ERR_EXCHANGE;
  *state = reply.result;
  return VX_OK;
}

VX_EXPORT int VX_CaptureImage(void* handle, int full, int* width, int* height, unsigned char* image,
                              const char* fileName) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || width == nullptr || height == nullptr) return VX_ERR_NULL;
  vxsdk::LazyBuffer buffer;
  // A failed allocation is reported as VX_ERR_UNSUPPORTED.
  if (!buffer.allocate(vxsdk::kCaptureBuffer)) return VX_ERR_UNSUPPORTED;
  std::uint8_t* request = buffer.data();
  int requestLength = 0;
  // The request is built at the buffer's start: an optional parameter word, then an optional width
  // word. For example, full 0 with *width 256 sends 8 bytes: 500, then 256. The caller's *width is
  // therefore an input and must be set.
  if (full == 0) {
    vxbytes::writeU32(request, vxsdk::kCaptureParameter);
    requestLength = 4;
  }
  if (*width != 0) {
    vxbytes::writeU32(request + requestLength, static_cast<std::uint32_t>(*width));
    requestLength += 4;
  }
  std::uint16_t code = full == 0 ? CMD_CAPTURE_IMAGE_PARAM : CMD_CAPTURE_IMAGE;
  // The reply is written over the same buffer as the request. The time-out is twice the short one.
  const int count = VXEMBPRO_READDATA(c->engine, &code, buffer.data(), static_cast<int>(buffer.size()), requestLength,
                                      c->blockSize, c->shortTimeout * 2);
  if (code != CMD_ACK_OK || count < 0) return VX_ERR_EXCHANGE;

  // Exactly 640 x 480 bytes is an image without header; anything else starts
  // with (unused, width, height).
  const auto received = static_cast<std::size_t>(count);
  const bool headerless = received == vxsdk::kHeaderlessImage;
  std::uint32_t w = 640, h = 480;
  std::size_t offset = 0;
  if (!headerless) {
    // A reply shorter than the header cannot hold the width and height, so it is rejected.
    if (received < vxsdk::kImageHeader) return VX_ERR_EXCHANGE;
    w = vxbytes::readU32(buffer.data() + 4);
    h = vxbytes::readU32(buffer.data() + 8);
    offset = vxsdk::kImageHeader;
  }
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  const std::uint64_t pixels = std::uint64_t{w} * h;
  // For example, w 256 and h 288 need exactly 73728 + 12 = 73740 bytes. The product is 64-bit, so
  // large header values cannot wrap. *width and *height have already been set, even when this
  // check fails.
  if (received != pixels + offset) return VX_ERR_EXCHANGE;

  const auto picture = buffer.span().subspan(offset, static_cast<std::size_t>(pixels));
  // `image` must have room for width x height bytes.
  if (image != nullptr) std::copy(picture.begin(), picture.end(), image);
  if (fileName != nullptr && !vxsdk::writeBmp(fileName, picture, w, h)) return VX_ERR_EXCHANGE;
  return VX_OK;
}

VX_EXPORT int VX_MFWrite(void* handle, int number, const unsigned char* header, const unsigned char* templates) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || header == nullptr || templates == nullptr) return VX_ERR_NULL;
  std::size_t templateBytes = 0;
  // Sums the 16-bit lengths at header offsets 0, 3, 6 and 9.
  for (std::size_t i = 0; i < 4; ++i) templateBytes += vxbytes::readU16(header + 3 * i);
  // The lengths must stay inside the caller's 4096-byte template area.
  if (templateBytes > vxsdk::kCardTemplates) return VX_ERR_ARGUMENT;

  // A PIN width above 5 digits sends the number as 4 bytes; otherwise it is sent as 2.
  const std::size_t numberBytes = c->pinWidth > 5 ? 4 : 2;
  // Card layout: the number, the 12-byte header, then exactly the summed template bytes.
  std::vector<std::uint8_t> card(numberBytes + vxsdk::kCardHeader + templateBytes);
  if (numberBytes == 4) {
    vxbytes::writeU32(card.data(), static_cast<std::uint32_t>(number));
  } else {
    vxbytes::writeU16(card.data(), static_cast<std::uint16_t>(number));
  }
  std::copy_n(header, vxsdk::kCardHeader, card.begin() + static_cast<std::ptrdiff_t>(numberBytes));
  std::copy_n(templates, templateBytes, card.begin() + static_cast<std::ptrdiff_t>(numberBytes + vxsdk::kCardHeader));
  if (VXEMBPRO_SENDDATA(c->engine, card.data(), static_cast<int>(card.size()), vxsdk::kCardUploadTimeoutMs) != 1) {
    return VX_ERR_EXCHANGE;
  }
  const vxsdk::Reply reply = vxsdk::exchangeWithin(*c, vxsdk::kCardWriteTimeoutMs, CMD_MF_WRITE);
  return vxsdk::cardResult(reply.code, reply.result);
}

VX_EXPORT int VX_MFEmpty(void* handle) {
  Connection* c = fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  const vxsdk::Reply reply = vxsdk::exchange(*c, CMD_MF_EMPTY);
  return vxsdk::cardResult(reply.code, reply.result);
}

VX_EXPORT int VX_GetData(void* handle, int kind, const char* fileName) {
  Connection* c = fromHandle(handle);
  if (c == nullptr || fileName == nullptr) return VX_ERR_NULL;
  vxsdk::LazyBuffer buffer;
  if (!buffer.allocate(vxsdk::kTableBuffer)) return VX_ERR_UNSUPPORTED;
  // The table kind is the whole one-byte request.
  buffer.data()[0] = static_cast<std::uint8_t>(kind);
  std::uint16_t code = CMD_DB_RRQ;
  const int count = VXEMBPRO_READDATA(c->engine, &code, buffer.data(), static_cast<int>(buffer.size()), 1,
                                      c->blockSize, vxsdk::kTableTimeoutMs);
  // No data: nothing is written. A failed read, or an answer too short for
  // its own count, is a failure rather than an empty table.
  if (count == 0) return VX_NONE;
  // Code and count are checked only after a zero count, so a zero count returns VX_NONE whatever
  // the code.
  if (code != CMD_ACK_OK || count < 4) return VX_ERR_EXCHANGE;
  vxp::sleepMs(vxsdk::kTableSettleMs);

  // The leading 4-byte count is skipped; the file gets count - 4 bytes, whatever that count word
  // says.
  const auto data = buffer.span().subspan(4, static_cast<std::size_t>(count) - 4);
  // "wb+" truncates an existing file, so an earlier table under this name is replaced.
  vxsdk::File file(std::fopen(fileName, "wb+"));
  if (!file) return VX_ERR_ARGUMENT;
  const bool written = std::fwrite(data.data(), 1, data.size(), file.get()) == data.size();
  // A failed open, write or close is reported as VX_ERR_ARGUMENT.
  return std::fclose(file.release()) == 0 && written ? VX_OK : VX_ERR_ARGUMENT;
}
