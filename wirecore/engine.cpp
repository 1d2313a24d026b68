// Engine lifecycle and command exchange: opening (load the transport, open the
// link, start the reader, connect and authenticate), one command with its
// retransmissions, the reader thread with its event handling, and closing.
#include "wirecore/engine.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>

#include "platform/export.h"
#include "platform/tick.h"
#include "platform/trace.h"

namespace wire {
using vxp::trace;
namespace {
// Process-wide values shared by all engines.
std::atomic<int> lastError{0};
std::atomic<int> lastEventSequence{0};

constexpr int kReaderEnableWaitMs = 200;
constexpr int kReaderReadTimeoutMs = 1000;
constexpr int kModemAnswerWaitMs = 1000;
constexpr int kModemDialAnswerWaitMs = 30000;
constexpr int kConnectTimeoutMs = 2000;
constexpr int kModemConnectTimeoutMs = 9000;
constexpr int kAuthTimeoutMs = 2000;
constexpr int kRetryPauseMs = 200;
constexpr int kAttemptPauseMs = 100;
constexpr int kExitTimeoutMs = 10;
constexpr int kCloseIdleWaitMs = 6000;
// A stuck reader is waited for this much longer than the exchange's time-out.
constexpr int kStuckReaderGraceMs = 5000;
// While waiting for the reader to go idle the cancel is repeated at this
// interval: a cancel that lands just before the reader enters its read would
// otherwise be lost and the read would run its full time-out.
constexpr int kCancelRepeatMs = 10;
constexpr int kCloseCancelRepeatMs = 2;
// Tries of one exchange: with and without reply data.
constexpr int kTriesWithReply = 4;
constexpr int kTriesWithoutReply = 2;
// Commands that change stored data and are never sent again by VXEMBPRO_SENDCMD.
constexpr std::uint16_t kFirstUnrepeatedControl = 1001;
constexpr std::uint16_t kLastUnrepeatedControl = 1007;

bool isCurrent(Engine& e, std::uint64_t generation) { return e.readerGeneration == generation; }

void handleEvent(Engine& e, std::uint8_t* packet, int length) {
  const Header h = Header::decode({packet, static_cast<size_t>(length)});
  if (e.callback != nullptr) {
    const std::uint32_t first = length >= 12 ? readU32(packet + kHeaderSize) : 0;
    const int last = lastEventSequence.load();
    trace("ReplyID: %d-%d, Data=%8X\n", last, static_cast<int>(h.replyId), first);
    if (static_cast<int>(h.replyId) != last || last == 0) {
      e.callback(e.callbackData, static_cast<int>(h.sessionId), length - static_cast<int>(kHeaderSize),
                 packet + kHeaderSize);
      lastEventSequence.store(h.replyId);
    }
  }
  // Acknowledge every event, repeated or not: the device stops re-sending it.
  Header ack{CMD_ACK_OK, 0, e.sessionId.load(), h.replyId};
  ack.encode({packet, kHeaderSize});
  sealPacket({packet, kHeaderSize});
  e.transport.send(e.link, packet, static_cast<int>(kHeaderSize));
}

// Modem answer phase: while dialling, the reader collects modem answers.
// False when the reader has been abandoned.
bool readModemAnswers(Engine& e, std::uint64_t generation) {
  std::uint8_t answer[kMaxPacket];
  while (e.dialing.load()) {
    if (e.stop.isSet()) return true;
    if (!e.readerEnable.wait(kReaderEnableWaitMs)) continue;
    const int timeout = e.modemCommand.load() == kModemDial ? kModemDialAnswerWaitMs : kModemAnswerWaitMs;
    std::memset(answer, 0, sizeof answer);
    const int expected = e.modemExpected.load();
    {
      // As for packets: a caller that disables the reader then waits for this
      // read to end before it writes the next command.
      std::lock_guard lock(e.readerMutex);
      if (!isCurrent(e, generation)) return false;
      if (!e.readerEnable.isSet()) continue;
      e.readerIdle.reset();
    }
    const bool got =
        e.transport.readFromModem != nullptr && e.transport.readFromModem(e.link, answer, expected, timeout) != 0;
    std::lock_guard lock(e.readerMutex);
    if (!isCurrent(e, generation)) return false;
    e.readerIdle.set();
    // An answer that comes back after the caller disabled the reader belongs
    // to the command before: it is not handed over as the next one's.
    if (!got || !e.readerEnable.isSet()) continue;
    answer[sizeof answer - 1] = 0;
    trace("---read data = %s\n", reinterpret_cast<const char*>(answer));
    std::memcpy(e.receive, answer, sizeof answer);
    e.replyReady.set();
    e.readerEnable.reset();
  }
  return true;
}

// One transport read of the packet phase, with reader-idle cleared around it.
// nullopt when the reader has been abandoned meanwhile.
std::optional<int> readOnePacket(Engine& e, std::uint64_t generation, std::uint8_t* packet) {
  {
    // Checking reader-enable and clearing reader-idle in one step keeps a
    // caller that has just disabled the reader from seeing a stale idle.
    std::lock_guard lock(e.readerMutex);
    if (!isCurrent(e, generation)) return std::nullopt;
    if (!e.readerEnable.isSet()) return 0;
    e.readerIdle.reset();
  }
  errno = 0;
  const int length = e.transport.read(e.link, packet, static_cast<int>(kMaxPacket), kReaderReadTimeoutMs);
  const bool refused = length < 0 && errno == ECONNREFUSED;
  std::lock_guard lock(e.readerMutex);
  if (!isCurrent(e, generation)) return std::nullopt;
  e.readerIdle.set();
  // Nothing listens on the device's port: a waiting exchange is told at once.
  // The reader then holds, as after a reply, until the next exchange.
  if (refused && e.replyLength.load() == -1 && e.readerEnable.isSet()) {
    trace("->Refused by the device's port\n");
    e.peerRefused.store(true);
    e.readerEnable.reset();
    e.replyReady.set();
  }
  return std::min(length, static_cast<int>(kMaxPacket));
}

// Hands an accepted reply to the waiting caller. False when abandoned.
bool deliverReply(Engine& e, std::uint64_t generation, const std::uint8_t* packet, int length) {
  std::lock_guard lock(e.readerMutex);
  if (!isCurrent(e, generation)) return false;
  std::memcpy(e.receive, packet, static_cast<size_t>(length));
  e.replyLength.store(length - static_cast<int>(kHeaderSize));
  e.readerEnable.reset();
  e.replyReady.set();
  trace("->OK, Wait...\n");
  return true;
}

// Packet phase: reads packets while enabled, handles events, hands replies over.
// False when the reader has been abandoned (it then ends without a trace).
bool readPackets(Engine& e, std::uint64_t generation) {
  std::uint8_t packet[kMaxPacket];
  for (;;) {
    if (e.stop.isSet()) return true;
    if (!e.readerEnable.wait(kReaderEnableWaitMs)) continue;
    if (!e.transport.terminalRead) e.suspendGate.pass([&] { return e.stop.isSet(); });
    const std::optional<int> read = readOnePacket(e, generation, packet);
    if (!read) return false;
    const int length = *read;
    if (length != 0) {
      trace("->Read Data Len=%d,Cmd=%d, ReplyID=%d, Data=%2X \n", length, length >= 2 ? readU16(packet) : 0,
            length >= 8 ? readU16(packet + 6) : 0, length > 8 ? packet[8] : 0);
    }
    if (e.stop.isSet()) return true;
    if (length <= 0) continue;
    const std::span<const std::uint8_t> bytes(packet, static_cast<size_t>(length));
    if (length < static_cast<int>(kHeaderSize) || !checksumValid(bytes)) {
      trace("->Bad Checksum!!!\n");
      continue;
    }
    const Header h = Header::decode(bytes);
    if (h.code == CMD_EVENT) {
      handleEvent(e, packet, length);
      continue;
    }
    const std::uint16_t counter = e.replyCounter.load();
    if (!replyIdAccepted(counter, h.replyId)) {
      trace("->Invalid ReplyID: Expect %d But %d \n", static_cast<int>(counter) - 1, static_cast<int>(h.replyId));
      continue;
    }
    if (!deliverReply(e, generation, packet, length)) return false;
  }
}

// Runs one reader thread and counts it while it lives.
void readerLoop(Engine& e, std::uint64_t generation) {
  if (readModemAnswers(e, generation) && readPackets(e, generation)) trace("->Finish Read Thread.\n");
  e.liveReaders.fetch_sub(1);
}
}  // namespace

Transport Transport::bind(const vxp::Library& library, bool modem) {
  Transport t;
  auto bindOne = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(library.symbol(name));
  };
  bindOne(t.init, "EMBUDP_INIT");
  bindOne(t.close, "EMBUDP_CLOSE");
  bindOne(t.send, "EMBUDP_SEND");
  bindOne(t.read, "EMBUDP_READ");
  bindOne(t.terminalRead, "EMBUDP_TERMINALREAD");
  if (modem) {
    bindOne(t.sendToModem, "EMBUDP_SENDTOMODEM");
    bindOne(t.readFromModem, "EMBUDP_READFROMMODEM");
  }
  return t;
}

