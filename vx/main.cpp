// vx: the command-line tool. Sets up the streams, the progress bar (only on a
// terminal) and the interrupt that ends `vx events` and `vx sim` cleanly.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iostream>

#include "vx/tool.h"

namespace {
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onSignal(int) { interrupted.store(true); }
}  // namespace

int main(int argc, char** argv) {
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  vx::Io io{std::cout, std::cerr, isatty(STDERR_FILENO) == 1, &interrupted, &std::cin};
  return vx::run(std::vector<std::string>(argv, argv + argc), io);
}
