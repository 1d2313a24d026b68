// Progress of bulk transfers: what the callback is told on each download path
// and for uploads, on which thread, and that registering is safe while a
// transfer runs on another thread.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"

namespace {
using enginetest::openEngine;
using vxsim::Bytes;

using enginetest::streamGapMicros;

// One record per callback invocation: the thread it ran on, and the done and expected byte counts
// exactly as the engine passed them.
struct Call {
  std::thread::id thread;
  std::int64_t done, expected;
};
// The engine hands the Recorder back through the intptr_t it was registered with. The mutex guards
// calls between the callback and take.
struct Recorder {
  std::mutex mutex;
  std::vector<Call> calls;
  static void callback(intptr_t self, int64_t done, int64_t expected) {
    auto* r = reinterpret_cast<Recorder*>(self);
    std::lock_guard lock(r->mutex);
    r->calls.push_back({std::this_thread::get_id(), done, expected});
  }
  std::vector<Call> take() {
    std::lock_guard lock(mutex);
    // Swaps the list out for an empty one, so each transfer's calls are checked apart from the
    // ones before it.
    return std::exchange(calls, {});
  }
};

Bytes pattern(std::size_t size) {
  Bytes b(size);
  // Byte i is the low 8 bits of (i * 131) >> 5; for example, i = 1 gives 4 and i = 2 gives 8.
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 131) >> 5);
  return b;
}

// Every call on the caller's thread, one expected size, bytes done never going
// back, and the last call saying the transfer is complete.
void expectWholeTransfer(const std::vector<Call>& calls, std::int64_t expected) {
  // A fatal assertion, so calls.back() below is never reached on an empty list.
  ASSERT_FALSE(calls.empty());
  // Starts at 0, so a first report of 0 bytes done passes.
  std::int64_t previous = 0;
  for (const Call& c : calls) {
    EXPECT_EQ(c.thread, std::this_thread::get_id());
    EXPECT_EQ(c.expected, expected);
    EXPECT_GE(c.done, previous);
    EXPECT_LE(c.done, c.expected);
    previous = c.done;
  }
  EXPECT_EQ(calls.back().done, expected);
}

// One download path: its test name, the simulator's firmware and compression switches, and the
// data set's size in bytes.
struct Path {
  const char* name;
  bool oldFirmware;
  bool compress;
  std::size_t size;
};
class ProgressPaths : public ::testing::TestWithParam<Path> {};

TEST_P(ProgressPaths, ReadsReportEveryBlockUpToTheAnnouncedSize) {
  vxsim::Personality p;
  p.oldFirmware = GetParam().oldFirmware;
  p.compress = GetParam().compress;
  p.streamGapMicros = streamGapMicros();
  vxsim::Simulator sim(p);
  EngineHandle engine = openEngine(sim);
  ASSERT_NE(engine, nullptr);
  Recorder recorder;
  // Registration answers 1 when it succeeds.
  ASSERT_EQ(VXEMBPRO_SETPROGRESS(engine, &Recorder::callback, reinterpret_cast<intptr_t>(&recorder)), 1);
  const Bytes set = pattern(GetParam().size);
  sim.setDataSet(CMD_ATTLOG_RRQ, {}, set);
  // The buffer is 2048 bytes larger than the set, so its size never limits the read.
  Bytes out(set.size() + 2048);
  std::uint16_t code = CMD_ATTLOG_RRQ;
  ASSERT_EQ(VXEMBPRO_READDATA(engine, &code, out.data(), static_cast<int>(out.size()), 0, 65536, 3000),
            static_cast<int>(set.size()));
  const auto calls = recorder.take();
  // A compressed set is fetched as its stored bytes, which only the device knows.
  const std::int64_t expected = GetParam().compress ? calls.back().expected : static_cast<std::int64_t>(set.size());
  expectWholeTransfer(calls, expected);
  // A large uncompressed set must report at least once per 1024 bytes; for 200000 bytes that is at
  // least 195 calls. The 300-byte Inline path is skipped here.
  if (set.size() > 4096 && !GetParam().compress) {
    EXPECT_GE(calls.size(), set.size() / 1024);
  }

  // Registering null removes the callback, so the second identical read must leave the recorder
  // empty.
  ASSERT_EQ(VXEMBPRO_SETPROGRESS(engine, nullptr, 0), 1);
  code = CMD_ATTLOG_RRQ;
  ASSERT_EQ(VXEMBPRO_READDATA(engine, &code, out.data(), static_cast<int>(out.size()), 0, 65536, 3000),
            static_cast<int>(set.size()));
  EXPECT_TRUE(recorder.take().empty()) << "a removed callback is not called";
  VXEMBPRO_CLOSE(engine);
}

