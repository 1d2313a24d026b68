// A 1 MB firmware update and a compressed backup and restore of a full memory
// image (119 blocks of 64 KB: block addresses 0xFF880000 + k x 65536 run out
// of 32 bits at k = 120; seeded bytes that do not compress) against an in-process simulated terminal over
// loopback. Uploads are paced by the transport (10 ms after every datagram
// longer than 10 bytes), so an upload of N 1024-byte chunks takes at least
// N x 10 ms; a backup pauses 200 ms after every block. Each reports its time
// as a ratio to that floor, and the process's peak resident memory after it
// (the simulator, which holds the image and the upload too, included).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim/vxsim.h"
#include "vxsdk.h"
#include "vxsdk/api/backupfiles.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr std::size_t kChunk = 1024;
constexpr double kPacingSeconds = 0.010;

double peakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string firmwareFile(std::size_t size) {
  std::vector<std::uint8_t> image(size);
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 31 + 7);
  static const char digits[] = "0123456789ABCDEF";
  std::string text = "FirmwareVersion=Ver 9.99\nFirmwareLength=" + std::to_string(size) +
                     "\nFirmwareCheckSum=" + std::to_string(vxsdk::backup::imageChecksum(image)) + "\n";
  for (std::size_t i = 0, n = 0; i < size; i += 1000, ++n) {
    text += "Data" + std::to_string(n) + "=";
    for (std::size_t j = i; j < std::min(size, i + 1000); ++j) {
      text += digits[image[j] >> 4];
      text += digits[image[j] & 15];
    }
    text += "\n";
  }
  const std::string name = "/tmp/vx_bench_firmware.txt";
  std::ofstream(name) << text;
  return name;
}

void BM_FirmwareUpload(benchmark::State& state) {
  vxsim::Simulator sim;
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string file = firmwareFile(size);
  for (auto _ : state) {
    sim.setPersonality(vxsim::Personality{});
    void* h = VX_Connect_NET("127.0.0.1", sim.port(), nullptr, 0, 0);
    const auto start = Clock::now();
    const int r = VX_UpdateFirmware(h, file.c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    VX_Close(h);
    if (r != VX_OK) state.SkipWithError("update failed");
    state.SetIterationTime(seconds);
    state.counters["ratio_to_pacing"] = seconds / (static_cast<double>((size + kChunk - 1) / kChunk) * kPacingSeconds);
  }
  state.counters["peak_MiB"] = peakMiB();
  std::remove(file.c_str());
}

void BM_BackupAndRestore(benchmark::State& state) {
  vxsim::Simulator sim;
  const std::vector<std::uint8_t> list(static_cast<std::size_t>(state.range(0)), 0);
  sim.setStorage(vxsim::seededStorage(list, 1));
  const std::string file = "/tmp/vx_bench_backup.gz";
  const std::size_t image = list.size() * 65536;
  for (auto _ : state) {
    void* h = VX_Connect_NET("127.0.0.1", sim.port(), nullptr, 0, 0);
    auto start = Clock::now();
    const int backedUp = VX_BackupData(h, file.c_str());
    const double backup = std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    const int restored = VX_RestoreData(h, file.c_str());
    const double restore = std::chrono::duration<double>(Clock::now() - start).count();
    VX_Close(h);
    if (backedUp != VX_OK) state.SkipWithError(("backup failed: " + std::to_string(backedUp)).c_str());
    if (restored != VX_OK) state.SkipWithError(("restore failed: " + std::to_string(restored)).c_str());
    state.SetIterationTime(backup + restore);
    state.counters["backup_s"] = backup;
    state.counters["backup_ratio_to_pauses"] = backup / (static_cast<double>(list.size()) * 0.2);
    state.counters["restore_s"] = restore;
    state.counters["restore_ratio_to_pacing"] = restore / (static_cast<double>(image / kChunk) * kPacingSeconds);
  }
  state.counters["peak_MiB"] = peakMiB();
  std::remove(file.c_str());
}

BENCHMARK(BM_FirmwareUpload)->Name("BM_FirmwareUpload/1MB")->Arg(1 << 20)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FirmwareUpload)->Name("BM_FirmwareUpload/small")->Arg(16384)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_BackupAndRestore)->Name("BM_BackupAndRestore/7.4MB")->Arg(119)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_BackupAndRestore)->Name("BM_BackupAndRestore/small")->Arg(2)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
}  // namespace

BENCHMARK_MAIN();
