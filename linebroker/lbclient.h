#pragma once
// How a client process talks to linebroker, the program that owns one serial
// port and shares it among the processes of one user on this machine.
//
// FINDING THE BROKER
//   The broker of port number N listens on the Unix sequenced-packet socket
//   (SOCK_SEQPACKET) with the abstract name "linebroker.N" (abstract: the
//   address is a zero byte followed by the name, without a terminating zero).
//   The port number comes from the port name: the last two characters when the
//   next-to-last is a digit, else the last character ("COM1" → 1, "COM12" → 12).
//   Only processes of the broker's own user are accepted (checked through the
//   kernel's peer credentials); others are disconnected.
//
// MESSAGES
//   Every message is one packet of exactly 20 bytes, little-endian:
//     offset 0  u32 message number
//     offset 4  u64 wParam
//     offset 12 u64 lParam
//   Packets of another size are ignored.
//   The broker answers a thread by connecting to that thread's own queue: a
//   SOCK_SEQPACKET listener with the abstract name "vxtq.<tid>", where <tid> is
//   the Linux thread id (gettid()) of the thread that put itself in wParam.
//   So, before its first message, a client thread:
//     1. binds and listens on "vxtq.<its tid>",
//     2. connects to "linebroker.N" (keep the connection: messages on one
//        connection arrive in order),
//   and then accepts the broker's connection on its listener and reads the
//   broker's packets from it. While the listener exists the broker counts the
//   thread as alive; when it is closed (or the process ends) the thread is gone.
//
//   Client → broker (wParam is always the client's tid):
//     kMsgQuery      lParam: key     → reply kMsgQuery: wParam = port number,
//                                      | kKeyHeld when a live client holds the
//                                      key; lParam = baud rate
//     kMsgRegister   lParam: key in its low byte
//                                    → reply kMsgRegister: (port number, baud
//                                      rate) on success; (0, 0) when a live
//                                      client holds the key or the table of
//                                      kMaxClients entries is full of live ones.
//                                      Registering again with another key moves
//                                      the thread's one entry to that key.
//     kMsgUnregister                 → reply kMsgUnregister (port number, baud
//                                      rate). The broker ends when its table is
//                                      empty afterwards.
//     kMsgSend       lParam: count   → reply kMsgSend (count, count) after the
//                                      bytes were written to the port; (0, 0)
//                                      when count is above kSendAreaSize. An
//                                      unregistered thread gets no reply and
//                                      nothing is written.
//     kMsgQuit                       → the broker ends (no reply).
//   Broker → every registered client:
//     kMsgData       wParam: ring offset of the first new byte; lParam: count.
//
// THE SHARED BLOCK
//   POSIX shared memory "/FLINEBROKER_N_" (on Linux the file
//   /dev/shm/FLINEBROKER_N_), kBlockSize bytes, mode 0600; map it read/write.
//   All numbers are 32-bit little-endian, at 4-byte aligned offsets.
//     kSendFlagOffset    the send flag: 0 free, else the tid of the thread
//                        that owns the send area
//     kSendAreaOffset    kSendAreaSize bytes to be written to the port
//     kRingOffset        kRingSize bytes received from the port, wrapping
//     kRingPosOffset     where the broker puts the next received byte
//
// SENDING
//   1. Take the send area: compare-and-swap the send flag from 0 to your tid.
//      If another tid holds it and that thread is gone (connecting to its
//      "vxtq.<tid>" is refused), compare-and-swap that tid to yours. Otherwise
//      wait (briefly) and try again.
//   2. Copy up to kSendAreaSize bytes into the send area.
//   3. Post kMsgSend with the count. The broker writes the bytes, sets the flag
//      back to 0 (only when it still holds your tid) and then replies.
//
// RECEIVING
//   Each kMsgData (start, count) names count bytes at ring offset start; the
//   range wraps at kRingSize (bytes past the end continue at ring offset 0).
//   The bytes are in place before the announcement is sent and stay intact
//   until kRingSize further bytes have arrived, so read them promptly. The ring
//   position word is the broker's own position, published after the bytes.
//
// ON WINDOWS
//   The same messages, numbers and block layout over the system's own means:
//   messages are thread messages (PostThreadMessage to the thread id; WPARAM
//   and LPARAM carry the two 64-bit values), and the thread ids are Win32 ones.
//   A name ("linebroker.N", "vxtq.<tid>") is a named file mapping of the
//   session, "Local\vxq.<name>", holding the thread id as a u32; it exists
//   while its queue is open. The shared block is the named file mapping
//   "Local\FLINEBROKER_N_". Senders are not checked beyond the session.
#include <cstdint>
#include <string>

namespace linebroker {

constexpr std::uint32_t kMsgQuery = 1124;
constexpr std::uint32_t kMsgRegister = 1125;
constexpr std::uint32_t kMsgUnregister = 1126;
constexpr std::uint32_t kMsgSend = 1127;
constexpr std::uint32_t kMsgData = 1128;
constexpr std::uint32_t kMsgQuit = 1129;
constexpr std::uint64_t kKeyHeld = 0x10000;

constexpr std::size_t kMessageSize = 20;
constexpr std::size_t kMaxClients = 255;

constexpr std::size_t kBlockSize = 411680;
constexpr std::size_t kSendFlagOffset = 24;
constexpr std::size_t kSendAreaOffset = 28;
constexpr std::size_t kSendAreaSize = 2048;
constexpr std::size_t kRingOffset = 2076;
constexpr std::size_t kRingSize = 409600;
constexpr std::size_t kRingPosOffset = 411676;

inline std::string brokerName(int portNumber) { return "linebroker." + std::to_string(portNumber); }
inline std::string blockName(int portNumber) { return "FLINEBROKER_" + std::to_string(portNumber) + "_"; }
inline std::string threadQueueName(long tid) { return "vxtq." + std::to_string(tid); }

}  // namespace linebroker