bool Engine::launchReaderLocked() {
  const std::uint64_t generation = readerGeneration;
  liveReaders.fetch_add(1);
  try {
    reader = std::thread([this, generation] { readerLoop(*this, generation); });
  } catch (const std::system_error&) {
    liveReaders.fetch_sub(1);
    return false;
  }
  return true;
}

bool Engine::startReader() {
  std::lock_guard lock(readerMutex);
  return launchReaderLocked();
}

void Engine::abandonReader() {
  std::lock_guard lock(readerMutex);
  ++readerGeneration;
  if (reader.joinable()) abandonedReaders.push_back(std::move(reader));
  readerIdle.set();
  // Without a reader no reply arrives; commands then report no answer.
  launchReaderLocked();
}

bool Engine::cancelReadUntilIdle(std::int64_t limitMs) {
  transport.terminalRead(link);
  const std::uint32_t start = vxp::tickCount();
  for (;;) {
    const std::int64_t elapsed = static_cast<std::uint32_t>(vxp::tickCount() - start);
    if (elapsed >= limitMs) return false;
    if (readerIdle.wait(std::min<std::int64_t>(kCancelRepeatMs, limitMs - elapsed))) return true;
    transport.terminalRead(link);
  }
}

void Engine::stopReaderRead(int timeoutMs) {
  if (transport.terminalRead == nullptr) {
    suspendGate.close();
    return;
  }
  trace("Stop Read process...");
  if (!cancelReadUntilIdle(static_cast<std::int64_t>(timeoutMs) + kStuckReaderGraceMs)) abandonReader();
  trace("stoped\n");
}

