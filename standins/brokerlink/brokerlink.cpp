// The EMBUDP_* functions of the serial transport: links, their packet queues,
// cancellation and the modem pair. The line itself (a port opened here or a
// linebroker) is behind SharedLine (line.h).
#include "standins/brokerlink/brokerlink.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "embudp.h"
#include "platform/export.h"
#include "standins/brokerlink/line.h"
#include "standins/brokerlink/lineframe.h"

namespace brokerlink {
namespace {
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kStandardBauds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
// Packets a link keeps for its reader; a bulk stream is read as it arrives.
constexpr std::size_t kMaxQueuedPackets = 2048;
// Modem text kept while waiting for a result line.
constexpr std::size_t kMaxModemText = 4096;
// The engine's receive buffer, less the terminating zero.
constexpr std::size_t kModemAnswerCapacity = 1031;

constexpr std::string_view kFinalResults[] = {"OK", "CONNECT", "BUSY", "NO CARRIER", "NO DIALTONE", "NO ANSWER",
                                              "ERROR"};

bool isLineEnd(std::uint8_t c) { return c == '\r' || c == '\n'; }

// Where the modem's text ends with a final result line: the offset just past
// that line, or 0 when there is none yet. A line counts once a line end follows it.
std::size_t finalResultEnd(const std::deque<std::uint8_t>& text) {
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!isLineEnd(text[i])) continue;
    const std::string line(text.begin() + static_cast<std::ptrdiff_t>(lineStart),
                           text.begin() + static_cast<std::ptrdiff_t>(i));
    for (std::string_view result : kFinalResults) {
      if (line.compare(0, result.size(), result) == 0 && (result == "CONNECT" || line.size() == result.size())) {
        std::size_t end = i + 1;
        if (end < text.size() && text[i] == '\r' && text[end] == '\n') ++end;
        return end;
      }
    }
    lineStart = i + 1;
  }
  return 0;
}
}  // namespace

class Link : public LineClient {
 public:
  Link(std::shared_ptr<SharedLine> line, std::uint16_t machine) : line_(std::move(line)), machine_(machine) {}

  std::uint16_t machine() const override { return machine_; }
  std::shared_ptr<SharedLine> sharedLine() const { return line_; }

  void onPacket(std::span<const std::uint8_t> packet) override {
    std::lock_guard lock(mutex_);
    if (packets_.size() == kMaxQueuedPackets) packets_.pop_front();
    packets_.emplace_back(packet.begin(), packet.end());
    changed_.notify_all();
  }
  void onRaw(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(mutex_);
    modemText_.insert(modemText_.end(), bytes.begin(), bytes.end());
    while (modemText_.size() > kMaxModemText) modemText_.pop_front();
    changed_.notify_all();
  }

  int send(std::span<const std::uint8_t> packet) {
    const auto frame = lineframe::encodeFrame(lineframe::kToDevice, machine_, packet);
    if (frame.empty()) return 0;
    return line_->write(frame) ? static_cast<int>(packet.size()) : 0;
  }

  int read(unsigned char* buffer, int capacity, int timeoutMs) {
    std::unique_lock lock(mutex_);
    const std::uint64_t generation = cancels_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    changed_.wait_until(lock, deadline, [&] { return !packets_.empty() || cancels_ != generation; });
    if (packets_.empty() || cancels_ != generation) return 0;
    std::vector<std::uint8_t> packet = std::move(packets_.front());
    packets_.pop_front();
    if (buffer == nullptr || static_cast<std::size_t>(std::max(capacity, 0)) < packet.size()) return -1;
    std::memcpy(buffer, packet.data(), packet.size());
    return static_cast<int>(packet.size());
  }

  void cancel() {
    std::lock_guard lock(mutex_);
    ++cancels_;
    changed_.notify_all();
  }

  int sendToModem(const char* data, int length) {
    if (data == nullptr || length <= 0) return 0;
    {
      std::lock_guard lock(mutex_);
      modemText_.clear();
      command_.assign(data, static_cast<std::size_t>(length));
    }
    return line_->write({reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(length)}) ? length
                                                                                                          : 0;
  }

