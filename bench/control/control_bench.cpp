// Options and device control against the in-process simulated terminal: an
// option read and a scrambled write (one exchange each), a 640 x 480
// fingerprint capture with and without its bitmap file, and the scrambling
// itself.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/session.h"
#include "sim/vxsim.h"
#include "vxsdk.h"
#include "vxsdk/api/options.h"

namespace {
using vxbench::Session;

void BM_OptionRead(benchmark::State& state) {
  Session s;
  // Set before timing; each iteration checks only that the call returns 1, not the text written.
  s.sim.setOption("~SerialNumber", "VX5-0000042");
  char value[100];
  for (auto _ : state) {
    if (VX_GetSerialNumber(s.handle, value) != 1) state.SkipWithError("read failed");
  }
}
BENCHMARK(BM_OptionRead)->UseRealTime();

void BM_ScrambledWrite(benchmark::State& state) {
  Session s;
  for (auto _ : state) {
    if (VX_SetSysOption(s.handle, "~ProductTime", "2010-04-28 12:00:00") != 1) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_ScrambledWrite)->UseRealTime();

void BM_Scramble51(benchmark::State& state) {
  // The 51-character input is built once outside the loop, so only the scramble call is timed;
  // DoNotOptimize keeps its result from being discarded.
  const std::string value(51, '7');
  for (auto _ : state) benchmark::DoNotOptimize(vxsdk::scrambleValue(value, 0x28));
}
BENCHMARK(BM_Scramble51);

void BM_Capture640x480(benchmark::State& state) {
  Session s;
  vxsim::Bytes pixels(640 * 480);
  // Each pixel is its index times 7 truncated to a byte, so pixel 40 gets 280 mod 256 = 24 and the
  // image is not uniform.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  s.sim.setCaptureImage(vxsim::CaptureImage{640, 480, pixels, true});
  // The process ID in the name keeps runs started at the same time from sharing one file.
  const std::string file = "/tmp/control_bench_" + std::to_string(::getpid()) + ".bmp";
  // Arg(0) passes a null file name to the capture and Arg(1) passes this path.
  const bool toFile = state.range(0) != 0;
  std::vector<unsigned char> image(pixels.size());
  for (auto _ : state) {
    int width = 0, height = 0;
    if (VX_CaptureImage(s.handle, 1, &width, &height, image.data(), toFile ? file.c_str() : nullptr) != 1)
      state.SkipWithError("capture failed");
  }
  std::remove(file.c_str());
  // Counts 640 x 480 = 307,200 bytes per iteration, whether or not a file was written.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(pixels.size()));
}
BENCHMARK(BM_Capture640x480)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
