// Bulk transfers on the simulator: query path, announcement path and uploads,
// driven over a plain UDP socket.
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <algorithm>

#include "host_socket.h"
#include "sim/vxsim.h"

namespace vxsim::test {
namespace {

// Compressible but not trivial: repeating runs with a slow drift.
Bytes pattern(std::size_t size) {
  Bytes out(size);
  // Bytes step through 0..12 in runs of 7, plus 1 per 300 positions: position 7 gives 1, position
  // 300 gives 42 % 13 + 1 = 4.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((i / 7) % 13 + (i / 300));
  return out;
}

Bytes queryRequest(std::uint16_t command, std::initializer_list<std::uint8_t> request, std::uint8_t first = 1) {
  // The query data is always 11 bytes: the first byte, 1 unless a test passes another, the command
  // at offset 1, then up to 8 request bytes from offset 3; further request bytes are dropped and
  // unused ones stay 0.
  Bytes out(11, 0);
  out[0] = first;
  vxbytes::writeU16(&out[1], command);
  std::size_t at = 3;
  for (const std::uint8_t b : request)
    if (at < out.size()) out[at++] = b;
  return out;
}

Bytes range(std::uint32_t start, std::uint32_t length) {
  // Eight bytes: the start, then the length, each through u32le.
  Bytes out = u32le(start);
  const Bytes second = u32le(length);
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

// One block stream as the host received it.
struct Stream {
  std::uint32_t total = 0;
  std::uint32_t blockSize = 0;
  std::vector<Reply> blocks;
  bool closed = false;  // the closing CMD_ACK_OK arrived
  // Set by an 8-byte CMD_PREPARE_DATA, which also supplies total and blockSize.
  bool announced = false;
};

// Reads a stream answering `replyId` until its closing acknowledgement, or
// until the link stays quiet.
Stream readStream(HostSocket& host, std::uint16_t replyId, int quietMs = 2000) {
  Stream s;
  // A timeout ends the loop with closed still false; any packet other than an announcement or a
  // block ends it too, and closed is true only for CMD_ACK_OK.
  while (auto packet = host.receive(quietMs)) {
    EXPECT_EQ(packet->header.replyId, replyId);
    if (packet->header.code == CMD_PREPARE_DATA && packet->data.size() == 8) {
      s.announced = true;
      s.total = vxbytes::readU32(&packet->data[0]);
      s.blockSize = vxbytes::readU32(&packet->data[4]);
    } else if (packet->header.code == CMD_DATA) {
      s.blocks.push_back(std::move(*packet));
    } else {
      s.closed = packet->header.code == CMD_ACK_OK;
      break;
    }
  }
  return s;
}

// Puts the blocks of a stream together by their indices.
Bytes assemble(const Stream& s) {
  Bytes out(s.total);
  for (const Reply& block : s.blocks) {
    // The block index travels in the sessionId field: with a block size of 1024, block 2 lands at
    // offset 2048. A block that would run past total fails the expectation and is skipped.
    const std::size_t at = std::size_t{block.header.sessionId} * s.blockSize;
    EXPECT_LE(at + block.data.size(), out.size());
    if (at + block.data.size() <= out.size()) std::copy(block.data.begin(), block.data.end(), out.begin() + at);
  }
  return out;
}

TEST(SimQuery, SizesInlineThresholdHashAndCompression) {
  struct Case {
    std::size_t size;
    bool compress;
    std::uint32_t packetSize;
  };
  const Case cases[] = {{0, false, 1024},    {1, false, 1024},    {1000, false, 1024}, {1001, false, 1024},
                        {5000, false, 1024}, {5000, false, 300},  {1001, true, 1024},  {20000, true, 1024},
                        {9000, true, 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " compress " << c.compress << " packet " << c.packetSize);
    Personality personality;
    personality.compress = c.compress;
    personality.packetSize = c.packetSize;
    Simulator sim(personality);
    HostSocket host(sim.port());
    const Bytes set = pattern(c.size);
    sim.setDataSet(CMD_ATTLOG_RRQ, {}, set);

    auto answer = host.exchange(CMD_QUERY_DATA, 1, queryRequest(CMD_ATTLOG_RRQ, {}));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->header.replyId, 1);
    // Sets of 1 to 1000 bytes come back inline in one CMD_DATA; an empty set and larger ones are
    // prepared and described by a 13-byte CMD_ACK_OK holding a compressed flag, the stored size,
    // the final size and a hash.
    if (c.size > 0 && c.size <= 1000) {
      EXPECT_EQ(answer->header.code, CMD_DATA);
      EXPECT_EQ(answer->data, set);
      continue;
    }
    ASSERT_EQ(answer->header.code, CMD_ACK_OK);
    ASSERT_EQ(answer->data.size(), 13u);
    const bool compressed = answer->data[0] != 0;
    const std::uint32_t stored = vxbytes::readU32(&answer->data[1]);
    const std::uint32_t final = vxbytes::readU32(&answer->data[5]);
    const std::uint32_t hash = vxbytes::readU32(&answer->data[9]);
    EXPECT_EQ(final, c.size);
    EXPECT_EQ(compressed, c.compress && c.size > 0);
    // An empty set is never marked compressed and stores nothing, so there is nothing to fetch.
    if (c.size == 0) {
      EXPECT_EQ(stored, 0u);
      continue;
    }
    if (c.compress) {
      EXPECT_LT(stored, final);
    }

    // Fetch the stored bytes in ranges of up to 4096, as a host would.
    Bytes fetched;
    std::uint16_t id = 2;
    // Reply IDs count up from 2, one per range; a stored size of 5000 is fetched as 4096 bytes and
    // then 904.
    for (std::uint32_t start = 0; start < stored; start += 4096, ++id) {
      const std::uint32_t length = std::min<std::uint32_t>(4096, stored - start);
      host.send(CMD_READ_DATA, id, range(start, length));
      const Stream s = readStream(host, id);
      EXPECT_TRUE(s.announced && s.closed);
      EXPECT_EQ(s.total, length);
      EXPECT_EQ(s.blockSize, c.packetSize);
      // Each range comes as ceil(length / packet size) blocks: 4096 bytes in 300-byte packets is
      // 14 blocks, the last holding 196.
      ASSERT_EQ(s.blocks.size(), (length + c.packetSize - 1) / c.packetSize);
      for (std::size_t i = 0; i < s.blocks.size(); ++i) {
        EXPECT_EQ(s.blocks[i].header.sessionId, i);
        EXPECT_TRUE(s.blocks[i].checksumOk);
      }
      const Bytes part = assemble(s);
      fetched.insert(fetched.end(), part.begin(), part.end());
    }
    ASSERT_EQ(fetched.size(), stored);
    // The hash covers the stored bytes, compressed or not, and decompression must restore the
    // original set exactly.
    EXPECT_EQ(wire::BufferHash(fetched), hash);
    if (compressed) {
      ASSERT_EQ(lzo_init(), LZO_E_OK);
      Bytes expanded(final);
      lzo_uint length = expanded.size();
      ASSERT_EQ(lzo1x_decompress_safe(fetched.data(), fetched.size(), expanded.data(), &length, nullptr), LZO_E_OK);
      EXPECT_EQ(length, final);
      EXPECT_EQ(expanded, set);
    } else {
      EXPECT_EQ(fetched, set);
    }

    // After CMD_FREE_DATA the prepared set is gone, so a read of even one byte is refused.
    auto freed = host.exchange(CMD_FREE_DATA, 100);
    ASSERT_TRUE(freed);
    EXPECT_EQ(freed->header.code, CMD_ACK_OK);
    auto afterFree = host.exchange(CMD_READ_DATA, 101, range(0, 1));
    ASSERT_TRUE(afterFree);
    EXPECT_EQ(afterFree->header.code, CMD_ACK_ERROR);
  }
}

TEST(SimQuery, SetsAreChosenByCommandAndRequestBytes) {
  Simulator sim;
  HostSocket host(sim.port());
  sim.setDataSet(CMD_DB_RRQ, std::vector<std::uint8_t>{5}, pattern(10));
  sim.setDataSet(CMD_DB_RRQ, std::vector<std::uint8_t>{2}, pattern(20));
  // The provider answers request byte n with n bytes of 0xAB, and its nullopt for 0 becomes a
  // refusal.
  sim.setDataSetProvider(CMD_USERTEMP_RRQ, [](std::span<const std::uint8_t> request) -> std::optional<Bytes> {
    if (request[0] == 0) return std::nullopt;
    return Bytes(request[0], 0xAB);
  });

  struct Case {
    std::uint16_t command;
    std::initializer_list<std::uint8_t> request;
    std::uint16_t code;
    std::size_t size;
  };
  // Sets are found by command and request bytes with trailing zeros ignored; no match, or a
  // provider's nullopt, gives CMD_ACK_ERROR with no data.
  const Case cases[] = {
      {CMD_DB_RRQ, {5}, CMD_DATA, 10},
      {CMD_DB_RRQ, {2, 0, 0}, CMD_DATA, 20},  // trailing zeros do not matter
      {CMD_DB_RRQ, {7}, CMD_ACK_ERROR, 0},
      {CMD_ATTLOG_RRQ, {}, CMD_ACK_ERROR, 0},
      {CMD_USERTEMP_RRQ, {3}, CMD_DATA, 3},
      {CMD_USERTEMP_RRQ, {0}, CMD_ACK_ERROR, 0},
  };
  std::uint16_t id = 1;
  for (const Case& c : cases) {
    auto reply = host.exchange(CMD_QUERY_DATA, id++, queryRequest(c.command, c.request));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header.code, c.code) << c.command;
    EXPECT_EQ(reply->data.size(), c.size) << c.command;
  }
}

TEST(SimQuery, MalformedRequestsAreRefused) {
  Personality personality;
  personality.inlineLimit = 0;  // every set is prepared
  personality.uploadLimit = 4096;
  Simulator sim(personality);
  HostSocket host(sim.port());
  sim.setDataSet(CMD_ATTLOG_RRQ, {}, pattern(3000));

  // Nothing prepared yet, then a prepared set of 3000 bytes.
  auto early = host.exchange(CMD_READ_DATA, 1, range(0, 10));
  ASSERT_TRUE(early);
  EXPECT_EQ(early->header.code, CMD_ACK_ERROR);
  auto prepared = host.exchange(CMD_QUERY_DATA, 2, queryRequest(CMD_ATTLOG_RRQ, {}));
  ASSERT_TRUE(prepared);
  ASSERT_EQ(prepared->header.code, CMD_ACK_OK);

  struct Case {
    const char* name;
    std::uint16_t command;
    Bytes data;
  };
  // Every malformed request is refused under its own reply ID. The read past the end asks 2990 +
  // 11 = 3001 of 3000 bytes; the wrapping read's end 16 + 0xFFFFFFF8 overflows 32 bits to 8; 4097
  // is one above the upload limit.
  const Case cases[] = {
      {"read request shorter than 8 bytes", CMD_READ_DATA, {0, 0, 0, 0, 10, 0, 0}},
      {"read of 0 bytes", CMD_READ_DATA, range(0, 0)},
      {"read past the end", CMD_READ_DATA, range(2990, 11)},
      {"read starting past the end", CMD_READ_DATA, range(3001, 1)},
      {"read whose end wraps around", CMD_READ_DATA, range(16, 0xFFFFFFF8u)},
      {"query shorter than 3 bytes", CMD_QUERY_DATA, {1, CMD_ATTLOG_RRQ}},
      {"query not starting with 1", CMD_QUERY_DATA, queryRequest(CMD_ATTLOG_RRQ, {}, 2)},
      {"upload size shorter than 4 bytes", CMD_PREPARE_DATA, {1, 0}},
      {"upload above the limit", CMD_PREPARE_DATA, u32le(4097)},
      {"chunk without an upload", CMD_DATA, {1, 2, 3}},
  };
  std::uint16_t id = 10;
  for (const Case& c : cases) {
    auto reply = host.exchange(c.command, id, c.data);
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->header.code, CMD_ACK_ERROR) << c.name;
    EXPECT_EQ(reply->header.replyId, id++) << c.name;
  }

