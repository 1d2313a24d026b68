#pragma once
// The broker program in a child process, and clients that follow lbclient.h.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "linebroker/lbclient.h"
#include "platform/ipc/sharedblock.h"
#include "platform/ipc/threadmsg.h"
#include <sys/socket.h>
#include <sys/un.h>

extern char** environ;

namespace lbtest {
using namespace linebroker;
using vxipc::ThreadMessage;

constexpr int kGuardMs = 10000;  // only against a hang: nothing waits this long when all is well

class BrokerProcess {
 public:
  // Starts "linebroker args..." with its standard output on a pipe.
  explicit BrokerProcess(std::vector<std::string> args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> all{LINEBROKER_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, LINEBROKER_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~BrokerProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (drain_.joinable()) drain_.join();
    if (out_ >= 0) ::close(out_);
  }
  // From now on the output is read and thrown away (a long run would fill the pipe).
  void discardOutput() {
    drain_ = std::thread([fd = out_] {
      char buf[4096];
      while (::read(fd, buf, sizeof buf) > 0) {
      }
    });
  }

  // Reads the output until it contains text; false if the program ended first.
  bool waitFor(const std::string& text) {
    while (output_.find(text) == std::string::npos) {
      if (!readSome()) return false;
    }
    return true;
  }
  bool ready() { return waitFor("... ...\r\n"); }
  // Exit code as the shell sees it (0..255), after reading all output.
  int exitCode() {
    if (drain_.joinable()) drain_.join();
    while (readSome()) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void signal(int sig) const { ::kill(pid_, sig); }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

 private:
  bool readSome() {
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, kGuardMs) <= 0) return false;
    char buf[4096];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
  std::thread drain_;
};

// A client thread: its own queue and the broker's block.
class Client {
 public:
  explicit Client(int port) : port_(port) {
    int error = 0;
    queue_ = vxipc::ThreadQueue::open(error);
    block_ = vxipc::SharedBlock::open(blockName(port), kBlockSize, error);
  }
  bool ok() const { return queue_ && block_; }
  pid_t tid() const { return queue_->threadId(); }
  std::span<std::uint8_t> block() { return block_->bytes(); }
  std::atomic_ref<std::uint32_t> sendFlag() {
    return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(block_->bytes().data() + kSendFlagOffset));
  }

  int post(std::uint32_t message, std::uint64_t lParam) {
    return vxipc::postNamed(brokerName(port_), message, static_cast<std::uint64_t>(tid()), lParam);
  }
  // Posts and waits for the broker's answer of the same number.
  ThreadMessage call(std::uint32_t message, std::uint64_t lParam) {
    post(message, lParam);
    return await(message);
  }
  // The next message of that number; others wait in arrival order.
  ThreadMessage await(std::uint32_t message) {
    for (auto it = stash_.begin(); it != stash_.end(); ++it) {
      if (it->message == message) {
        ThreadMessage m = *it;
        stash_.erase(it);
        return m;
      }
    }
    ThreadMessage m;
    while (queue_->get(m, kGuardMs) == 1) {
      if (m.message == message) return m;
      stash_.push_back(m);
    }
    return ThreadMessage{};  // message 0: nothing came
  }

  // Takes the send area (taking it back from a gone owner), fills it and asks
  // the broker to write it.
  ThreadMessage send(const std::vector<std::uint8_t>& bytes) {
    const auto me = static_cast<std::uint32_t>(tid());
    for (;;) {
      std::uint32_t owner = 0;
      if (sendFlag().compare_exchange_strong(owner, me)) break;
      if (!vxipc::threadAlive(static_cast<pid_t>(owner)) && sendFlag().compare_exchange_strong(owner, me)) break;
      std::this_thread::yield();
    }
    std::memcpy(block_->bytes().data() + kSendAreaOffset, bytes.data(), std::min(bytes.size(), kSendAreaSize));
    return call(kMsgSend, bytes.size());
  }

  // The bytes of an announced range, across the end of the ring.
  std::vector<std::uint8_t> ring(std::uint64_t start, std::uint64_t count) {
    std::vector<std::uint8_t> out;
    for (std::uint64_t i = 0; i < count; ++i) out.push_back(block_->bytes()[kRingOffset + (start + i) % kRingSize]);
    return out;
  }

 private:
  int port_;
  std::unique_ptr<vxipc::ThreadQueue> queue_;
  std::unique_ptr<vxipc::SharedBlock> block_;
  std::deque<ThreadMessage> stash_;
};

// Runs body(Client&) in a child process as a client of its own; its result is
// the exit code. The child drops every descriptor it inherited first.
template <typename Body>
pid_t forkClient(int port, Body body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    vxipc::forgetAllDestinations();
    ::syscall(SYS_close_range, 3u, ~0u, 0u);
    Client c(port);
    _exit(c.ok() ? body(c) : 99);
  }
  return pid;
}

inline int childExit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace lbtest
