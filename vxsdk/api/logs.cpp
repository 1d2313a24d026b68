// Attendance, operation and real-time records: downloads into the shared
// download buffer, the sequential getters that decode them one record at a
// time, the raw table read, and clearing logs and data on the device.
#include "vxsdk/api/logs.h"

#include <algorithm>
#include <array>

#include "platform/bytes.h"
#include "platform/export.h"
#include "vxsdk.h"
#include "vxsdk/api/devicetime.h"
#include "vxsdk/api/firmware.h"
#include "vxsdk/api/users.h"
#include "vxsdk/api/viewwalk.h"

namespace vxsdk {
namespace {
// Kind bytes of the two data sets. The release request repeats the same byte.
constexpr std::uint8_t kAttendanceKind = 1;
constexpr std::uint8_t kOperationKind = 4;
constexpr int kReleaseReply = 16;
// Reply area of CMD_RTLOG_RRQ. leadingCount reads the record count within it.
constexpr int kRealTimeReply = 1024;
// Extra milliseconds passed to the exchange or added to the long timeout, per command.
constexpr int kSelectorExtraMs = 2000;
constexpr int kClearLogExtraMs = 2000;
constexpr int kClearDataExtraMs = 3000;
constexpr int kRefreshExtraMs = 1000;

// Releases a data set read through CMD_NEWLOG_RRQ; the release's reply code
// then stands for the download.
AfterRead releaseDataSet(Connection& c, std::uint8_t kind) {
  // Captures the connection by reference, so the returned callable must not outlive it. The
  // overwritten `code` makes the release's ACK decide whether the download succeeded.
  return [&c, kind](std::uint16_t& code) {
    const std::uint8_t request[] = {kind};
    code = exchange(c, CMD_NEWLOG_DONE, request, kReleaseReply).code;
  };
}

// After the device cleared data: the shared buffer is released (its capacity
// value stays, so the next download allocates a full one again), every bulk
// view is reset, and the user view is emptied.
void releaseDownloads(Connection& c) {
  // The bytes are unmapped, and any view still pointing into them must be reset next.
  c.bulkBuffer.release();
  for (ViewKind kind : {ViewKind::Template, ViewKind::AttLog, ViewKind::OpLog, ViewKind::AttRule,
                        ViewKind::Department, ViewKind::Shift}) {
    c.view(kind).reset();
  }
  // The user view is emptied only when its buffer exists.
  if (c.userBuffer.allocated()) c.userView.length = 0;
}

// A getter's own download when its view is empty: 1 ready, 0 none, -2 failed.
int ready(Connection& c, const View& view, int (*download)(Connection&, int)) {
  // Unread bytes in an allocated buffer mean no new download.
  if (view.length > 0 && c.bulkBuffer.allocated()) return VX_OK;
  // Asks for the data set read, which the download uses only where the firmware supports it.
  const int result = download(c, 1);
  // Every download result other than VX_OK and VX_NONE becomes VX_ERR_EXCHANGE.
  return result == VX_OK ? VX_OK : result == VX_NONE ? VX_NONE : VX_ERR_EXCHANGE;
}

struct TimeOut {
  int *year, *month, *day, *hour, *minute, *second;
  // Decodes the device time once and hands each field to its own pointer.
  void handOut(std::int32_t t) const {
    const CalendarTime ct = decodeDeviceTime(t);
    put(year, ct.year);
    put(month, ct.month);
    put(day, ct.day);
    put(hour, ct.hour);
    put(minute, ct.minute);
    put(second, ct.second);
  }
};

// Where the attendance getters put a record.
struct AttOut {
  int* number;
  unsigned char* verifyMode;
  unsigned char* state;
  TimeOut time;
  int* workCode;
  int* reserved;
};

int nextAttendance(Connection& c, const AttOut& out) {
  if (const int r = ready(c, c.attLogView, readAttendance); r != VX_OK) return r;
  // A nonzero extendFormat means fixed-size extended records. Otherwise records are compressed and
  // vary in size.
  if (c.extendFormat != 0) {
    const auto bytes = takeRecord(c.attLogView, c.bulkBuffer, ExtendedAttRecord::kSize);
    // No whole record left ends the sequence with VX_NONE.
    if (!bytes) return VX_NONE;
    const ExtendedAttRecord r = ExtendedAttRecord::decode(bytes->first<ExtendedAttRecord::kSize>());
    put(out.number, r.number);
    put(out.verifyMode, r.verifyMode);
    put(out.state, r.state);
    out.time.handOut(r.time);
    put(out.workCode, r.workCode);
    put(out.reserved, r.reserved);
    return VX_OK;
  }
  const auto rest = viewRemainder(c.attLogView, c.bulkBuffer);
  // A compressed record's size is known only from its third byte. With fewer than 3 bytes left,
  // the short size is asked for.
  const std::size_t size = rest.size() >= 3 ? CompressedAttRecord::sizeOf(rest) : CompressedAttRecord::kShortSize;
  const auto bytes = takeRecord(c.attLogView, c.bulkBuffer, size);
  if (!bytes) return VX_NONE;
  const CompressedAttRecord r = CompressedAttRecord::decode(*bytes);
  // The deltas that follow a full time count from it, also when its own
  // record is one to skip.
  if (!r.shortForm) c.lastLogTime = r.value;
  // Number 0xFFFF ends the sequence, after its time has been noted.
  if (r.number == 0xFFFF) return VX_NONE;
  // Numbers are translated with toPin2 only for PIN widths above 5.
  put(out.number, c.pinWidth > 5 ? toPin2(c, r.number) : r.number);
  put(out.verifyMode, r.verifyMode);
  put(out.state, r.state);
  // A delta added to a full time near the top of the range wraps as the
  // device's 32-bit arithmetic does instead of overflowing.
  const auto wrapped = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.lastLogTime) +
                                                 static_cast<std::uint32_t>(r.value));
  out.time.handOut(r.shortForm ? wrapped : r.value);
  // Compressed records carry no work code or reserved value, so both are 0.
  put(out.workCode, 0);
  put(out.reserved, 0);
  return VX_OK;
}

