// Bulk transfers against the simulator: both download paths, compression,
// faults on the data packets, the adaptive range reads and uploads.
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "platform/bytes.h"
#include "platform/trace.h"

namespace {
using enginetest::openEngine;
using vxsim::Bytes;

using enginetest::streamGapMicros;

// Builds a buffer that is the same for the same size and seed. The loop alternates 512-byte
// stretches: even stretches take bytes from the seeded generator, odd ones repeat i / 4096. For
// example, i = 600 falls in stretch 1 and gets 0, and i = 1024 falls in stretch 2 and gets a
// generated byte.
Bytes randomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  // Half random, half runs, so that compression has something to do.
  for (std::size_t i = 0; i < size; ++i) b[i] = (i / 512) % 2 ? static_cast<std::uint8_t>(i / 4096) : static_cast<std::uint8_t>(rng());
  return b;
}

// Parameter of BulkRoundTrip. oldFirmware selects the announcement read path, compress asks the
// simulator to compress, and name becomes the test's suffix through the generator at the
// instantiation.
struct Device {
  bool oldFirmware = false;
  bool compress = false;
  const char* name;
};

class BulkRoundTrip : public ::testing::TestWithParam<Device> {};

// Reads one data set with VXEMBPRO_READDATA the way the SDK does.
int readSet(EngineHandle engine, std::uint16_t& code, Bytes& out, int blockSize = 65536, int timeoutMs = 3000) {
  // The code is both input and output: it goes in as the data set to read, and the tests then
  // compare it to outcome codes such as CMD_ACK_OK. The return value is the byte count, or a
  // negative value on failure.
  code = CMD_ATTLOG_RRQ;
  return VXEMBPRO_READDATA(engine, &code, out.data(), static_cast<int>(out.size()), 0, blockSize, timeoutMs);
}

TEST_P(BulkRoundTrip, DataSetsArriveByteIdentical) {
  vxsim::Personality p;
  p.oldFirmware = GetParam().oldFirmware;
  p.compress = GetParam().compress;
  // Slows the simulated stream under ThreadSanitizer, so the host can keep up with the blocks.
  p.streamGapMicros = streamGapMicros();
  vxsim::Simulator sim(p);
  EngineHandle engine = openEngine(sim);
  ASSERT_NE(engine, nullptr);
  // 1023, 1024 and 1025 sit on either side of a 1024-byte boundary; 1 MiB and 6 MiB need many
  // blocks.
  for (std::size_t size : {std::size_t{1}, std::size_t{1023}, std::size_t{1024}, std::size_t{1025},
                           std::size_t{1} << 20, std::size_t{6} << 20}) {
    // Using the size as the seed gives each size its own content.
    const Bytes set = randomBytes(size, static_cast<std::uint32_t>(size));
    sim.setDataSet(CMD_ATTLOG_RRQ, {}, set);
    // The 2048 spare bytes leave room beyond the set. Only the first size bytes are compared,
    // after checking that the count is exactly size.
    Bytes out(size + 2048, 0xCC);
    std::uint16_t code = 0;
    const int got = readSet(engine, code, out);
    ASSERT_EQ(code, CMD_ACK_OK) << size;
    ASSERT_EQ(got, static_cast<int>(size)) << size;
    ASSERT_TRUE(std::equal(set.begin(), set.end(), out.begin())) << size;
  }
  VXEMBPRO_CLOSE(engine);
}

// Covers the query path plain and compressed, and the announcement path of old firmware
// uncompressed.
INSTANTIATE_TEST_SUITE_P(Paths, BulkRoundTrip,
                         ::testing::Values(Device{false, false, "Query"}, Device{false, true, "QueryCompressed"},
                                           Device{true, false, "Announcement"}),
                         [](const auto& info) { return std::string(info.param.name); });

// clearRecords at 176 drops the opening exchange, so the zero counts cover only this read. A read
// of an empty set must not issue CMD_READ_DATA or CMD_FREE_DATA.
TEST(BulkRead, EmptySetOnTheQueryPathReadsNothing) {
  vxsim::Simulator sim;
  EngineHandle engine = openEngine(sim);
  ASSERT_NE(engine, nullptr);
  sim.setDataSet(CMD_ATTLOG_RRQ, {}, {});
  sim.clearRecords();
  Bytes out(64);
  std::uint16_t code = 0;
  EXPECT_EQ(readSet(engine, code, out), 0);
  EXPECT_EQ(sim.count(CMD_READ_DATA), 0u);
  EXPECT_EQ(sim.count(CMD_FREE_DATA), 0u);
  VXEMBPRO_CLOSE(engine);
}

