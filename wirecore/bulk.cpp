// Bulk data transfer: uploads into the device's transfer buffer in paced
// chunks, downloads by announcement (numbered CMD_DATA blocks) and by query
// (hash-checked ranges, LZO1X decompressed when the device compressed them).
//
// Every size, index and length here comes from the device and is checked
// before it is used: a lying device can make a read fail, never make it write
// outside the caller's buffer or allocate without bound.
#include <lzo/lzo1x.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/export.h"
#include "platform/tick.h"
#include "platform/trace.h"
#include "wirecore/engine.h"

namespace wire {
using vxp::trace;

void Engine::reportProgress(std::int64_t done, std::int64_t expected) {
  std::lock_guard lock(progressMutex);
  if (progress != nullptr) progress(progressData, done, expected);
}

namespace {
constexpr int kChunk = 1024;
constexpr int kChunkExchanges = 5;
constexpr int kDelayStep = 500;
constexpr int kDelayLimit = 5000;
constexpr int kDelayFloor = 150;
constexpr int kStrictAttempts = 6;
constexpr int kMemoryTries = 10;
constexpr int kMinBlock = 1024;
constexpr int kBlockShrink = 8;
constexpr int kRangeRequestSize = 8;  // start and length
constexpr int kFreeTimeoutMs = 1000;
constexpr int kReadDbTimeoutMs = 1000;
constexpr int kSmallestQueryBlock = 496;
constexpr int kDefaultQueryBlock = 8192;
constexpr int kConsumeTimeoutFactor = 4;
constexpr int kRangeTimeoutMs = 32000;
constexpr int kHashFetches = 5;
constexpr int kQueryReply = 1048;
constexpr int kQuerySize = 11;           // 1, the data-set command, 8 request bytes
constexpr int kQueryRequestBytes = 8;
constexpr int kQueryAnswerSize = 13;     // flag, stored size, final size, hash
constexpr int kQueryExtraWaitMs = 4;
constexpr int kQueryRangeTries = 5;
constexpr int kAnnouncementSize = 8;  // total and block size
constexpr int kDrainWaitMs = 100;
constexpr int kTooSmallDrainWaitMs = 200;
constexpr int kClosingWaitMs = 100;
// A read request is sent again no sooner than this: its answer starts a block
// stream, and a lost announcement shows at once when the first block comes.
constexpr int kStreamRetransmitMs = 1000;
// A drain stops after this long even if a device keeps sending.
constexpr std::uint32_t kDrainLimitMs = 10000;
// Packets with a foreign reply id tolerated per expected block before a
// stream is given up as hostile.
constexpr int kStrayPerBlock = 4;
constexpr int kStrayFloor = 1024;

void drainLink(Engine& e, int waitMs, int pauseMs) {
  std::uint8_t packet[kMaxPacket];
  const std::uint32_t start = vxp::tickCount();
  while (e.transport.read(e.link, packet, static_cast<int>(kMaxPacket), waitMs) != 0) {
    if (pauseMs > 0) vxp::sleepMs(static_cast<std::uint32_t>(pauseMs));
    if (static_cast<std::uint32_t>(vxp::tickCount() - start) > kDrainLimitMs) break;
  }
}

// Where the blocks of one read lie in the transfer that the progress
// callback is told about: a range read of a query-path fetch reports at its
// offset within the whole stored size. expected < 0: the read's own total.
struct ProgressSpan {
  std::int64_t base = 0;
  std::int64_t expected = -1;
};

struct Request {
  std::uint8_t bytes[kMaxPacket] = {};
  int length = 0;
};

// State one strict read keeps across its attempts.
struct BlockMap {
  std::vector<std::uint8_t> received;  // one byte per block, sized to the announcement
  std::int64_t pendingTotal = 0;
  // Range reads only: a quiet stream is asked for again early (QuietLimit).
  bool askEarly = false;
  int hastyEnds = 0;  // attempts that gave up on a quiet stream before the packet wait
  bool complete(std::size_t blocks, const std::vector<std::uint8_t>& seen) const {
    for (std::size_t i = 0; i < blocks; ++i) {
      if (!received[i] && !seen[i]) return false;
    }
    return true;
  }
};

// Ends an attempt: a failed one drains the link (unless the stream was just
// seen quiet, when there is nothing left to drain), and the reader is enabled
// again.
int concludeAttempt(Engine& e, std::uint16_t code, int result, std::int64_t total, bool linkQuiet = false) {
  if ((result != total || code != CMD_ACK_OK) && !linkQuiet) drainLink(e, kDrainWaitMs, 0);
  e.readerEnable.set();
  return result;
}

// The stream of one announced read, as the device described it.
struct Stream {
  std::int64_t total = 0;
  std::int64_t blockSize = 0;
  std::size_t blocks = 0;
  std::uint16_t replyId = 0;  // the read request's reply id, carried by every block
};

enum class Block { Stray, Placed, BadLength, BadChecksum };

// How long a range read's block stream may stay quiet before the blocks
// still missing are asked for again (other streams wait the packet wait). The device sends a range's blocks back to back, so a lost
// block shows as a gap far longer than the stream's packet spacing (its
// median gap so far, or the last stream's before the first block): once the
// whole stream should have arrived at its pace so far, the wait ends after
// kQuietFactor times the spacing, at least kQuietFloorMs, at most the packet
// wait. Every attempt of one read that already gave up early waits
// kQuietGrowth times longer, so a terminal that pauses mid-stream is still
// waited out within the attempts the read has.
class QuietLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kQuietFactor = 20;
  static constexpr int kQuietFloorMs = 10;
  static constexpr int kQuietGrowth = 4;