// Operations whose first parameter is an internal user number.
bool namesUser(int operation) { return (operation >= 6 && operation <= 12) || operation == 30; }
}  // namespace

CompressedAttRecord CompressedAttRecord::decode(std::span<const std::uint8_t> b) {
  CompressedAttRecord r;
  r.number = vxbytes::readU16(&b[0]);
  // Byte 2 packs state (bits 5-7), verify mode (bits 3-4), the short-form flag (bit 2) and, for
  // short form, the delta's top two bits. For example, 0xA6 with b[3] = 0x10 gives state 5, mode 0
  // and a delta of 0x210 = 528.
  r.state = static_cast<std::uint8_t>(b[2] >> 5);
  r.verifyMode = static_cast<std::uint8_t>((b[2] >> 3) & 0x03);
  r.shortForm = (b[2] & 0x04) != 0;
  if (r.shortForm) {
    r.value = ((b[2] & 0x03) << 8) | b[3];
  } else {
    // A full record carries its time in bytes 4 to 7.
    r.value = static_cast<std::int32_t>(vxbytes::readU32(&b[4]));
    if (r.value < 0) r.value += kNegativeTimeCorrection;
  }
  return r;
}

ExtendedAttRecord ExtendedAttRecord::decode(std::span<const std::uint8_t, kSize> b) {
  ExtendedAttRecord r;
  // Layout: number 0-3, time 4-7, state 8, verify mode 9, reserved 10-11, work code 12-15.
  r.number = static_cast<std::int32_t>(vxbytes::readU32(&b[0]));
  r.time = static_cast<std::int32_t>(vxbytes::readU32(&b[4]));
  r.state = b[8];
  r.verifyMode = b[9];
  r.reserved = vxbytes::readU16(&b[10]);
  r.workCode = vxbytes::readU32(&b[12]);
  return r;
}

