// The core loop: one UDP socket on 127.0.0.1, one worker thread that receives,
// records, answers (scripts, handlers, then the command families) and sends
// what the outbox releases.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/net.h"
#include "platform/tick.h"
#include "sim/families.h"
#include "sim/model_users.h"
#include "sim/outbox.h"
#include "sim/vxsim.h"
#include "wirecore/packet.h"

namespace vxsim {
using detail::Outbox;

namespace {
[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Stamps the record with the tick count. A datagram shorter than a header keeps all its bytes as
// data and leaves code, ids and checksumOk at their defaults. Otherwise the header fields are
// copied, data is everything after the header, and the checksum is checked over the whole
// datagram.
RecordedPacket recordOf(std::span<const std::uint8_t> bytes) {
  RecordedPacket record;
  record.tick = vxp::tickCount();
  if (bytes.size() < wire::kHeaderSize) {
    record.data.assign(bytes.begin(), bytes.end());
    return record;
  }
  const wire::Header header = wire::Header::decode(bytes);
  record.code = header.code;
  record.sessionId = header.sessionId;
  record.replyId = header.replyId;
  record.data.assign(bytes.begin() + wire::kHeaderSize, bytes.end());
  record.checksumOk = wire::checksumValid(bytes);
  return record;
}

constexpr std::size_t kReceiveCapacity = 65536;  // whole datagrams, so oversized ones are seen as such
constexpr int kReceiveBurst = 64;                // datagrams taken per wake-up before sending again
}  // namespace

// The worker thread runs run(); other threads reach the state below through Simulator's methods.
// The tables are under mutex_, while device_ and outbox_ are used directly and carry their own
// access.
class Simulator::Impl {
 public:
  // The socket is bound before the worker may start, so port() is already known when the
  // constructor returns.
  explicit Impl(Config config)
      : device_(config.personality), families_(detail::makeFamilies()) {
    bind(config.port);
    if (config.startNow) start();
  }
  // Joins the worker before any member it uses is destroyed.
  ~Impl() { stop(); }

  void start();
  void stop();
  bool running() const { return running_; }
  std::uint16_t port() const { return port_; }

  detail::Device device_;
  Outbox outbox_;

  // Guarded by mutex_.
  mutable std::mutex mutex_;
  // Notified after each received or sent record, so the waits re-check their condition.
  mutable std::condition_variable changed_;
  std::vector<RecordedPacket> received_;
  std::vector<RecordedPacket> sent_;
  // Counts, by reply id, the host's bare CMD_ACK_OK packets, which acknowledge events; only
  // clearRecords resets them.
  std::map<std::uint16_t, std::size_t> eventAcks_;
  // Scripted replies for each command code, queued in order, each with its remaining count; only
  // an entry whose count is positive is ever counted down and removed.
  std::map<std::uint16_t, std::deque<std::pair<ScriptedReply, int>>> scripts_;
  std::map<std::uint16_t, Handler> handlers_;
  // Retries, drops and delays for each command code; the first two are counted down as answer()
  // uses them.
  std::map<std::uint16_t, int> retries_;
  std::map<std::uint16_t, int> drops_;
  std::map<std::uint16_t, int> lateMs_;
  // How many requests of each code were really applied: not dropped, retried or treated as
  // repeats.
  std::map<std::uint16_t, std::size_t> applications_;
  bool answerRepeats_ = false;
  // The last request that was applied: code, reply id and data.
  std::optional<Request> lastApplied_;
  // Where the last valid packet came from; events are sent there.
  std::optional<vxp::net::Endpoint> lastHost_;
  std::uint16_t lastEventSequence_ = 0;  // of the last punch

  void wake() const;

 private:
  void bind(std::uint16_t port);
  void run();
  void onDatagram(std::span<const std::uint8_t> bytes, vxp::net::Endpoint from);
  // The packets answering a request and the extra delay for them.
  std::pair<detail::Replies, int> answer(const Request& request);
  void flushDue();

