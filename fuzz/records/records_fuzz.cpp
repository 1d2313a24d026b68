// Feeds arbitrary downloaded tables to the SDK's record getters and look-ups.
// A connection is set up as a download would leave it (the buffers hold what a
// hostile device sent, the views claim whatever lengths it announced), with no
// engine behind it, so a getter that wants to download again just fails. Every
// getter is then walked to its end and every look-up asked once.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "vxsdk.h"
#include "fuzz/connection_flags.h"
#include "vxsdk/api/connection.h"

namespace {
// Reads the input front to back; past its end everything is zero.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}
  std::uint8_t u8() { return take(1).empty() ? 0 : last_[0]; }
  std::int32_t i32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(u8()) << (8 * i);
    return static_cast<std::int32_t>(v);
  }
  std::span<const std::uint8_t> take(std::size_t n) {
    last_ = rest_.first(std::min(n, rest_.size()));
    rest_ = rest_.subspan(last_.size());
    return last_;
  }
  std::span<const std::uint8_t> rest() { return take(rest_.size()); }

 private:
  std::span<const std::uint8_t> rest_;
  std::span<const std::uint8_t> last_;
};

// A claimed view: inside, at or beyond the end of what the buffer holds.
vxsdk::View claimedView(Input& in, std::size_t bufferSize) {
  vxsdk::View v;
  v.start = bufferSize == 0 ? 0 : in.u8() % (bufferSize + 2);
  v.cursor = v.start;
  switch (in.u8() % 4) {
    case 0: v.length = static_cast<std::int32_t>(bufferSize); break;
    case 1: v.length = static_cast<std::int32_t>(bufferSize - std::min(bufferSize, v.start)); break;
    case 2: v.length = in.i32(); break;
    default: v.length = static_cast<std::int32_t>(bufferSize) + in.u8(); break;
  }
  return v;
}

void fill(vxsdk::LazyBuffer& buffer, std::span<const std::uint8_t> bytes) {
  if (!buffer.allocate(bytes.size())) return;
  if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
}

// Every getter until it has nothing more (bounded: each record takes a byte).
template <class F>
void walk(F&& next) {
  for (int i = 0; i < 70000 && next() == 1; ++i) {
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  vxsdk::Connection c;
  const std::uint8_t flags = in.u8();
  fuzzing::applyFlags(c, flags);

  // The user table (at most 64 KB) and its view, the views of the shared
  // download buffer, then the buffer itself: the rest of the input.
  // (A table of at least one byte: an empty one would make every look-up
  // allocate and scan the full-size user buffer, which only slows the run.)
  const std::size_t userSize = static_cast<std::size_t>(in.u8()) << 8 | in.u8();
  const auto userBytes = in.take(userSize);
  fill(c.userBuffer, userBytes.empty() ? std::span<const std::uint8_t>(&flags, 1) : userBytes);
  c.userCapacity = static_cast<std::int32_t>(c.userBuffer.size());
  std::array<std::uint8_t, 24> viewClaims{};
  const auto claims = in.take(viewClaims.size());
  std::copy(claims.begin(), claims.end(), viewClaims.begin());
  fill(c.bulkBuffer, in.rest());
  c.bulkCapacity = static_cast<std::int32_t>(c.bulkBuffer.size());
  Input claim(viewClaims.data(), viewClaims.size());
  c.userView = claimedView(claim, c.userBuffer.size());
  c.attLogView = claimedView(claim, c.bulkBuffer.size());
  c.opLogView = claimedView(claim, c.bulkBuffer.size());
  c.templateView = claimedView(claim, c.bulkBuffer.size());
  void* handle = &c;

  // Look-ups first, while the views are whole.
  std::array<char, 64> text{};
  std::array<unsigned char, 2048> tmpl{};
  std::array<int, 4> zones{};
  int number = 0, privilege = 0, enabled = 0, pin2 = 0, group = 0, card = 0, department = 0, length = 0;
  unsigned char cardBytes[5] = {1, 0, 0, 0, 0};
  std::array<char, 32> password{};
  for (int probe : {1, 2, 65534, 65535, 70000}) {
    VX_QueryUserInfo(handle, probe, text.data(), &privilege, &enabled, password.data(), cardBytes, &pin2, &group,
                     zones.data());
    VX_QueryUserByPIN2(handle, probe);
    VX_GetUserID(handle, probe);
    VX_GetUserPIN2(handle, probe);
    length = static_cast<int>(tmpl.size());
    VX_QueryUserTemp(handle, probe, probe % 10, tmpl.data(), &length);
  }
  VX_QueryUserByCard(handle, cardBytes);
  SSR_VX_QueryUserInfo(handle, "1", text.data(), &privilege, &enabled, password.data(), &card, &department,
                       zones.data(), &number);
  length = static_cast<int>(tmpl.size());
  SSR_VX_QueryUserTemp(handle, "1", 0, tmpl.data(), &length);

  // Then every walk to its end; the views are shared, so each walk sees what
  // the previous ones left.
  unsigned char verify = 0, state = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, workCode = 0, reserved = 0;
  std::array<int, 4> parameters{};
  std::array<unsigned char, 64> raw{};
  walk([&] {
    return VX_GetUserInfo(handle, &number, text.data(), &privilege, &enabled, password.data(), cardBytes, &pin2,
                          &group, zones.data());
  });
  c.userView.cursor = c.userView.start;
  walk([&] {
    return SSR_VX_GetUserInfo(handle, &number, text.data(), text.data() + 32, &privilege, &enabled,
                              password.data(), &card, &department, zones.data());
  });
  const vxsdk::View att = c.attLogView;
  walk([&] {
    return VX_GetExtLog(handle, &number, &verify, &state, &year, &month, &day, &hour, &minute, &second, &workCode,
                        &reserved);
  });
  c.attLogView = att;
  walk([&] {
    return VX_SSR_GetLog(handle, text.data(), &verify, &state, &year, &month, &day, &hour, &minute, &second,
                         &workCode);
  });
  c.attLogView = att;
  walk([&] { return VX_GetRTLog(handle, &number, raw.data()); });
  walk([&] {
    return VX_GetOpLog(handle, &number, &workCode, parameters.data(), &year, &month, &day, &hour, &minute, &second);
  });
  return 0;
}
