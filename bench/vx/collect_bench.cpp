// vx collect: a fleet of simulated terminals collected by one process into
// SQLite, or into PostgreSQL when VX_BENCH_POSTGRES names a server:
// - BM_Collect/T/R/J: T terminals of R records each into an empty database
//   with J downloads at once; the time of one whole run, records per second,
//   and the collector's peak resident memory per terminal downloaded at once;
// - BM_Collect/1/R/1 is the same terminal alone: the fleet's time against it
//   is the concurrency's cost;
// - BM_Rerun: the same fleet again with nothing new;
// - BM_Insert: the database's cost per record, without any terminal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sim/vxsim.h"
#include "vx/db/store.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;

struct Fleet {
  std::vector<std::unique_ptr<vxsim::Simulator>> sims;
  fs::path dir, file;
  Fleet(int terminals, int records) {
    std::string pattern = (fs::temp_directory_path() / "vxbench-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    file = dir / "fleet.csv";
    std::ofstream out(file);
    out << "name,host,port,key\n";
    for (int i = 0; i < terminals; ++i) {
      auto sim = std::make_unique<vxsim::Simulator>();
      sim->setTerminal(vxsim::makeTerminal(
          {.seed = static_cast<std::uint32_t>(i + 1), .users = 50, .attendance = static_cast<std::size_t>(records)}));
      sim->setCountersFollowData(true);
      sim->setOption("~SerialNumber", std::string("B").append(std::to_string(i)));  // "B" + ... trips a false -Wrestrict of GCC 12
      out << "t" << i << ",127.0.0.1," << sim->port() << ",0\n";
      sims.push_back(std::move(sim));
    }
  }
  ~Fleet() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// The database: a fresh SQLite file, or a fresh PostgreSQL database on the
// server whose socket folder and port VX_BENCH_POSTGRES names ("DIR:PORT").
std::string database(const fs::path& dir) {
  if (const char* pg = std::getenv("VX_BENCH_POSTGRES")) {
    const std::string where = pg;
    const auto colon = where.rfind(':');
    const std::string at = "?host=" + where.substr(0, colon) + "&port=" + where.substr(colon + 1) + "&user=postgres";
    PGconn* c = PQconnectdb(("postgresql:///postgres" + at).c_str());
    PQclear(PQexec(c, "DROP DATABASE IF EXISTS vxbench"));
    PQclear(PQexec(c, "CREATE DATABASE vxbench"));
    PQfinish(c);
    return "postgresql:///vxbench" + at;
  }
  const fs::path db = dir / "bench.db";
  fs::remove(db);
  return db.string();
}

// Runs the collector as a process; its peak resident memory in KiB.
long collect(const Fleet& fleet, const std::string& db, int jobs, benchmark::State& state) {
  std::vector<std::string> args{VX_PROGRAM, "collect", "--fleet", fleet.file.string(),
                                "--db",     db,        "--jobs",  std::to_string(jobs)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    state.SkipWithError("cannot start vx");
    return 0;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("vx collect failed");
  return usage.ru_maxrss;
}

void report(benchmark::State& state, int terminals, int records, int jobs, long peakKiB) {
  state.counters["records_per_s"] =
      benchmark::Counter(static_cast<double>(terminals) * records, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_KiB"] = static_cast<double>(peakKiB);
  state.counters["peak_KiB_per_terminal"] = static_cast<double>(peakKiB) / std::min(terminals, jobs);
}

void BM_Collect(benchmark::State& state) {
  const int terminals = static_cast<int>(state.range(0)), records = static_cast<int>(state.range(1)),
            jobs = static_cast<int>(state.range(2));
  Fleet fleet(terminals, records);
  long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string db = database(fleet.dir);
    state.ResumeTiming();
    peak = std::max(peak, collect(fleet, db, jobs, state));
  }
  report(state, terminals, records, jobs, peak);
}

void BM_Rerun(benchmark::State& state) {
  const int terminals = static_cast<int>(state.range(0)), records = static_cast<int>(state.range(1)),
            jobs = static_cast<int>(state.range(2));
  Fleet fleet(terminals, records);
  const std::string db = database(fleet.dir);
  collect(fleet, db, jobs, state);  // everything is stored before the measured runs
  long peak = 0;
  for (auto _ : state) peak = std::max(peak, collect(fleet, db, jobs, state));
  report(state, terminals, records, jobs, peak);
  state.counters["s_per_terminal"] = benchmark::Counter(
      static_cast<double>(terminals), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Insert(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  std::string pattern = (fs::temp_directory_path() / "vxbench-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto store = vx::db::openStore(database(dir));
    const std::string terminal = "insert-" + std::to_string(getpid()) + "-" + std::to_string(round++);
    std::vector<vx::db::AttendanceRow> rows(static_cast<std::size_t>(records));
    for (int i = 0; i < records; ++i) {
      auto& row = rows[static_cast<std::size_t>(i)];
      row.userId = std::to_string(20000 + i % 500);
      row.number = std::to_string(i % 500);
      row.time = "2010-04-" + std::to_string(10 + i / 86400 % 18) + " 08:00:00";
      row.workCode = i;
    }
    state.ResumeTiming();
    // As the collector stores a terminal's batch.
    store->begin();
    store->putAttendance(terminal, rows);
    store->commit();
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  state.counters["s_per_record"] = benchmark::Counter(
      static_cast<double>(records), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
}  // namespace

BENCHMARK(BM_Collect)
    ->Args({2, 200, 2})
    ->Args({1, 10000, 1})
    ->Args({20, 10000, 16})
    ->Args({200, 10000, 16})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_Rerun)
    ->Args({2, 200, 2})
    ->Args({200, 10000, 16})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_Insert)->Arg(200)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