  std::vector<std::unique_ptr<detail::CommandFamily>> families_;  // worker thread only
  vxp::net::UdpSocket socket_;
  vxp::net::Waker wake_;
  std::uint16_t port_ = 0;
  std::thread worker_;
  // Atomic because other threads read running_ and stop() sets stopping_ while the worker polls.
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
};

// Binding port 0 lets the system choose one, so the port is read back from the socket for port()
// to report. All failures throw with errno from the failed call.
void Simulator::Impl::bind(std::uint16_t port) {
  socket_ = vxp::net::UdpSocket::open(true);
  if (!socket_.valid()) throwErrno("vxsim: socket");
  socket_.setBufferSizes(1 << 20, 1 << 20);
  if (!socket_.bind({vxp::net::kLoopback, port})) throwErrno("vxsim: bind 127.0.0.1");
  const auto address = socket_.localEndpoint();
  if (!address) throwErrno("vxsim: getsockname");
  port_ = address->port;
  if (!wake_.valid()) throwErrno("vxsim: waker");
}

// Does nothing while running. stopping_ is cleared before the thread starts, so a stop() that came
// earlier does not end the new worker at once.
void Simulator::Impl::start() {
  if (running_) return;
  // A terminal that was off has not seen what was sent to it meanwhile.
  std::vector<std::uint8_t> discard(kReceiveCapacity);
  while (socket_.receiveFrom(discard) >= 0) {
  }
  stopping_ = false;
  running_ = true;
  worker_ = std::thread([this] { run(); });
}

// The waker breaks the worker out of poll so it sees stopping_. The outbox is cleared after join,
// so answers queued before the stop are not sent after a later start().
void Simulator::Impl::stop() {
  if (!running_) return;
  stopping_ = true;
  wake();
  worker_.join();
  running_ = false;
  outbox_.clear();
}

void Simulator::Impl::wake() const { wake_.wake(); }

// Each pass waits for a datagram, a wake or the next due reply, then handles datagrams and sends
// whatever is due.
void Simulator::Impl::run() {
  std::vector<std::uint8_t> buffer(kReceiveCapacity);
  while (!stopping_) {
    // -1 means wait with no limit when nothing is queued. Otherwise the wait runs to the next due
    // time, rounded up so the worker does not wake just before it, and clamped to 0..60000 ms. For
    // example, a reply due in 2.3 ms gives 3, and one already past due gives 0.
    int timeoutMs = -1;
    if (const auto due = outbox_.nextDue()) {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Outbox::Clock::now()).count();
      timeoutMs = static_cast<int>(std::clamp<long long>(wait, 0, 60000));
    }
    vxp::net::PollEntry entries[2] = {{socket_.handle()}, {wake_.handle()}};
    // A poll failure other than an interruption ends the worker loop.
    if (vxp::net::poll(entries, timeoutMs) < 0 && errno != EINTR) break;
    // Drains the waker so it does not stay readable and make every poll return at once.
    if (entries[1].ready & vxp::net::kReadable) wake_.drain();
    if (stopping_) break;
    if (entries[0].ready & vxp::net::kReadable) {
      // At most kReceiveBurst datagrams are taken before looping back. After each one, replies
      // already due are sent, so a flood of requests does not hold back answers.
      for (int i = 0; i < kReceiveBurst; ++i) {
        vxp::net::Endpoint from;
        const long got = socket_.receiveFrom(buffer, &from);
        if (got < 0) break;
        onDatagram(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)), from);
        flushDue();
      }
    }
    flushDue();
  }
}

