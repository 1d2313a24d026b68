// Opening a connection over the network or a serial line, probing the
// firmware, closing, and the first commands built on it.
#include "vxsdk/api/connection.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/bytes.h"
#include "platform/export.h"
#include "vxsdk.h"
#include "vxsdk/api/firmware.h"

namespace vxsdk {
namespace {
// Each option probe tries up to 5 times with 1000 ms each, and the first answer wins.
constexpr int kOptionTries = 5;
constexpr int kOptionTimeoutMs = 1000;
constexpr int kOptionReply = 200;
constexpr int kVersionReply = 50;
// VX_GetSDKVersion copies these 9 bytes, terminator included.
constexpr char kSdkVersion[] = "6.0.1.16";
}  // namespace

View& Connection::view(ViewKind kind) {
  switch (kind) {
    case ViewKind::Template: return templateView;
    case ViewKind::AttLog: return attLogView;
    case ViewKind::OpLog: return opLogView;
    // The three report kinds share reportViews by index 0, 1 and 2.
    case ViewKind::AttRule: return reportViews[0];
    case ViewKind::Department: return reportViews[1];
    case ViewKind::Shift: return reportViews[2];
  }
  // A value outside the enumerators falls back to the template view.
  return templateView;
}

int compareVersion(const Connection& c, const char* reference) {
  const std::size_t n = std::strlen(reference) + 1;
  // The reference is compared including its terminator, capped at the field's size, so 0 means the
  // same text and the sign follows memcmp.
  return std::memcmp(c.firmwareVersion, reference, std::min(n, sizeof c.firmwareVersion));
}

// Rewrites "Ver 6.18 Aug 07 2007" in place to "Ver 6.18 20070807": the year moves to 9..12, the
// month number to 13..14 and the day to 15..16, with a terminator at 17; an unknown month name
// becomes "13".
void normaliseVersion(char (&v)[52]) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int month = 13;
  for (int i = 0; i < 12; ++i) {
    if (std::memcmp(v + 9, kMonths[i], 3) == 0) {
      month = i + 1;
      break;
    }
  }
  // Year and day are copied out first because their new places overlap the old ones; the day lands
  // on 15..16, where the year began at 16.
  char year[4], day[2];
  std::memcpy(year, v + 16, 4);
  std::memcpy(day, v + 13, 2);
  std::memcpy(v + 9, year, 4);
  std::memcpy(v + 15, day, 2);
  v[17] = '\0';
  v[13] = month < 10 ? '0' : '1';
  v[14] = static_cast<char>('0' + (month < 10 ? month : month - 10));
}

Reply exchangeWithin(Connection& c, int timeoutMs, std::uint16_t command, std::span<const std::uint8_t> request,
                     int replyCapacity, std::uint8_t fill) {
  Reply reply;
  // Pre-filling lets readExchange tell bytes the engine wrote from bytes it left alone.
  reply.area.fill(fill);
  reply.size = static_cast<std::size_t>(std::clamp(replyCapacity, 0, static_cast<int>(reply.area.size())));
  if (request.size() > reply.area.size()) {
    // The engine would refuse it the same way; nothing is sent.
    reply.code = static_cast<std::uint16_t>(CMD_ACK_ERROR_CMD);
    return reply;
  }
  // The request is sent from the same area the reply is read into, and the code field goes in by
  // pointer, so the engine can replace it.
  std::copy(request.begin(), request.end(), reply.area.begin());
  reply.code = command;
  reply.result = VXEMBPRO_SENDCMD(c.engine, &reply.code, reply.area.data(), static_cast<int>(reply.size),
                                  static_cast<int>(request.size()), timeoutMs);
  return reply;
}

Reply exchange(Connection& c, std::uint16_t command, std::span<const std::uint8_t> request, int replyCapacity,
               int extraMs) {
  return exchangeWithin(c, c.shortTimeout + extraMs, command, request, replyCapacity);
}

// Trailing bytes still holding kNotSent are trimmed back, never into the request's own bytes; for
// a 4-byte request and a capacity of 100 with the last 40 untouched, carried is 60 and bytes from
// 60 on become zero.
Reply readExchange(Connection& c, std::uint16_t command, std::span<const std::uint8_t> request, int replyCapacity) {
  Reply reply = exchangeWithin(c, c.shortTimeout, command, request, replyCapacity, kNotSent);
  std::size_t end = reply.size;
  while (end > request.size() && reply.area[end - 1] == kNotSent) --end;
  // A reply that ends within the request's length counts as carrying nothing, and the whole area
  // is zeroed.
  reply.carried = end > request.size() ? end : 0;
  std::fill(reply.area.begin() + static_cast<std::ptrdiff_t>(reply.carried), reply.area.end(), std::uint8_t{0});
  return reply;
}