OpLogRecord OpLogRecord::decode(std::span<const std::uint8_t, kSize> b) {
  OpLogRecord r;
  // Layout: admin 0-1, operation 2, reserved 3, time 4-7, then 16-bit parameters from byte 8.
  r.admin = vxbytes::readU16(&b[0]);
  r.operation = b[2];
  r.reserved = b[3];
  r.time = static_cast<std::int32_t>(vxbytes::readU32(&b[4]));
  for (std::size_t i = 0; i < r.parameters.size(); ++i) r.parameters[i] = vxbytes::readU16(&b[8 + 2 * i]);
  return r;
}

std::size_t realTimeRecordSize(const Connection& c) {
  // A TFT device uses its own size whatever newRtLogFormat says.
  if (c.tftMachine) return 38;
  return c.newRtLogFormat ? 18 : 16;
}

int readAttendance(Connection& c, int viaDataSet) {
  // The data set command is used only when the caller asks for it and the firmware has it.
  // Otherwise the classic command is used.
  if (viaDataSet != 0 && hasDataSet(c))
    return downloadDataSet(c, kAttendanceKind, CMD_NEWLOG_RRQ, 1, ViewKind::AttLog, true,
                           releaseDataSet(c, kAttendanceKind));
  return downloadDataSet(c, kAttendanceKind, CMD_ATTLOG_RRQ, 0, ViewKind::AttLog, true);
}

int readOperations(Connection& c, int viaDataSet) {
  // Firmware without an operation log returns VX_NONE before any exchange.
  if (!hasOpLog(c)) return VX_NONE;
  if (viaDataSet != 0 && hasDataSet(c))
    return downloadDataSet(c, kOperationKind, CMD_NEWLOG_RRQ, 1, ViewKind::OpLog, false,
                           releaseDataSet(c, kOperationKind));
  return downloadDataSet(c, kOperationKind, CMD_OPLOG_RRQ, 0, ViewKind::OpLog, false);
}
}  // namespace vxsdk

using vxsdk::Connection;
using vxsdk::put;

VX_EXPORT int VX_ReadLog(void* handle, int viaDataSet) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  return vxsdk::readAttendance(*c, viaDataSet);
}

VX_EXPORT int VX_ReadLogExt(void* handle, int selector, int viaDataSet) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  // Selector 0 is the same as VX_ReadLog.
  if (selector == 0) return vxsdk::readAttendance(*c, viaDataSet);
  if (vxsdk::ensureBulkBuffer(*c, vxsdk::kBulkSize) != VX_OK) return VX_ERR_UNSUPPORTED;
  std::uint8_t* buffer = c->bulkBuffer.data();
  // The 8-byte request, the selector then a zero word, sits at the buffer's start. The reply
  // overwrites it.
  vxbytes::writeU32(buffer, static_cast<std::uint32_t>(selector));
  vxbytes::writeU32(buffer + 4, 0);
  // The smaller of the configured capacity and the buffer actually mapped.
  const int capacity = static_cast<int>(std::min<std::size_t>(c->bulkCapacity, c->bulkBuffer.size()));
  std::uint16_t code = CMD_ATTLOG_RRQ;
  const int count = VXEMBPRO_READDATA(c->engine, &code, buffer, capacity, 8, c->blockSize,
                                      c->longTimeout + vxsdk::kSelectorExtraMs);
  if (code == CMD_ACK_OK && count >= 0) {
    vxsdk::setView(*c, vxsdk::ViewKind::AttLog, 0, std::min(count, capacity));
    return VX_OK;
  }
  // An error with no bytes means there are no records.
  return code == CMD_ACK_ERROR && count == 0 ? VX_NONE : VX_ERR_EXCHANGE;
}

