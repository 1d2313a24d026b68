/*
 * Keeps a table of client threads, each holding a one-byte key, and answers the messages posted to
 * the broker's queue through handle, which returns false to end the loop. Port bytes, taken by
 * readPort or handed to received, are copied into the ring in the shared block by appendToRing,
 * and announce then posts every registered client where they landed. A send copies the block's
 * send area to the port and releases the send flag. Entries of dead threads are pruned lazily,
 * whenever search, registerClient, dropDead or a failed post meets them.
 */
#include "linebroker/broker.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "linebroker/lbclient.h"

namespace linebroker {
namespace {

constexpr std::uint32_t kSetTextMessage = 12;
constexpr std::uint32_t kPingMessage = 49344;
// With a 10 ms sleep after each failure, post gives up silently after about a second on one
// message.
constexpr int kPostAttempts = 100;

std::uint32_t low32(std::uint64_t v) { return static_cast<std::uint32_t>(v); }

}  // namespace

// Returns on the first successful post. ESRCH removes every entry of tid at once. Any other error
// is printed and retried up to kPostAttempts times.
void Broker::post(vxipc::ThreadId tid, std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam) {
  for (int attempt = 0; attempt < kPostAttempts; ++attempt) {
    int e = vxipc::postThreadMessage(tid, message, wParam, lParam);
    if (e == 0) return;
    if (e == ESRCH) {
      // The thread is gone: its entries would only keep the broker alive.
      removeThread(tid);
      return;
    }
    std::printf("PostThreadMessage Error=%d", e);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool Broker::registered(vxipc::ThreadId tid) const {
  for (const Client& c : clients_)
    if (c.tid == tid) return true;
  return false;
}

void Broker::removeThread(vxipc::ThreadId tid) {
  std::erase_if(clients_, [tid](const Client& c) { return c.tid == tid; });
}

void Broker::dropDead() {
  std::erase_if(clients_, [](const Client& c) { return !vxipc::threadAlive(c.tid); });
}

// Walks the table looking for key and erases dead holders as it meets them, so it returns true
// only when a live thread holds the key.
bool Broker::search(std::uint64_t key) {
  for (auto it = clients_.begin(); it != clients_.end();) {
    if (it->key != key) {
      ++it;
    } else if (vxipc::threadAlive(it->tid)) {
      return true;
    } else {
      it = clients_.erase(it);
    }
  }
  return false;
}

// Example: thread 7 registers key 3 while dead thread 9 still holds it. The first loop erases 9's
// entry; the second loop then either moves 7's existing entry to key 3 or, if 7 has none, appends
// a new entry. A thread therefore keeps a single entry however often it registers.
bool Broker::registerClient(vxipc::ThreadId tid, std::uint8_t key) {
  // The key: already ours, held by a live client, or left by a dead one.
  for (auto it = clients_.begin(); it != clients_.end();) {
    if (it->key != key) {
      ++it;
    } else if (it->tid == tid) {
      return true;
    } else if (vxipc::threadAlive(it->tid)) {
      return false;
    } else {
      it = clients_.erase(it);
    }
  }
  for (Client& c : clients_) {
    if (c.tid == tid) {
      c.key = key;
      return true;
    }
  }
  // A full table is swept for dead threads once, and the request is refused only if all 255
  // entries still belong to live threads.
  if (clients_.size() >= kMaxClients) dropDead();
  if (clients_.size() >= kMaxClients) return false;
  clients_.push_back({tid, key});
  return true;
}

// Example: with kRingSize 409600, ringPos_ 409500 and count 300, 100 bytes go to the end of the
// ring and 200 to its start, leaving ringPos_ at 200. count must not exceed kRingSize.
void Broker::appendToRing(const std::uint8_t* data, std::uint32_t count) {
  std::uint8_t* ring = block_.data() + kRingOffset;
  const std::uint32_t first = std::min<std::uint32_t>(count, kRingSize - ringPos_);
  std::memcpy(ring + ringPos_, data, first);
  std::memcpy(ring, data + first, count - first);
  ringPos_ = (ringPos_ + count) % kRingSize;
}

// The queued count is read once and drained in chunks no larger than the staging buffer. All
// chunks are then announced as one range starting at the position held before the first chunk. A
// serial exception stops further watching of the port.
void Broker::readPort() {
  if (!watchPort_) return;
  try {
    std::uint32_t n = port_.QueuedInputBytes();
    if (n == 0) return;
    const std::uint32_t start = ringPos_;
    std::uint32_t total = 0;
    while (n > 0) {
      std::uint32_t got = port_.Read(staging_.data(), std::min(n, kStagingSize));
      appendToRing(staging_.data(), got);
      total += got;
      // min keeps n from wrapping below zero if a read returns more bytes than were counted.
      n -= std::min(n, got);
    }
    announce(start, total);
  } catch (const CSerialException& e) {
    stopWatchingPort(e);
  }
}

void Broker::received(const std::uint8_t* data, std::uint32_t count) {
  const std::uint32_t start = ringPos_;
  appendToRing(data, count);
  announce(start, count);
}

void Broker::announce(std::uint32_t start, std::uint32_t total) {
  // The bytes are in the ring before anyone hears of them.
  publishRingPos();
  std::printf("Read: %d Bytes(at %d)\n", static_cast<int>(total), static_cast<int>(ringPos_));
  // The tids are copied first because post can call removeThread, which would erase from clients_
  // while the loop was still walking it.
  std::vector<vxipc::ThreadId> targets;
  for (const Client& c : clients_) targets.push_back(c.tid);
  for (vxipc::ThreadId tid : targets) post(tid, kMsgData, start, total);
}

void Broker::stopWatchingPort(const CSerialException& e) {
  std::printf("Handle Exception, Message:%s\n", e.GetErrorMessage().c_str());
  watchPort_ = false;
}

bool Broker::handle(const vxipc::ThreadMessage& m) {
  // Every client message carries the sender's tid in wParam; replies go to that thread.
  const auto tid = static_cast<vxipc::ThreadId>(m.wParam);
  switch (m.message) {
    case kMsgQuery: {
      std::printf("QUERY: CLIENT=%X,%X\n", low32(m.wParam), low32(m.lParam));
      bool held = search(m.lParam);
      // Example: on port 3, a held key gives the reply wParam 3 | 0x10000 = 0x10003.
      post(tid, kMsgQuery, static_cast<std::uint64_t>(portNumber_) | (held ? kKeyHeld : 0), baud_);
      return true;
    }
    case kMsgRegister: {
      std::printf("Register: CLIENT=%X,%X\n", low32(m.wParam), low32(m.lParam));
      if (registerClient(tid, static_cast<std::uint8_t>(m.lParam & 0xFF))) {
        post(tid, kMsgRegister, static_cast<std::uint64_t>(portNumber_), baud_);
      } else {
        post(tid, kMsgRegister, 0, 0);
      }
      return true;
    }
    case kMsgUnregister:
      std::printf("UnRegister: CLIENT=%X,%X\n", low32(m.wParam), low32(m.lParam));
      removeThread(tid);
      post(tid, kMsgUnregister, static_cast<std::uint64_t>(portNumber_), baud_);
      // Dead threads are swept after each unregister, so the broker ends as soon as no live client
      // remains.
      dropDead();
      if (clients_.empty()) {
        std::printf("NO CLIENT!\n");
        return false;
      }
      return true;
    case kMsgSend: {
      std::printf("Send: CLIENT=%X,%X\n", low32(m.wParam), low32(m.lParam));
      const bool known = registered(tid);
      std::uint64_t written = 0;
      bool ok = false;
      // An unregistered thread, or a count above kSendAreaSize, writes nothing; in the oversized
      // case ok stays false and the registered sender gets (0, 0).
      if (known && m.lParam <= kSendAreaSize) {
        try {
          written = port_.WriteAndWait(block_.data() + kSendAreaOffset, static_cast<std::uint32_t>(m.lParam));
          ok = true;
        } catch (const CSerialException& e) {
          std::printf("Handle Exception, Message:%s\n", e.GetErrorMessage().c_str());
        }
      }
      // The send area is free again, unless somebody else has taken it meanwhile.
      std::uint32_t owner = static_cast<std::uint32_t>(tid);
      std::atomic_ref<std::uint32_t>(word(kSendFlagOffset))
          .compare_exchange_strong(owner, 0, std::memory_order_acq_rel);
      // The flag is released even for an unregistered sender, but only a registered one gets a
      // reply.
      if (known) post(tid, kMsgSend, ok ? written : 0, ok ? written : 0);
      return true;
    }
    // Data messages need no answer and are ignored here.
    case kMsgData:
      return true;
    case kMsgQuit:
      std::printf("Quit: CLIENT=%X,%X\n", low32(m.wParam), low32(m.lParam));
      return false;
    case kPingMessage:
      std::printf("_\n");
      return true;
    case kSetTextMessage:  // its lParam is an address in the sender: never followed
    default:
      std::printf("Message=%d, wParam=%d, lParam=%d\n", static_cast<int>(m.message), static_cast<int>(m.wParam),
                  static_cast<int>(m.lParam));
      return true;
  }
}

// Returns -1111 when the port could not be opened, -1 when the queue or the block fails, -2 when
// the block's mapping failed, and 0 after serve returns.
int runBroker(const std::string& portName, std::uint32_t baud) {
  CSerialPort port;
  try {
    port.Open(portName, baud, CSerialPort::NoParity, 8, CSerialPort::OneStopBit, CSerialPort::NoFlowControl,
              kOverlappedPort);
  } catch (const CSerialException& e) {
    std::printf("Handle Exception, Message:%s\n", e.GetErrorMessage().c_str());
  }
  if (!port.IsOpen()) return -1111;
  std::printf("hCom->Open success\n");
  try {
    port.SetupComm(10000, 10000);
  } catch (const CSerialException& e) {
    // The driver keeps its own queue sizes: a hint it refuses changes nothing.
    std::printf("Handle Exception, Message:%s\n", e.GetErrorMessage().c_str());
  }

  const int portNumber = vxserial::portNumber(portName);
  // The well-known name first: a second broker of the same port number fails
  // here, before it could touch the first one's block.
  int error = 0;
  auto queue = vxipc::ThreadQueue::open(error, brokerName(portNumber));
  if (!queue) return -1;
  vxipc::SharedBlock::Failure failure;
  auto block = vxipc::SharedBlock::create(blockName(portNumber), kBlockSize, failure, error);
  if (!block) return failure == vxipc::SharedBlock::Failure::Map ? -2 : -1;

  std::printf("Open ComPort=%s,BaudRate=%d ... ...\r\n", portName.c_str(), static_cast<int>(baud));
  Broker broker(port, *queue, *block, portNumber, baud);
  serve(broker, port, *queue);
  std::printf("Exit!");
  // The block's name is removed once serving ends, so the next broker of this port number creates
  // a new one.
  block->unlink();
  return 0;
}

}  // namespace linebroker
