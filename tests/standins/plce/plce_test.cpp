// The compression library stand-in, loaded by its described name as the SDK
// loads it: gzip files, exact round trips, and expansion that never goes past
// the capacity it is given.
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dynload.h"

namespace {
using Bytes = std::vector<unsigned char>;
using CompressFn = int (*)(unsigned char*, const char*, int*);
using ExpandFn = int (*)(const char*, unsigned char*, int*);

// Loads the library once per test. When the load fails, both pointers stay null, and each test
// checks them before calling. The library member is declared first, so it is already set when the
// two initializers below read it.
struct Plce {
  std::unique_ptr<vxp::Library> library = vxp::Library::load("plce.dll", nullptr);
  CompressFn compress = library ? reinterpret_cast<CompressFn>(library->symbol("CompressItToFile")) : nullptr;
  ExpandFn expand = library ? reinterpret_cast<ExpandFn>(library->symbol("ExpandItFromFile")) : nullptr;
};

// Every file sits in gtest's temporary folder with a "plce_" prefix. Tests reuse the same leaf, so
// a later write replaces an earlier file.
std::string path(const std::string& leaf) { return ::testing::TempDir() + "plce_" + leaf; }

// A missing or unreadable file gives an empty vector, since the stream fails and the iterator
// starts at its end.
Bytes readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
// The stream truncates any existing file, so an empty vector leaves an empty file, as the "empty
// file" case needs.
void writeFile(const std::string& name, const Bytes& bytes) {
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

// The seed is fixed, so the same n always gives the same bytes. The multiply wraps modulo 2^32,
// and taking the bits from 16 up modulo 7 keeps every byte in 0..6. The data therefore compresses
// but is not one repeated value.
Bytes sample(std::size_t n) {
  Bytes b(n);
  std::uint32_t x = 12345;
  for (auto& v : b) {
    x = x * 1103515245 + 12345;
    v = static_cast<unsigned char>((x >> 16) % 7);  // compressible, not trivial
  }
  return b;
}

// Expands into a buffer with guard bytes after `capacity`; the result and
// whether the guard survived.
std::pair<int, bool> expandGuarded(const Plce& p, const std::string& file, int capacity) {
  // The 64 bytes of 0xEE past the capacity are the guard; the library is told only about the first
  // capacity bytes.
  Bytes buffer(static_cast<std::size_t>(capacity) + 64, 0xEE);
  // The library gets a copy of the capacity through the pointer, so the guard scan below still
  // starts at the value the caller gave.
  int room = capacity;
  const int n = p.expand(file.c_str(), buffer.data(), &room);
  bool guard = true;
  // Any guard byte that is no longer 0xEE marks a write past the capacity.
  for (std::size_t i = static_cast<std::size_t>(capacity); i < buffer.size(); ++i) guard = guard && buffer[i] == 0xEE;
  return {n, guard};
}

TEST(Plce, RoundTripsThroughAStandardGzipFile) {
  const Plce p;
  ASSERT_TRUE(p.compress && p.expand) << "libplce.so with both functions";
  const Bytes data = sample(200000);
  const std::string file = path("round.gz");
  int size = static_cast<int>(data.size());
  // A nonzero result means the file was written; the const_cast only fits the library's non-const
  // parameter.
  ASSERT_NE(p.compress(const_cast<unsigned char*>(data.data()), file.c_str(), &size), 0);

  // Any gzip reader takes it.
  gzFile gz = gzopen(file.c_str(), "rb");
  ASSERT_NE(gz, nullptr);
  // Ten spare bytes let gzread return more than the original if the file held extra data, which
  // the equality check would then catch.
  Bytes viaZlib(data.size() + 10);
  EXPECT_EQ(gzread(gz, viaZlib.data(), static_cast<unsigned>(viaZlib.size())), static_cast<int>(data.size()));
  // gzdirect answers 0 only when zlib found a gzip header and is inflating rather than copying raw
  // bytes.
  EXPECT_EQ(gzdirect(gz), 0) << "compressed, not stored as it was";
  gzclose(gz);

  // 8388608 bytes (8 MiB) is far above the 200000 expected, so only the data length limits the
  // result.
  Bytes back(8388608);
  int capacity = static_cast<int>(back.size());
  ASSERT_EQ(p.expand(file.c_str(), back.data(), &capacity), static_cast<int>(data.size()));
  // Trims the unused tail so the comparison covers only the expanded bytes.
  back.resize(data.size());
  EXPECT_EQ(back, data);
}

TEST(Plce, UnusableFilesExpandToNothingAndNeverPastTheCapacity) {
  const Plce p;
  ASSERT_TRUE(p.compress && p.expand);
  const Bytes data = sample(100000);
  const std::string good = path("good.gz");
  int size = static_cast<int>(data.size());
  ASSERT_NE(p.compress(const_cast<unsigned char*>(data.data()), good.c_str(), &size), 0);
  const Bytes gz = readFile(good);

  // Half the file loses the end of the deflate stream and the trailer.
  Bytes truncated(gz.begin(), gz.begin() + static_cast<std::ptrdiff_t>(gz.size() / 2));
  Bytes corrupt = gz;
  // Flipping bits in the middle byte breaks the compressed data or its checksum without changing
  // the length.
  corrupt[gz.size() / 2] ^= 0x55;
  Bytes trailing = gz;
  // One zero byte after a complete member must also be refused.
  trailing.push_back(0);
  struct Case {
    const char* what;
    Bytes file;
    int capacity;
  };
  // Each case expects 0 and an intact guard. The capacity 99999 is one byte short of the 100000
  // the good file holds.
  const Case cases[] = {
      {"truncated", truncated, 8388608},
      {"corrupt", corrupt, 8388608},
      {"foreign (not gzip)", data, 8388608},
      {"bytes after the member", trailing, 8388608},
      {"longer than the capacity", gz, 99999},
      {"empty file", {}, 8388608},
  };
  for (const Case& c : cases) {
    // All cases share one path; writeFile replaces the previous case's content.
    const std::string file = path("bad.gz");
    writeFile(file, c.file);
    const auto [n, guard] = expandGuarded(p, file, c.capacity);
    EXPECT_EQ(n, 0) << c.what;
    EXPECT_TRUE(guard) << c.what << ": wrote past the capacity";
  }
  EXPECT_EQ(expandGuarded(p, path("missing.gz"), 16).first, 0);
  // 100000 is exactly the data size, so a length equal to the capacity must still be accepted.
  EXPECT_EQ(expandGuarded(p, good, 100000).first, 100000) << "exactly the capacity fits";
}

TEST(Plce, AFailedCompressionLeavesAnOlderFileAlone) {
  const Plce p;
  ASSERT_TRUE(p.compress);
  const std::string file = path("kept.gz");
  writeFile(file, Bytes{1, 2, 3});
  Bytes data = sample(10);
  int size = 10;
  // The folder does not exist, so no output can be created and the call returns 0.
  EXPECT_EQ(p.compress(data.data(), (::testing::TempDir() + "no/such/dir/x.gz").c_str(), &size), 0);
  int negative = -1;
  // A negative size fails and must not replace kept.gz; the read below checks that its three bytes
  // survive.
  EXPECT_EQ(p.compress(data.data(), file.c_str(), &negative), 0);
  EXPECT_EQ(readFile(file), (Bytes{1, 2, 3}));
}
}  // namespace
