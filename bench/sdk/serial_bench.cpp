// Serial links over the simulator's paced line: an attendance download against
// the line's limit (bytes on the wire x 10 bits / baud) and against the
// payload alone, the connect time at each baud, and the same download through
// linebroker.
//   serial_bench --benchmark_filter=Download/100000$   (about a minute at 115200)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "sim/serial_line.h"
#include "sim/vxsim.h"
#include "tests/linebroker/broker_harness.h"
#include "vxsdk.h"
#include "vxsdk/api/connection.h"

namespace {
constexpr int kPort = 62;
constexpr std::uint32_t kBaud = 115200;

struct Line {
  vxsim::Simulator sim;
  vxsim::SerialLine line;
  std::unique_ptr<lbtest::BrokerProcess> broker;
  Line(std::uint32_t baud, std::size_t records, bool brokered) : line({.baud = baud, .modem = {}}) {
    sim.setTerminal(vxsim::makeTerminal({.seed = 9, .users = 10, .attendance = records}));
    line.attach(1, sim);
    ::setenv(("VX_COM" + std::to_string(kPort)).c_str(), line.path().c_str(), 1);
    if (brokered) {
      broker = std::make_unique<lbtest::BrokerProcess>(
          std::vector<std::string>{"COM" + std::to_string(kPort), std::to_string(baud)});
      broker->ready();
      broker->discardOutput();
    }
  }
};

void download(benchmark::State& state, bool brokered) {
  const auto records = static_cast<std::size_t>(state.range(0));
  Line l(kBaud, records, brokered);
  double payload = 0, wire = 0, seconds = 0;
  for (auto _ : state) {
    void* h = VX_Connect_COM(kPort, 1, static_cast<int>(kBaud), nullptr, 0, 0, nullptr);
    if (h == nullptr) {
      state.SkipWithError("no connection");
      return;
    }
    const std::uint64_t before = l.line.bytesToHost();
    const auto start = std::chrono::steady_clock::now();
    const int r = VX_ReadLog(h, 1);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    wire += static_cast<double>(l.line.bytesToHost() - before);
    payload += vxsdk::fromHandle(h)->attLogView.length;
    VX_Close(h);
    if (r != 1) state.SkipWithError("download failed");
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["seconds"] = seconds / n;
  state.counters["wire_bytes"] = wire / n;
  state.counters["payload_bytes"] = payload / n;
  // Shares of the line's rate: 1 would be a line that never idles.
  state.counters["line_share"] = (wire * 10 / kBaud) / seconds;
  state.counters["payload_share"] = (payload * 10 / kBaud) / seconds;
}

void Download(benchmark::State& state) { download(state, false); }
void DownloadThroughBroker(benchmark::State& state) { download(state, true); }
BENCHMARK(Download)->Arg(10000)->Arg(100000)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(DownloadThroughBroker)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void Connect(benchmark::State& state) {
  const auto baud = static_cast<std::uint32_t>(state.range(0));
  Line l(baud, 0, false);
  for (auto _ : state) {
    void* h = VX_Connect_COM(kPort, 1, static_cast<int>(baud), nullptr, 0, 0, nullptr);
    state.PauseTiming();
    if (h == nullptr) state.SkipWithError("no connection");
    VX_Close(h);
    state.ResumeTiming();
  }
}
BENCHMARK(Connect)->Arg(9600)->Arg(115200)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