  // The prepared set survived the refusals.
  host.send(CMD_READ_DATA, 50, range(2990, 10));
  const Stream tail = readStream(host, 50);
  EXPECT_TRUE(tail.closed);
  EXPECT_EQ(tail.total, 10u);
}

TEST(SimAnnounce, DataSetCommandsSentDirectlyAreStreamed) {
  Personality personality;
  // With old firmware the query path is unknown, and the data-set command itself streams the set.
  personality.oldFirmware = true;
  Simulator sim(personality);
  HostSocket host(sim.port());
  const Bytes set = pattern(2500);
  sim.setDataSet(CMD_ATTLOG_RRQ, {}, set);

  auto query = host.exchange(CMD_QUERY_DATA, 1, queryRequest(CMD_ATTLOG_RRQ, {}));
  ASSERT_TRUE(query);
  EXPECT_EQ(query->header.code, CMD_ACK_UNKNOWN);

  host.send(CMD_ATTLOG_RRQ, 2);
  const Stream s = readStream(host, 2);
  EXPECT_TRUE(s.announced && s.closed);
  EXPECT_EQ(s.total, 2500u);
  EXPECT_EQ(s.blockSize, 1024u);
  // 2500 bytes in 1024-byte blocks give 3 blocks, the last holding 2500 − 2048 = 452.
  ASSERT_EQ(s.blocks.size(), 3u);
  EXPECT_EQ(s.blocks[2].data.size(), 452u);
  EXPECT_EQ(assemble(s), set);

  // Without a registered set the command is not a data-set read.
  auto other = host.exchange(CMD_OPLOG_RRQ, 3);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->header.code, CMD_ACK_UNKNOWN);
}

