#pragma once
// The broker's work, the same on every system: the table of clients, the
// messages, the ring of received bytes and the writes to the port. How it
// waits for messages, port data and the end differs (linebroker.cpp on Linux,
// linebroker_win32.cpp on Windows).
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "linebroker/lbclient.h"
#include "linebroker/serialport.h"
#include "platform/ipc/sharedblock.h"
#include "platform/ipc/threadmsg.h"

namespace linebroker {

constexpr std::uint32_t kStagingSize = 10240;

struct Client {
  vxipc::ThreadId tid;
  std::uint8_t key;
};

class Broker {
 public:
  Broker(CSerialPort& port, vxipc::ThreadQueue& queue, vxipc::SharedBlock& block, int portNumber, std::uint32_t baud)
      : port_(port), queue_(queue), block_(block.bytes()), portNumber_(portNumber), baud_(baud) {
    publishRingPos();
  }

  bool handle(const vxipc::ThreadMessage& m);  // false: end the loop
  // Takes what the port has queued (a port opened for blocking reads).
  void readPort();
  // Puts bytes that came off the port into the ring and announces them.
  void received(const std::uint8_t* data, std::uint32_t count);
  bool watchingPort() const { return watchPort_; }
  // After a failure or a hang-up the port would only wake the loop for ever.
  void stopWatchingPort(const CSerialException& e);

 private:
  void announce(std::uint32_t start, std::uint32_t total);
  void appendToRing(const std::uint8_t* data, std::uint32_t count);
  void publishRingPos() {
    std::atomic_ref<std::uint32_t>(word(kRingPosOffset)).store(ringPos_, std::memory_order_release);
  }
  std::uint32_t& word(std::size_t offset) { return *reinterpret_cast<std::uint32_t*>(block_.data() + offset); }

  void post(vxipc::ThreadId tid, std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam);
  bool search(std::uint64_t key);
  bool registerClient(vxipc::ThreadId tid, std::uint8_t key);
  void removeThread(vxipc::ThreadId tid);
  void dropDead();
  bool registered(vxipc::ThreadId tid) const;

  CSerialPort& port_;
  vxipc::ThreadQueue& queue_;
  std::span<std::uint8_t> block_;
  int portNumber_;
  std::uint32_t baud_;
  std::uint32_t ringPos_ = 0;  // ours; the block's copy is only published
  bool watchPort_ = true;
  std::vector<Client> clients_;
  std::vector<std::uint8_t> staging_ = std::vector<std::uint8_t>(kStagingSize);
};

// Opens the port, the broker's queue and its block, and serves until the end;
// the process's exit code.
int runBroker(const std::string& portName, std::uint32_t baud);
// The wait loop of this system: returns when the broker ends.
void serve(Broker& broker, CSerialPort& port, vxipc::ThreadQueue& queue);
// How this system opens the port: for overlapped I/O or blocking reads.
extern const bool kOverlappedPort;

}  // namespace linebroker
