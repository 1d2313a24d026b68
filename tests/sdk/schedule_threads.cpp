// Direct schedule uploads on two connections at once: each terminal receives
// only its own blocks, whole.
#include <array>
#include <thread>
#include <vector>

#include "sdk_fixture.h"

namespace {
using vxsim::Bytes;

TEST(ScheduleThreads, TwoConnectionsUploadingAtOnceKeepTheirBlocks) {
  constexpr int kRounds = 20;
  constexpr int kEntries = 252;
  // Each side owns its simulator, connection and byte mark, so a block holding the other side's
  // mark shows crossed uploads.
  struct Side {
    vxsim::Simulator sim;
    void* handle = nullptr;
    std::uint8_t mark = 0;
    std::array<int, kRounds> results{};
  };
  std::array<Side, 2> sides;
  sides[0].mark = 0x11;
  sides[1].mark = 0xA7;
  for (Side& s : sides) {
    s.handle = sdktest::connect(s.sim);
    ASSERT_NE(s.handle, nullptr);
  }
  // Every round sends a 24-byte header and 252 eight-byte entries, all filled with the side's
  // mark.
  const auto upload = [](Side& s) {
    std::array<std::uint8_t, 24> header{};
    header.fill(s.mark);
    std::vector<std::uint8_t> entries(8 * kEntries, s.mark);
    for (int& result : s.results) result = VX_UploadUserSCH(s.handle, header.data(), kEntries, entries.data());
  };
  {
    // The jthreads join at the closing brace, so both uploads are over before any result is
    // checked.
    std::jthread first(upload, std::ref(sides[0]));
    std::jthread second(upload, std::ref(sides[1]));
  }
  for (Side& s : sides) {
    for (int result : s.results) EXPECT_EQ(result, 1);
    Bytes expected(24, s.mark);
    // The expected block is the header, the entry count as two bytes (252, then 0), then the 2016
    // entry bytes.
    expected.push_back(kEntries);
    expected.push_back(0);
    expected.insert(expected.end(), 8 * kEntries, s.mark);
    const auto blocks = s.sim.messages().schedules;
    EXPECT_EQ(blocks, std::vector<Bytes>(kRounds, expected));
    VX_Close(s.handle);
  }
}
}  // namespace
