// User schedules to an in-process simulated terminal over loopback: one block
// of 252 entries uploaded directly, and a collection of 1,000 blocks of 8
// entries sent as one upload. The transport pauses 10 ms after every datagram
// longer than 10 bytes, so an upload of N 1024-byte chunks cannot take less
// than N x 10 ms; each reports its time as a ratio to that limit. Medians of
// repetitions.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <vector>

#include "bench/session.h"
#include "sim/vxsim.h"
#include "vxsdk.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr double kPaceMs = 10.0;
constexpr std::size_t kChunk = 1024;

using Bench = vxbench::Session;

void report(benchmark::State& state, double totalMs, std::size_t bytes) {
  const auto runs = static_cast<double>(state.iterations());
  const double limitMs = static_cast<double>((bytes + kChunk - 1) / kChunk) * kPaceMs;
  state.counters["total_ms"] = totalMs / runs;
  state.counters["pacing_limit_ms"] = limitMs;
  state.counters["ratio_to_limit"] = totalMs / runs / limitMs;
}

void BM_DirectUpload252Entries(benchmark::State& state) {
  Bench b;
  const std::array<unsigned char, 24> header{};
  const std::vector<unsigned char> entries(8 * 252, 7);
  double totalMs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (VX_UploadUserSCH(b.handle, header.data(), 252, entries.data()) != 1) {
      state.SkipWithError("upload failed");
      return;
    }
    totalMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  report(state, totalMs, 26 + 8 * 252);
}

void BM_Collection1000Blocks(benchmark::State& state) {
  constexpr int kBlocks = 1000, kEntries = 8;
  Bench b;
  const std::array<unsigned char, 24> header{};
  const std::vector<unsigned char> entries(8 * kEntries, 3);
  double totalMs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    VX_BeginUploadUserSCH(b.handle);
    for (int i = 0; i < kBlocks; ++i) VX_UploadUserSCH(b.handle, header.data(), kEntries, entries.data());
    if (VX_EndUploadUserSCH(b.handle) != 1) {
      state.SkipWithError("upload failed");
      return;
    }
    totalMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  report(state, totalMs, kBlocks * (26 + 8 * kEntries));
}
}  // namespace

BENCHMARK(BM_DirectUpload252Entries)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Collection1000Blocks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