  QuietLimit(int packetWaitMs, std::int64_t knownGapMicros, int hastyEnds, std::size_t blocks, bool adaptive)
      : packetWaitMs_(packetWaitMs),
        gapMicros_(knownGapMicros),
        blocks_(blocks),
        adaptive_(adaptive),
        start_(Clock::now()),
        last_(start_) {
    for (int i = 0; i < hastyEnds && scale_ < packetWaitMs_; ++i) scale_ *= kQuietGrowth;
  }
  // Notes the arrival of a block of the stream.
  void blockArrived() {
    if (!adaptive_) return;
    const auto now = Clock::now();
    gaps_.push_back(std::chrono::duration_cast<std::chrono::microseconds>(now - last_).count());
    last_ = now;
    lastArrivalMicros_ = std::chrono::duration_cast<std::chrono::microseconds>(now - start_).count();
    // The median is taken again as the sample doubles, and every 64 blocks.
    if ((gaps_.size() & (gaps_.size() - 1)) == 0 || gaps_.size() % 64 == 0) {
      std::vector<std::int64_t> sorted(gaps_);
      std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
      gapMicros_ = sorted[sorted.size() / 2];
    }
  }
  std::int64_t medianGapMicros() const { return gapMicros_; }
  // The wait for the next packet.
  int waitMs() const {
    if (!adaptive_ || gapMicros_ < 0) return packetWaitMs_;
    const std::int64_t quietMs = std::max<std::int64_t>(gapMicros_ * kQuietFactor / 1000, kQuietFloorMs) * scale_;
    // Until the stream should be complete at the pace it has kept so far, a
    // pause is not yet a loss (the device or this host may have stalled).
    const auto arrived = static_cast<std::int64_t>(gaps_.size());
    const std::int64_t streamMs =
        arrived > 0 ? lastArrivalMicros_ / arrived * static_cast<std::int64_t>(blocks_) / 1000 : 0;
    const std::int64_t elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    const std::int64_t wait = std::max<std::int64_t>(streamMs - elapsedMs, 0) + quietMs;
    return static_cast<int>(std::min<std::int64_t>(wait, packetWaitMs_));
  }
  // True when a quiet stream was given up on before the packet wait.
  bool hasty() const { return waitMs() < packetWaitMs_; }

