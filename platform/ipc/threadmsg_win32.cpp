#include <cerrno>
#include <chrono>

#include "platform/ipc/threadmsg.h"

namespace vxipc {
namespace {
// Messages taken from the system queue in one pump, so that one flooding
// sender cannot hold the receiver there.
constexpr int kPumpLimit = 4096;

std::string objectName(const std::string& name) { return "Local\\vxq." + name; }

// Publishes a queue name: a small named mapping that holds the thread id and
// lives as long as the handle (so the name goes with its queue or process).
int publishName(const std::string& name, ThreadId tid, HANDLE& out) {
  HANDLE mapping = ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(ThreadId),
                                        objectName(name).c_str());
  if (mapping == nullptr) return EACCES;
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mapping);
    return EADDRINUSE;
  }
  void* view = ::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(ThreadId));
  if (view == nullptr) {
    ::CloseHandle(mapping);
    return ENOMEM;
  }
  *static_cast<volatile ThreadId*>(view) = tid;
  ::UnmapViewOfFile(view);
  out = mapping;
  return 0;
}

// The thread behind a published name; 0 when nobody holds it.
ThreadId lookupName(const std::string& name) {
  HANDLE mapping = ::OpenFileMappingA(FILE_MAP_READ, FALSE, objectName(name).c_str());
  if (mapping == nullptr) return 0;
  ThreadId tid = 0;
  if (void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(ThreadId)); view != nullptr) {
    tid = *static_cast<volatile const ThreadId*>(view);
    ::UnmapViewOfFile(view);
  }
  ::CloseHandle(mapping);
  return tid;
}

DWORD waitMs(int timeoutMs, std::chrono::steady_clock::time_point deadline) {
  if (timeoutMs < 0) return INFINITE;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<DWORD>(left.count());
}
}  // namespace

std::string threadQueueName(ThreadId tid) { return "vxtq." + std::to_string(tid); }
ThreadId currentThreadId() { return ::GetCurrentThreadId(); }

int postThreadMessage(ThreadId tid, std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam) {
  if (tid == 0) return ESRCH;
  if (::PostThreadMessageA(tid, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam))) return 0;
  switch (::GetLastError()) {
    case ERROR_INVALID_THREAD_ID:  // no such thread, or one without a queue
    case ERROR_INVALID_PARAMETER:  // Wine's word for a thread it does not know
      return ESRCH;
    case ERROR_NOT_ENOUGH_QUOTA: return EAGAIN;  // its queue is full
    default: return EIO;
  }
}

int postNamed(const std::string& name, std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam) {
  return postThreadMessage(lookupName(name), message, wParam, lParam);
}

// Nothing is cached per destination: every post looks the name up.
void forgetDestination(const std::string&) {}
void forgetAllDestinations() {}

bool nameAlive(const std::string& name) { return lookupName(name) != 0; }
bool threadAlive(ThreadId tid) { return tid != 0 && nameAlive(threadQueueName(tid)); }

std::unique_ptr<ThreadQueue> ThreadQueue::open(int& error, const std::string& alias, bool) {
  std::unique_ptr<ThreadQueue> q(new ThreadQueue());
  q->tid_ = ::GetCurrentThreadId();
  // A thread gets its message queue with its first look at it.
  MSG msg;
  ::PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  if ((error = publishName(threadQueueName(q->tid_), q->tid_, q->name_)) != 0) return nullptr;
  if (!alias.empty() && (error = publishName(alias, q->tid_, q->aliasName_)) != 0) return nullptr;
  error = 0;
  return q;
}

ThreadQueue::~ThreadQueue() {
  if (name_ != nullptr) ::CloseHandle(name_);
  if (aliasName_ != nullptr) ::CloseHandle(aliasName_);
}

void ThreadQueue::wake() { ::PostThreadMessageA(tid_, WM_NULL, 0, 0); }

bool ThreadQueue::pump() {
  MSG msg;
  for (int i = 0; i < kPumpLimit && ::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    if (msg.hwnd != nullptr) {  // a window of this thread: not ours to take
      ::DispatchMessageA(&msg);
      continue;
    }
    if (msg.message == WM_NULL) {
      woken_ = true;
      continue;
    }
    ThreadMessage m;
    m.message = msg.message;
    m.wParam = static_cast<std::uint64_t>(msg.wParam);
    m.lParam = static_cast<std::uint64_t>(msg.lParam);
    queued_.push_back(m);
  }
  return !queued_.empty();
}

int ThreadQueue::get(ThreadMessage& out, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  while (!pump()) {
    if (takeWake()) return 0;
    const DWORD r = ::MsgWaitForMultipleObjectsEx(0, nullptr, waitMs(timeoutMs, deadline), QS_POSTMESSAGE,
                                                  MWMO_INPUTAVAILABLE);
    if (r != WAIT_OBJECT_0) return 0;
  }
  return takeFront(out);
}


int ThreadQueue::waitAny(const HANDLE* handles, std::size_t count, int timeoutMs) {
  if (!queued_.empty() || woken_) return static_cast<int>(count);
  const DWORD r = ::MsgWaitForMultipleObjectsEx(static_cast<DWORD>(count), handles,
                                                timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs),
                                                QS_POSTMESSAGE, MWMO_INPUTAVAILABLE);
  if (r >= WAIT_OBJECT_0 && r <= WAIT_OBJECT_0 + count) return static_cast<int>(r - WAIT_OBJECT_0);
  return -1;
}

}  // namespace vxipc
