#include "standins/brokerlink/line.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "linebroker/lbclient.h"
#include "platform/ipc/threadmsg.h"

namespace brokerlink {

std::shared_ptr<SharedLine> SharedLine::open(int portNumber, std::uint32_t baud) {
  // Only a configured line is ever touched: the port number names a device
  // path through VX_COMn, never a guessed device.
  const char* path = std::getenv(("VX_COM" + std::to_string(portNumber)).c_str());
  if (path == nullptr || *path == '\0') return nullptr;
  if (vxipc::nameAlive(linebroker::brokerName(portNumber))) return openBrokerLine(portNumber, baud);
  return openPortLine(path, baud);
}

bool SharedLine::attach(LineClient* client) {
  std::lock_guard lock(mutex_);
  for (const LineClient* c : clients_) {
    if (c->machine() == client->machine()) return false;
  }
  clients_.push_back(client);
  return true;
}

void SharedLine::detach(LineClient* client) {
  std::lock_guard lock(mutex_);
  std::erase(clients_, client);
}

void SharedLine::received(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  for (LineClient* c : clients_) c->onRaw(bytes);
  decoder_.feed(bytes, [&](const lineframe::Frame& frame) {
    // Our own echo on a two-wire line, and frames for other terminals' hosts.
    if (frame.direction != lineframe::kToHost) return;
    for (LineClient* c : clients_) {
      if (c->machine() == frame.machine) c->onPacket(frame.payload);
    }
  });
}

}  // namespace brokerlink