 private:
  int packetWaitMs_;
  std::int64_t gapMicros_;
  std::size_t blocks_;
  bool adaptive_;
  std::int64_t scale_ = 1;
  Clock::time_point start_;
  Clock::time_point last_;
  std::int64_t lastArrivalMicros_ = 0;
  std::vector<std::int64_t> gaps_;
};

// Checks one packet of the stream and copies a valid block into place.
Block placeBlock(const Stream& s, std::span<const std::uint8_t> packet, std::span<std::uint8_t> out, int capacity,
                 bool strict, std::size_t& index, std::int64_t& dataLength) {
  if (packet.size() < kHeaderSize || packet.size() > kMaxPacket) return Block::Stray;
  const Header h = Header::decode(packet);
  // Only data blocks of this read count; acknowledgements and events
  // that share the link are passed over.
  if (h.replyId != s.replyId || h.code != CMD_DATA) return Block::Stray;
  index = h.sessionId;
  dataLength = static_cast<std::int64_t>(packet.size() - kHeaderSize);
  const std::int64_t offset = static_cast<std::int64_t>(index) * s.blockSize;
  // A block must lie inside the announced total and carry exactly its
  // share of it (the last block the remainder); anything else would leave
  // a hole that is counted as received.
  const std::int64_t expected = std::min<std::int64_t>(s.blockSize, s.total - offset);
  if (index >= s.blocks || offset + dataLength > s.total || dataLength != expected) return Block::BadLength;
  if (strict && (!checksumValid(packet) || dataLength > capacity)) return Block::BadChecksum;
  if (dataLength > 0) std::memcpy(out.data() + offset, packet.data() + kHeaderSize, static_cast<size_t>(dataLength));
  trace("  %d", static_cast<int>(offset));
  return Block::Placed;
}

// Receives the blocks of an announced stream straight from the link, until
// every block is in or the stream goes quiet. The total on success, else a
// negative result with the code CMD_ACK_ERROR_DATA.
int receiveBlocks(Engine& e, std::uint16_t& code, const Stream& s, std::span<std::uint8_t> out, int capacity,
                  bool strict, int timeoutMs, BlockMap& map, std::vector<std::uint8_t>& seen,
                  const ProgressSpan& progress, bool& linkQuiet) {
  QuietLimit quiet(timeoutMs / 3, map.askEarly ? e.blockGapMicros : -1, map.hastyEnds, s.blocks, map.askEarly);
  std::size_t received = 0;
  std::size_t distinct = 0;
  std::int64_t bytesSeen = 0;
  const std::int64_t expectedBytes = progress.expected >= 0 ? progress.expected : s.total;
  e.reportProgress(progress.base, expectedBytes);
  bool sawFirst = false;
  int stray = 0;
  const int strayLimit =
      std::max<int>(kStrayFloor, static_cast<int>(std::min<std::size_t>(s.blocks, 1 << 20)) * kStrayPerBlock);
  std::uint8_t packet[kMaxPacket];
  int result = 0;
  // Duplicated blocks do not count: a link that repeats packets must not end
  // the stream before its last blocks.
  while (s.blocks > 0 && distinct < s.blocks) {
    const int length = e.transport.read(e.link, packet, static_cast<int>(kMaxPacket), quiet.waitMs());
    linkQuiet = length == 0 && map.askEarly;
    if (length == 0 && quiet.hasty()) ++map.hastyEnds;
    if (length == 0 || stray > strayLimit) {
      if (strict && !map.complete(s.blocks, seen)) {
        code = CMD_ACK_ERROR_DATA;
        result = VXEMBPRO_READ_MISSING;
        trace("Invalid data(size=%d, but %d)\n", static_cast<int>(s.total),
              static_cast<int>(received * static_cast<std::size_t>(s.blockSize)));
      }
      break;
    }
    std::size_t index = 0;
    std::int64_t dataLength = 0;
    const auto bytes = std::span<const std::uint8_t>(packet, static_cast<size_t>(std::max(length, 0)));
    const Block block = length < 0 ? Block::Stray : placeBlock(s, bytes, out, capacity, strict, index, dataLength);
    if (block == Block::Stray) {
      ++stray;
      continue;
    }
    if (block == Block::BadLength) {
      code = CMD_ACK_ERROR_DATA;
      result = VXEMBPRO_READ_BAD_LENGTH;
      trace("Invalid data length\n");
      break;
    }
    if (block == Block::BadChecksum) {
      code = CMD_ACK_ERROR_DATA;
      result = VXEMBPRO_READ_BAD_CHECKSUM;
      trace("Invalid data\n");
      break;
    }
    quiet.blockArrived();
    if (index == 0) sawFirst = true;
    if (!seen[index]) {
      ++distinct;
      bytesSeen += dataLength;
      e.reportProgress(progress.base + bytesSeen, expectedBytes);
    }
    seen[index] = 1;
    ++received;
    if (index == s.blocks - 1 && !strict) break;
    if (strict && map.complete(s.blocks, seen)) break;
  }
  if (quiet.medianGapMicros() >= 0) e.blockGapMicros = quiet.medianGapMicros();
  if (result < 0) return result;
  const bool whole = strict ? map.complete(s.blocks, seen) : (sawFirst && distinct == s.blocks);
  if (s.blocks != 0 && !whole) {
    code = CMD_ACK_ERROR_DATA;
    return VXEMBPRO_READ_INCOMPLETE;
  }
  if (strict) {
    // The device closes the stream with an acknowledgement: take it off the
    // link, waiting no longer for it than for a missing block.
    std::uint8_t closing[kMaxPacket];
    e.transport.read(e.link, closing, static_cast<int>(kMaxPacket), std::min(kClosingWaitMs, quiet.waitMs()));
  }
  code = CMD_ACK_OK;
  return static_cast<int>(s.total);
}

// Reply CMD_PREPARE_DATA: the device announced the total and the block size
// and streams the blocks.
int readAnnounced(Engine& e, std::uint16_t& code, std::span<const std::uint8_t> announcement,
                  std::span<std::uint8_t> out, int capacity, bool strict, int timeoutMs, BlockMap& map,
                  const ProgressSpan& progress) {
  Stream s;
  s.total = vxbytes::i32(announcement, 0);
  s.blockSize = vxbytes::i32(announcement, 4);
  if (s.total < 0 || s.blockSize <= 0) {
    code = CMD_ACK_ERROR_DATA;
    trace("Invalid data length\n");
    drainLink(e, kDrainWaitMs, 0);
    e.readerEnable.set();
    return VXEMBPRO_READ_BAD_LENGTH;
  }
  s.blocks = static_cast<std::size_t>((s.total + s.blockSize - 1) / s.blockSize);
  s.replyId = static_cast<std::uint16_t>(e.replyCounter.load() - 1);
  if (map.pendingTotal != 0 && map.pendingTotal != s.total) {
    map.pendingTotal = 0;
    std::fill(map.received.begin(), map.received.end(), 0);
    trace("Dirty Data, Len=%d.\n", static_cast<int>(s.total));
  }
  if (capacity < s.total || static_cast<std::int64_t>(out.size()) < s.total) {
    e.neededSize = s.total;
    code = CMD_ACK_ERROR_DATA;
    drainLink(e, kTooSmallDrainWaitMs, 0);
    e.readerEnable.set();
    trace("Buffer size(%d) too small, expect %d\n", capacity, static_cast<int>(s.total));
    return 0;
  }
  // Blocks are at most one per byte of the announced total, which fits the
  // caller's buffer, so the map stays bounded by what the caller allotted.
  if (map.received.size() < s.blocks) map.received.resize(s.blocks, 0);
  std::vector<std::uint8_t> seen(s.blocks, 0);
  bool linkQuiet = false;
  int result = receiveBlocks(e, code, s, out, capacity, strict, timeoutMs, map, seen, progress, linkQuiet);
  // A strict read keeps what arrived for its next attempt.
  if (strict && (map.pendingTotal == 0 || map.pendingTotal == s.total) && result != s.total) {
    for (std::size_t i = 0; i < s.blocks; ++i) map.received[i] |= seen[i];
    if (map.complete(s.blocks, seen)) {
      code = CMD_ACK_OK;
      result = static_cast<int>(s.total);
    } else {
      map.pendingTotal = s.total;
    }
  }
  return concludeAttempt(e, code, result, s.total, linkQuiet);
}

// Reply CMD_DATA: the whole answer came inline, accepted only at the length
// a range read arranges (the capacity minus one chunk).
int takeInlineAnswer(Engine& e, std::uint16_t& code, std::span<const std::uint8_t> answer, int replyLength,
                     std::span<std::uint8_t> out, int capacity, BlockMap& map, const ProgressSpan& progress) {
  if (replyLength < 0 || replyLength != capacity - kChunk || static_cast<std::size_t>(replyLength) > out.size()) {
    trace("CMD_PREPARE_DATA have lost\n");
    drainLink(e, kDrainWaitMs, 1);
    return 0;
  }
  if (replyLength > 0) std::memcpy(out.data(), answer.data(), static_cast<size_t>(replyLength));
  if (map.received.empty()) {
    map.received.push_back(1);
  } else {
    map.received[0] = 1;
  }
  code = CMD_ACK_OK;
  e.reportProgress(progress.base + replyLength, progress.expected >= 0 ? progress.expected : replyLength);
  return replyLength;
}

// One attempt of an announcement-path read: announce (send the request),
// receive the blocks, conclude. `capacity` is the caller's stated capacity
// (the inline-answer rule depends on it); `out` is the space that may really
// be written, never more than the capacity.
int ReadTransfer(Engine& e, std::uint16_t& code, const Request& request, std::span<std::uint8_t> out, int capacity,
                 bool strict, int timeoutMs, BlockMap& map, const ProgressSpan& progress) {
  std::uint8_t reply[kMaxPacket];
  std::memcpy(reply, request.bytes, static_cast<size_t>(request.length));
  ExchangePacket(e, code, reply, static_cast<int>(kMaxPacket), request.length, timeoutMs, true, nullptr,
                 kStreamRetransmitMs);
  const int replyLength = e.replyLength.load();
  if (code == CMD_PREPARE_DATA && replyLength >= kAnnouncementSize)
    return readAnnounced(e, code, reply, out, capacity, strict, timeoutMs, map, progress);
  int result = 0;
  if (code == CMD_PREPARE_DATA) {
    code = CMD_ACK_ERROR_DATA;
    result = VXEMBPRO_READ_BAD_LENGTH;
    trace("Invalid data length\n");
  } else if (code == CMD_DATA) {
    result = takeInlineAnswer(e, code, reply, replyLength, out, capacity, map, progress);
  } else if (code != CMD_ACK_ERROR) {
    code = CMD_ACK_NO;
  }
  return concludeAttempt(e, code, result, result > 0 ? result : 0);
}

int ReadData1(Engine& e, std::uint16_t& code, std::span<const std::uint8_t> requestBytes, std::span<std::uint8_t> out,
              int capacity, bool strict, int timeoutMs, const ProgressSpan& progress, bool rangeRead = false) {
  Request request;
  request.length = static_cast<int>(requestBytes.size());
  if (request.length > static_cast<int>(kMaxData)) {
    code = CMD_ACK_ERROR_CMD;
    return 0;
  }
  if (!requestBytes.empty()) std::memcpy(request.bytes, requestBytes.data(), requestBytes.size());
  const std::uint16_t command = code;
  const int attempts = strict ? kStrictAttempts : 1;
  BlockMap map;
  map.askEarly = rangeRead;
  int result = 0;
  bool stoppedEarly = false;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    code = command;
    result = ReadTransfer(e, code, request, out, capacity, strict, timeoutMs, map, progress);
    if (code == CMD_ACK_ERROR || (result >= 0 && code == CMD_ACK_OK)) {
      stoppedEarly = true;
      break;
    }
  }
  if (!stoppedEarly && strict && code == CMD_ACK_OK) code = CMD_ACK_NO;
  return result;
}

