// A line owned by linebroker (linebroker/lbclient.h). One pump thread is this
// process's client thread: it registers under a free key, turns the broker's
// data announcements into received bytes, and performs the writes that the
// links' threads hand it (a send goes through the block's send area, owned by
// the thread whose id the message carries, so it is done by the pump alone).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <optional>
#include <thread>

#include "linebroker/lbclient.h"
#include "platform/ipc/sharedblock.h"
#include "platform/ipc/threadmsg.h"
#include "standins/brokerlink/line.h"

namespace brokerlink {
namespace {
using namespace linebroker;

constexpr int kReplyWaitMs = 2000;
constexpr int kSendAreaWaitMs = 2000;

class BrokerLine : public SharedLine {
 public:
  BrokerLine(int portNumber, std::uint32_t baud) : SharedLine(baud), portNumber_(portNumber) {}
  ~BrokerLine() override {
    if (pump_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        stopping_ = true;
      }
      wake();
      pump_.join();
    }
  }

  bool start() {
    std::promise<bool> ready;
    auto registered = ready.get_future();
    pump_ = std::thread([this, r = std::move(ready)]() mutable { run(r); });
    if (registered.get()) return true;
    pump_.join();
    return false;
  }

  bool write(std::span<const std::uint8_t> bytes) override {
    if (bytes.size() > kSendAreaSize) return false;
    auto request = std::make_shared<Request>();
    request->bytes.assign(bytes.begin(), bytes.end());
    std::unique_lock lock(mutex_);
    if (stopping_) return false;
    requests_.push_back(request);
    wake();
    done_.wait(lock, [&] { return request->done; });
    return request->ok;
  }

 private:
  struct Request {
    std::vector<std::uint8_t> bytes;
    bool done = false;
    bool ok = false;
  };

  // Called with mutex_ held; the queue exists while requests are taken.
  void wake() {
    if (queue_) queue_->wake();
  }

  void post(std::uint32_t message, std::uint64_t lParam) {
    vxipc::postNamed(brokerName(portNumber_), message, static_cast<std::uint64_t>(tid_), lParam);
  }

  // Waits for the broker's reply to `message`, taking data announcements meanwhile.
  std::optional<vxipc::ThreadMessage> awaitReply(std::uint32_t message) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyWaitMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      vxipc::ThreadMessage m;
      // 0 is a time-out or a wake-up for new work, which the pump loop takes afterwards.
      if (queue_->get(m, static_cast<int>(left.count())) == 0) continue;
      if (m.message == message) return m;
      take(m);
    }
  }

  void take(const vxipc::ThreadMessage& m) {
    if (m.message != kMsgData || !registered_) return;
    auto ring = block_->bytes().subspan(kRingOffset, kRingSize);
    std::size_t at = static_cast<std::size_t>(m.wParam % kRingSize);
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(m.lParam, kRingSize));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(count);
    while (count > 0) {
      const std::size_t piece = std::min(count, kRingSize - at);
      bytes.insert(bytes.end(), ring.begin() + static_cast<std::ptrdiff_t>(at),
                   ring.begin() + static_cast<std::ptrdiff_t>(at + piece));
      count -= piece;
      at = 0;
    }
    received(bytes);
  }

  bool registerUnderFreeKey() {
    for (std::uint64_t key = 1; key <= 255; ++key) {
      post(kMsgRegister, key);
      auto reply = awaitReply(kMsgRegister);
      if (!reply) return false;
      if (reply->wParam != 0) return true;
    }
    return false;
  }

  bool takeSendArea() {
    std::atomic_ref<std::uint32_t> flag(
        *reinterpret_cast<std::uint32_t*>(block_->bytes().data() + kSendFlagOffset));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendAreaWaitMs);
    const auto self = static_cast<std::uint32_t>(tid_);
    while (std::chrono::steady_clock::now() < deadline) {
      std::uint32_t holder = 0;
      if (flag.compare_exchange_strong(holder, self)) return true;
      if (holder == self) return true;
      if (!vxipc::threadAlive(static_cast<vxipc::ThreadId>(holder)) && flag.compare_exchange_strong(holder, self)) return true;
      // Announcements keep coming while another client sends.
      vxipc::ThreadMessage m;
      if (queue_->get(m, 1) == 1) take(m);
    }
    return false;
  }

  bool send(const std::vector<std::uint8_t>& bytes) {
    if (!takeSendArea()) return false;
    std::copy(bytes.begin(), bytes.end(), block_->bytes().begin() + kSendAreaOffset);
    post(kMsgSend, bytes.size());
    auto reply = awaitReply(kMsgSend);
    return reply && reply->wParam == bytes.size();
  }

  void run(std::promise<bool>& ready) {
    int error = 0;
    queue_ = vxipc::ThreadQueue::open(error);
    if (queue_) block_ = vxipc::SharedBlock::open(blockName(portNumber_), kBlockSize, error);
    tid_ = vxipc::currentThreadId();
    if (!queue_ || !block_ || !registerUnderFreeKey()) {
      ready.set_value(false);
      return;
    }
    registered_ = true;
    ready.set_value(true);
    for (;;) {
      std::deque<std::shared_ptr<Request>> work;
      bool stopping = false;
      {
        std::lock_guard lock(mutex_);
        work.swap(requests_);
        stopping = stopping_;
      }
      // Nothing to do: wait for an announcement or a wake-up. A request queued
      // after the look above wakes the queue, so its wake-up is not missed.
      vxipc::ThreadMessage m;
      if (work.empty() && !stopping && queue_->get(m, -1) == 1) take(m);
      while (queue_->get(m, 0) == 1) take(m);
      for (auto& request : work) {
        const bool ok = send(request->bytes);
        std::lock_guard lock(mutex_);
        request->ok = ok;
        request->done = true;
        done_.notify_all();
      }
      if (stopping) break;
    }
    post(kMsgUnregister, 0);
    awaitReply(kMsgUnregister);
    vxipc::forgetDestination(brokerName(portNumber_));
  }

  const int portNumber_;
  std::thread pump_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<Request>> requests_;
  bool stopping_ = false;
  // Pump thread only.
  std::unique_ptr<vxipc::ThreadQueue> queue_;
  std::unique_ptr<vxipc::SharedBlock> block_;
  vxipc::ThreadId tid_ = 0;
  bool registered_ = false;
};
}  // namespace

std::shared_ptr<SharedLine> openBrokerLine(int portNumber, std::uint32_t baud) {
  auto line = std::make_shared<BrokerLine>(portNumber, baud);
  if (!line->start()) return nullptr;
  return line;
}

}  // namespace brokerlink