void Engine::resumeReader() {
  if (transport.terminalRead == nullptr) suspendGate.open();
}

void Engine::joinReaders() {
  suspendGate.open();
  // A reader may have begun one more read just before stop was set: cancel
  // until every reader has seen stop, instead of waiting out that read.
  while (transport.terminalRead != nullptr && liveReaders.load() > 0) {
    transport.terminalRead(link);
    vxp::sleepMs(kCloseCancelRepeatMs);
  }
  if (reader.joinable()) reader.join();
  for (auto& t : abandonedReaders) {
    if (t.joinable()) t.join();
  }
  abandonedReaders.clear();
}

namespace {
int triesFor(std::uint16_t command, int replyCapacity, int timeoutMs) {
  if (timeoutMs == 0 || command == CMD_EXIT) return 1;
  if (command == CMD_CONNECT) return kTriesWithoutReply;
  return replyCapacity > 0 ? kTriesWithReply : kTriesWithoutReply;
}

enum class Sent { Ok, Refused, AnswerWaiting, PeerRefused };

// Stops the reader's read, sends the packet and lets the reader look for its
// reply under the reply id that follows `sentId`. A repeat is not sent when a
// reply arrived in the meantime (AnswerWaiting): clearing reply-ready would
// throw that reply away.
Sent sendTry(Engine& e, std::span<const std::uint8_t> packet, std::uint16_t sentId, int timeoutMs, bool repeat) {
  {
    // Under the reader's lock: a reader that has just seen reader-enable
    // has then already cleared reader-idle, so the wait below sees its read.
    std::lock_guard lock(e.readerMutex);
    if (repeat && e.replyReady.isSet()) return Sent::AnswerWaiting;
    e.replyReady.reset();
    e.readerEnable.reset();
  }
  e.stopReaderRead(timeoutMs);
  e.replyLength.store(-1);
  e.peerRefused.store(false);
  errno = 0;
  const int sent = e.transport.send(e.link, packet.data(), static_cast<int>(packet.size()));
  if (sent == 0) {
    e.resumeReader();
    return Sent::Refused;
  }
  // An earlier datagram was refused by the device's port and this one was not sent.
  if (sent < 0 && errno == ECONNREFUSED) {
    e.resumeReader();
    return Sent::PeerRefused;
  }
  trace("###################3send cmd=%d to   firmware###################\n", static_cast<int>(readU16(packet.data())));
  e.replyCounter.store(static_cast<std::uint16_t>(sentId + 1));
  e.readerEnable.set();
  e.resumeReader();
  return Sent::Ok;
}

std::int64_t msSince(std::uint32_t tick) { return static_cast<std::uint32_t>(vxp::tickCount() - tick); }

enum class Awaited { Reply, Nothing, PeerRefused };

// Waits up to `waitMs` for the reply to the request sent with `sentId`. A
// reply the reader accepted just before this request's reply id was in force
// (a late answer to an earlier request) is set aside and the wait goes on.
Awaited awaitReply(Engine& e, std::uint16_t sentId, std::int64_t waitMs) {
  const std::uint32_t waitStart = vxp::tickCount();
  for (;;) {
    const std::int64_t left = waitMs - msSince(waitStart);
    if (!e.replyReady.wait(left > 0 ? left : 0)) return Awaited::Nothing;
    if (e.peerRefused.load()) return Awaited::PeerRefused;
    // Under the reader's lock: a late answer may have been delivered while
    // this request was being sent, with the reader enabled again by the send;
    // the reader may then be copying this request's reply into the buffer.
    std::lock_guard lock(e.readerMutex);
    if (replyIdAccepted(static_cast<std::uint16_t>(sentId + 1), readU16(e.receive + 6))) return Awaited::Reply;
    e.replyReady.reset();
    e.readerEnable.set();
  }
}

// When the tries of one exchange go out. The first goes at once; each
// further one after the retransmission interval, doubled per repeat, but
// never later than one time-out after the one before, so a link that loses
// nothing behaves as before and a lost datagram costs one interval instead of
// one time-out. Whatever the interval, the exchange waits for a reply until
// tries × time-out have passed, as long as the tries would have taken: a
// slow terminal is never given up on sooner.
class TrySchedule {
 public:
  TrySchedule(int tries, int timeoutMs, int intervalMs)
      : tries_(tries), timeoutMs_(timeoutMs), intervalMs_(std::max(intervalMs, 1)), start_(vxp::tickCount()) {}