VX_EXPORT int VX_ReadOpLog(void* handle, int viaDataSet) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  return vxsdk::readOperations(*c, viaDataSet);
}

VX_EXPORT int VX_GetLog(void* handle, int* number, unsigned char* verifyMode, unsigned char* state, int* year,
                        int* month, int* day, int* hour, int* minute, int* second) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  return vxsdk::nextAttendance(*c, {number, verifyMode, state, {year, month, day, hour, minute, second}, nullptr,
                                    nullptr});
}

VX_EXPORT int VX_GetExtLog(void* handle, int* number, unsigned char* verifyMode, unsigned char* state, int* year,
                           int* month, int* day, int* hour, int* minute, int* second, int* workCode, int* reserved) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  return vxsdk::nextAttendance(*c, {number, verifyMode, state, {year, month, day, hour, minute, second}, workCode,
                                    reserved});
}

VX_EXPORT int VX_SSR_GetLog(void* handle, char* userId, unsigned char* verifyMode, unsigned char* state, int* year,
                            int* month, int* day, int* hour, int* minute, int* second, int* workCode) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  if (const int r = vxsdk::ready(*c, c->attLogView, vxsdk::readAttendance); r != VX_OK) return r;
  const auto bytes = vxsdk::takeRecord(c->attLogView, c->bulkBuffer, vxsdk::IdAttRecord::kSize);
  if (!bytes) return VX_NONE;
  const vxsdk::IdAttRecord r = vxsdk::IdAttRecord::decode(bytes->first<vxsdk::IdAttRecord::kSize>());
  // The application sizes its buffer by the PIN width; the field has 24 bytes.
  const auto limit = static_cast<std::size_t>(std::clamp(c->pinWidth, 0, 24));
  if (limit > 0) vxsdk::copyPadded(userId, r.userId, limit);
  put(verifyMode, r.verifyMode);
  put(state, r.status);
  vxsdk::TimeOut{year, month, day, hour, minute, second}.handOut(r.time);
  put(workCode, r.workCode);
  return VX_OK;
}

VX_EXPORT int VX_GetOpLog(void* handle, int* adminNumber, int* operation, int* parameters, int* year, int* month,
                          int* day, int* hour, int* minute, int* second) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  // Checked before ready so that old firmware never triggers a download.
  if (!vxsdk::hasOpLog(*c)) return VX_NONE;
  if (const int r = vxsdk::ready(*c, c->opLogView, vxsdk::readOperations); r != VX_OK) return r;
  const auto bytes = vxsdk::takeRecord(c->opLogView, c->bulkBuffer, vxsdk::OpLogRecord::kSize);
  if (!bytes) return VX_NONE;
  const vxsdk::OpLogRecord r = vxsdk::OpLogRecord::decode(bytes->first<vxsdk::OpLogRecord::kSize>());
  // Admin 0xFFFF ends the sequence.
  if (r.admin == 0xFFFF) return VX_NONE;
  const bool translate = c->pinWidth > 5;
  put(adminNumber, translate ? vxsdk::toPin2(*c, r.admin) : r.admin);
  put(operation, r.operation);
  if (parameters != nullptr) {
    const int first = r.parameters[0];
    // Only a nonzero first parameter of a user-naming operation is translated. `parameters` must
    // hold as many ints as the record has parameters.
    parameters[0] = translate && first != 0 && vxsdk::namesUser(r.operation) ? vxsdk::toPin2(*c, first) : first;
    std::copy(r.parameters.begin() + 1, r.parameters.end(), parameters + 1);
  }
  vxsdk::TimeOut{year, month, day, hour, minute, second}.handOut(r.time);
  return VX_OK;
}