TEST(SimUpload, ChunksChecksumConsumerAndFree) {
  Bytes seenByConsumer;  // outlives the simulator that writes it
  Simulator sim;
  HostSocket host(sim.port());
  sim.setUploadConsumer(CMD_APPLY_BUFFER, [&](std::span<const std::uint8_t> upload, const Request& r)
                                              -> std::optional<std::vector<Packet>> {
    seenByConsumer.assign(upload.begin(), upload.end());
    return std::vector<Packet>{r.reply(CMD_ACK_OK, 77)};
  });
  const Bytes source = pattern(2501);  // one byte more, for the overlong chunk
  const Bytes upload(source.begin(), source.end() - 1);
  const std::span<const std::uint8_t> all(source);

  // Announces a 2500-byte upload.
  auto open = host.exchange(CMD_PREPARE_DATA, 1, u32le(2500));
  ASSERT_TRUE(open);
  EXPECT_EQ(open->header.code, CMD_ACK_OK);

  // Consuming an incomplete upload is refused.
  const std::uint8_t params[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  auto tooEarly = host.exchange(CMD_APPLY_BUFFER, 2, params);
  ASSERT_TRUE(tooEarly);
  EXPECT_EQ(tooEarly->header.code, CMD_ACK_ERROR);

  struct Chunk {
    std::uint16_t replyId;
    std::size_t offset, length;
    std::uint16_t expected;
  };
  // Repeating reply ID 3 gets CMD_ACK_REPEAT instead of storing the bytes twice, and the 453-byte
  // chunk would end at 2501, past the announced size, so it is refused and the 452-byte retry
  // under the same ID completes the upload.
  const Chunk chunks[] = {
      {3, 0, 1024, CMD_ACK_OK},
      {3, 0, 1024, CMD_ACK_REPEAT},  // the host repeats a chunk whose ack it lost
      {4, 1024, 1024, CMD_ACK_OK},
      {5, 2048, 453, CMD_ACK_ERROR},  // one byte more than announced
      {5, 2048, 452, CMD_ACK_OK},
  };
  for (const Chunk& c : chunks) {
    auto reply = host.exchange(CMD_DATA, c.replyId, all.subspan(c.offset, c.length));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header.code, c.expected) << c.replyId;
  }

  auto checksum = host.exchange(CMD_BUFFER_CHECKSUM, 6);
  ASSERT_TRUE(checksum);
  EXPECT_EQ(checksum->header.code, CMD_ACK_OK);
  ASSERT_EQ(checksum->data.size(), 4u);
  // The checksum is wire::BufferHash of the 2500 announced bytes, so neither the repeated nor the
  // refused chunk left a trace.
  EXPECT_EQ(vxbytes::readU32(checksum->data.data()), wire::BufferHash(upload));

  auto applied = host.exchange(CMD_APPLY_BUFFER, 7, params);
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->header.code, CMD_ACK_OK);
  // The consumer's reply is sent as built: its 77 arrives in the sessionId field, and the consumed
  // upload is recorded with its command and 8 data bytes.
  EXPECT_EQ(applied->header.sessionId, 77);
  EXPECT_EQ(seenByConsumer, upload);
  const auto consumed = sim.consumedUploads();
  ASSERT_EQ(consumed.size(), 1u);
  EXPECT_EQ(consumed[0].command, CMD_APPLY_BUFFER);
  EXPECT_EQ(consumed[0].commandData, Bytes(params, params + 8));

  auto freed = host.exchange(CMD_FREE_DATA, 8);
  ASSERT_TRUE(freed);
  EXPECT_EQ(freed->header.code, CMD_ACK_OK);
  // Once freed, the upload takes no more chunks.
  auto afterFree = host.exchange(CMD_DATA, 9, all.first(10));
  ASSERT_TRUE(afterFree);
  EXPECT_EQ(afterFree->header.code, CMD_ACK_ERROR);
}