enum class RangeRead { Read, DeviceError, TriesOut };

// Reads one range of the prepared buffer.
RangeRead ReadChunk(Engine& e, std::uint16_t command, int start, int length, int tries, std::span<std::uint8_t> out,
              const ProgressSpan& progress) {
  std::uint8_t range[kRangeRequestSize];
  writeU32(range, static_cast<std::uint32_t>(start));
  writeU32(range + 4, static_cast<std::uint32_t>(length));
  for (int t = 0; t < tries; ++t) {
    std::uint16_t code = command;
    const int got = ReadData1(e, code, range, out.first(static_cast<size_t>(length)), length + kChunk, true,
                              kRangeTimeoutMs, progress, true);
    if (code == CMD_ACK_OK && got == length) return RangeRead::Read;
    if (code == CMD_ACK_OK || code == CMD_ACK_ERROR_DATA || code == CMD_DATA || code == CMD_ACK_ERROR_CMD) continue;
    trace("Error of ReadData: %d\n", static_cast<int>(static_cast<std::int16_t>(code)));
    return RangeRead::DeviceError;
  }
  return RangeRead::TriesOut;
}

int ReadMemory(Engine& e, std::uint16_t command, int start, int size, int blockSize, int triesPerBlock,
               std::span<std::uint8_t> out) {
  if (size < 0 || start < 0 || static_cast<std::size_t>(size) > out.size()) return VXEMBPRO_MEMORY_FAILED;
  if (blockSize <= 0) blockSize = kMinBlock;
  if (e.blockSize <= 0) e.blockSize = blockSize;
  int block = blockSize > e.blockSize ? static_cast<int>((static_cast<std::int64_t>(blockSize) + e.blockSize) / 2)
                                      : e.blockSize;
  int triesLeft = kMemoryTries;
  int done = 0;
  e.reportProgress(0, size);
  while (done < size) {
    const int chunk = std::min(block, size - done);
    trace("\nReadBlock: Start=%d, Size=%d, BlockSize=%d, TryLeft=%d\n", start + done, chunk, block, triesLeft);
    const RangeRead outcome = ReadChunk(e, command, start + done, chunk, triesPerBlock, out.subspan(static_cast<size_t>(done)),
                                  ProgressSpan{done, size});
    if (outcome == RangeRead::Read) {
      done += chunk;
      e.reportProgress(done, size);
      e.blockSize = block;
      triesLeft = kMemoryTries;
      continue;
    }
    if (outcome == RangeRead::DeviceError) return VXEMBPRO_MEMORY_DEVICE_ERROR;
    block /= kBlockShrink;
    if (block >= kMinBlock) continue;
    if (triesLeft == 0) return VXEMBPRO_MEMORY_FAILED;
    --triesLeft;
    block = kMinBlock;
  }
  return done;
}

