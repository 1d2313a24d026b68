#pragma once
// The engine behind an EngineHandle: one device link, its reader thread and the
// four manual-reset events that hand the receive buffer between the reader and
// the calling thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "embudp.h"
#include "platform/dynload.h"
#include "platform/event.h"
#include "wirecore.h"
#include "wirecore/packet.h"

namespace wire {
// The functions of one transport library ("comms.dll" for the network,
// "brokerlink.dll" for serial lines), bound by name when the engine opens.
// The first four are required; without `terminalRead` the engine suspends its
// reader around each send instead of cancelling its read; the modem pair is
// bound for modem links only.
struct Transport {
  EMBUDP_INIT_FN init = nullptr;
  EMBUDP_CLOSE_FN close = nullptr;
  EMBUDP_SEND_FN send = nullptr;
  EMBUDP_READ_FN read = nullptr;
  EMBUDP_TERMINALREAD_FN terminalRead = nullptr;
  EMBUDP_SENDTOMODEM_FN sendToModem = nullptr;
  EMBUDP_READFROMMODEM_FN readFromModem = nullptr;

  // Binds every function the library has; `modem` adds the modem pair.
  static Transport bind(const vxp::Library& library, bool modem);
  bool hasRequired() const { return init && close && send && read; }
  bool hasModem() const { return sendToModem && readFromModem; }
};

// When to send an unanswered request again: smoothed round trip plus four
// times its variation, estimated from the replies to requests that were sent
// once (a reply to a repeated request cannot tell which copy it answers).
// Never below a floor that leaves a busy terminal room, never above the
// exchange's time-out; until a round trip was measured, the time-out itself.
class RetransmitTimer {
 public:
  static constexpr int kFloorMs = 100;
  int intervalMs(int timeoutMs) const;
  void sample(std::int64_t roundTripMs);
  bool measured() const { return measured_; }

 private:
  bool measured_ = false;
  double smoothedMs_ = 0;
  double variationMs_ = 0;
};

struct Engine {
  // Transport library and the functions bound from it.
  std::unique_ptr<vxp::Library> library;
  Transport transport;
  EmbLink link = 0;

  vxp::ManualResetEvent replyReady{false};
  vxp::ManualResetEvent readerEnable{false};
  vxp::ManualResetEvent readerIdle{true};
  vxp::ManualResetEvent stop{false};

  EventCallback callback = nullptr;
  intptr_t callbackData = 0;

  std::atomic<std::uint16_t> sessionId{0};
  std::atomic<std::uint16_t> replyCounter{0};
  // Data length of the last accepted reply; -1 while a reply is awaited.
  std::atomic<int> replyLength{-1};
  // Set by the reader, with reply-ready, when the transport reported that the
  // device's port refused the request (nothing listens there): the waiting
  // exchange ends at once instead of retrying. Cleared by each send.
  std::atomic<bool> peerRefused{false};

  // Learnt from the command exchanges; used by the calling thread only.
  RetransmitTimer retransmit;
  // Median spacing of the last block stream's packets in microseconds; -1
  // before any stream.
  std::int64_t blockGapMicros = -1;

  // Learnt by the bulk routines; used by the calling thread only.
  int dataDelay = 0;
  int blockSize = 0;
  // Size of the last data set a read refused because the caller's buffer was
  // too small (0: none); lets a caller grow its buffer and read again.
  std::int64_t neededSize = 0;

  // The last packet the reader accepted. Written by the reader before it sets
  // reply-ready; read by the caller after reply-ready and before it enables
  // the reader again. The bulk routines also read packets into it directly
  // while the reader is disabled.
  std::uint8_t receive[kMaxPacket] = {};

  // Progress of bulk transfers. The lock is held while the callback runs, so
  // that a registration returns only when the old callback has finished; it
  // is recursive so that a callback may register another one.
  std::recursive_mutex progressMutex;
  ProgressCallback progress = nullptr;
  intptr_t progressData = 0;
  void reportProgress(std::int64_t done, std::int64_t expected);

  // Modem link state.
  char phoneNumber[20] = {};
  std::atomic<bool> dialing{false};  // phone number not yet cleared
  bool modem = false;
  std::atomic<int> modemExpected{0};
  std::atomic<int> modemCommand{0};

  // Reader threads. A reader that does not give the link up in time is
  // abandoned: the generation moves on, and the abandoned thread, once its
  // transport read returns, sees that it is no longer current and ends without
  // touching the events, the receive buffer or the callback. All threads are
  // joined when the engine closes.
  std::mutex readerMutex;
  std::uint64_t readerGeneration = 0;
  std::thread reader;
  std::vector<std::thread> abandonedReaders;
  // Reader threads still running (current and abandoned).
  std::atomic<int> liveReaders{0};
  // Stand-in for suspending the reader when the transport cannot cancel a read.
  vxp::Gate suspendGate;

  bool startReader();
  void abandonReader();
  // Starts a reader thread of the current generation; readerMutex held.
  bool launchReaderLocked();
  void stopReaderRead(int timeoutMs);
  // Cancels the reader's read, repeating the cancel (one that lands just
  // before the reader enters its read is lost) until it is idle or the limit passes.
  bool cancelReadUntilIdle(std::int64_t limitMs);
  void resumeReader();
  void joinReaders();
};

// One request with its retransmissions (see VXEMBPRO_SENDCMD for the attempts
// around it). `holdReader` leaves the reader disabled at the end;
// `timeoutCounter` (optional) counts the tries that went unanswered.
// `minRetransmitMs` keeps an unanswered request from going out again sooner
// (a read request whose answer is a whole block stream: sending it again
// while the device prepares the set would have the stream sent twice).
int ExchangePacket(Engine& engine, std::uint16_t& code, std::uint8_t* buffer, int replyCapacity, int requestLength,
                   int timeoutMs, bool holdReader, int* timeoutCounter, int minRetransmitMs = 0);
int SendCommand(Engine& engine, std::uint16_t& code, std::uint8_t* buffer, int replyCapacity, int requestLength,
                int timeoutMs);

// Modem routines (modem.cpp): the AT commands by their numbers.
enum ModemCommandCode : int { kModemCheck = 5000, kModemDial = 5001, kModemHangUp = 5003 };
int ModemCommand(Engine& engine, int command);
int ModemDial(Engine& engine);

inline Engine* fromHandle(EngineHandle handle) { return static_cast<Engine*>(handle); }
}  // namespace wire
