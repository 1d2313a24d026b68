// Thread messages and named shared memory on Windows, between threads of one
// process (the broker test under Wine covers separate processes).
#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <string>
#include <thread>

#include "platform/ipc/sharedblock.h"
#include "platform/ipc/threadmsg.h"

namespace {
using vxipc::ThreadMessage;
using vxipc::ThreadQueue;

constexpr std::uint32_t kItem = 0x8001;

// Opens a queue for the calling thread, optionally under an alias. A nonzero error is recorded as
// a failure, but the pointer is returned either way.
std::unique_ptr<ThreadQueue> openQueue(const std::string& alias = {}) {
  int error = 0;
  auto q = ThreadQueue::open(error, alias);
  EXPECT_EQ(error, 0);
  return q;
}

// Appends the process id, so names used by test processes running at the same time do not collide.
std::string unique(const char* what) { return std::string(what) + std::to_string(::GetCurrentProcessId()); }

TEST(ThreadMessages, ThreadsPostConcurrentlyInTheirOwnOrderWithFullWidthValues) {
  auto q = openQueue();
  const vxipc::ThreadId target = q->threadId();
  constexpr std::uint64_t kEach = 200;
  // Every lParam has its upper 32 bits set, so a value cut to 32 bits on the way would fail the
  // comparison. For example, item 5 must arrive as 0xFFFFFFFF00000005.
  constexpr std::uint64_t kHigh = 0xFFFFFFFF00000000ull;
  auto sender = [target](std::uint64_t who) {
    for (std::uint64_t i = 0; i < kEach; ++i) {
      int e;
      while ((e = vxipc::postThreadMessage(target, kItem, who, kHigh | i)) == EAGAIN) std::this_thread::yield();
      ASSERT_EQ(e, 0);
    }
  };
  std::thread a(sender, 1), b(sender, 2);
  // next[who] counts the items seen from sender who. Index 0 is unused.
  std::uint64_t next[3] = {};
  ThreadMessage m;
  // Stops after 2*kEach messages or a 10 s timeout. A short count is caught after the joins.
  for (std::uint64_t n = 0; n < 2 * kEach && q->get(m, 10000) == 1; ++n) {
    ASSERT_EQ(m.message, kItem);
    ASSERT_TRUE(m.wParam == 1 || m.wParam == 2);
    EXPECT_EQ(m.lParam, kHigh | next[m.wParam]++);
  }
  a.join();
  b.join();
  EXPECT_EQ(next[1], kEach);
  EXPECT_EQ(next[2], kEach);
}

TEST(ThreadMessages, AClosedQueueOrEndedThreadIsNoSuchThreadAndItsNamesGo) {
  const std::string alias = unique("vxtest.gone.");
  // opened hands the owner thread's queue id to the test, and close keeps that thread, with its
  // queue, alive until the test has checked both.
  std::promise<vxipc::ThreadId> opened;
  std::promise<void> close;
  std::thread owner([&] {
    auto q = openQueue(alias);
    opened.set_value(q->threadId());
    // q lives until this wait ends. Leaving the lambda then closes the queue and ends the thread.
    close.get_future().wait();
  });
  const vxipc::ThreadId tid = opened.get_future().get();
  EXPECT_TRUE(vxipc::threadAlive(tid));
  EXPECT_TRUE(vxipc::nameAlive(alias));
  EXPECT_EQ(vxipc::postNamed(alias, kItem, 1, 1), 0);
  close.set_value();
  owner.join();
  // Once the owner has been joined, neither its thread id nor its alias names a live queue.
  EXPECT_FALSE(vxipc::threadAlive(tid));
  EXPECT_FALSE(vxipc::nameAlive(alias));
  EXPECT_EQ(vxipc::postNamed(alias, kItem, 2, 2), ESRCH);
  EXPECT_EQ(vxipc::postThreadMessage(tid, kItem, 2, 2), ESRCH) << "the thread has ended";
  // Id 0 likewise gives ESRCH.
  EXPECT_EQ(vxipc::postThreadMessage(0, kItem, 2, 2), ESRCH);
}

TEST(ThreadMessages, PeekLeavesTheMessageAndAnAliasReachesTheSameQueue) {
  const std::string alias = unique("vxtest.alias.");
  auto q = openQueue(alias);
  ThreadMessage m;
  EXPECT_FALSE(q->peek(m));
  ASSERT_EQ(vxipc::postNamed(alias, kItem, 7, 8), 0);
  ASSERT_EQ(q->get(m, 10000), 1);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(m.lParam, 8u);
  ASSERT_EQ(vxipc::postThreadMessage(q->threadId(), kItem, 9, 10), 0);
  ASSERT_TRUE(q->peek(m));
  EXPECT_EQ(m.wParam, 9u);
  ASSERT_EQ(q->get(m, 0), 1);
  EXPECT_EQ(m.wParam, 9u);
  EXPECT_EQ(q->get(m, 0), 0);
  // The open is tried from another thread because this one already has a queue. The alias is still
  // held by q, so it fails with EADDRINUSE.
  std::thread other([&] {
    int error = 0;
    EXPECT_EQ(ThreadQueue::open(error, alias), nullptr);
    EXPECT_EQ(error, EADDRINUSE);
  });
  other.join();
}

TEST(ThreadMessages, WakeEndsAWaitingGetAndIsNeverDelivered) {
  auto q = openQueue();
  std::thread waker([&] { q->wake(); });
  ThreadMessage m;
  // A wake-up from another thread makes get return 0, as a timeout does, with no message taken.
  EXPECT_EQ(q->get(m, 60000), 0);
  waker.join();
  // A wake-up before a message: the message still comes, then the wake-up.
  q->wake();
  ASSERT_EQ(vxipc::postThreadMessage(q->threadId(), kItem, 3, 4), 0);
  EXPECT_EQ(q->get(m, 0), 1);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_EQ(q->get(m, 0), 0);
}

TEST(ThreadMessages, OneWaitCoversMessagesAndHandles) {
  auto q = openQueue();
  // A manual-reset event that starts unsignalled, so it stays set until ResetEvent.
  HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  // waitAny returns -1 when the timeout passes with nothing ready.
  EXPECT_EQ(q->waitAny(&event, 1, 0), -1);
  ::SetEvent(event);
  // A signalled handle is reported by its index, here 0.
  EXPECT_EQ(q->waitAny(&event, 1, 10000), 0);
  ::ResetEvent(event);
  ASSERT_EQ(vxipc::postThreadMessage(q->threadId(), kItem, 5, 6), 0);
  // A waiting message is reported as 1, one past the last handle index, when no handle is
  // signalled.
  EXPECT_EQ(q->waitAny(&event, 1, 10000), 1);
  ThreadMessage m;
  // waitAny leaves the message queued; get then takes it without waiting.
  EXPECT_EQ(q->get(m, 0), 1);
  ::CloseHandle(event);
}

TEST(SharedBlocks, SharedBetweenMappingsAndGoneWithTheLastOne) {
  const std::string name = unique("vxtest_block_");
  vxipc::SharedBlock::Failure failure;
  int error = 0;
  auto a = vxipc::SharedBlock::create(name, 411680, failure, error);
  ASSERT_TRUE(a) << error;
  auto b = vxipc::SharedBlock::open(name, 411680, error);
  ASSERT_TRUE(b) << error;
  a->bytes()[411679] = 0x5A;
  EXPECT_EQ(b->bytes()[411679], 0x5A);
  // A request larger than the existing block is refused.
  EXPECT_EQ(vxipc::SharedBlock::open(name, 1 << 20, error), nullptr) << "smaller than asked";
  a->unlink();
  a.reset();
  EXPECT_TRUE(vxipc::SharedBlock::open(name, 411680, error)) << "a mapping still holds the name";
  b.reset();
  EXPECT_EQ(vxipc::SharedBlock::open(name, 411680, error), nullptr);
  // After the last mapping is gone, the name is gone too, and the error is the Win32 code
  // ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

}  // namespace
