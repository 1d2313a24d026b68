// Recovery on a lossy link: the simulated terminal drops a seeded share of
// what it sends (replies, blocks, acknowledgements), and each workload is
// timed clean and lossy in the same run; the figure is their ratio.
// Arguments: loss in percent.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <random>
#include <vector>

#include "sim/vxsim.h"
#include "vxsdk.h"
#include "wirecore.h"

namespace {
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRecords = 100000;

vxsim::FaultPlan loss(double share) {
  vxsim::FaultPlan plan;
  plan.seed = 26;
  if (share > 0) plan.rules.push_back({vxsim::FaultKind::Drop, share, {}, {}, -1, 0});
  return plan;
}

// Times `work` on a clean link and then at the benchmark's loss; the run
// fails when the work fails either way.
void cleanAndLossy(benchmark::State& state, vxsim::Simulator& sim, const std::function<bool()>& work) {
  const double share = static_cast<double>(state.range(0)) / 100;
  double clean = 0, lossy = 0;
  for (auto _ : state) {
    sim.setFaults(loss(0));
    auto start = Clock::now();
    if (!work()) return state.SkipWithError("clean run failed");
    clean += std::chrono::duration<double>(Clock::now() - start).count();
    sim.setFaults(loss(share));
    start = Clock::now();
    if (!work()) return state.SkipWithError("lossy run failed");
    lossy += std::chrono::duration<double>(Clock::now() - start).count();
    sim.setFaults(loss(0));
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["clean_s"] = clean / n;
  state.counters["lossy_s"] = lossy / n;
  state.counters["ratio"] = clean > 0 ? lossy / clean : 0;
}

void AttendanceUnderLoss(benchmark::State& state) {
  vxsim::Simulator sim;
  sim.setTerminal(vxsim::makeTerminal({.seed = 1, .users = 1000, .attendance = kRecords}));
  void* handle = VX_Connect_NET("127.0.0.1", sim.port(), nullptr, 0, 0);
  if (handle == nullptr) return state.SkipWithError("connection failed");
  cleanAndLossy(state, sim, [&] { return VX_ReadLog(handle, 1) == 1; });
  sim.setFaults(loss(0));
  VX_Close(handle);
}
BENCHMARK(AttendanceUnderLoss)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void UploadUnderLoss(benchmark::State& state) {
  vxsim::Simulator sim;
  EngineHandle engine =
      VXEMBPRO_INIT("comms.dll", reinterpret_cast<intptr_t>("127.0.0.1"), sim.port(), 0, nullptr, 0, 0);
  if (engine == nullptr) return state.SkipWithError("connection failed");
  std::vector<unsigned char> data(1u << 20);
  std::mt19937 rng(26);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  cleanAndLossy(state, sim, [&] { return VXEMBPRO_SENDDATA(engine, data.data(), static_cast<int>(data.size()), 2000) == 1; });
  sim.setFaults(loss(0));
  VXEMBPRO_CLOSE(engine);
}
BENCHMARK(UploadUnderLoss)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// What `vx info` asks: connect, four texts, the platform option, close;
// repeated so that a few replies are lost at 1 %.
void InfoUnderLoss(benchmark::State& state) {
  vxsim::Simulator sim;
  auto info = [&] {
    void* handle = VX_Connect_NET("127.0.0.1", sim.port(), nullptr, 0, 0);
    if (handle == nullptr) return false;
    char text[256];
    bool ok = VX_GetFirmwareVersion(handle, text) == 1 && VX_GetSerialNumber(handle, text) == 1;
    int width = 0;
    ok = ok && VX_GetPINWidth(handle, &width) == 1 && VX_GetSysOption(handle, "~Platform", text) == 1;
    VX_Close(handle);
    return ok;
  };
  cleanAndLossy(state, sim, [&] {
    for (int i = 0; i < 50; ++i) {
      if (!info()) return false;
    }
    return true;
  });
}
BENCHMARK(InfoUnderLoss)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}  // namespace

BENCHMARK_MAIN();