INSTANTIATE_TEST_SUITE_P(Paths, ProgressPaths,
                         ::testing::Values(Path{"Query", false, false, 200000}, Path{"QueryCompressed", false, true, 200000},
                                           Path{"Announcement", true, false, 200000}, Path{"Inline", false, false, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Progress, UploadsReportEachAcceptedChunk) {
  vxsim::Simulator sim;
  EngineHandle engine = openEngine(sim);
  ASSERT_NE(engine, nullptr);
  Recorder recorder;
  VXEMBPRO_SETPROGRESS(engine, &Recorder::callback, reinterpret_cast<intptr_t>(&recorder));
  const Bytes data = pattern(5000);
  ASSERT_EQ(VXEMBPRO_SENDDATA(engine, data.data(), static_cast<int>(data.size()), 1000), 1);
  const auto calls = recorder.take();
  expectWholeTransfer(calls, 5000);
  std::vector<std::int64_t> done;
  for (const Call& c : calls) done.push_back(c.done);
  // 5000 bytes go as four 1024-byte chunks and a 904-byte tail, after a first report of 0.
  EXPECT_EQ(done, (std::vector<std::int64_t>{0, 1024, 2048, 3072, 4096, 5000}));
  // A null engine refuses registration with 0.
  EXPECT_EQ(VXEMBPRO_SETPROGRESS(nullptr, &Recorder::callback, 0), 0);
  VXEMBPRO_CLOSE(engine);
}

// Registrations from another thread while reads run: once a registration of
// null returns, the callback it replaced is never called again.
TEST(Progress, RegisteringWhileATransferRunsOnAnotherThread) {
  vxsim::Personality p;
  p.streamGapMicros = streamGapMicros();
  vxsim::Simulator sim(p);
  EngineHandle engine = openEngine(sim);
  ASSERT_NE(engine, nullptr);
  const Bytes set = pattern(300000);
  sim.setDataSet(CMD_ATTLOG_RRQ, {}, set);

  // Set only after the null registration has returned, so any call that sees it is a late call.
  std::atomic<bool> removed{false};
  std::atomic<int> lateCalls{0};
  std::atomic<int> calls{0};
  struct Context {
    std::atomic<bool>* removed;
    std::atomic<int>* late;
    std::atomic<int>* calls;
  } context{&removed, &lateCalls, &calls};
  // A capture-free lambda converts to the plain function pointer the registration takes. Its state
  // comes through the context pointer instead.
  auto callback = [](intptr_t data, int64_t, int64_t) {
    auto* c = reinterpret_cast<Context*>(data);
    if (c->removed->load()) c->late->fetch_add(1);
    c->calls->fetch_add(1);
  };
  std::atomic<bool> reading{true};
  std::thread reader([&] {
    Bytes out(set.size() + 2048);
    for (int i = 0; i < 3; ++i) {
      std::uint16_t code = CMD_ATTLOG_RRQ;
      EXPECT_EQ(VXEMBPRO_READDATA(engine, &code, out.data(), static_cast<int>(out.size()), 0, 16384, 3000),
                static_cast<int>(set.size()));
    }
    reading = false;
  });
  // Switch the callback on and off while the reads run, ending with it off.
  while (calls.load() < 20 && reading.load()) {
    VXEMBPRO_SETPROGRESS(engine, callback, reinterpret_cast<intptr_t>(&context));
    std::this_thread::yield();
  }
  // Must come before removed is set. Otherwise calls from the still-active registration would be
  // counted as late.
  VXEMBPRO_SETPROGRESS(engine, nullptr, 0);
  removed = true;
  reader.join();
  // Shows the callback really ran during the reads, so the zero count of late calls tests
  // something.
  EXPECT_GT(calls.load(), 0);
  EXPECT_EQ(lateCalls.load(), 0);
  VXEMBPRO_CLOSE(engine);
}

// A callback may register another one (or remove itself) without blocking.
TEST(Progress, ACallbackMayReplaceItself) {
  vxsim::Simulator sim;
  EngineHandle engine = openEngine(sim);
  ASSERT_NE(engine, nullptr);
  struct Self {
    EngineHandle engine;
    int calls = 0;
  } self{engine};
  VXEMBPRO_SETPROGRESS(engine, [](intptr_t data, int64_t, int64_t) {
    auto* s = reinterpret_cast<Self*>(data);
    ++s->calls;
    // Removes itself from inside its own call. The read must still finish rather than block, and
    // the count of 1 shows the removal took effect at once.
    VXEMBPRO_SETPROGRESS(s->engine, nullptr, 0);
  }, reinterpret_cast<intptr_t>(&self));
  const Bytes set = pattern(20000);
  sim.setDataSet(CMD_ATTLOG_RRQ, {}, set);
  Bytes out(set.size() + 2048);
  std::uint16_t code = CMD_ATTLOG_RRQ;
  EXPECT_EQ(VXEMBPRO_READDATA(engine, &code, out.data(), static_cast<int>(out.size()), 0, 65536, 3000),
            static_cast<int>(set.size()));
  EXPECT_EQ(self.calls, 1);
  VXEMBPRO_CLOSE(engine);
}
}  // namespace
