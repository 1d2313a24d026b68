/*
 * Carries thread messages over Linux sequenced-packet Unix sockets in the abstract namespace. A
 * sender connects to a queue's name, keeps the connection in a process-wide table keyed by name,
 * and sends one encoded packet per message. A ThreadQueue listens under its thread name and an
 * optional alias. It puts accepted connections into one epoll set together with an eventfd used
 * for wake-ups. pump() moves ready packets into queued_ and tags each with the sender's pid and
 * uid, and get() alternates pump() with a blocking epoll_wait.
 */
#include "platform/ipc/threadmsg.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace vxipc {
namespace {

// Abstract address: a leading zero byte, then the name (not zero-terminated).
socklen_t abstractAddress(const std::string& name, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::size_t n = std::min(name.size(), sizeof addr.sun_path - 1);
  std::memcpy(addr.sun_path + 1, name.data(), n);
  // An abstract name counts every byte up to the given length, so the length stops at the last
  // name byte: "vxtq.42" gives the offset of sun_path plus 1 plus 7.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

int connectTo(const std::string& name, int& fd) {
  // The socket is nonblocking, so a connect to a full backlog fails with EAGAIN instead of
  // waiting.
  fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  sockaddr_un addr;
  socklen_t len = abstractAddress(name, addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0) return 0;
  int e = errno;
  ::close(fd);
  fd = -1;
  // No listener under the name: the thread (or its process) is gone.
  if (e == ECONNREFUSED || e == ENOENT) return ESRCH;
  return e;
}

// Connections to destinations, one per name, shared by the threads of the process.
struct Destinations {
  std::mutex mutex;
  std::unordered_map<std::string, int> fds;
};
// A function-local static, built on first use and shared by every thread under its mutex.
Destinations& destinations() {
  static Destinations d;
  return d;
}

int bindListener(const std::string& name, int& fd) {
  fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  sockaddr_un addr;
  socklen_t len = abstractAddress(name, addr);
  // bind fails with EADDRINUSE while a live socket holds the name.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 128) != 0) {
    int e = errno;
    ::close(fd);
    fd = -1;
    return e;
  }
  return 0;
}
}  // namespace

std::string threadQueueName(ThreadId tid) { return "vxtq." + std::to_string(tid); }
ThreadId currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

int postNamed(const std::string& name, std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam) {
  const auto packet = encodeMessage(message, wParam, lParam);
  Destinations& d = destinations();
  std::lock_guard lock(d.mutex);
  // A cached connection may belong to a queue that has closed since: one
  // reconnect tells a restarted queue from a gone one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto it = d.fds.find(name);
    if (it == d.fds.end()) {
      int fd = -1;
      if (int e = connectTo(name, fd); e != 0) return e;
      it = d.fds.emplace(name, fd).first;
    }
    // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE, and MSG_DONTWAIT turns a
    // full receiver into EAGAIN, which keeps the cached connection.
    ssize_t n = ::send(it->second, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n == static_cast<ssize_t>(packet.size())) return 0;
    // A short send counts as EIO.
    int e = n < 0 ? errno : EIO;
    if (e == EAGAIN || e == EWOULDBLOCK) return EAGAIN;
    ::close(it->second);
    d.fds.erase(it);
    // Only a broken connection loops to reconnect once; a second break ends in ESRCH.
    if (e != EPIPE && e != ECONNRESET && e != ENOTCONN) return e;
  }
  return ESRCH;
}

int postThreadMessage(ThreadId tid, std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam) {
  if (tid <= 0) return ESRCH;
  return postNamed(threadQueueName(tid), message, wParam, lParam);
}

void forgetDestination(const std::string& name) {
  Destinations& d = destinations();
  std::lock_guard lock(d.mutex);
  if (auto it = d.fds.find(name); it != d.fds.end()) {
    ::close(it->second);
    d.fds.erase(it);
  }
}

void forgetAllDestinations() {
  Destinations& d = destinations();
  std::lock_guard lock(d.mutex);
  for (auto& [name, fd] : d.fds) ::close(fd);
  d.fds.clear();
}