void freeData(Engine& e, int timeoutMs, std::uint16_t& code) {
  code = CMD_FREE_DATA;
  ExchangePacket(e, code, nullptr, 0, 0, timeoutMs, true, nullptr);
}

// What the device answered to CMD_QUERY_DATA about the set it prepared.
struct QueryAnswer {
  bool compressed = false;
  std::int64_t stored = 0;     // bytes to fetch
  std::int64_t finalSize = 0;  // bytes after decompression
  std::uint32_t hash = 0;      // BufferHash of the stored bytes

  static QueryAnswer decode(std::span<const std::uint8_t> b) {
    return {static_cast<std::int8_t>(b[0]) != 0, vxbytes::i32(b, 1), vxbytes::i32(b, 5), vxbytes::u32(b, 9)};
  }
  // The stored bytes must be what the final size allows: the same size when
  // plain, no more than LZO1X's worst-case expansion when compressed. This
  // caps the temporary buffer by the caller's capacity.
  bool plausible() const {
    const std::int64_t storedLimit = compressed ? finalSize + finalSize / 16 + 64 + 3 : finalSize;
    return (compressed || stored == finalSize) && stored <= storedLimit;
  }
};

// Fetches the stored bytes range by range until they match the announced
// hash, at most five times. The bytes read on success, 0 when the hash never
// matched, or a failed range read's result.
int fetchStored(Engine& e, const QueryAnswer& answer, std::span<std::uint8_t> destination, int blockSize) {
  int result = 0;
  for (int fetch = 0; fetch < kHashFetches; ++fetch) {
    result = ReadMemory(e, CMD_READ_DATA, 0, static_cast<int>(answer.stored), blockSize, kQueryRangeTries,
                        destination);
    if (result <= 0) return result;
    if (BufferHash(destination) == answer.hash) return result;
  }
  return 0;
}

