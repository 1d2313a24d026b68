#pragma once
// Thread messages between processes of one machine and one user.
//
// Each thread that wants to receive messages opens a ThreadQueue: a listening
// Unix sequenced-packet socket in the abstract namespace under
// "vxtq.<thread id>" (the Linux thread id, gettid()). Posting connects to that
// name (connections are cached per destination) and sends one 20-byte packet
// per message. Why this carrier:
//  - a dead process leaves nothing behind (abstract names vanish with their socket),
//  - liveness of a thread is one connect: refused means the thread has no queue,
//  - one connection buffers hundreds of packets, so a burst of announcements is
//    not lost (a datagram socket would hold only a handful),
//  - the receiving side learns the sender's user from the kernel (SO_PEERCRED)
//    and can refuse other users.
// Packet layout, little-endian: u32 message number, u64 wParam, u64 lParam.
//
// On Windows the carrier is the system's own thread messages (PostThreadMessage,
// a thread's message queue) and the thread id is the Win32 one. A queue's
// names (its "vxtq.<thread id>" and an alias) are session-wide named objects
// held by the queue, so they vanish with it or with its process, as on Linux.
// What Windows does not tell: the sender of a message (senderPid and senderUid
// stay 0) and hence no user check beyond the session's own boundary; message 0
// is the queue's own wake-up and is never delivered.
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/types.h>
#endif

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

namespace vxipc {

#if defined(_WIN32)
using ThreadId = DWORD;
using ProcessId = DWORD;
using UserId = DWORD;
#else
using ThreadId = pid_t;
using ProcessId = pid_t;
using UserId = uid_t;
#endif

struct ThreadMessage {
  std::uint32_t message = 0;
  std::uint64_t wParam = 0;
  std::uint64_t lParam = 0;
  ProcessId senderPid = 0;  // from the kernel's peer credentials (Linux)
  UserId senderUid = 0;
};

constexpr std::size_t kMessageSize = 20;
std::array<std::uint8_t, kMessageSize> encodeMessage(std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam);
// Decodes a packet; false when it has not exactly kMessageSize bytes.
bool decodeMessage(const std::uint8_t* data, std::size_t size, ThreadMessage& out);

// The abstract socket name of a thread's queue ("vxtq.<tid>").
std::string threadQueueName(ThreadId tid);
ThreadId currentThreadId();

// Errors of post: 0 success; ESRCH the destination has no queue ("no such
// thread", reported at once); EAGAIN its queue is full; other errno values as the
// system reports them.
int postThreadMessage(ThreadId tid, std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam);
int postNamed(const std::string& name, std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam);
// Drops the cached connection to a destination (after it ended, say).
void forgetDestination(const std::string& name);
// Closes every cached connection; a child after fork calls it so that it does
// not speak through its parent's connections.
void forgetAllDestinations();
// True when the thread has a queue now (one connect, no waiting).
bool threadAlive(ThreadId tid);
bool nameAlive(const std::string& name);

class ThreadQueue {
 public:
  // Opens the calling thread's queue; with alias non-empty the queue listens
  // under that name too. With sameUserOnly, senders of another user are cut off.
  // On failure returns null and sets error to the errno value (EADDRINUSE: a
  // queue under that name exists already).
  static std::unique_ptr<ThreadQueue> open(int& error, const std::string& alias = {}, bool sameUserOnly = true);
  ~ThreadQueue();
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  // Blocks until a message arrives (timeoutMs < 0: no limit). 1 got one, 0 time-out.
  int get(ThreadMessage& out, int timeoutMs = -1);
  // Looks at the next message without removing it; false when none is queued.
  bool peek(ThreadMessage& out);
  // Takes what has arrived without blocking; true when a message is queued.
  bool pump();
  // Makes a get() of the queue's thread return 0 now (or the next one, when
  // none waits). Any thread may call it.
  void wake();
  ThreadId threadId() const { return tid_; }
#if defined(_WIN32)
  // Waits until a message arrives or one of the handles is signalled (for one
  // wait over several sources; timeoutMs < 0: no limit). The index of the
  // signalled handle, handles.size() for a message, -1 on time-out.
  int waitAny(const HANDLE* handles, std::size_t count, int timeoutMs);
#else
  // A descriptor that becomes readable when pump() has work; for one poll over
  // several sources.
  int waitFd() const { return epoll_; }
#endif

 private:
  ThreadQueue() = default;
  bool takeWake();
  int takeFront(ThreadMessage& out);
  ThreadId tid_ = 0;
  bool woken_ = false;
  std::deque<ThreadMessage> queued_;
#if defined(_WIN32)
  HANDLE name_ = nullptr;
  HANDLE aliasName_ = nullptr;
#else
  void acceptAll(int listener);
  void readAll(int fd);
  void drop(int fd);

  int epoll_ = -1;
  int listener_ = -1;
  int aliasListener_ = -1;
  int wake_ = -1;
  bool sameUserOnly_ = true;
  struct Peer {
    pid_t pid;
    uid_t uid;
  };
  std::unordered_map<int, Peer> peers_;
#endif
};

}  // namespace vxipc