VX_EXPORT int VX_ReadRTLog(void* handle) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  if (!vxsdk::hasRealTimeLog(*c)) return VX_ERR_UNSUPPORTED;
  if (vxsdk::ensureBulkBuffer(*c, vxsdk::kRealTimeBulkSize) != VX_OK) return VX_ERR_UNSUPPORTED;
  // The reply area is cleared first, so a count that claims more than the
  // device sent hands out zeros, never records of an earlier read.
  std::array<std::uint8_t, 4> request{};
  // The counter is sent and grows only when records came, so an empty read asks the same again.
  vxbytes::put32(request, 0, static_cast<std::uint32_t>(c->rtLogCounter));
  const vxsdk::Reply reply = vxsdk::exchange(*c, CMD_RTLOG_RRQ, request, vxsdk::kRealTimeReply);
  std::uint8_t* buffer = c->bulkBuffer.data();
  // The reply is copied to the buffer's start even when the exchange failed.
  std::ranges::copy(reply.bytes(), buffer);
  if (!reply.ok()) return VX_ERR_EXCHANGE;
  const std::int32_t count = vxsdk::leadingCount(buffer, vxsdk::kRealTimeReply);
  // Records start after the 4-byte count word.
  vxsdk::setView(*c, vxsdk::ViewKind::AttLog, 4, count);
  if (count > 0) ++c->rtLogCounter;
  return VX_OK;
}

VX_EXPORT int VX_GetRTLog(void* handle, int* number, unsigned char* raw) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  // Records come from the view VX_ReadRTLog set, with its size chosen per device.
  const auto bytes = vxsdk::takeRecord(c->attLogView, c->bulkBuffer, vxsdk::realTimeRecordSize(*c));
  if (!bytes) return VX_NONE;
  put(number, vxbytes::readU16(bytes->data()));
  // `raw` receives the record without its 2-byte number, e.g. 14 bytes of a 16-byte record.
  if (raw != nullptr) std::copy(bytes->begin() + 2, bytes->end(), raw);
  return VX_OK;
}

VX_EXPORT int VX_ReadData(void* handle, unsigned char* buffer, int size) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr || buffer == nullptr || size < 1) return VX_ERR_NULL;
  std::uint16_t code = CMD_DB_RRQ;
  // The first byte of the caller's buffer is the one-byte request. The count is ignored, and only
  // the reply code decides the result.
  VXEMBPRO_READDATA(c->engine, &code, buffer, size, 1, c->blockSize, c->longTimeout);
  return code == CMD_ACK_OK ? VX_OK : VX_ERR_EXCHANGE;
}

VX_EXPORT int VX_ClearLogData(void* handle) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  return vxsdk::exchange(*c, CMD_CLEAR_ATTLOG, {}, 0, vxsdk::kClearLogExtraMs).status();
}

VX_EXPORT int VX_ClearOpLogData(void* handle) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  return vxsdk::exchange(*c, CMD_CLEAR_OPLOG, {}, 0, vxsdk::kClearLogExtraMs).status();
}

VX_EXPORT int VX_ClearData(void* handle) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  // Downloads are released only when the device confirms the clear.
  if (!vxsdk::exchange(*c, CMD_CLEAR_DATA, {}, 0, vxsdk::kClearDataExtraMs).ok()) return VX_ERR_EXCHANGE;
  vxsdk::releaseDownloads(*c);
  return VX_OK;
}

VX_EXPORT int VX_ClearDataEx(void* handle, int kind) {
  // The kind is cut to a byte first, so 257 passes as 1. Only 1 to 5 are accepted.
  const auto k = static_cast<std::uint8_t>(kind);
  if (k == 0 || k > 5) return VX_ERR_ARGUMENT;
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  // The release follows whatever the device answered.
  vxsdk::exchange(*c, CMD_CLEAR_DATA, {&k, 1}, 1, vxsdk::kClearDataExtraMs);
  vxsdk::releaseDownloads(*c);
  return VX_OK;
}

VX_EXPORT int VX_RefreshData(void* handle) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  // The result is the refresh's status; no local download is released.
  return vxsdk::exchange(*c, CMD_REFRESH_DATA, {}, 0, vxsdk::kRefreshExtraMs).status();
}