  bool triesLeft() const { return sent_ < tries_; }
  int sent() const { return sent_; }
  std::int64_t elapsed() const { return msSince(start_); }
  // Counts a try sent now and sets when the next one is due.
  void sent(std::int64_t now) {
    const std::int64_t gap = std::min<std::int64_t>(timeoutMs_, static_cast<std::int64_t>(intervalMs_) << std::min(sent_, 20));
    ++sent_;
    nextTry_ = now + gap;
  }
  // A try may go out at once (after CMD_ACK_RETRY or a reply without data).
  void tryNow(std::int64_t now) { nextTry_ = now; }
  bool tryDue(std::int64_t now) const { return triesLeft() && now >= nextTry_; }
  // How long to wait for a reply from now on: until the next try, or until
  // the whole time the tries may take has passed.
  std::int64_t waitFrom(std::int64_t now) const {
    const std::int64_t until = triesLeft() ? nextTry_ : deadline();
    return std::max<std::int64_t>(until - now, 0);
  }
  bool over(std::int64_t now) const { return !triesLeft() && now >= deadline(); }
  // The tries that would each have waited out a whole time-out by now.
  int expiredTries(std::int64_t now) const {
    return timeoutMs_ <= 0 ? sent_ : static_cast<int>(std::min<std::int64_t>(sent_, now / timeoutMs_));
  }

