// The connection's progress callback reaches the engine's bulk reads.
#include <thread>
#include <vector>

#include "sdk_fixture.h"

namespace {
// Each callback appends its (done, expected) pair and flags a call made on a thread other than the
// one stored in `thread`, which the test sets before installing the callback.
struct Calls {
  std::vector<std::pair<std::int64_t, std::int64_t>> seen;
  std::thread::id thread;
  bool otherThread = false;
  static void callback(intptr_t self, int64_t done, int64_t expected) {
    auto* c = reinterpret_cast<Calls*>(self);
    c->seen.emplace_back(done, expected);
    if (std::this_thread::get_id() != c->thread) c->otherThread = true;
  }
};

class ProgressTest : public sdktest::SdkTest {};

TEST_F(ProgressTest, UserDownloadReportsOnTheCallingThreadUntilComplete) {
  // A null handle is refused with -1 before any terminal exists.
  EXPECT_EQ(VX_SetProgressCallback(nullptr, &Calls::callback, 0), -1);
  sim.setTerminal(vxsim::makeTerminal({.seed = 3, .users = 600}));
  Calls calls;
  calls.thread = std::this_thread::get_id();
  ASSERT_EQ(VX_SetProgressCallback(handle, &Calls::callback, reinterpret_cast<intptr_t>(&calls)), 1);
  ASSERT_EQ(VX_ReadUserInfo(handle), 1);
  ASSERT_GT(calls.seen.size(), 2u);
  EXPECT_FALSE(calls.otherThread);
  EXPECT_EQ(calls.seen.back().first, calls.seen.back().second);
  // 600 users of 28 bytes each, so the announced total is at least 16800 bytes.
  EXPECT_GE(calls.seen.back().second, 600 * 28) << "the whole user table was announced";

  // Once the callback is cleared, the log read reports nothing, so `seen` stays empty.
  ASSERT_EQ(VX_SetProgressCallback(handle, nullptr, 0), 1);
  calls.seen.clear();
  ASSERT_EQ(VX_ReadLog(handle, 1), 0);
  EXPECT_TRUE(calls.seen.empty());
}
}  // namespace
