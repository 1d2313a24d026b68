// serial_download PORT MACHINE BAUD OUTFILE: connects over a serial line,
// downloads the users and the attendance log and writes both, each after its
// 32-bit length, to OUTFILE. Exit 0 on success. A client process for the
// tests that share one line through linebroker.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vxsdk.h"
#include "vxsdk/api/connection.h"

namespace {
void put(std::FILE* f, const std::uint8_t* data, std::int32_t length) {
  const std::uint8_t size[4] = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
  std::fwrite(size, 1, 4, f);
  std::fwrite(data, 1, static_cast<std::size_t>(length), f);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  void* h = VX_Connect_COM(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), nullptr, 0, 0, nullptr);
  if (h == nullptr) return 3;
  auto& c = *vxsdk::fromHandle(h);
  const bool ok = VX_ReadUserInfo(h) == 1 && VX_ReadLog(h, 1) == 1;
  std::FILE* f = ok ? std::fopen(argv[4], "wb") : nullptr;
  if (f != nullptr) {
    put(f, c.userBuffer.data() + c.userView.start, c.userView.length);
    put(f, c.bulkBuffer.data() + c.attLogView.start, c.attLogView.length);
    std::fclose(f);
  }
  VX_Close(h);
  return f != nullptr ? 0 : 4;
}