 private:
  std::int64_t deadline() const { return static_cast<std::int64_t>(tries_) * timeoutMs_; }
  int tries_;
  int timeoutMs_;
  int intervalMs_;
  std::uint32_t start_;
  int sent_ = 0;
  std::int64_t nextTry_ = 0;
};

// Ends the waiting of an exchange: counts the tries that went unanswered
// for the whole time-out and traces each.
void noteTimeouts(int expired, int* timeoutCounter) {
  for (int i = 0; i < expired; ++i) trace("time out ----------------No Reply.\n");
  if (timeoutCounter != nullptr) *timeoutCounter += expired;
}
}  // namespace

int RetransmitTimer::intervalMs(int timeoutMs) const {
  if (!measured_) return timeoutMs;
  const double interval = smoothedMs_ + std::max(1.0, 4 * variationMs_);
  return static_cast<int>(std::min<double>(timeoutMs, std::max<double>(kFloorMs, interval)));
}

void RetransmitTimer::sample(std::int64_t roundTripMs) {
  const double r = static_cast<double>(std::max<std::int64_t>(roundTripMs, 0));
  if (!measured_) {
    smoothedMs_ = r;
    variationMs_ = r / 2;
    measured_ = true;
    return;
  }
  variationMs_ = 0.75 * variationMs_ + 0.25 * std::abs(smoothedMs_ - r);
  smoothedMs_ = 0.875 * smoothedMs_ + 0.125 * r;
}