// Block indices (and checksum results) a host sees of one 20-block stream
// under the given plan.
std::vector<std::pair<std::uint16_t, bool>> blocksUnder(const FaultPlan& plan) {
  // Old firmware streams the set directly, 20 × 1024 bytes as 20 blocks; each call builds a fresh
  // simulator, so the same plan and seed must reproduce the same blocks.
  Personality personality;
  personality.oldFirmware = true;
  Simulator sim(personality);
  sim.setDataSet(CMD_ATTLOG_RRQ, {}, pattern(20 * 1024));
  sim.setFaults(plan);
  HostSocket host(sim.port());
  host.send(CMD_ATTLOG_RRQ, 1);
  const Stream s = readStream(host, 1);
  EXPECT_TRUE(s.closed);
  std::vector<std::pair<std::uint16_t, bool>> seen;
  for (const Reply& block : s.blocks) seen.emplace_back(block.header.sessionId, block.checksumOk);
  return seen;
}

TEST(SimBulkFaults, BlockFaultsRepeatFromTheirSeed) {
  FaultPlan plan;
  plan.seed = 7;
  plan.rules.push_back({FaultKind::Drop, 0.1, {CMD_DATA}, {}, -1, 0});
  plan.rules.push_back({FaultKind::Reorder, 0.1, {CMD_DATA}, {}, -1, 0});
  // Exactly one block corrupted: block 4.
  plan.rules.push_back(
      {FaultKind::Corrupt, 1.0, {CMD_DATA}, [](const Packet& p) { return p.sessionId == 4; }, 1, 0});
  // Running the plan twice must give identical indices and checksum results; with seed 7 some
  // blocks go missing, and seed 8 must give a different sequence.
  const auto first = blocksUnder(plan);
  EXPECT_EQ(first, blocksUnder(plan));
  EXPECT_LT(first.size(), 20u);  // some blocks were dropped at 10%
  std::size_t bad = 0;
  for (auto [index, ok] : first) {
    if (!ok) {
      ++bad;
      EXPECT_EQ(index, 4);
    }
  }
  EXPECT_LE(bad, 1u);  // block 4 may have been dropped before it was corrupted
  plan.seed = 8;
  EXPECT_NE(first, blocksUnder(plan));
}

