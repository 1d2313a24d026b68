// Thread messages and named shared memory across processes.
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/ipc/sharedblock.h"
#include "platform/ipc/threadmsg.h"

namespace {
using vxipc::ThreadMessage;
using vxipc::ThreadQueue;

constexpr std::uint32_t kReady = 1, kCount = 2, kItem = 3;

// Opens a queue for the calling thread, optionally also under an alias name. A nonzero error is
// recorded as a test failure, but the pointer is returned either way.
std::unique_ptr<ThreadQueue> openQueue(const std::string& alias = {}) {
  int error = 0;
  auto q = ThreadQueue::open(error, alias);
  EXPECT_EQ(error, 0) << std::strerror(error);
  return q;
}

// A child process with its own queue; it announces itself to the parent's
// queue with kReady (wParam: its thread id) and then runs body.
template <typename Body>
pid_t forkChild(pid_t parentTid, Body body) {
  // After the fork the child never returns into the test: it exits with whatever body returns, so
  // the parent reads the child's verdict through exitCode.
  pid_t pid = ::fork();
  if (pid == 0) {
    // Drops the per-destination state copied from the parent by fork, so the child reaches the
    // parent through its own lookups rather than the parent's cached ones.
    vxipc::forgetAllDestinations();
    ::syscall(SYS_close_range, 3u, ~0u, 0u);  // not the parent's queue
    int error = 0;
    auto q = ThreadQueue::open(error);
    // Exit code 90 means the child could not open its queue or announce itself. It is kept apart
    // from the small codes the bodies return.
    if (!q || vxipc::postThreadMessage(parentTid, kReady, static_cast<std::uint64_t>(q->threadId()), 0) != 0) _exit(90);
    _exit(body(*q));
  }
  return pid;
}

// Reaps the child and returns its exit status. If a signal killed it, the signal number is
// returned negated, so a killed child reads as -SIGKILL.
int exitCode(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// The first message on q within 10 s must be a child's kReady. Its wParam is returned as the
// child's thread id.
pid_t awaitReady(ThreadQueue& q) {
  ThreadMessage m;
  EXPECT_EQ(q.get(m, 10000), 1);
  EXPECT_EQ(m.message, kReady);
  return static_cast<pid_t>(m.wParam);
}

TEST(ThreadMessageCodec, CarriesFullWidthValues) {
  // Both parameters have bits set in their high 32 bits, so any truncation to 32 bits would change
  // them.
  auto packet = vxipc::encodeMessage(1128, 0x8877665544332211ull, 0xFFFFFFFF00000001ull);
  ThreadMessage m;
  ASSERT_TRUE(vxipc::decodeMessage(packet.data(), packet.size(), m));
  EXPECT_EQ(m.message, 1128u);
  EXPECT_EQ(m.wParam, 0x8877665544332211ull);
  EXPECT_EQ(m.lParam, 0xFFFFFFFF00000001ull);
  // 1128 is 0x468, so its low byte 0x68 comes first. packet[4] holding 0x11, the lowest byte of
  // wParam, shows that wParam starts right after the 4-byte message code.
  EXPECT_EQ(packet[0], 0x68);  // 1128 little-endian
  EXPECT_EQ(packet[4], 0x11);
  // A packet one byte short must be refused rather than read past its end.
  EXPECT_FALSE(vxipc::decodeMessage(packet.data(), packet.size() - 1, m));
}

TEST(ThreadMessages, AcrossProcessesInOrderWithSenderCredentials) {
  auto q = openQueue();
  constexpr int kMessages = 500;  // more than the queue could drop unnoticed
  const pid_t parent = q->threadId();
  pid_t child = forkChild(parent, [&](ThreadQueue& mine) {
    ThreadMessage m;
    // Child protocol: first kCount with n in wParam, then n kItem messages with wParam i and
    // lParam ~i. The count is echoed back at the end. Exit codes 1, 2 and 3 tell apart a bad
    // header, a bad or missing item and a failed reply.
    if (mine.get(m, 10000) != 1 || m.message != kCount) return 1;
    for (std::uint64_t i = 0; i < m.wParam; ++i) {
      ThreadMessage item;
      if (mine.get(item, 10000) != 1 || item.message != kItem || item.wParam != i || item.lParam != ~i) return 2;
    }
    return vxipc::postThreadMessage(parent, kCount, m.wParam, 0) == 0 ? 0 : 3;
  });
  pid_t childTid = awaitReady(*q);
  // The child opened its queue on its only thread, and that thread's id equals the child's process
  // id.
  EXPECT_EQ(childTid, child);
  ASSERT_EQ(vxipc::postThreadMessage(childTid, kCount, kMessages, 0), 0);
  for (std::uint64_t i = 0; i < kMessages; ++i) {
    int e;
    // EAGAIN means the child's queue is full for now. The short get only serves as a pause: the
    // child's kCount reply cannot arrive until the last item has been posted, so nothing the test
    // needs is swallowed here.
    while ((e = vxipc::postThreadMessage(childTid, kItem, i, ~i)) == EAGAIN) {
      ThreadMessage none;
      q->get(none, 1);  // the child is behind: give it a moment
    }
    ASSERT_EQ(e, 0);
  }
  ThreadMessage done;
  ASSERT_EQ(q->get(done, 10000), 1);
  EXPECT_EQ(done.message, kCount);
  EXPECT_EQ(done.wParam, static_cast<std::uint64_t>(kMessages));
  // Besides the payload, the receiver is told which process and effective user sent the message.
  EXPECT_EQ(done.senderPid, child);
  EXPECT_EQ(done.senderUid, ::geteuid());
  EXPECT_EQ(exitCode(child), 0);
}

TEST(ThreadMessages, ThreadsOfOneProcessPostConcurrentlyInTheirOwnOrder) {
  auto q = openQueue();
  const pid_t target = q->threadId();
  constexpr std::uint64_t kEach = 200;
  auto sender = [target](std::uint64_t who) {
    for (std::uint64_t i = 0; i < kEach; ++i) {
      int e;
      while ((e = vxipc::postThreadMessage(target, kItem, who, i)) == EAGAIN) std::this_thread::yield();
      ASSERT_EQ(e, 0);
    }
  };
  std::thread a(sender, 1), b(sender, 2);
  // next[who] is the lParam expected next from sender who. Index 0 is unused because the senders
  // are 1 and 2.
  std::uint64_t next[3] = {};
  ThreadMessage m;
  // Ends after 2*kEach messages or at the first 10 s timeout. A timeout leaves a counter short,
  // which the checks after the joins catch.
  for (std::uint64_t n = 0; n < 2 * kEach && q->get(m, 10000) == 1; ++n) {
    ASSERT_TRUE(m.wParam == 1 || m.wParam == 2);
    // Only each sender's own order is required; the two senders may interleave freely.
    EXPECT_EQ(m.lParam, next[m.wParam]++);
  }
  a.join();
  b.join();
  EXPECT_EQ(next[1], kEach);
  EXPECT_EQ(next[2], kEach);
}

TEST(ThreadMessages, KilledTargetIsNoSuchThreadAtOnceAndLeavesNothing) {
  auto q = openQueue();
  pid_t child = forkChild(q->threadId(), [](ThreadQueue& mine) {
    ThreadMessage m;
    // The child drains its queue so the parent's posts never fill it. The loop never ends, so the
    // return is never reached.
    for (;;) mine.get(m);  // takes every message until killed
    return 0;
  });
  pid_t tid = awaitReady(*q);
  EXPECT_TRUE(vxipc::threadAlive(tid));
  ASSERT_EQ(vxipc::postThreadMessage(tid, kItem, 1, 1), 0) << "a cached connection from now on";
  ::kill(child, SIGKILL);
  // exitCode also reaps the child, so the process is fully gone before the next post.
  EXPECT_EQ(exitCode(child), -SIGKILL);
  // This post goes through the connection cached by the post above and must still report ESRCH at
  // once.
  EXPECT_EQ(vxipc::postThreadMessage(tid, kItem, 2, 2), ESRCH);
  EXPECT_FALSE(vxipc::threadAlive(tid));
  EXPECT_FALSE(vxipc::nameAlive(vxipc::threadQueueName(tid))) << "the name went with the process";
}

TEST(ThreadMessages, PeekLeavesTheMessageAndAnAliasReachesTheSameQueue) {
  auto q = openQueue("vxtest.alias." + std::to_string(::getpid()));
  ThreadMessage m;
  // On an empty queue peek returns false without waiting.
  EXPECT_FALSE(q->peek(m));
  ASSERT_EQ(vxipc::postNamed("vxtest.alias." + std::to_string(::getpid()), kItem, 7, 8), 0);
  ASSERT_EQ(q->get(m, 10000), 1);
  EXPECT_EQ(m.wParam, 7u);
  ASSERT_EQ(vxipc::postThreadMessage(q->threadId(), kItem, 9, 10), 0);
  // peek copies the head message but leaves it queued. The get with a zero timeout then returns
  // that same message, and the next get finds nothing and returns 0.
  ASSERT_TRUE(q->peek(m));
  EXPECT_EQ(m.wParam, 9u);
  ASSERT_EQ(q->get(m, 0), 1);
  EXPECT_EQ(m.wParam, 9u);
  EXPECT_EQ(q->get(m, 0), 0);
  int error = 0;
  // The alias is still held by q, so a second open under it fails with EADDRINUSE, even from the
  // same process.
  EXPECT_EQ(ThreadQueue::open(error, "vxtest.alias." + std::to_string(::getpid())), nullptr);
  EXPECT_EQ(error, EADDRINUSE);
}

TEST(ThreadMessages, WakeEndsAWaitingGetAndIsNeverDelivered) {
  auto q = openQueue();
  std::thread waker([&] { q->wake(); });
  ThreadMessage m;
  // A wake-up makes get return 0, as a timeout does, and puts nothing in m.
  EXPECT_EQ(q->get(m, 60000), 0);
  waker.join();
  // A wake-up before a message: the message still comes, then the wake-up.
  q->wake();
  ASSERT_EQ(vxipc::postThreadMessage(q->threadId(), kItem, 3, 4), 0);
  EXPECT_EQ(q->get(m, 10000), 1);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_EQ(q->get(m, 0), 0);
}

TEST(ThreadMessages, OtherUsersAreCutOff) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to post as another user";
  auto q = openQueue();
  const pid_t me = q->threadId();
  pid_t child = ::fork();
  if (child == 0) {
    vxipc::forgetAllDestinations();
    // The group is dropped first, because once the user id is changed the process could no longer
    // change its group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
    // The post counts as accepted on the sender's side; the other user's message is refused at the
    // receiving queue.
    _exit(vxipc::postThreadMessage(me, kItem, 666, 0) == 0 ? 0 : 1);
  }
  EXPECT_EQ(exitCode(child), 0);
  vxipc::forgetAllDestinations();
  ASSERT_EQ(vxipc::postThreadMessage(me, kItem, 1, 0), 0);
  ThreadMessage m;
  ASSERT_EQ(q->get(m, 10000), 1);
  EXPECT_EQ(m.wParam, 1u) << "the other user's message was dropped";
  // Only the parent's message was queued: nothing from the other user is waiting.
  EXPECT_EQ(q->get(m, 0), 0);
}

TEST(SharedBlocks, SharedBetweenMappingsPrivateToTheUserAndRemovable) {
  const std::string name = "vxtest_block_" + std::to_string(::getpid());
  vxipc::SharedBlock::Failure failure;
  int error = 0;
  // failure and error report why creation failed.
  auto a = vxipc::SharedBlock::create(name, 411680, failure, error);
  ASSERT_TRUE(a) << std::strerror(error);
  auto b = vxipc::SharedBlock::open(name, 411680, error);
  ASSERT_TRUE(b);
  // A byte written at the last offset through one mapping is seen through the other, so both cover
  // the same memory over the full size.
  a->bytes()[411679] = 0x5A;
  EXPECT_EQ(b->bytes()[411679], 0x5A);
  struct stat st {};
  ASSERT_EQ(::stat(("/dev/shm/" + name).c_str(), &st), 0);
  // The backing file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 411680);
  EXPECT_EQ(vxipc::SharedBlock::open(name, 411681, error), nullptr) << "smaller than asked";
  a->unlink();
  // After unlink a new open no longer finds the name, even though a still maps the block, and
  // error is ENOENT.
  EXPECT_EQ(vxipc::SharedBlock::open(name, 411680, error), nullptr);
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
