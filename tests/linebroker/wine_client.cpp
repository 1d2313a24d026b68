// A client process for the line test under Wine: loads brokerlink.dll, opens
// serial port 1 (which a linebroker serves), sends one packet to a terminal
// and prints the packet that comes back.
//   wine_client MACHINE HEXPACKET
// Prints "sent N" and "got HEX"; the exit code is 0 only when both happened.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "embudp.h"

namespace {
template <class Fn>
Fn entry(HMODULE dll, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(dll, name)));
}

std::vector<unsigned char> fromHex(const std::string& hex) {
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}
}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc != 3) return 2;
  const auto machine = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const std::vector<unsigned char> packet = fromHex(argv[2]);
  HMODULE dll = ::LoadLibraryA("brokerlink.dll");
  if (dll == nullptr) {
    std::printf("no brokerlink.dll\n");
    return 3;
  }
  auto init = entry<EMBUDP_INIT_FN>(dll, "EMBUDP_INIT");
  auto send = entry<EMBUDP_SEND_FN>(dll, "EMBUDP_SEND");
  auto read = entry<EMBUDP_READ_FN>(dll, "EMBUDP_READ");
  auto close = entry<EMBUDP_CLOSE_FN>(dll, "EMBUDP_CLOSE");
  if (init == nullptr || send == nullptr || read == nullptr || close == nullptr) return 3;

  EmbLink link = init(1, machine, 115200);
  if (link == 0) {
    std::printf("no link\n");
    return 4;
  }
  const int sent = send(link, packet.data(), static_cast<int>(packet.size()));
  std::printf("sent %d\n", sent);
  unsigned char reply[2048];
  const int got = sent > 0 ? read(link, reply, sizeof reply, 30000) : 0;
  std::string hex;
  for (int i = 0; i < got; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", reply[i]);
    hex += two;
  }
  std::printf("got %s\n", hex.c_str());
  close(link);
  return sent > 0 && got > 0 ? 0 : 1;
}