// A set whose fetched bytes never match the announced hash (plain or
// compressed) is fetched five times, freed, and reported invalid, never as an
// empty set.
TEST(BulkRead, SetFailingItsHashIsInvalidNotEmpty) {
  for (bool compress : {false, true}) {
    vxsim::Personality p;
    p.compress = compress;
    p.misreportHash = true;
    vxsim::Simulator sim(p);
    EngineHandle engine = openEngine(sim);
    ASSERT_NE(engine, nullptr);
    sim.setDataSet(CMD_ATTLOG_RRQ, {}, randomBytes(3000, 5));
    Bytes out(4096);
    std::uint16_t code = 0;
    // Five fetches, one free and -5 with CMD_ACK_ERROR_DATA, for both the plain and the compressed
    // set.
    EXPECT_EQ(readSet(engine, code, out), -5) << compress;
    EXPECT_EQ(code, CMD_ACK_ERROR_DATA);
    EXPECT_EQ(sim.count(CMD_READ_DATA), 5u);
    EXPECT_EQ(sim.count(CMD_FREE_DATA), 1u);
    VXEMBPRO_CLOSE(engine);
  }
}

// Lost, duplicated, corrupted and reordered data blocks: a strict read either
// completes with the right bytes or fails; it never hands out wrong bytes.
TEST(BulkFaults, DamagedBlocksNeverYieldWrongBytes) {
  const vxsim::FaultKind kinds[] = {vxsim::FaultKind::Drop, vxsim::FaultKind::Duplicate, vxsim::FaultKind::Corrupt,
                                    vxsim::FaultKind::Reorder};
  for (bool oldFirmware : {false, true}) {
    // 40 KiB plus 17 bytes leaves a short final block.
    const Bytes set = randomBytes(40 * 1024 + 17, 99);
    enginetest::OpenedEngine t(enginetest::firmware(oldFirmware), set);
    ASSERT_NE(t.engine, nullptr);
    int completed = 0;
    for (auto kind : kinds) {
      // Range reads wait 32 s / 3 for a lost block, so the query path is
      // spared drops and runs one seed per kind.
      if (!oldFirmware && kind == vxsim::FaultKind::Drop) continue;
      // Old firmware runs seeds 1 to 3; the query path runs only seed 1.
      for (std::uint32_t seed = 1; seed <= (oldFirmware ? 3u : 1u); ++seed) {
        vxsim::FaultPlan plan;
        plan.seed = seed;
        // Each rule hits about 5% of CMD_DATA packets with the chosen kind of damage.
        plan.rules.push_back({kind, 0.05, {CMD_DATA}, {}, -1, 0});
        t.sim.setFaults(plan);
        Bytes out(set.size() + 1024, 0);
        std::uint16_t code = 0;
        // A 16384-byte block size and a 600 ms timeout keep the failing attempts short.
        const int got = readSet(t.engine, code, out, 16384, 600);
        // A read counts as completed only with CMD_ACK_OK and the full length; any such read must
        // also match byte for byte.
        if (code == CMD_ACK_OK && got == static_cast<int>(set.size())) {
          ++completed;
          EXPECT_TRUE(std::equal(set.begin(), set.end(), out.begin())) << static_cast<int>(kind) << "/" << seed;
        } else {
          EXPECT_LE(got, 0) << "a failed read reports no byte count";
        }
      }
    }
    // Faults are cleared before the probe, so only leftovers from the damaged reads could spoil
    // it.
    t.sim.setFaults({});
    EXPECT_GT(completed, 0) << "the block map and the range retries recover most damaged streams";
    // The link is clean afterwards: a plain command gets its own answer.
    std::uint16_t code = 4000;
    // Code 4000 is unknown to the simulator, so only a genuine reply to this command yields
    // CMD_ACK_UNKNOWN. A stray data packet taken as the reply would give something else.
    VXEMBPRO_SENDCMD(t.engine, &code, nullptr, 0, 0, 1000);
    EXPECT_EQ(code, CMD_ACK_UNKNOWN);
  }
}