// Every datagram is recorded, even a corrupt one. Only valid ones update lastHost_, and only a
// valid CMD_ACK_OK with no data after the header counts as an event acknowledgement.
void Simulator::Impl::onDatagram(std::span<const std::uint8_t> bytes, vxp::net::Endpoint from) {
  RecordedPacket record = recordOf(bytes);
  const bool valid = record.checksumOk;
  const bool eventAck = valid && record.code == CMD_ACK_OK && bytes.size() == wire::kHeaderSize;
  Request request{record.code, record.sessionId, record.replyId, record.data};
  {
    std::lock_guard lock(mutex_);
    if (valid) lastHost_ = from;
    if (eventAck) ++eventAcks_[record.replyId];
    received_.push_back(std::move(record));
  }
  // Notified outside the lock so woken waiters can take the mutex at once.
  changed_.notify_all();
  // A corrupt packet is ignored; the host's CMD_ACK_OK acknowledges an event
  // and is never answered.
  if (!valid || request.code == CMD_ACK_OK) return;

  // answer() takes mutex_ itself, so it is called here without the lock held.
  auto [replies, delayMs] = answer(request);
  auto due = Outbox::Clock::now() + std::chrono::milliseconds(delayMs);
  // Only block streams are spaced out; short answers go out back to back, so
  // that they keep their order with the answers to the requests after them.
  const bool stream = replies.size() > 2;
  // With three replies and a gap g, they fall due at due, due+g and due+2g; one or two replies all
  // share the same due time.
  const auto gap = std::chrono::microseconds(stream ? device_.model.personality().streamGapMicros : 0);
  for (const Packet& packet : replies) {
    outbox_.post(packet, from, due);
    due += gap;
  }
}

// The order of checks is drops, retries, repeats, scripts, handler, families, and unknown. The
// first that applies decides the answer.
std::pair<detail::Replies, int> Simulator::Impl::answer(const Request& request) {
  Handler handler;
  int delayMs = 0;
  {
    std::lock_guard lock(mutex_);
    // The delay is looked up first, so it also applies to retry, repeat and scripted answers; a
    // dropped request returns with delay 0.
    if (const auto it = lateMs_.find(request.code); it != lateMs_.end()) delayMs = it->second;
    if (auto it = drops_.find(request.code); it != drops_.end() && it->second > 0) {
      --it->second;
      return {{}, 0};
    }
    if (auto it = retries_.find(request.code); it != retries_.end() && it->second > 0) {
      --it->second;
      return {{request.reply(CMD_ACK_RETRY)}, delayMs};
    }
    // A repeat of the request just applied (same reply id, code and data)
    // is not applied again.
    if (answerRepeats_ && lastApplied_ && lastApplied_->replyId == request.replyId &&
        lastApplied_->code == request.code && lastApplied_->data == request.data)
      return {{request.reply(CMD_ACK_REPEAT)}, delayMs};
    // Counted only here, after the drop, retry and repeat checks have passed.
    ++applications_[request.code];
    lastApplied_ = request;
    if (auto it = scripts_.find(request.code); it != scripts_.end() && !it->second.empty()) {
      auto& [reply, times] = it->second.front();
      Packet packet = request.reply(reply.code, reply.result, reply.data);
      // A count of 2 answers two requests and then removes the entry, so the next queued reply
      // takes over.
      if (times > 0 && --times == 0) it->second.pop_front();
      return {{std::move(packet)}, delayMs};
    }
    // The handler is copied and called after the lock is released, so it may itself call Simulator
    // methods that take mutex_.
    if (const auto it = handlers_.find(request.code); it != handlers_.end()) handler = it->second;
  }
  // A handler returning no replies falls through to the command families; the first family that
  // returns replies wins.
  if (handler) {
    if (auto replies = handler(request)) return {std::move(*replies), delayMs};
  }
  for (auto& family : families_) {
    if (auto replies = family->handle(request, device_)) return {std::move(*replies), delayMs};
  }
  return {{request.reply(CMD_ACK_UNKNOWN)}, delayMs};
}

// Records each datagram as it went onto the wire, after sending it; the result of sendTo is not
// checked.
void Simulator::Impl::flushDue() {
  for (auto& datagram : outbox_.takeDue(Outbox::Clock::now())) {
    socket_.sendTo(datagram.wire, datagram.to);
    RecordedPacket record = recordOf(datagram.wire);
    {
      std::lock_guard lock(mutex_);
      sent_.push_back(std::move(record));
    }
    changed_.notify_all();
  }
}

// ---------------------------------------------------------------------------

Simulator::Simulator() : Simulator(Config{}) {}
Simulator::Simulator(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}
Simulator::Simulator(Personality personality) : Simulator(Config{0, std::move(personality), true}) {}
Simulator::~Simulator() = default;