int ExchangePacket(Engine& e, std::uint16_t& code, std::uint8_t* buffer, int replyCapacity, int requestLength,
                   int timeoutMs, bool holdReader, int* timeoutCounter, int minRetransmitMs) {
  if (requestLength < 0 || requestLength + static_cast<int>(kHeaderSize) > static_cast<int>(kMaxPacket) ||
      (buffer == nullptr && requestLength > 0)) {
    code = CMD_ACK_ERROR_CMD;
    return 0;
  }
  if (replyCapacity < 0 || buffer == nullptr) replyCapacity = 0;
  if (timeoutMs < 0) timeoutMs = 0;
  const std::uint16_t command = code;
  std::uint8_t packet[kMaxPacket];
  const std::uint16_t sentId = e.replyCounter.load();
  const std::size_t length = buildPacket(packet, command, e.sessionId.load(), sentId,
                                         {buffer, static_cast<size_t>(requestLength)});
  TrySchedule schedule(triesFor(command, replyCapacity, timeoutMs), timeoutMs,
                       std::min(timeoutMs, std::max(minRetransmitMs, e.retransmit.intervalMs(timeoutMs))));

  int result = VXEMBPRO_UNANSWERED;
  code = CMD_ACK_NO;
  for (;;) {
    std::int64_t now = schedule.elapsed();
    if (schedule.tryDue(now)) {
      trace("---------[%d] Try(%d) SendCmd:%s------------\n", static_cast<int>(sentId), schedule.sent() + 1,
            traceName(command));
      const Sent sent = sendTry(e, {packet, length}, sentId, timeoutMs, schedule.sent() > 0);
      if (sent == Sent::Refused) {
        code = CMD_ACK_ERROR_CMD;
        result = VXEMBPRO_SEND_REFUSED;
        break;
      }
      if (sent == Sent::PeerRefused) {
        noteTimeouts(schedule.sent() + 1, timeoutCounter);
        break;
      }
      now = schedule.elapsed();
      if (sent == Sent::Ok) schedule.sent(now);
    }
    const Awaited awaited = awaitReply(e, sentId, schedule.waitFrom(now));
    if (awaited == Awaited::PeerRefused) {
      // Nothing listens on the device's port: no try would be answered.
      trace("Refused ----------------No Reply.\n");
      noteTimeouts(schedule.sent(), timeoutCounter);
      break;
    }
    if (awaited == Awaited::Nothing) {
      if (!schedule.over(schedule.elapsed())) continue;
      noteTimeouts(schedule.sent(), timeoutCounter);
      break;
    }
    now = schedule.elapsed();
    // Only a request sent once tells its round trip.
    if (schedule.sent() == 1) e.retransmit.sample(now);
    const int replyLength = e.replyLength.load();
    const std::uint16_t replyCode = readU16(e.receive);
    trace("Reply %s(Length=%d)\n", traceName(replyCode), replyLength);
    const bool retry = replyCode == CMD_ACK_RETRY && replyLength >= 0;
    if (replyLength >= 0) {
      const int copy = std::min(replyLength, replyCapacity);
      if (copy > 0) std::memcpy(buffer, e.receive + kHeaderSize, static_cast<size_t>(copy));
    }
    if (replyLength >= 0 && !retry) {
      noteTimeouts(schedule.expiredTries(now), timeoutCounter);
      code = replyCode;
      result = readU16(e.receive + 4);
      break;
    }
    if (retry) vxp::sleepMs(kRetryPauseMs);
    // The same packet goes out again at once; with no tries left the exchange
    // ends unanswered, as after the last try of the described sequence.
    if (!schedule.triesLeft()) {
      noteTimeouts(schedule.expiredTries(schedule.elapsed()), timeoutCounter);
      break;
    }
    // This reply is used up; the reader stays disabled until the next try.
    e.replyReady.reset();
    schedule.tryNow(schedule.elapsed());
  }
  if (!holdReader) e.readerEnable.set();
  return result;
}

namespace {
bool neverRepeated(std::uint16_t command) {
  return command == CMD_APPEND_USER || command == CMD_APPEND_USERTEMP ||
         (command >= kFirstUnrepeatedControl && command <= kLastUnrepeatedControl);
}

// Outcomes after which VXEMBPRO_SENDCMD makes another attempt.
bool worthAnotherAttempt(std::uint16_t outcome) {
  return outcome == CMD_ACK_NO || outcome == CMD_ACK_ERROR_CMD || outcome == CMD_ACK_ERROR_DATA ||
         outcome == CMD_ACK_REPEAT;
}
}  // namespace

int SendCommand(Engine& e, std::uint16_t& code, std::uint8_t* buffer, int replyCapacity, int requestLength,
                int timeoutMs) {
  const std::uint16_t command = code;
  const int attempts = timeoutMs != 0 ? 2 : 1;
  std::uint16_t outcome = command;
  int result = 0;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    outcome = command;
    result = ExchangePacket(e, outcome, buffer, replyCapacity, requestLength, timeoutMs, false, nullptr);
    if (neverRepeated(command)) break;
    if (outcome == CMD_ACK_REPEAT && (replyCapacity == 0 || buffer == nullptr)) {
      outcome = CMD_ACK_OK;
      break;
    }
    if (!worthAnotherAttempt(outcome) || command == CMD_CONNECT) break;
    if (attempt < attempts) vxp::sleepMs(kAttemptPauseMs);
  }
  code = command == CMD_EXIT ? static_cast<std::uint16_t>(CMD_ACK_OK) : outcome;
  return result;
}