std::optional<std::string> queryOption(Connection& c, const char* name, int timeoutMs) {
  const std::size_t nameLength = std::strlen(name);
  // The name is sent with its terminator, so it must fit VX_MAX_DATA with that byte.
  if (nameLength + 1 > VX_MAX_DATA) return std::nullopt;
  const Reply reply = exchangeWithin(c, timeoutMs, CMD_OPTIONS_RRQ,
                                     {reinterpret_cast<const std::uint8_t*>(name), nameLength + 1}, kOptionReply);
  if (!reply.ok()) return std::nullopt;
  if (nameLength + 1 >= kOptionReply) return std::string();
  // The text after "name=", ending at the reply area's last byte at the latest.
  const auto text = reply.bytes().first(kOptionReply - 1).subspan(nameLength + 1);
  const auto end = std::find(text.begin(), text.end(), std::uint8_t{0});
  return std::string(text.begin(), end);
}

namespace {
std::optional<std::string> probeOption(Connection& c, const char* name) {
  for (int i = 0; i < kOptionTries; ++i) {
    if (auto value = queryOption(c, name, kOptionTimeoutMs)) return value;
  }
  return std::nullopt;
}

int readFirmwareVersion(Connection& c, char* out, std::size_t outSize) {
  const Reply reply = exchange(c, CMD_VERSION_RRQ, {}, kVersionReply);
  if (!reply.ok()) return VX_ERR_EXCHANGE;
  // The device's text is at most 50 bytes; the copy is always terminated.
  const auto text = reply.bytes();
  const auto n =
      std::min<std::size_t>(std::find(text.begin(), text.end(), std::uint8_t{0}) - text.begin(), outSize - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return VX_OK;
}

int registerEvents(Connection& c, std::int32_t mask) {
  unsigned char data[4];
  vxbytes::writeU32(data, static_cast<std::uint32_t>(mask));
  return exchange(c, CMD_EVENT, data, 4).status();
}

// Takes ownership, so the Connection is destroyed when this returns, after its buffers, batch and
// engine are released.
void closeConnection(std::unique_ptr<Connection> c) {
  c->bulkBuffer.release();
  c->userBuffer.release();
  c->batch.end();
  if (c->engine != nullptr) VXEMBPRO_CLOSE(c->engine);
  c->engine = nullptr;
}

// The probe both connect calls share; the handle, or null after closing.
void* probe(std::unique_ptr<Connection> c, bool network) {
  if (readFirmwareVersion(*c, c->firmwareVersion, 51) != VX_OK) {
    closeConnection(std::move(c));
    return nullptr;
  }
  normaliseVersion(c->firmwareVersion);
  const auto os = probeOption(*c, "~OS");
  // The option counts when it was read and is not "NONE"; an empty value counts only over a serial
  // line.
  c->hasOsOption = os && *os != "NONE" && !(network && os->empty());
  const auto extend = probeOption(*c, "~ExtendFmt");
  // A value that was never read gives 0.
  c->extendFormat = extend ? std::atoi(extend->c_str()) : 0;
  if (needsEventRegistration(*c)) registerEvents(*c, 0x7FFF);
  c->rtLogCounter = 0;
  const auto platform = probeOption(*c, "~Platform");
  c->tftMachine = platform && platform->find("TFT") != std::string::npos;
  // Depends on tftMachine, so it must follow the platform probe.
  c->newRtLogFormat = hasNewRealTimeFormat(*c, c->tftMachine);
  // Ownership passes to the caller as a raw handle, which VX_Close takes back.
  return c.release();
}

std::unique_ptr<Connection> newConnection() {
  auto c = std::make_unique<Connection>();
  // Until the probe reads the device's text, the version field holds firmware::kPin2Version.
  std::memcpy(c->firmwareVersion, firmware::kPin2Version, sizeof firmware::kPin2Version);
  return c;
}
}  // namespace
}  // namespace vxsdk

using vxsdk::Connection;

