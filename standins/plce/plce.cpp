// Our stand-in for the compression library that compressed backups load by
// the name "plce.dll": standard gzip files on zlib, so that a backup can be
// inspected with gzip -l or zcat.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/export.h"
#include "platform/replacefile.h"

namespace {
constexpr std::size_t kChunk = 65536;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Deflates `size` bytes into an open file as one gzip member.
bool deflateInto(const unsigned char* bytes, std::size_t size, std::FILE* out) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  std::array<unsigned char, kChunk> chunk{};
  std::size_t left = size;
  z.next_in = const_cast<unsigned char*>(bytes);
  bool ok = true;
  int state = Z_OK;
  while (ok && state != Z_STREAM_END) {
    // zlib counts its input in 32-bit units: feed it piece by piece.
    if (z.avail_in == 0 && left > 0) {
      const auto piece = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
      z.avail_in = piece;
      left -= piece;
    }
    z.next_out = chunk.data();
    z.avail_out = static_cast<uInt>(chunk.size());
    state = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    if (state == Z_STREAM_ERROR) ok = false;
    const std::size_t produced = chunk.size() - z.avail_out;
    if (ok && std::fwrite(chunk.data(), 1, produced, out) != produced) ok = false;
  }
  deflateEnd(&z);
  return ok;
}
}  // namespace

// Writes the bytes as a gzip file (under a temporary name, renamed when
// complete); non-zero on success.
VX_EXPORT int CompressItToFile(unsigned char* buffer, const char* fileName, int* size) {
  if (fileName == nullptr || size == nullptr || *size < 0 || (buffer == nullptr && *size > 0)) return 0;
  const std::string temporary = std::string(fileName) + ".part";
  File out(std::fopen(temporary.c_str(), "wb"));
  if (!out) return 0;
  bool ok = deflateInto(buffer, static_cast<std::size_t>(*size), out.get());
  ok = std::fclose(out.release()) == 0 && ok;
  if (!ok || !vxp::replaceFile(temporary.c_str(), fileName)) {
    std::remove(temporary.c_str());
    return 0;
  }
  return 1;
}

// Expands a gzip file into the buffer, never past *capacity bytes; the number
// of bytes obtained (also left in *capacity), or 0 for a file that is not one
// whole gzip member, is damaged, or expands to more than the capacity.
VX_EXPORT int ExpandItFromFile(const char* fileName, unsigned char* buffer, int* capacity) {
  if (fileName == nullptr || buffer == nullptr || capacity == nullptr || *capacity <= 0) return 0;
  File in(std::fopen(fileName, "rb"));
  if (!in) return 0;
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return 0;  // gzip only, no raw or zlib streams
  std::array<unsigned char, kChunk> chunk{};
  z.next_out = buffer;
  z.avail_out = static_cast<uInt>(*capacity);
  int state = Z_OK;
  bool trailing = false;
  while (state != Z_STREAM_END) {
    if (z.avail_in == 0) {
      z.avail_in = static_cast<uInt>(std::fread(chunk.data(), 1, chunk.size(), in.get()));
      z.next_in = chunk.data();
      if (z.avail_in == 0) break;  // truncated
    }
    state = inflate(&z, Z_NO_FLUSH);
    if (state != Z_OK && state != Z_STREAM_END) break;  // corrupt, foreign, or no room left
    if (state == Z_OK && z.avail_out == 0) break;       // more than the capacity
  }
  // Bytes after the member are not part of a backup.
  if (state == Z_STREAM_END) trailing = z.avail_in > 0 || std::fgetc(in.get()) != EOF;
  const int produced = static_cast<int>(z.total_out);
  inflateEnd(&z);
  if (state != Z_STREAM_END || trailing) return 0;
  *capacity = produced;
  return produced;
}
