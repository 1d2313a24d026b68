// Buffer allocations that fail: every export that allocates a buffer is run
// with the first, second, ... of its allocations failing. Each failure must
// give the call's documented result, and the same connection must then
// answer the call as if nothing had happened.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "os.h"
#include "sdk_fixture.h"
#include "vxsdk/api/lazybuffer.h"

namespace {
using vxsdk::AllocationFailureForTests;

struct AllocatingCall {
  const char* name;
  std::function<void(void*)> prepare;  // runs before the failure is armed
  std::function<int(void*)> call;
  int failed;  // the result when one of its allocations fails
};

void nothing(void*) {}

class AllocationFailure : public ::testing::Test {
 protected:
  AllocationFailure() { sim.setCaptureImage(vxsim::CaptureImage{4, 2, vxsim::Bytes(8, 0x80), true}); }
  ~AllocationFailure() override { AllocationFailureForTests::disarm(); }

  // One fresh connection with the nth allocation of the call failing: the
  // result, or nothing when the call made fewer than n allocations.
  std::optional<int> runFailing(const AllocatingCall& k, int nth, int healthy) {
    void* handle = sdktest::connect(sim);
    if (handle == nullptr) {
      ADD_FAILURE() << k.name << ": no connection";
      return std::nullopt;
    }
    k.prepare(handle);
    AllocationFailureForTests::arm(nth);
    const int result = k.call(handle);
    const bool struck = !AllocationFailureForTests::pending();
    AllocationFailureForTests::disarm();
    if (struck) {
      // The connection works on: the call now does what it does untroubled.
      k.prepare(handle);
      EXPECT_EQ(k.call(handle), healthy) << k.name << " after allocation " << nth << " failed";
    }
    VX_Close(handle);
    return struck ? std::optional<int>(result) : std::nullopt;
  }

  vxsim::Simulator sim;
  const std::string file = ::testing::TempDir() + "vxalloc_" + std::to_string(sdktest::processId());
};

TEST_F(AllocationFailure, EveryAllocatingCallReportsItAndTheConnectionWorksOn) {
  int width = 0, height = 0;
  const std::vector<AllocatingCall> calls = {
      {"VX_ReadLog", nothing, [](void* h) { return VX_ReadLog(h, 0); }, VX_ERR_UNSUPPORTED},
      {"VX_ReadLog data set", nothing, [](void* h) { return VX_ReadLog(h, 1); }, VX_ERR_UNSUPPORTED},
      {"VX_ReadLogExt", nothing, [](void* h) { return VX_ReadLogExt(h, 3, 0); }, VX_ERR_UNSUPPORTED},
      {"VX_ReadOpLog", nothing, [](void* h) { return VX_ReadOpLog(h, 0); }, VX_ERR_UNSUPPORTED},
      {"VX_ReadRTLog", nothing, [](void* h) { return VX_ReadRTLog(h); }, VX_ERR_UNSUPPORTED},
      {"VX_ReadUserInfo", nothing, [](void* h) { return VX_ReadUserInfo(h); }, VX_ERR_UNSUPPORTED},
      {"VX_ReadTempData", nothing, [](void* h) { return VX_ReadTempData(h); }, VX_ERR_UNSUPPORTED},
      {"VX_SSR_ReadAttRule", nothing, [](void* h) { return VX_SSR_ReadAttRule(h); }, VX_ERR_EXCHANGE},
      {"VX_SSR_ReadDPT", nothing, [](void* h) { return VX_SSR_ReadDPT(h); }, VX_ERR_EXCHANGE},
      {"VX_SSR_ReadTurn", nothing, [](void* h) { return VX_SSR_ReadTurn(h); }, VX_ERR_EXCHANGE},
      {"VX_BeginBatchUpdate", nothing, [](void* h) { return VX_BeginBatchUpdate(h, 0); }, VX_ERR_UNSUPPORTED},
      {"VX_BatchUpdate", [](void* h) { VX_BeginBatchUpdate(h, 0); }, [](void* h) { return VX_BatchUpdate(h); },
       VX_ERR_UNSUPPORTED},
      {"VX_CaptureImage", nothing,
       [&](void* h) {
         width = 0;
         return VX_CaptureImage(h, 1, &width, &height, nullptr, nullptr);
       },
       VX_ERR_UNSUPPORTED},
      {"VX_GetData", nothing, [&](void* h) { return VX_GetData(h, 5, file.c_str()); }, VX_ERR_UNSUPPORTED},
      {"VX_BackupData", nothing, [&](void* h) { return VX_BackupData(h, file.c_str()); }, VX_ERR_UNSUPPORTED},
      {"VX_RestoreData", nothing, [&](void* h) { return VX_RestoreData(h, file.c_str()); }, VX_ERR_UNSUPPORTED},
      {"VX_BackupDataExt", nothing, [&](void* h) { return VX_BackupDataExt(h, file.c_str()); }, VX_ERR_REFUSED_1},
      {"VX_GetCustomFile", nothing, [](void* h) { return VX_GetCustomFile(h, "none.dat"); }, VX_ERR_REFUSED_1},
  };
  for (const auto& k : calls) {
    // What the call gives without any failure, on a connection of its own.
    void* handle = sdktest::connect(sim);
    ASSERT_NE(handle, nullptr);
    k.prepare(handle);
    const int healthy = k.call(handle);
    VX_Close(handle);
    EXPECT_NE(healthy, k.failed) << k.name << " fails without an allocation failure";

    int failures = 0;
    for (int nth = 1;; ++nth) {
      const auto result = runFailing(k, nth, healthy);
      if (!result) break;
      ++failures;
      EXPECT_EQ(*result, k.failed) << k.name << " with allocation " << nth << " failing";
      ASSERT_LT(nth, 16) << k.name << " allocates without end";
    }
    EXPECT_GT(failures, 0) << k.name << " allocated nothing";
  }
  std::remove(file.c_str());
}
}  // namespace
