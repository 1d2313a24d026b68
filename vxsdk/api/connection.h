#pragma once
// The record behind every connection handle, and the helpers that the API
// calls share: version thresholds and the option query used while opening.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "platform/bytes.h"
#include "vxsdk.h"
#include "vxsdk/api/lazybuffer.h"
#include "wirecore.h"

namespace vxsdk {
// A view on downloaded records: offsets into its buffer and a length in bytes.
struct View {
  std::size_t start = 0;
  std::size_t cursor = 0;
  std::int32_t length = 0;
  void reset() { *this = View{}; }
};

enum class ViewKind { Template, AttLog, OpLog, AttRule, Department, Shift };

// One area of a batch: its buffer and the bytes used in it after `start`
// (the user cache keeps a 4-byte count first, as a download does).
struct BatchArea {
  explicit BatchArea(std::size_t start = 0) : start(start) {}
  LazyBuffer buffer;
  std::int32_t length = 0;
  const std::size_t start;

  std::size_t used() const { return buffer.allocated() ? static_cast<std::size_t>(std::max(length, 0)) : 0; }
  // Whether `add` more bytes fit after what is used.
  bool fits(std::size_t add) const {
    if (add == 0) return true;
    if (!buffer.allocated() || length < 0 || buffer.size() < start) return false;
    const std::size_t room = buffer.size() - start;
    return static_cast<std::size_t>(length) <= room && add <= room - static_cast<std::size_t>(length);
  }
  // The used bytes (empty when the buffer is missing or the length is not
  // inside it).
  std::span<const std::uint8_t> records() const {
    if (!buffer.allocated() || buffer.size() <= start || length <= 0) return {};
    return buffer.span().subspan(start, std::min<std::size_t>(static_cast<std::size_t>(length), buffer.size() - start));
  }
  // Appends the pieces; the caller has checked fits().
  void append(std::initializer_list<std::span<const std::uint8_t>> pieces) {
    std::size_t at = start + static_cast<std::size_t>(length);
    for (const auto piece : pieces) {
      std::copy(piece.begin(), piece.end(), buffer.data() + at);
      at += piece.size();
    }
    length = static_cast<std::int32_t>(at - start);
  }
  void release() {
    buffer.release();
    length = 0;
  }
};

// A batch update being collected: user entries, index entries and templates
// go to the device as one package; the user cache keeps the users the batch
// adds, so that look-ups by PIN2 find them before the device has them.
struct Batch {
  bool active = false;
  bool overwrite = false;  // begun with overwrite requested
  BatchArea users, index, templates;
  BatchArea userCache{4};

  // Leaves collecting and frees every area.
  void end() {
    active = false;
    for (BatchArea* area : {&users, &index, &templates, &userCache}) area->release();
  }
};

struct Connection {
  EngineHandle engine = nullptr;
  LazyBuffer bulkBuffer;  // shared download buffer of logs, templates, report data
  std::int32_t bulkCapacity = 0;
  View userView;  // inside userBuffer
  View templateView, attLogView, opLogView;
  LazyBuffer userBuffer;
  std::int32_t userCapacity = 0;
  View reportViews[3];  // attendance rules, departments, shifts
  std::int32_t shortTimeout = 0;
  std::int32_t longTimeout = 0;
  std::int32_t lastLogTime = 0;
  std::int32_t pinWidth = 0;
  char firmwareVersion[52] = {};
  bool hasOsOption = false;
  Batch batch;
  bool scheduleUploadMode = false;
  BatchArea schedule;  // user schedule blocks collected for one upload
  std::int32_t extendFormat = 0;
  std::int32_t blockSize = 0;
  std::int32_t rtLogCounter = 0;
  bool viaModem = false;
  char phoneNumber[20] = {};
  bool newRtLogFormat = false;
  bool tftMachine = false;  // the device's "~Platform" option names a TFT device
  std::int32_t lastUserNumber = 0;
  std::array<std::uint8_t, 65536> usedUserNumbers = {};

  View& view(ViewKind kind);
};

// Version thresholds: byte comparison over the reference and its terminator.
int compareVersion(const Connection& c, const char* reference);
inline bool versionAtLeast(const Connection& c, const char* reference) { return compareVersion(c, reference) >= 0; }
inline bool versionBelow(const Connection& c, const char* reference) { return compareVersion(c, reference) < 0; }

// Rewrites "Ver 6.18 Aug 07 2007" in place as "Ver 6.18 20070807".
void normaliseVersion(char (&version)[52]);

// One option read: CMD_OPTIONS_RRQ with the name; the value after "name=",
// or nothing when the device did not answer CMD_ACK_OK.
std::optional<std::string> queryOption(Connection& c, const char* name, int timeoutMs);

// What one command exchange brought back.
struct Reply {
  std::uint16_t code = 0;  // the device's reply code, or the engine's outcome (CMD_ACK_NO, ...)
  int result = 0;          // the reply's result word, or the engine's failure value
  // The reply area: the request, then the reply written over it, zero (or
  // the fill asked for) past both; `size` bytes of it (the capacity asked for, at most one packet's
  // data) belong to the reply.
  std::array<std::uint8_t, VX_MAX_DATA> area{};
  std::size_t size = 0;
  // Set by readExchange(): how far the reply reached.
  std::size_t carried = 0;

  bool ok() const { return code == CMD_ACK_OK; }
  std::span<const std::uint8_t> bytes() const { return std::span(area).first(size); }
  // VX_OK on CMD_ACK_OK, VX_ERR_EXCHANGE otherwise.
  int status() const { return ok() ? VX_OK : VX_ERR_EXCHANGE; }
};

// The one way the API sends a command: the request (at most one packet's
// data; a longer one is not sent and gives CMD_ACK_ERROR_CMD), the reply
// capacity (clamped to one packet's data), and the short time-out plus
// `extraMs`. Every byte the caller sees comes from a zeroed local area.
Reply exchange(Connection& c, std::uint16_t command, std::span<const std::uint8_t> request = {},
               int replyCapacity = 0, int extraMs = 0);
// The same with a time-out of its own instead of the short one. `fill` is
// what the area past the request holds before the reply is written over it,
// so that a caller can tell bytes the reply did not carry.
Reply exchangeWithin(Connection& c, int timeoutMs, std::uint16_t command, std::span<const std::uint8_t> request = {},
                     int replyCapacity = 0, std::uint8_t fill = 0);

// What the area past the request holds, in a read that must tell what its
// reply carried, until the reply is written over it. No record read that way
// ends in this value: digits, months, days, minutes and text in the system
// code page never take it.
constexpr std::uint8_t kNotSent = 0xFF;

// A read whose reply lands on its own request (the reply capacity reaching
// past the request): the exchange runs with the area past the request holding
// kNotSent, and `carried` becomes the end of the last byte past the request
// that the reply overwrote, or 0 when it overwrote none (such a reply cannot
// be told from the request left in the area). Every byte from `carried` on is
// then zero, so neither request bytes nor the fill reach a caller.
Reply readExchange(Connection& c, std::uint16_t command, std::span<const std::uint8_t> request, int replyCapacity);

inline Connection* fromHandle(void* handle) { return static_cast<Connection*>(handle); }
}  // namespace vxsdk
