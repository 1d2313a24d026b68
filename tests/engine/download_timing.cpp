// How long a 6 MB attendance download takes from the in-process simulator
// on 127.0.0.1, the way the SDK reads it (VXEMBPRO_READDATA). Prints, per
// read path, the median of the good runs among five and how many failed; run
// by hand to compare systems (the Windows build under Wine against Linux).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "sim/vxsim.h"
#include "wirecore.h"

namespace {
constexpr std::size_t kSetSize = std::size_t{6} << 20;
constexpr int kRuns = 5;

// One read of the whole set; its time in ms, or a negative number when it failed.
double timedRead(EngineHandle engine, std::vector<std::uint8_t>& out) {
  std::uint16_t code = CMD_ATTLOG_RRQ;
  const auto start = std::chrono::steady_clock::now();
  const int got = VXEMBPRO_READDATA(engine, &code, out.data(), static_cast<int>(out.size()), 0, 65536, 3000);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return code == CMD_ACK_OK && got == static_cast<int>(kSetSize) ? took.count() : -1;
}
}  // namespace

int main() {
  struct Path {
    const char* name;
    bool oldFirmware;
  };
  int status = 0;
  for (const Path path : {Path{"query", false}, Path{"announcement", true}}) {
    vxsim::Personality personality;
    personality.oldFirmware = path.oldFirmware;
    vxsim::Simulator sim(personality);
    vxsim::Bytes set(kSetSize);
    for (std::size_t i = 0; i < set.size(); ++i) set[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    sim.setDataSet(CMD_ATTLOG_RRQ, {}, set);
    EngineHandle engine =
        VXEMBPRO_INIT("comms.dll", reinterpret_cast<intptr_t>("127.0.0.1"), sim.port(), 0, nullptr, 0, 0);
    if (engine == nullptr) {
      std::printf("%s: no connection to the simulator\n", path.name);
      return 1;
    }
    std::vector<std::uint8_t> out(kSetSize + 2048);
    std::vector<double> times;
    int failed = 0;
    for (int run = 0; run < kRuns; ++run) {
      const double ms = timedRead(engine, out);
      if (ms < 0)
        ++failed;
      else
        times.push_back(ms);
    }
    VXEMBPRO_CLOSE(engine);
    if (times.empty()) {
      std::printf("6 MB download, %s path: all %d runs failed\n", path.name, kRuns);
      status = 1;
      continue;
    }
    std::sort(times.begin(), times.end());
    std::printf("6 MB download, %s path: median %.0f ms of %zu good runs (fastest %.0f, slowest %.0f), %d failed\n",
                path.name, times[times.size() / 2], times.size(), times.front(), times.back(), failed);
  }
  return status;
}