void Simulator::start() { impl_->start(); }
void Simulator::stop() { impl_->stop(); }
bool Simulator::running() const { return impl_->running(); }
std::uint16_t Simulator::port() const { return impl_->port(); }

Personality Simulator::personality() const { return impl_->device_.model.personality(); }
void Simulator::setPersonality(const Personality& personality) { impl_->device_.model.setPersonality(personality); }
std::optional<std::string> Simulator::option(const std::string& name) const {
  return impl_->device_.model.option(name);
}
void Simulator::setOption(const std::string& name, const std::string& value) {
  impl_->device_.model.setOption(name, value);
}
std::uint16_t Simulator::sessionId() const { return impl_->device_.session.id; }

// Returns a copy taken under the lock, so callers may use it while the worker keeps recording.
std::vector<RecordedPacket> Simulator::received() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->received_;
}

std::vector<RecordedPacket> Simulator::sent() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->sent_;
}

// Corrupt packets are left out of the count even when their code field matches.
std::size_t Simulator::count(std::uint16_t code) const {
  std::lock_guard lock(impl_->mutex_);
  return static_cast<std::size_t>(std::count_if(impl_->received_.begin(), impl_->received_.end(),
                                                [&](const RecordedPacket& p) { return p.checksumOk && p.code == code; }));
}

// Clears the received and sent logs and the event acknowledgement counts. Scripts, handlers,
// application counts and fault settings stay.
void Simulator::clearRecords() {
  std::lock_guard lock(impl_->mutex_);
  impl_->received_.clear();
  impl_->sent_.clear();
  impl_->eventAcks_.clear();
}

// The predicate is checked against the whole log, including packets received before the call; the
// first match is returned. An empty result means the timeout passed without a match.
std::optional<RecordedPacket> Simulator::waitFor(std::function<bool(const RecordedPacket&)> predicate,
                                                 int timeoutMs) const {
  std::unique_lock lock(impl_->mutex_);
  std::optional<RecordedPacket> found;
  impl_->changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    const auto& log = impl_->received_;
    const auto it = std::find_if(log.begin(), log.end(), predicate);
    if (it == log.end()) return false;
    found = *it;
    return true;
  });
  return found;
}

std::optional<RecordedPacket> Simulator::waitFor(std::uint16_t code, int timeoutMs) const {
  return waitFor([code](const RecordedPacket& p) { return p.checksumOk && p.code == code; }, timeoutMs);
}

// Counts over the whole log, so packets received before the call count toward n.
bool Simulator::waitForCount(std::uint16_t code, std::size_t n, int timeoutMs) const {
  std::unique_lock lock(impl_->mutex_);
  return impl_->changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    const auto& log = impl_->received_;
    return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const RecordedPacket& p) {
             return p.checksumOk && p.code == code;
           })) >= n;
  });
}

// A count of 0 adds nothing, and a negative count becomes kAlways. New replies are appended behind
// those already queued for the command.
void Simulator::setReply(std::uint16_t command, ScriptedReply reply, int times) {
  if (times == 0) return;
  std::lock_guard lock(impl_->mutex_);
  impl_->scripts_[command].emplace_back(std::move(reply), times < 0 ? kAlways : times);
}

// An empty handler removes the command's handler instead of storing it.
void Simulator::setHandler(std::uint16_t command, Handler handler) {
  std::lock_guard lock(impl_->mutex_);
  if (handler)
    impl_->handlers_[command] = std::move(handler);
  else
    impl_->handlers_.erase(command);
}

// Retries, drops and delays set for commands are left in place.
void Simulator::clearScripts() {
  std::lock_guard lock(impl_->mutex_);
  impl_->scripts_.clear();
  impl_->handlers_.clear();
}

