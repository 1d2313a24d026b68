// The broker's own cost: throughput against reading the same pseudo-terminal
// directly, the delay from a byte on the line to its announcement, and the
// broker's processor time while idle.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "linebroker/serialport.h"
#include "tests/linebroker/broker_harness.h"
#include "tests/linebroker/pty.h"

namespace {
using namespace lbtest;
constexpr int kPort = 77;
constexpr std::size_t kChunk = 4000;

struct Rig {
  PtyPair pty;
  std::unique_ptr<BrokerProcess> broker;
  std::unique_ptr<Client> client;
  Rig() {
    ::setenv("VX_COM77", pty.path.c_str(), 1);
    broker = std::make_unique<BrokerProcess>(std::vector<std::string>{"COM77"});
    // Waits for the broker to be ready before the client is created and registered; the destructor
    // unregisters and then collects the broker's exit code.
    broker->ready();
    broker->discardOutput();
    client = std::make_unique<Client>(kPort);
    client->call(kMsgRegister, 1);
  }
  ~Rig() { client->call(kMsgUnregister, 0); broker->exitCode(); }
};

void DirectPtyRead(benchmark::State& state) {
  PtyPair pty;
  CSerialPort port;
  port.Open(pty.path, 115200);
  std::vector<std::uint8_t> chunk(kChunk, 0x5A), in(kChunk);
  for (auto _ : state) {
    pty.write(chunk);
    std::uint32_t got = 0;
    while (got < kChunk) got += port.Read(in.data(), static_cast<std::uint32_t>(kChunk - got));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}
BENCHMARK(DirectPtyRead)->UseRealTime();

void ThroughBroker(benchmark::State& state) {
  Rig rig;
  std::vector<std::uint8_t> chunk(kChunk, 0x5A);
  for (auto _ : state) {
    rig.pty.write(chunk);
    std::uint64_t got = 0;
    // Each DATA announcement carries its byte count in lParam, and the loop waits for
    // announcements until their counts add up to the chunk written.
    while (got < kChunk) {
      ThreadMessage m = rig.client->await(kMsgData);
      benchmark::DoNotOptimize(rig.client->ring(m.wParam, m.lParam));
      got += m.lParam;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}
BENCHMARK(ThroughBroker)->UseRealTime();

void latencyAndIdle() {
  Rig rig;
  std::vector<double> micros;
  for (int i = 0; i < 2000; ++i) {
    auto start = std::chrono::steady_clock::now();
    // One byte per sample; the clock runs from the write to the DATA announcement.
    rig.pty.write({static_cast<std::uint8_t>(i)});
    rig.client->await(kMsgData);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  // With 2000 sorted samples, the median is element 1000 and p99 is element 2000 x 99 / 100 =
  // 1980.
  std::printf("byte to DATA announcement: median %.1f us, p99 %.1f us (%zu samples)\n", micros[micros.size() / 2],
              micros[micros.size() * 99 / 100], micros.size());

  auto cpuTicks = [&] {
    std::ifstream stat("/proc/" + std::to_string(rig.broker->pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // Fields are read from after the last ')', since the name in parentheses may contain spaces or
    // brackets; +2 skips ') ', which makes the first field read field 3.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    long utime = 0, stime = 0;
    // utime and stime are fields 14 and 15, counted in clock ticks.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
      if (i == 14) utime = std::stol(f);
      if (i == 15) stime = std::stol(f);
    }
    return utime + stime;
  };
  long before = cpuTicks();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::printf("broker processor time while idle for 2 s: %ld ticks of 1/%ld s\n", cpuTicks() - before,
              ::sysconf(_SC_CLK_TCK));
}
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs after all registered benchmarks, so its printed lines follow their report.
  latencyAndIdle();
  return 0;
}