bool decompressInto(std::span<const std::uint8_t> stored, std::span<std::uint8_t> out, std::int64_t finalSize) {
  lzo_uint produced = static_cast<lzo_uint>(out.size());
  const int status =
      lzo1x_decompress_safe(stored.data(), static_cast<lzo_uint>(stored.size()), out.data(), &produced, nullptr);
  return status == LZO_E_OK && static_cast<std::int64_t>(produced) == finalSize;
}

// Query-path read: query (announce the set), fetch its stored bytes, free the
// device's buffer, decompress when flagged.
int ReadData2(Engine& e, std::uint16_t& code, std::span<std::uint8_t> out, int requestLength, int blockSize,
              int timeoutMs) {
  const int capacity = static_cast<int>(out.size());
  std::uint8_t query[kQueryReply] = {};
  query[0] = 1;
  writeU16(query + 1, code);
  const int copy = std::clamp(std::min(requestLength, capacity), 0, kQueryRequestBytes);
  if (copy > 0) std::memcpy(query + 3, out.data(), static_cast<size_t>(copy));
  code = CMD_QUERY_DATA;
  ExchangePacket(e, code, query, kQueryReply, kQuerySize, timeoutMs + kQueryExtraWaitMs, true, nullptr);
  const int replyLength = e.replyLength.load();
  if (code == CMD_DATA) {
    code = CMD_ACK_OK;
    const int n = std::clamp(std::min(replyLength, capacity), 0, static_cast<int>(kMaxData));
    if (n > 0) std::memcpy(out.data(), query, static_cast<size_t>(n));
    e.reportProgress(n, n);
    return n;
  }
  if (code != CMD_ACK_OK) return VXEMBPRO_QUERY_REFUSED;
  if (replyLength < kQueryAnswerSize) {
    code = CMD_ACK_ERROR_DATA;
    return 0;
  }
  const QueryAnswer answer = QueryAnswer::decode(query);
  if (answer.finalSize == 0 || answer.stored <= 0) return 0;
  if (answer.finalSize < 0 || capacity < answer.finalSize) {
    if (answer.finalSize > 0) e.neededSize = answer.finalSize;
    freeData(e, timeoutMs, code);
    // The outcome says why nothing was read, whatever the freeing answered:
    // a caller testing for CMD_ACK_OK must not take the refusal for data.
    code = CMD_ACK_ERROR_DATA;
    return VXEMBPRO_QUERY_TOO_SMALL;
  }
  if (!answer.plausible()) {
    freeData(e, timeoutMs, code);
    code = CMD_ACK_ERROR_DATA;
    return 0;
  }
  std::vector<std::uint8_t> temporary;
  std::span<std::uint8_t> destination = out.first(static_cast<size_t>(answer.compressed ? 0 : answer.stored));
  if (answer.compressed) {
    temporary.resize(static_cast<size_t>(answer.stored));
    destination = temporary;
  }
  int result = fetchStored(e, answer, destination, blockSize);
  freeData(e, timeoutMs, code);
  if (result > 0 && answer.compressed && !decompressInto(temporary, out, answer.finalSize)) result = 0;
  if (result > 0) return static_cast<int>(answer.finalSize);
  // Five fetches that never matched the hash, or stored bytes that did not
  // decompress to the final size: the set is invalid, which the outcome and
  // the result both say. (A plain 0 would read as an empty set, and a caller
  // would take a damaged log for one without records.)
  if (result == 0) {
    code = CMD_ACK_ERROR_DATA;
    return VXEMBPRO_QUERY_INVALID;
  }
  return result;
}