bool nameAlive(const std::string& name) {
  int fd = -1;
  int e = connectTo(name, fd);
  // The probe connection is closed at once and never cached.
  if (fd >= 0) ::close(fd);
  // A full backlog (EAGAIN) still means somebody listens.
  return e == 0 || e == EAGAIN;
}

bool threadAlive(ThreadId tid) { return tid > 0 && nameAlive(threadQueueName(tid)); }

// On any early return, q's destructor closes the descriptors already opened.
std::unique_ptr<ThreadQueue> ThreadQueue::open(int& error, const std::string& alias, bool sameUserOnly) {
  std::unique_ptr<ThreadQueue> q(new ThreadQueue());
  q->tid_ = currentThreadId();
  q->sameUserOnly_ = sameUserOnly;
  q->epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (q->epoll_ < 0) {
    error = errno;
    return nullptr;
  }
  if ((error = bindListener(threadQueueName(q->tid_), q->listener_)) != 0) return nullptr;
  if (!alias.empty() && (error = bindListener(alias, q->aliasListener_)) != 0) return nullptr;
  q->wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (q->wake_ < 0) {
    error = errno;
    return nullptr;
  }
  // aliasListener_ stays -1 without an alias and is skipped; data.fd lets pump() tell the sources
  // apart.
  for (int fd : {q->listener_, q->aliasListener_, q->wake_}) {
    if (fd < 0) continue;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (::epoll_ctl(q->epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
      error = errno;
      return nullptr;
    }
  }
  error = 0;
  return q;
}

ThreadQueue::~ThreadQueue() {
  for (auto& [fd, peer] : peers_) ::close(fd);
  if (listener_ >= 0) ::close(listener_);
  if (aliasListener_ >= 0) ::close(aliasListener_);
  if (epoll_ >= 0) ::close(epoll_);
  if (wake_ >= 0) ::close(wake_);
}

void ThreadQueue::wake() {
  const std::uint64_t one = 1;
  // Several wakes before a pump add to one counter and give one readable event.
  [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
}

void ThreadQueue::acceptAll(int listener) {
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ucred cred{};
    socklen_t len = sizeof cred;
    // With sameUserOnly, a peer whose credential uid differs from our effective uid is closed at
    // once.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        (sameUserOnly_ && cred.uid != ::geteuid())) {
      ::close(fd);
      continue;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
      ::close(fd);
      continue;
    }
    peers_[fd] = Peer{cred.pid, cred.uid};
  }
}

void ThreadQueue::drop(int fd) {
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
  peers_.erase(fd);
}

void ThreadQueue::readAll(int fd) {
  auto peer = peers_.find(fd);
  if (peer == peers_.end()) return;
  // A packet longer than 64 bytes is cut short and then fails the size check.
  std::uint8_t packet[64];
  for (;;) {
    ssize_t n = ::recv(fd, packet, sizeof packet, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {  // the sender closed its end (or the connection failed)
      drop(fd);
      return;
    }
    ThreadMessage m;
    // A packet of another size is not a message of ours: skip it.
    if (!decodeMessage(packet, static_cast<std::size_t>(n), m)) continue;
    m.senderPid = peer->second.pid;
    m.senderUid = peer->second.uid;
    queued_.push_back(m);
  }
}

bool ThreadQueue::pump() {
  epoll_event events[32];
  // A newly accepted connection becomes ready on the next round; a bounded
  // number of rounds keeps one flooding sender from holding us here.
  for (int round = 0; round < 64; ++round) {
    int n = ::epoll_wait(epoll_, events, 32, 0);
    if (n <= 0) break;
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      // Reading the eventfd resets its counter, so one wake is taken once.
      if (fd == wake_) {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t r = ::read(wake_, &count, sizeof count);
        woken_ = true;
      } else if (fd == listener_ || fd == aliasListener_) {
        acceptAll(fd);
      } else {
        readAll(fd);
      }
    }
  }
  return !queued_.empty();
}

int ThreadQueue::get(ThreadMessage& out, int timeoutMs) {
  // Queued messages are returned first; a pending wake waits for a get() that finds none.
  while (!pump()) {
    if (takeWake()) return 0;
    epoll_event ev;
    int n = ::epoll_wait(epoll_, &ev, 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    // Readiness is level-triggered: pump() takes it.
  }
  return takeFront(out);
}


}  // namespace vxipc
