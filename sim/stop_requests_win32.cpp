// Stop requests on Windows: the console's control events. The system calls
// the handler on a thread of its own; the handler queues the request for
// wait(). The queue is the process's, as the handler is.
#include "sim/stop_requests.h"

#include <signal.h>
#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace vxsim {
namespace {
struct Queue {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<int> signals;
};

Queue& queue() {
  static Queue q;
  return q;
}

BOOL WINAPI onControl(DWORD event) {
  int signal = 0;
  switch (event) {
    case CTRL_C_EVENT: signal = SIGINT; break;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: signal = SIGTERM; break;
    default: return FALSE;
  }
  Queue& q = queue();
  {
    std::lock_guard lock(q.mutex);
    q.signals.push_back(signal);
  }
  q.arrived.notify_all();
  return TRUE;
}
}  // namespace

StopRequests::StopRequests() {
  queue();  // made before the first event can arrive
  // A program started in a new process group ignores Ctrl-C unless it asks for it.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(onControl, TRUE);
}

int StopRequests::wait() {
  Queue& q = queue();
  std::unique_lock lock(q.mutex);
  q.arrived.wait(lock, [&q] { return !q.signals.empty(); });
  const int signal = q.signals.front();
  q.signals.pop_front();
  return signal;
}

}  // namespace vxsim