// Fails when no valid packet has come from a host yet or the worker is not running. The event is
// due at once, and the wake makes the worker recompute its poll timeout.
bool Simulator::sendEvent(std::uint16_t eventCode, std::span<const std::uint8_t> payload,
                          std::uint16_t sequenceNumber) {
  std::optional<vxp::net::Endpoint> host;
  {
    std::lock_guard lock(impl_->mutex_);
    host = impl_->lastHost_;
  }
  if (!host || !impl_->running()) return false;
  impl_->outbox_.post(Packet{CMD_EVENT, eventCode, sequenceNumber, Bytes(payload.begin(), payload.end())}, *host,
                      Outbox::Clock::now());
  impl_->wake();
  return true;
}

// The record is always stored on the terminal. An event is sent only when the event mask has
// kAttendanceEvent set, and the returned value is false otherwise.
bool Simulator::punch(const AttendanceRecord& record) {
  detail::Device& device = impl_->device_;
  LogForm form = LogForm::Auto;
  device.terminal.edit([&](TerminalData& t) {
    t.attendance.push_back(record);
    form = t.logForm;
  });
  const std::uint32_t mask = device.machine.access([](const detail::MachineState& s) { return s.eventMask; });
  if ((mask & kAttendanceEvent) == 0) return false;
  // The log form, resolved against the model's traits, decides whether the event carries a string
  // id.
  const bool stringId = detail::resolve(form, detail::traitsOf(device.model)) == LogForm::StringId;
  std::uint16_t sequence = 0;
  {
    std::lock_guard lock(impl_->mutex_);
    // Sequence number 0 is left out: a host takes every event under it as new.
    if (++impl_->lastEventSequence_ == 0) impl_->lastEventSequence_ = 1;
    sequence = impl_->lastEventSequence_;
  }
  return sendEvent(kAttendanceEvent, attendanceEvent(record, stringId), sequence);
}

std::uint32_t Simulator::eventMask() const {
  return impl_->device_.machine.access([](const detail::MachineState& s) { return s.eventMask; });
}

// True once the host has acknowledged the sequence number at least the given number of times since
// the last clearRecords.
bool Simulator::waitEventAck(std::uint16_t sequenceNumber, int timeoutMs, std::size_t times) const {
  std::unique_lock lock(impl_->mutex_);
  return impl_->changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    const auto it = impl_->eventAcks_.find(sequenceNumber);
    return it != impl_->eventAcks_.end() && it->second >= times;
  });
}

std::size_t Simulator::eventAckCount(std::uint16_t sequenceNumber) const {
  std::lock_guard lock(impl_->mutex_);
  const auto it = impl_->eventAcks_.find(sequenceNumber);
  return it == impl_->eventAcks_.end() ? 0 : it->second;
}

void Simulator::setFaults(FaultPlan plan) { impl_->outbox_.setPlan(std::move(plan)); }
std::vector<FaultRecord> Simulator::faultLog() const { return impl_->outbox_.faultLog(); }

// Replaces any earlier count; a negative n is stored as 0, which turns retries off.
void Simulator::retryFirst(std::uint16_t command, int n) {
  std::lock_guard lock(impl_->mutex_);
  impl_->retries_[command] = std::max(n, 0);
}

// A delay of 0 or less removes the command's delay.
void Simulator::answerLate(std::uint16_t command, int delayMs) {
  std::lock_guard lock(impl_->mutex_);
  if (delayMs > 0)
    impl_->lateMs_[command] = delayMs;
  else
    impl_->lateMs_.erase(command);
}

// Forgets the last applied request, so a request handled before this call is never taken as a
// repeat.
void Simulator::answerRepeats(bool on) {
  std::lock_guard lock(impl_->mutex_);
  impl_->answerRepeats_ = on;
  impl_->lastApplied_.reset();
}

std::size_t Simulator::applications(std::uint16_t command) const {
  std::lock_guard lock(impl_->mutex_);
  const auto it = impl_->applications_.find(command);
  return it == impl_->applications_.end() ? 0 : it->second;
}

// Replaces any earlier count; a negative n is stored as 0.
void Simulator::dropRequests(std::uint16_t command, int n) {
  std::lock_guard lock(impl_->mutex_);
  impl_->drops_[command] = std::max(n, 0);
}