// The 10 KiB set streams as ten blocks. Attempt 0 loses block 3 and attempt 1 loses block 7, so
// neither attempt alone is complete, but together they cover every block. Exactly two
// CMD_ATTLOG_RRQ requests show that the engine needed no third attempt.
TEST(BulkFaults, MissingBlocksAreFilledFromTheBlockMapOfEarlierAttempts) {
  vxsim::Personality p;
  p.oldFirmware = true;
  vxsim::Simulator sim(p);
  sim.setStreamShaper([](vxsim::BlockStream& s) {
    const std::size_t missing = s.attempt == 0 ? 3 : 7;
    // The size check limits the erase to a complete ten-block stream.
    if (s.blocks.size() == 10) s.blocks.erase(s.blocks.begin() + static_cast<long>(missing));
  });
  EngineHandle engine = openEngine(sim);
  ASSERT_NE(engine, nullptr);
  const Bytes set = randomBytes(10 * 1024, 5);
  sim.setDataSet(CMD_ATTLOG_RRQ, {}, set);
  sim.clearRecords();
  Bytes out(set.size());
  std::uint16_t code = CMD_ATTLOG_RRQ;
  EXPECT_EQ(VXEMBPRO_READDATA1(engine, &code, out.data(), static_cast<int>(out.size()), 0, 1, 300),
            static_cast<int>(set.size()));
  EXPECT_EQ(code, CMD_ACK_OK);
  EXPECT_EQ(out, set);
  EXPECT_EQ(sim.count(CMD_ATTLOG_RRQ), 2u);
  VXEMBPRO_CLOSE(engine);
}

// The 8 KiB set is eight 1024-byte blocks. Attempt 0 drops the last one. Attempt 1 adds a ninth
// block of 0x77 and raises the total to 8192 + 1024 = 9216. The engine must discard the partial
// map, trace the new length, and return all 9216 bytes, whose first 8192 are the set.
TEST(BulkFaults, ChangedTotalBetweenAttemptsRestartsTheMap) {
  vxsim::Personality p;
  p.oldFirmware = true;
  vxsim::Simulator sim(p);
  const Bytes set = randomBytes(8 * 1024, 6);
  sim.setStreamShaper([](vxsim::BlockStream& s) {
    if (s.attempt == 0) s.blocks.pop_back();  // first attempt incomplete
    if (s.attempt == 1) {                     // then the set grows by one block
      s.total += 1024;
      // The new block is numbered after the last block present in the stream.
      vxsim::Block extra{static_cast<std::uint16_t>(s.blocks.size()), Bytes(1024, 0x77)};
      s.blocks.push_back(extra);
    }
  });
  EngineHandle engine = openEngine(sim);
  ASSERT_NE(engine, nullptr);
  sim.setDataSet(CMD_ATTLOG_RRQ, {}, set);
  std::mutex m;
  std::string traces;
  // Engine threads write trace lines, so the appends are guarded by a mutex.
  vxp::setTraceSink([&](std::string_view line) {
    std::lock_guard lock(m);
    traces.append(line);
  });
  Bytes out(set.size() + 1024);
  std::uint16_t code = CMD_ATTLOG_RRQ;
  const int got = VXEMBPRO_READDATA1(engine, &code, out.data(), static_cast<int>(out.size()), 0, 1, 300);
  // The sink captures locals by reference, so it is cleared before they go out of scope.
  vxp::setTraceSink({});
  EXPECT_EQ(got, static_cast<int>(set.size()) + 1024);
  EXPECT_TRUE(std::equal(set.begin(), set.end(), out.begin()));
  EXPECT_NE(traces.find("Dirty Data, Len=9216.\n"), std::string::npos);
  VXEMBPRO_CLOSE(engine);
}

