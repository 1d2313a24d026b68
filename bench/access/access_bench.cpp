// Access control against the in-process simulated terminal: a weekly time
// zone written and read back, one exchange each, and a group record read.
// Medians: --benchmark_repetitions=5 --benchmark_report_aggregates_only=true.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/session.h"
#include "sim/vxsim.h"
#include "vxsdk.h"

namespace {
using vxbench::Session;

void BM_TimeZoneWrite(benchmark::State& state) {
  Session s;
  const std::string zone = "08001730080017300800173008001730080017300000000000000000";
  for (auto _ : state) {
    if (VX_SetTZInfo(s.handle, 1, zone.c_str()) != 1) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_TimeZoneWrite)->UseRealTime();

void BM_TimeZoneRead(benchmark::State& state) {
  Session s;
  char text[57];
  for (auto _ : state) {
    if (VX_GetTZInfo(s.handle, 1, text) != 1) state.SkipWithError("read failed");
  }
}
BENCHMARK(BM_TimeZoneRead)->UseRealTime();

void BM_GroupRecordRead(benchmark::State& state) {
  Session s;
  VX_SetGroupTZ(s.handle, 2, 1, 2, 3, 1, 3);
  int a = 0, b = 0, c = 0, d = 0, e = 0;
  for (auto _ : state) {
    if (VX_GetGroupTZ(s.handle, 2, &a, &b, &c, &d, &e) != 1) state.SkipWithError("read failed");
  }
}
BENCHMARK(BM_GroupRecordRead)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
