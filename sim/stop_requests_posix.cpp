// Stop requests on POSIX systems: SIGINT and SIGTERM, taken by sigwait.
#include "sim/stop_requests.h"

#include <pthread.h>
#include <signal.h>

namespace vxsim {
namespace {
sigset_t stopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}
}  // namespace

StopRequests::StopRequests() {
  const sigset_t signals = stopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int StopRequests::wait() {
  const sigset_t signals = stopSignals();
  for (;;) {
    int signal = 0;
    if (sigwait(&signals, &signal) == 0) return signal;
  }
}

}  // namespace vxsim