bool queryCapable(std::uint16_t command) {
  switch (command) {
    case CMD_DB_RRQ:
    case CMD_USERTEMP_RRQ:
    case CMD_OPTIONS_RRQ:
    case CMD_ATTLOG_RRQ:
    case CMD_OPLOG_RRQ:
    case CMD_BACKUP_ITEM_RRQ:
    case CMD_NEWLOG_RRQ:
      return true;
    default:
      return false;
  }
}

std::span<std::uint8_t> callerBuffer(unsigned char* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return {};
  return {buffer, static_cast<size_t>(capacity)};
}

int SendData(Engine& e, std::span<const std::uint8_t> data, int timeoutMs) {
  const std::uint32_t start = vxp::tickCount();
  std::uint32_t accepted = 0;
  if (e.dataDelay == 0) e.dataDelay = timeoutMs;
  std::uint8_t prepare[16];
  writeU32(prepare, static_cast<std::uint32_t>(data.size()));
  std::uint16_t code = CMD_PREPARE_DATA;
  SendCommand(e, code, prepare, 16, 4, timeoutMs);
  std::size_t position = 0;
  if (code == CMD_ACK_OK) {
    e.reportProgress(0, static_cast<std::int64_t>(data.size()));
    while (position < data.size()) {
      const std::size_t size = std::min<std::size_t>(kChunk, data.size() - position);
      std::uint8_t chunk[kChunk];
      std::memcpy(chunk, data.data() + position, size);
      bool done = false;
      bool abandon = false;
      for (int exchange = 0; exchange < kChunkExchanges && !done && !abandon; ++exchange) {
        int unanswered = 0;
        std::uint16_t outcome = CMD_DATA;
        ExchangePacket(e, outcome, chunk, 0, static_cast<int>(size), e.dataDelay, true, &unanswered);
        if (unanswered > 0) {
          e.dataDelay += kDelayStep;
          trace("\t\t%d: DataDelay->%d\n", static_cast<int>(accepted), e.dataDelay);
          if (e.dataDelay >= kDelayLimit && outcome == CMD_ACK_NO) abandon = true;
        }
        if (outcome == CMD_ACK_DATA || outcome == CMD_ACK_OK || outcome == CMD_ACK_REPEAT) {
          if (accepted % 10 == 0) {
            const std::uint32_t elapsed = vxp::tickCount() - start;
            std::uint32_t delay = (static_cast<std::uint32_t>(e.dataDelay) + elapsed / (accepted + 1) + 300) / 2;
            if (delay < kDelayFloor) delay = kDelayFloor;
            e.dataDelay = static_cast<int>(std::min<std::uint32_t>(delay, 0x7FFFFFFF));
            trace("\t\t%d: DataDelay->%d\n", static_cast<int>(accepted), e.dataDelay);
          }
          ++accepted;
          done = true;
        } else if (!abandon && exchange + 1 < kChunkExchanges) {
          e.replyCounter.store(static_cast<std::uint16_t>(e.replyCounter.load() - 1));
        }
      }
      if (!done) break;
      position += size;
      e.reportProgress(static_cast<std::int64_t>(position), static_cast<std::int64_t>(data.size()));
    }
  }
  e.readerEnable.set();
  return position == data.size() ? 1 : 0;
}
}  // namespace
}  // namespace wire

using wire::Engine;

VX_EXPORT int VXEMBPRO_SENDDATA(EngineHandle handle, const unsigned char* data, int size, int timeoutMs) {
  Engine* e = wire::fromHandle(handle);
  if (e == nullptr || size < 0 || (data == nullptr && size > 0)) return 0;
  return wire::SendData(*e, {data, static_cast<size_t>(size)}, timeoutMs);
}

VX_EXPORT int VXEMBPRO_SENDCMDDATA(EngineHandle handle, std::uint16_t* code, const unsigned char* data, int size,
                                   unsigned char* commandData, int commandDataLength, int timeoutMs) {
  Engine* e = wire::fromHandle(handle);
  if (e == nullptr || code == nullptr || size < 0 || (data == nullptr && size > 0)) return 0;
  const std::span<const std::uint8_t> bytes(data, static_cast<size_t>(size));
  const std::uint32_t hash = wire::BufferHash(bytes);
  if (wire::SendData(*e, bytes, timeoutMs) == 0) {
    *code = CMD_ACK_NO;
    return 0;
  }
  std::uint8_t reply[4] = {};
  std::uint16_t check = CMD_BUFFER_CHECKSUM;
  wire::SendCommand(*e, check, reply, 4, 0, timeoutMs);
  if (!((check == CMD_ACK_OK && wire::readU32(reply) == hash) || check == CMD_ACK_UNKNOWN)) return 0;
  std::uint16_t outcome = *code;
  int result = wire::SendCommand(*e, outcome, commandData, 0, commandData ? commandDataLength : 0, wire::kConsumeTimeoutFactor * timeoutMs);
  if (outcome == CMD_ACK_OK || outcome == CMD_ACK_REPEAT) {
    std::uint16_t freeing = CMD_FREE_DATA;
    result = wire::SendCommand(*e, freeing, nullptr, 0, 0, wire::kFreeTimeoutMs);
    if (freeing != CMD_ACK_OK) {
      freeing = CMD_FREE_DATA;
      result = wire::SendCommand(*e, freeing, nullptr, 0, 0, wire::kFreeTimeoutMs);
    }
    outcome = CMD_ACK_OK;
  }
  *code = outcome;
  return result;
}