namespace {
// Releases an engine whose link is open: stops the reader, closes the link.
void shutDown(std::unique_ptr<Engine> e) {
  e->stop.set();
  e->readerEnable.set();
  e->joinReaders();
  e->transport.close(e->link);
  e->library.reset();
}

// Fails an opening after the link was opened. A modem that has connected is
// hung up first, so that a refused opening leaves no call running.
EngineHandle abandonOpening(std::unique_ptr<Engine> e) {
  trace("->WaitKillEvent1\n");
  if (e->modem && !e->dialing.load()) ModemCommand(*e, kModemHangUp);
  shutDown(std::move(e));
  return nullptr;
}

// Loads the transport library and binds its functions (last error -1 when a
// required one is missing). Null when the engine cannot go on.
std::unique_ptr<Engine> loadTransport(const char* transportLibrary, const char* phoneNumber,
                                      EventCallback eventCallback) {
  auto e = std::make_unique<Engine>();
  e->library = vxp::Library::load(transportLibrary, reinterpret_cast<const void*>(&loadTransport));
  if (!e->library) return nullptr;
  if (phoneNumber != nullptr && phoneNumber[0] != '\0') {
    std::strncpy(e->phoneNumber, phoneNumber, sizeof e->phoneNumber - 1);
    e->modem = true;
  }
  e->transport = Transport::bind(*e->library, e->modem);
  e->callback = eventCallback;
  lastError = VXEMBPRO_OPEN_NO_TRANSPORT_FN;
  if (!e->transport.hasRequired()) return nullptr;
  // A modem link cannot dial without the modem pair: refuse it like a
  // transport that lacks a required function.
  if (e->modem && !e->transport.hasModem()) return nullptr;
  return e;
}

// Sends CMD_CONNECT, after dialling on a modem link. False when a modem link
// failed to dial (nothing was sent).
bool connect(Engine& e, std::uint16_t& code, int& result) {
  code = CMD_CONNECT;
  if (!e.modem) {
    result = SendCommand(e, code, nullptr, 0, 0, kConnectTimeoutMs);
    return true;
  }
  if (ModemDial(e) == 0) return false;
  // An empty number switches the reader from modem answers to packets.
  e.phoneNumber[0] = '\0';
  e.dialing = false;
  result = SendCommand(e, code, nullptr, 0, 0, kModemConnectTimeoutMs);
  return true;
}

// Answers the device's demand for authentication.
bool authenticate(Engine& e, std::int32_t commKey) {
  lastError = VXEMBPRO_OPEN_AUTH_REFUSED;
  std::uint8_t key[4];
  writeU32(key, DeriveAuthKey(static_cast<std::uint32_t>(commKey), e.sessionId.load()));
  std::uint16_t code = CMD_AUTH;
  SendCommand(e, code, key, 4, 4, kAuthTimeoutMs);
  return code == CMD_ACK_OK;
}

bool dialable(const char* phoneNumber) {
  const std::size_t length = std::strlen(phoneNumber);
  if (length > 19) return false;
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(phoneNumber[i]);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

EngineHandle openEngine(const char* transportLibrary, intptr_t linkAddress, std::uint16_t linkPort,
                        std::int32_t linkParameter, EventCallback eventCallback, intptr_t callbackData,
                        std::int32_t commKey, const char* phoneNumber) {
  auto e = loadTransport(transportLibrary, phoneNumber, eventCallback);
  if (!e) return nullptr;

  lastError = VXEMBPRO_OPEN_NO_LINK;
  e->link = e->transport.init(linkAddress, linkPort, linkParameter);
  if (e->link == 0) return nullptr;

  lastError = VXEMBPRO_OPEN_LINK_OPENED;
  e->callbackData = callbackData;
  e->dialing = e->modem;
  e->readerEnable.set();
  if (!e->startReader()) {
    lastError = VXEMBPRO_OPEN_NO_READER;
    return abandonOpening(std::move(e));
  }

  lastError = VXEMBPRO_OPEN_CONNECTING;
  std::uint16_t code = CMD_CONNECT;
  int result = 0;
  if (!connect(*e, code, result) || (code != CMD_ACK_OK && code != CMD_ACK_UNAUTH)) {
    lastError = e->modem ? VXEMBPRO_OPEN_MODEM_FAILED : VXEMBPRO_OPEN_CONNECT_REFUSED;
    return abandonOpening(std::move(e));
  }
  e->sessionId = static_cast<std::uint16_t>(result);
  e->replyCounter = 1;
  if (code == CMD_ACK_UNAUTH && !authenticate(*e, commKey)) return abandonOpening(std::move(e));
  lastError = VXEMBPRO_OPENED;
  return e.release();
}
}  // namespace
}  // namespace wire