// A 5000-byte set does not fit the 4000-byte buffer. The read returns 0 with CMD_ACK_ERROR_DATA,
// and the probe afterwards shows the rest of the stream was drained.
TEST(BulkFaults, BufferSmallerThanTheTotalFailsAndDrainsTheLink) {
  vxsim::Personality p;
  p.oldFirmware = true;
  vxsim::Simulator sim(p);
  EngineHandle engine = openEngine(sim);
  ASSERT_NE(engine, nullptr);
  sim.setDataSet(CMD_ATTLOG_RRQ, {}, randomBytes(5000, 8));
  Bytes out(4000);
  std::uint16_t code = CMD_ATTLOG_RRQ;
  EXPECT_EQ(VXEMBPRO_READDATA1(engine, &code, out.data(), static_cast<int>(out.size()), 0, 0, 300), 0);
  EXPECT_EQ(code, CMD_ACK_ERROR_DATA);
  std::uint16_t probe = 4000;
  VXEMBPRO_SENDCMD(engine, &probe, nullptr, 0, 0, 1000);
  EXPECT_EQ(probe, CMD_ACK_UNKNOWN) << "no stray data block is taken for the next reply";
  VXEMBPRO_CLOSE(engine);
}

// Four malformed streams: a block numbered 200 placed first, the second block cut to 10 bytes, a
// total of 0x7FFFFFFF against an 8192-byte buffer, and a block size of 0. All four share one
// engine, so each failure must leave the link usable for the next.
TEST(BulkFaults, HostileAnnouncementsFailCleanly) {
  struct Lie {
    const char* what;
    std::function<void(vxsim::BlockStream&)> shape;
  } lies[] = {
      {"block beyond the total", [](vxsim::BlockStream& s) { s.blocks.insert(s.blocks.begin(), {200, Bytes(1024, 1)}); }},
      {"short block", [](vxsim::BlockStream& s) { s.blocks[1].bytes.resize(10); }},
      {"huge total", [](vxsim::BlockStream& s) { s.total = 0x7FFFFFFF; }},
      {"block size zero", [](vxsim::BlockStream& s) { s.blockSize = 0; }},
  };
  vxsim::Personality p;
  p.oldFirmware = true;
  vxsim::Simulator sim(p);
  EngineHandle engine = openEngine(sim);
  ASSERT_NE(engine, nullptr);
  const Bytes set = randomBytes(4096, 9);
  sim.setDataSet(CMD_ATTLOG_RRQ, {}, set);
  for (const auto& lie : lies) {
    sim.setStreamShaper(lie.shape);
    Bytes out(8192, 0);
    std::uint16_t code = CMD_ATTLOG_RRQ;
    const int got = VXEMBPRO_READDATA1(engine, &code, out.data(), static_cast<int>(out.size()), 0, 0, 300);
    EXPECT_LE(got, 0) << lie.what;
    EXPECT_NE(code, CMD_ACK_OK) << lie.what;
  }
  VXEMBPRO_CLOSE(engine);
}

// Every CMD_READ_DATA gets a 3-byte CMD_DATA answer. The handler records the u32 at offset 4 of
// each request, which the assertions match against the chunk sizes tried. The expected 78 entries
// are 13 chunk tries of 6 attempts each: 65536 at index 0, 8192 at index 6, then eleven tries at
// 1024. READMEMORY then gives up with -3.
TEST(BulkRanges, ShrinkingBlockSizeGivesUpAfterElevenSmallReads) {
  vxsim::Simulator sim;
  std::mutex m;
  std::vector<std::uint32_t> lengths;
  sim.setHandler(CMD_READ_DATA, [&](const vxsim::Request& r) {
    std::lock_guard lock(m);
    if (r.data.size() >= 8) lengths.push_back(vxbytes::readU32(r.data.data() + 4));
    // An inline answer of the wrong size: the attempt ends at once.
    return std::vector<vxsim::Packet>{r.reply(CMD_DATA, 0, Bytes(3, 0))};
  });
  EngineHandle engine = openEngine(sim);
  ASSERT_NE(engine, nullptr);
  Bytes out(200000);
  EXPECT_EQ(VXEMBPRO_READMEMORY(engine, CMD_READ_DATA, 0, static_cast<int>(out.size()), 65536, 1, out.data()), -3);
  // The handler runs on the simulator's thread, so the lock is held while lengths is read.
  std::lock_guard lock(m);
  // Every chunk try is one strict read of six attempts.
  ASSERT_EQ(lengths.size(), (2u + 11u) * 6u);
  EXPECT_EQ(lengths[0], 65536u);
  EXPECT_EQ(lengths[6], 8192u);
  for (std::size_t i = 12; i < lengths.size(); ++i) EXPECT_EQ(lengths[i], 1024u);
  VXEMBPRO_CLOSE(engine);
}