  int readFromModem(unsigned char* buffer, int timeoutMs) {
    if (buffer == nullptr) return 0;
    std::unique_lock lock(mutex_);
    const std::uint64_t generation = cancels_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::size_t end = 0;
    changed_.wait_until(lock, deadline, [&] {
      end = finalResultEnd(modemText_);
      return end != 0 || cancels_ != generation;
    });
    if (end == 0 || cancels_ != generation) return 0;
    std::string answer(modemText_.begin(), modemText_.begin() + static_cast<std::ptrdiff_t>(end));
    modemText_.erase(modemText_.begin(), modemText_.begin() + static_cast<std::ptrdiff_t>(end));
    // A modem with its echo off answers without the command in front; the
    // answer is handed over as if it had echoed.
    if (answer.compare(0, command_.size(), command_) != 0) answer.insert(0, command_);
    const std::size_t size = std::min(answer.size(), kModemAnswerCapacity);
    std::memcpy(buffer, answer.data(), size);
    buffer[size] = 0;
    return 1;
  }

 private:
  std::shared_ptr<SharedLine> line_;
  const std::uint16_t machine_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<std::uint8_t>> packets_;
  std::deque<std::uint8_t> modemText_;
  std::string command_;
  std::uint64_t cancels_ = 0;
};

namespace {
// The lines this process has open, by port number.
std::mutex linesMutex;
std::map<int, std::weak_ptr<SharedLine>> openLines;

Link* open(int portNumber, std::uint16_t machine, std::uint32_t baud) {
  if (portNumber < 1 || portNumber > 255) return nullptr;
  if (std::find(std::begin(kStandardBauds), std::end(kStandardBauds), baud) == std::end(kStandardBauds))
    return nullptr;
  std::lock_guard lock(linesMutex);
  std::shared_ptr<SharedLine> line = openLines[portNumber].lock();
  if (!line) {
    line = SharedLine::open(portNumber, baud);
    if (!line) return nullptr;
    openLines[portNumber] = line;
  } else if (line->baud() != baud) {
    return nullptr;
  }
  auto link = std::make_unique<Link>(line, machine);
  if (!line->attach(link.get())) return nullptr;
  return link.release();
}

void close(Link* link) {
  std::unique_ptr<Link> owned(link);
  // The line closes with its last link, outside the table's lock.
  std::shared_ptr<SharedLine> line = owned->sharedLine();
  {
    std::lock_guard lock(linesMutex);
    line->detach(link);
  }
  owned.reset();
}
}  // namespace
}  // namespace brokerlink

using brokerlink::Link;

namespace {
Link* linkOf(EmbLink link) { return reinterpret_cast<Link*>(link); }
}  // namespace

VX_EXPORT EmbLink EMBUDP_INIT(intptr_t linkAddress, std::uint16_t port, std::int32_t parameter) {
  return reinterpret_cast<EmbLink>(
      brokerlink::open(static_cast<int>(linkAddress), port, static_cast<std::uint32_t>(parameter)));
}

VX_EXPORT int EMBUDP_CLOSE(EmbLink link) {
  if (link == 0) return 0;
  brokerlink::close(linkOf(link));
  return 1;
}

VX_EXPORT int EMBUDP_SEND(EmbLink link, const unsigned char* data, int length) {
  if (link == 0 || data == nullptr || length <= 0) return 0;
  return linkOf(link)->send({data, static_cast<std::size_t>(length)});
}

VX_EXPORT int EMBUDP_READ(EmbLink link, unsigned char* buffer, int capacity, int timeoutMs) {
  if (link == 0) return 0;
  return linkOf(link)->read(buffer, capacity, timeoutMs);
}

VX_EXPORT int EMBUDP_TERMINALREAD(EmbLink link) {
  if (link != 0) linkOf(link)->cancel();
  return 1;
}

VX_EXPORT int EMBUDP_SENDTOMODEM(EmbLink link, const char* data, int length) {
  if (link == 0) return 0;
  return linkOf(link)->sendToModem(data, length);
}

VX_EXPORT int EMBUDP_READFROMMODEM(EmbLink link, unsigned char* buffer, int expectedLength, int timeoutMs) {
  (void)expectedLength;  // the answer ends at its result line, not at a length
  if (link == 0) return 0;
  return linkOf(link)->readFromModem(buffer, timeoutMs);
}