using wire::Engine;

VX_EXPORT EngineHandle VXEMBPRO_INIT(const char* transportLibrary, intptr_t linkAddress, std::uint16_t linkPort,
                                     std::int32_t linkParameter, EventCallback eventCallback, intptr_t callbackData,
                                     std::int32_t commKey) {
  return wire::openEngine(transportLibrary, linkAddress, linkPort, linkParameter, eventCallback, callbackData, commKey,
                          nullptr);
}

VX_EXPORT EngineHandle VXEMBPRO_INITEX(const char* transportLibrary, intptr_t linkAddress, std::uint16_t linkPort,
                                       std::int32_t linkParameter, EventCallback eventCallback,
                                       intptr_t callbackData, std::int32_t commKey, const char* phoneNumber) {
  // A number longer than the 19 characters the engine keeps cannot be
  // dialled; nor can one with control characters, which would end the dial
  // command early and put the rest on the line as further AT commands.
  if (phoneNumber != nullptr && !wire::dialable(phoneNumber)) {
    wire::lastError = VXEMBPRO_OPEN_MODEM_FAILED;
    return nullptr;
  }
  return wire::openEngine(transportLibrary, linkAddress, linkPort, linkParameter, eventCallback, callbackData, commKey,
                          phoneNumber);
}

VX_EXPORT void VXEMBPRO_CLOSE(EngineHandle handle) {
  std::unique_ptr<Engine> e(wire::fromHandle(handle));
  if (!e) return;
  std::uint16_t code = CMD_EXIT;
  wire::SendCommand(*e, code, nullptr, 0, 0, wire::kExitTimeoutMs);
  if (e->modem) wire::ModemCommand(*e, wire::kModemHangUp);
  if (e->transport.terminalRead != nullptr) e->cancelReadUntilIdle(wire::kCloseIdleWaitMs);
  wire::shutDown(std::move(e));
}

VX_EXPORT int VXEMBPRO_SENDCMD(EngineHandle handle, std::uint16_t* code, unsigned char* buffer, int replyCapacity,
                               int requestLength, int timeoutMs) {
  Engine* e = wire::fromHandle(handle);
  if (e == nullptr || code == nullptr) {
    if (code != nullptr) *code = CMD_ACK_ERROR_CMD;
    return VXEMBPRO_SEND_REFUSED;
  }
  return wire::SendCommand(*e, *code, buffer, replyCapacity, requestLength, timeoutMs);
}

VX_EXPORT int VXEMBPRO_LASTERROR(void) { return wire::lastError.load(); }
