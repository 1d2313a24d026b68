// Writing users and templates to an in-process simulated terminal over
// loopback: the latency of one user write, and a batch of 1,000 users with two
// templates each (generated templates of 150 to 600 bytes) built, uploaded and
// applied as one package. The upload is paced by the transport, which pauses
// 10 ms after every datagram longer than 10 bytes, so a package of N 1024-byte
// chunks cannot take less than N x 10 ms; the batch reports its time as a
// ratio to that limit. Medians of repetitions.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/session.h"
#include "sim/vxsim.h"
#include "vxsdk.h"
#include "vxsdk/api/connection.h"
#include "vxsdk/codec/codec.h"

namespace {
using Clock = std::chrono::steady_clock;

constexpr int kBatchUsers = 1000;
constexpr int kFingers = 2;
constexpr double kPaceMs = 10.0;
constexpr std::size_t kChunk = 1024;

using Bench = vxbench::Session;

// One user written to the device by number and PIN2 (the user view already
// downloaded, so each write is one exchange and an update of the view).
void BM_SingleUserWrite(benchmark::State& state) {
  Bench b(vxsim::makeTerminal({.seed = 1, .users = 1000}));
  if (b.handle == nullptr || VX_ReadUserInfo(b.handle) != 1) {
    state.SkipWithError("connection or download failed");
    return;
  }
  const int zones[] = {3, 7, 0};
  int n = 0;
  for (auto _ : state) {
    const int number = n++ % 1000 + 1;
    if (VX_SetUserInfo(b.handle, number, "Bench", 1, 1, "123", nullptr, 20000 + number, 2, zones) != 1) {
      state.SkipWithError("write failed");
      return;
    }
  }
  state.counters["writes_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Batch1000UsersTwoTemplates(benchmark::State& state) {
  Bench b(vxsim::TerminalData{});
  if (b.handle == nullptr) {
    state.SkipWithError("connection failed");
    return;
  }
  std::vector<std::array<unsigned char, vxcodec::kTemplateArea>> templates(kBatchUsers * kFingers);
  for (std::size_t i = 0; i < templates.size(); ++i) {
    const vxsim::Bytes t = vxsim::makeTemplate(static_cast<std::uint32_t>(i + 1));
    std::copy(t.begin(), t.end(), templates[i].begin());
  }
  const vxsdk::Connection& c = *vxsdk::fromHandle(b.handle);
  double totalMs = 0, collectMs = 0, limitMs = 0, packageBytes = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    VX_BeginBatchUpdate(b.handle, 1);
    for (int n = 1; n <= kBatchUsers; ++n) {
      char name[9];
      std::snprintf(name, sizeof name, "U%d", n);
      VX_SetUserInfo(b.handle, n, name, 0, 1, nullptr, nullptr, 50000 + n, 1, nullptr);
      for (int f = 0; f < kFingers; ++f)
        VX_SetUserTmp(b.handle, n, f, templates[static_cast<std::size_t>((n - 1) * kFingers + f)].data());
    }
    const auto collected = Clock::now();
    const std::size_t package =
        12 + static_cast<std::size_t>(c.batch.users.length) + c.batch.index.length + c.batch.templates.length;
    if (VX_BatchUpdate(b.handle) != 1) {
      state.SkipWithError("batch failed");
      return;
    }
    const auto end = Clock::now();
    totalMs += std::chrono::duration<double, std::milli>(end - start).count();
    collectMs += std::chrono::duration<double, std::milli>(collected - start).count();
    limitMs += static_cast<double>((package + kChunk - 1) / kChunk) * kPaceMs;
    packageBytes += static_cast<double>(package);
  }
  if (b.sim.terminal().templates.size() != static_cast<std::size_t>(kBatchUsers * kFingers)) {
    state.SkipWithError("templates lost");
    return;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["total_ms"] = totalMs / runs;
  state.counters["collect_ms"] = collectMs / runs;
  state.counters["pacing_limit_ms"] = limitMs / runs;
  state.counters["ratio_to_limit"] = totalMs / limitMs;
  state.counters["package_KiB"] = packageBytes / runs / 1024;
}
}  // namespace

BENCHMARK(BM_SingleUserWrite)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(500)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Batch1000UsersTwoTemplates)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