VX_EXPORT void* VX_Connect_NET(const char* ipAddress, int port, VxEventCallback eventCallback, intptr_t userData,
                               int commKey) {
  if (ipAddress == nullptr) return nullptr;
  auto c = vxsdk::newConnection();
  // The address pointer is passed to the engine as an integer.
  c->engine = VXEMBPRO_INIT("comms.dll", reinterpret_cast<intptr_t>(ipAddress), static_cast<std::uint16_t>(port), 0,
                            eventCallback, userData, commKey);
  c->shortTimeout = 8000;
  c->longTimeout = 12000;
  c->blockSize = 16384;
  // On a failed init, the unique_ptr frees the Connection and the caller gets null.
  if (c->engine == nullptr) return nullptr;
  return vxsdk::probe(std::move(c), true);
}

VX_EXPORT void* VX_Connect_COM(int port, int machineNumber, int baudRate, VxEventCallback eventCallback,
                               intptr_t userData, int commKey, const char* phoneNumber) {
  auto c = vxsdk::newConnection();
  c->blockSize = 4096;
  if (phoneNumber != nullptr && phoneNumber[0] != '\0') {
    c->viaModem = true;
    std::strncpy(c->phoneNumber, phoneNumber, sizeof c->phoneNumber - 1);
  }
  // A zero baud rate is refused here, before it would divide at the timeout step.
  if (baudRate == 0) return nullptr;
  if (c->viaModem) {
    // The engine refuses a number it cannot keep whole, so pass it as given.
    c->engine = VXEMBPRO_INITEX("brokerlink.dll", port, static_cast<std::uint16_t>(machineNumber), baudRate,
                                eventCallback, userData, commKey, phoneNumber);
  } else {
    c->engine = VXEMBPRO_INIT("brokerlink.dll", port, static_cast<std::uint16_t>(machineNumber), baudRate,
                              eventCallback, userData, commKey);
  }
  // At 115200 baud the unit is 1000, giving timeouts of 8000 and 16000; at 9600 it is 12000,
  // giving 96000 and 192000.
  const int unit = 115200000 / baudRate;
  c->shortTimeout = unit * 8;
  c->longTimeout = unit * 16;
  if (c->engine == nullptr) return nullptr;
  return vxsdk::probe(std::move(c), false);
}

VX_EXPORT int VX_Close(void* handle) {
  // Taking the handle back into a unique_ptr means the Connection is freed when closeConnection
  // ends.
  std::unique_ptr<Connection> c(vxsdk::fromHandle(handle));
  if (!c) return VX_ERR_NULL;
  vxsdk::closeConnection(std::move(c));
  return VX_OK;
}

// Answers the engine's last error, not one kept per connection.
VX_EXPORT int VX_LastError(void) { return VXEMBPRO_LASTERROR(); }

VX_EXPORT int VX_RegEvent(void* handle, int eventMask) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  return vxsdk::registerEvents(*c, eventMask);
}

VX_EXPORT int VX_SetProgressCallback(void* handle, VxProgressCallback callback, intptr_t userData) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  // The engine's callback has the same arguments; its lock makes this safe
  // while a transfer of the connection runs on another thread.
  return VXEMBPRO_SETPROGRESS(c->engine, callback, userData) == 1 ? VX_OK : VX_ERR_NULL;
}

VX_EXPORT int VX_GetFirmwareVersion(void* handle, char* version) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr || version == nullptr) return VX_ERR_NULL;
  // Reads afresh with no normalisation, so at most 49 characters plus the terminator go into the
  // caller's 50 bytes.
  return vxsdk::readFirmwareVersion(*c, version, 50);
}

VX_EXPORT int VX_GetSDKVersion(char* version) {
  if (version == nullptr) return VX_ERR_NULL;
  std::memcpy(version, vxsdk::kSdkVersion, sizeof vxsdk::kSdkVersion);
  return VX_OK;
}

VX_EXPORT int VX_EnableDevice(void* handle) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  // An enable request carries no data.
  return vxsdk::exchange(*c, CMD_ENABLEDEVICE).status();
}

VX_EXPORT int VX_DisableDevice(void* handle, int timeOut) {
  Connection* c = vxsdk::fromHandle(handle);
  if (c == nullptr) return VX_ERR_NULL;
  unsigned char data[4];
  // The timeout travels as four bytes.
  vxbytes::writeU32(data, static_cast<std::uint32_t>(timeOut));
  return vxsdk::exchange(*c, CMD_DISABLEDEVICE, data, 4).status();
}