TEST(SimBulkFaults, ShapedStreamsChangeTheTotalAndAddBlocksBeyondIt) {
  Personality personality;
  personality.oldFirmware = true;
  Simulator sim(personality);
  HostSocket host(sim.port());
  sim.setDataSet(CMD_ATTLOG_RRQ, {}, pattern(3000));
  // Attempt 0 announces 1024 bytes more than the 3000 sent, 4024, while sending the same 3 blocks;
  // attempt 1 keeps the true total and appends a 16-byte block with index 9, past the three real
  // ones, and the stream still closes normally.
  sim.setStreamShaper([](BlockStream& s) {
    if (s.attempt == 0) s.total += 1024;  // the set seems to change between attempts
    if (s.attempt == 1) s.blocks.push_back(Block{9, Bytes(16, 0xEE)});
  });

  host.send(CMD_ATTLOG_RRQ, 1);
  const Stream first = readStream(host, 1);
  EXPECT_EQ(first.total, 4024u);
  EXPECT_EQ(first.blocks.size(), 3u);

  host.send(CMD_ATTLOG_RRQ, 2);
  const Stream second = readStream(host, 2);
  EXPECT_EQ(second.total, 3000u);
  ASSERT_EQ(second.blocks.size(), 4u);
  EXPECT_EQ(second.blocks.back().header.sessionId, 9);
  EXPECT_TRUE(second.closed);
}

}  // namespace
}  // namespace vxsim::test