// Even though the replacing consumer returns an empty optional, the code still ends as CMD_ACK_OK.
// For sizes 0, 1025 and 3000, (size + 1023) / 1024 gives 0, 2 and 3 CMD_DATA packets. Each upload
// ends with a single CMD_FREE_DATA, and the 8 parameter bytes arrive as the consuming command's
// data.
TEST(BulkUpload, ChunksArriveAndTheConsumingCommandGetsThem) {
  vxsim::Simulator sim;
  EngineHandle engine = openEngine(sim);
  ASSERT_NE(engine, nullptr);
  sim.setUploadConsumer(CMD_APPLY_BUFFER, {});  // default consumer: CMD_ACK_OK
  sim.setUploadConsumer(CMD_APPLY_BUFFER, [](std::span<const std::uint8_t>, const vxsim::Request&) {
    return std::optional<std::vector<vxsim::Packet>>{};
  });
  for (std::size_t size : {std::size_t{0}, std::size_t{1025}, std::size_t{3000}}) {
    // Clearing the records per size keeps each count to a single upload.
    sim.clearRecords();
    const Bytes data = randomBytes(size, static_cast<std::uint32_t>(size) + 1);
    unsigned char params[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::uint16_t code = CMD_APPLY_BUFFER;
    VXEMBPRO_SENDCMDDATA(engine, &code, data.data(), static_cast<int>(data.size()), params, 8, 1000);
    EXPECT_EQ(code, CMD_ACK_OK) << size;
    const auto uploads = sim.consumedUploads();
    ASSERT_FALSE(uploads.empty());
    EXPECT_EQ(uploads.back().upload, data);
    EXPECT_EQ(uploads.back().commandData, Bytes(params, params + 8));
    EXPECT_EQ(sim.count(CMD_DATA), (size + 1023) / 1024) << size;
    EXPECT_EQ(sim.count(CMD_FREE_DATA), 1u);
  }
  VXEMBPRO_CLOSE(engine);
}

// All CMD_PREPARE_DATA requests go unanswered, yet sending nothing still returns 1. The request
// that was sent carries four zero bytes.
TEST(BulkUpload, EmptyUploadSucceedsEvenUnacknowledged) {
  vxsim::Simulator sim;
  EngineHandle engine = openEngine(sim);
  ASSERT_NE(engine, nullptr);
  sim.dropRequests(CMD_PREPARE_DATA, 100);
  EXPECT_EQ(VXEMBPRO_SENDDATA(engine, nullptr, 0, 100), 1);
  auto prepare = sim.waitFor(CMD_PREPARE_DATA, 1000);
  ASSERT_TRUE(prepare);
  EXPECT_EQ(prepare->data, (Bytes{0, 0, 0, 0}));
  VXEMBPRO_CLOSE(engine);
}

// The forced checksum reply cannot match the 2000 bytes sent. The call returns 0, leaves the code
// as it was, and never issues CMD_APPLY_BUFFER.
TEST(BulkUpload, HashMismatchStopsBeforeTheConsumingCommand) {
  vxsim::Simulator sim;
  EngineHandle engine = openEngine(sim);
  ASSERT_NE(engine, nullptr);
  sim.setReply(CMD_BUFFER_CHECKSUM, {CMD_ACK_OK, 0, {1, 2, 3, 4}}, vxsim::kAlways);
  const Bytes data = randomBytes(2000, 11);
  std::uint16_t code = CMD_APPLY_BUFFER;
  EXPECT_EQ(VXEMBPRO_SENDCMDDATA(engine, &code, data.data(), static_cast<int>(data.size()), nullptr, 0, 1000), 0);
  EXPECT_EQ(code, CMD_APPLY_BUFFER) << "the caller's code is left as it was";
  EXPECT_EQ(sim.count(CMD_APPLY_BUFFER), 0u);
  EXPECT_TRUE(sim.consumedUploads().empty());
  VXEMBPRO_CLOSE(engine);
}
}  // namespace
