/*
 * Encodes and decodes the header, seals and checks packet checksums, derives the authentication
 * key and names codes for trace lines. buildPacket writes the header with a zero checksum and
 * sealPacket then fills it in; checksumValid zeroes the field in a copy, so sender and receiver
 * checksum the same bytes. The auth key is a base key from the comm key and session id with one
 * tick byte mixed in, and authKeyMatches reads that byte back out of the key to recompute it.
 */
#include "wirecore/packet.h"

#include "platform/checksum.h"

#include <cstdio>

#include "platform/tick.h"
#include "platform/trace.h"

namespace wire {
using vxp::trace;
Header Header::decode(std::span<const std::uint8_t> packet) {
  Header h;
  // A short packet yields an all-zero header rather than reading past the span.
  if (packet.size() < kHeaderSize) return h;
  h.code = readU16(&packet[0]);
  h.checksum = readU16(&packet[2]);
  h.sessionId = readU16(&packet[4]);
  h.replyId = readU16(&packet[6]);
  return h;
}

void Header::encode(std::span<std::uint8_t> out) const {
  writeU16(&out[0], code);
  writeU16(&out[2], checksum);
  writeU16(&out[4], sessionId);
  writeU16(&out[6], replyId);
}

std::uint16_t PacketChecksum(std::span<const std::uint8_t> bytes) { return vxp::packetChecksum(bytes); }

void sealPacket(std::span<std::uint8_t> packet) {
  if (packet.size() < kHeaderSize) return;
  // The checksum must be computed with its own field at zero, which is what checksumValid
  // recreates on the receiving side.
  writeU16(&packet[2], 0);
  writeU16(&packet[2], PacketChecksum(packet));
}

std::size_t buildPacket(std::span<std::uint8_t> out, std::uint16_t code, std::uint16_t sessionId,
                        std::uint16_t replyId, std::span<const std::uint8_t> data) {
  const std::size_t length = kHeaderSize + data.size();
  // Zero signals failure, since a real packet is never shorter than its header.
  if (length > kMaxPacket || length > out.size()) return 0;
  Header{code, 0, sessionId, replyId}.encode(out);
  for (std::size_t i = 0; i < data.size(); ++i) out[kHeaderSize + i] = data[i];
  // Only the first `length` bytes are summed, so any spare room in `out` does not affect the
  // checksum.
  sealPacket(out.first(length));
  return length;
}

bool checksumValid(std::span<const std::uint8_t> packet) {
  if (packet.size() < kHeaderSize || packet.size() > kMaxPacket) return false;
  // Zeroing happens in a local copy so the caller's packet keeps its stored checksum; the size
  // check above guarantees the copy fits.
  std::uint8_t copy[kMaxPacket];
  for (std::size_t i = 0; i < packet.size(); ++i) copy[i] = packet[i];
  const std::uint16_t stored = readU16(&copy[2]);
  writeU16(&copy[2], 0);
  return PacketChecksum(std::span<const std::uint8_t>(copy, packet.size())) == stored;
}

namespace {
constexpr char kMask[4] = {'V', 'X', 'T', 'R'};

std::uint32_t reverseBits(std::uint32_t v) {
  std::uint32_t r = 0;
  // Bit i moves to bit 31 - i, e.g. 1 becomes 0x80000000.
  for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
  return r;
}

std::uint32_t maskAndSwap(std::uint32_t k) {
  std::uint8_t b[4];
  writeU32(b, k);
  for (int i = 0; i < 4; ++i) b[i] ^= static_cast<std::uint8_t>(kMask[i]);
  const std::uint32_t masked = readU32(b);
  // Swaps the 16-bit halves, e.g. 0x11223344 becomes 0x33441122.
  return (masked >> 16) | (masked << 16);
}

// Steps 1 to 4: reverse the bits, add the session id, mask with "VXTR", swap halves.
std::uint32_t baseKey(std::uint32_t commKey, std::uint16_t sessionId) {
  // The addition wraps modulo 2^32.
  return maskAndSwap(reverseBits(commKey) + sessionId);
}

std::uint32_t applyTickByte(std::uint32_t k, std::uint8_t tickByte) {
  std::uint8_t b[4];
  writeU32(b, k);
  // Bytes 0, 1 and 3 are XORed with the tick byte while byte 2 is replaced by it, so the byte
  // stays readable in bits 16 to 23 of the result.
  b[0] ^= tickByte;
  b[1] ^= tickByte;
  b[3] ^= tickByte;
  b[2] = tickByte;
  return readU32(b);
}
}  // namespace

std::uint32_t DeriveAuthKey(std::uint32_t commKey, std::uint16_t sessionId, std::uint8_t tickByte) {
  const std::uint32_t k = baseKey(commKey, sessionId);
  // The trace shows the base key before the tick byte is applied.
  trace("Key: %d,%d->%d \n", static_cast<int>(commKey), static_cast<int>(sessionId), static_cast<int>(k));
  return applyTickByte(k, tickByte);
}

std::uint32_t DeriveAuthKey(std::uint32_t commKey, std::uint16_t sessionId) {
  return DeriveAuthKey(commKey, sessionId, static_cast<std::uint8_t>(vxp::tickCount() & 0xFF));
}

bool authKeyMatches(std::uint32_t authKey, std::uint32_t commKey, std::uint16_t sessionId) {
  // The cast keeps only bits 16 to 23, which applyTickByte set to the tick byte unchanged.
  const auto tickByte = static_cast<std::uint8_t>(authKey >> 16);
  return applyTickByte(baseKey(commKey, sessionId), tickByte) == authKey;
}

std::uint32_t BufferHash(std::span<const std::uint8_t> bytes) { return vxp::bufferHash(bytes); }

const char* traceName(std::uint16_t code) {
  switch (code) {
    case CMD_DB_RRQ: return "CMD_DB_RRQ";
    case CMD_USER_WRQ: return "CMD_USER_WRQ";
    case CMD_USERTEMP_RRQ: return "CMD_USERTEMP_RRQ";
    case CMD_USERTEMP_WRQ: return "CMD_USERTEMP_WRQ";
    case CMD_OPTIONS_RRQ: return "CMD_OPTIONS_RRQ";
    case CMD_OPTIONS_WRQ: return "CMD_OPTIONS_WRQ";
    case CMD_ATTLOG_RRQ: return "CMD_ATTLOG_RRQ";
    case CMD_APPEND_USER: return "CMD_APPEND_USER";
    case CMD_APPEND_USERTEMP: return "CMD_APPEND_USERTEMP";
    case CMD_DELETE_USER: return "CMD_DELETE_USER";
    case CMD_GET_FREE_SIZES: return "CMD_GET_FREE_SIZES";
    case CMD_CONNECT: return "CMD_CONNECT";
    case CMD_EXIT: return "CMD_EXIT";
    case CMD_ENABLEDEVICE: return "CMD_ENABLEDEVICE";
    case CMD_DISABLEDEVICE: return "CMD_DISABLEDEVICE";
    case CMD_AUTH: return "CMD_AUTH";
    case CMD_PREPARE_DATA: return "CMD_PREPARE_DATA";
    case CMD_DATA: return "CMD_DATA";
    case CMD_FREE_DATA: return "CMD_FREE_DATA";
    case CMD_QUERY_DATA: return "CMD_QUERY_DATA";
    case CMD_READ_DATA: return "CMD_READ_DATA";
    case CMD_ACK_OK: return "CMD_ACK_OK";
    case CMD_ACK_ERROR: return "CMD_ACK_ERROR";
    case CMD_ACK_DATA: return "CMD_ACK_DATA";
    case CMD_ACK_RETRY: return "CMD_ACK_RETRY";
    case CMD_ACK_REPEAT: return "CMD_ACK_REPEAT";
    case CMD_ACK_UNAUTH: return "CMD_ACK_UNAUTH";
    case CMD_ACK_ERROR_DATA: return "CMD_ACK_ERROR_DATA";
    case CMD_ACK_ERROR_INIT: return "CMD_ACK_ERROR_INIT";
    case CMD_ACK_ERROR_CMD: return "CMD_ACK_ERROR_CMD";
    case CMD_ACK_NO: return "CMD_ACK_NO";
    case CMD_ACK_UNKNOWN: return "CMD_ACK_UNKNOWN";
    default: break;
  }
  // Eight bytes hold any 16-bit value in decimal ("65535" plus the terminator); being
  // thread_local, each thread overwrites only its own buffer.
  thread_local char decimal[8];
  std::snprintf(decimal, sizeof decimal, "%d", static_cast<int>(code));
  return decimal;
}
}  // namespace wire