VX_EXPORT int VXEMBPRO_READDATA1(EngineHandle handle, std::uint16_t* code, unsigned char* buffer, int capacity,
                                 int requestLength, int strict, int timeoutMs) {
  Engine* e = wire::fromHandle(handle);
  if (e == nullptr || code == nullptr) return 0;
  e->neededSize = 0;
  auto out = wire::callerBuffer(buffer, capacity);
  const int requestCopy = std::clamp(std::min(requestLength, capacity), 0, static_cast<int>(wire::kMaxData));
  if (requestLength > static_cast<int>(wire::kMaxData)) {
    *code = CMD_ACK_ERROR_CMD;
    return 0;
  }
  return wire::ReadData1(*e, *code, out.first(static_cast<size_t>(requestCopy)), out, capacity, strict != 0, timeoutMs,
                         wire::ProgressSpan{});
}

VX_EXPORT int VXEMBPRO_READMEMORY(EngineHandle handle, std::uint16_t command, int start, int size, int blockSize,
                                  int triesPerBlock, unsigned char* buffer) {
  Engine* e = wire::fromHandle(handle);
  if (e == nullptr || buffer == nullptr || size < 0) return VXEMBPRO_MEMORY_FAILED;
  return wire::ReadMemory(*e, command, start, size, blockSize, triesPerBlock, {buffer, static_cast<size_t>(size)});
}

VX_EXPORT int VXEMBPRO_READDATA2(EngineHandle handle, std::uint16_t* code, unsigned char* buffer, int capacity,
                                 int requestLength, int blockSize, int timeoutMs) {
  Engine* e = wire::fromHandle(handle);
  if (e == nullptr || code == nullptr) return VXEMBPRO_QUERY_REFUSED;
  e->neededSize = 0;
  const int result = wire::ReadData2(*e, *code, wire::callerBuffer(buffer, capacity), requestLength, blockSize, timeoutMs);
  // Device events must not wait for the next command: the reader reads again.
  e->readerEnable.set();
  return result;
}

VX_EXPORT int VXEMBPRO_READDB(EngineHandle handle, unsigned char selector, int blockSize, unsigned char* buffer,
                              int* capacity) {
  if (capacity == nullptr || buffer == nullptr || *capacity < 1) return VXEMBPRO_QUERY_REFUSED;
  buffer[0] = selector;
  std::uint16_t code = CMD_DB_RRQ;
  return VXEMBPRO_READDATA2(handle, &code, buffer, *capacity, 1, blockSize, wire::kReadDbTimeoutMs);
}

VX_EXPORT int VXEMBPRO_READDATA(EngineHandle handle, std::uint16_t* code, unsigned char* buffer, int capacity,
                                int requestLength, int blockSize, int timeoutMs) {
  Engine* e = wire::fromHandle(handle);
  if (e == nullptr || code == nullptr) return 0;
  const std::uint16_t command = *code;
  if (wire::queryCapable(command)) {
    const int result = VXEMBPRO_READDATA2(handle, code, buffer, capacity, requestLength,
                                          blockSize < wire::kSmallestQueryBlock ? wire::kDefaultQueryBlock : blockSize, timeoutMs);
    if (*code != CMD_ACK_UNKNOWN) return *code == CMD_ACK_ERROR ? 0 : result;
    *code = command;
  }
  return VXEMBPRO_READDATA1(handle, code, buffer, capacity, requestLength, 1, timeoutMs);
}

VX_EXPORT int VXEMBPRO_NEEDEDSIZE(EngineHandle handle) {
  Engine* e = wire::fromHandle(handle);
  if (e == nullptr) return 0;
  return static_cast<int>(std::min<std::int64_t>(e->neededSize, 0x7FFFFFFF));
}

VX_EXPORT int VXEMBPRO_SETPROGRESS(EngineHandle handle, ProgressCallback callback, intptr_t progressData) {
  Engine* e = wire::fromHandle(handle);
  if (e == nullptr) return 0;
  std::lock_guard lock(e->progressMutex);
  e->progress = callback;
  e->progressData = progressData;
  return 1;
}