// The data set is stored under a key made from the request bytes.
void Simulator::setDataSet(std::uint16_t command, std::span<const std::uint8_t> request, Bytes bytes) {
  impl_->device_.bulk.setDataSet(command, detail::makeSetKey(request), std::move(bytes));
}
void Simulator::setDataSetProvider(std::uint16_t command, DataSetProvider provider) {
  impl_->device_.bulk.setProvider(command, std::move(provider));
}
void Simulator::clearDataSets() { impl_->device_.bulk.clearDataSets(); }
void Simulator::setUploadConsumer(std::uint16_t command, UploadConsumer consumer) {
  impl_->device_.bulk.setConsumer(command, std::move(consumer));
}
std::vector<ConsumedUpload> Simulator::consumedUploads() const { return impl_->device_.bulk.consumed(); }
void Simulator::setStreamShaper(StreamShaper shaper) { impl_->device_.bulk.setShaper(std::move(shaper)); }

TerminalData Simulator::terminal() const { return impl_->device_.terminal.snapshot(); }
void Simulator::setTerminal(TerminalData data) { impl_->device_.terminal.replace(std::move(data)); }
void Simulator::editTerminal(const std::function<void(TerminalData&)>& change) {
  impl_->device_.terminal.edit(change);
}

MessageData Simulator::messages() const { return impl_->device_.messages.snapshot(); }
void Simulator::editMessages(const std::function<void(MessageData&)>& change) {
  impl_->device_.messages.edit(change);
}

using detail::MachineState;

void Simulator::setStatusTable(std::vector<std::uint32_t> counters) {
  impl_->device_.machine.access([&](MachineState& s) { s.statusTable = std::move(counters); });
}

void Simulator::setCountersFollowData(bool on) {
  impl_->device_.machine.access([&](MachineState& s) { s.countersFollowData = on; });
}
void Simulator::setDoorState(std::uint8_t state) {
  impl_->device_.access.access([&](detail::AccessState& s) { s.doorState = state; });
}
std::vector<std::int32_t> Simulator::unlockRequests() const {
  return impl_->device_.access.access([](const detail::AccessState& s) { return s.unlocks; });
}
std::uint32_t Simulator::clock() const {
  return impl_->device_.machine.access([](const MachineState& s) { return s.clock; });
}
void Simulator::setClock(std::uint32_t deviceTime) {
  impl_->device_.machine.access([&](MachineState& s) { s.clock = deviceTime; });
}
std::vector<DisplayWrite> Simulator::display() const {
  return impl_->device_.machine.access([](const MachineState& s) { return s.display; });
}
std::optional<std::uint8_t> Simulator::lastBeep() const {
  return impl_->device_.machine.access([](const MachineState& s) { return s.lastBeep; });
}
std::vector<VoicePrompt> Simulator::voicePrompts() const {
  return impl_->device_.machine.access([](const MachineState& s) { return s.voicePrompts; });
}
bool Simulator::clockShown() const {
  return impl_->device_.machine.access([](const MachineState& s) { return s.clockShown; });
}
Operation Simulator::operation() const {
  return impl_->device_.machine.access([](const MachineState& s) { return s.operation; });
}
void Simulator::setCaptureImage(std::optional<CaptureImage> image) {
  impl_->device_.machine.access([&](MachineState& s) { s.captureImage = std::move(image); });
}
std::optional<Bytes> Simulator::card() const {
  return impl_->device_.machine.access([](const MachineState& s) { return s.card; });
}
void Simulator::setPinWidth(std::int8_t width) {
  impl_->device_.machine.access([&](MachineState& s) { s.pinWidth = width; });
}
void Simulator::refuseTemplates(std::uint16_t resultWord) { impl_->device_.templateRefusal = resultWord; }

DeviceStorage Simulator::storage() const { return impl_->device_.storage.snapshot(); }
void Simulator::setStorage(DeviceStorage storage) { impl_->device_.storage.replace(std::move(storage)); }
void Simulator::editStorage(const std::function<void(DeviceStorage&)>& change) {
  impl_->device_.storage.edit(change);
}

}  // namespace vxsim
