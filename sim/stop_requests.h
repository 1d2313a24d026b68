#pragma once
// Requests to stop a program, from the user or the system: SIGINT and SIGTERM
// on POSIX systems; on Windows the console's Ctrl-C (as SIGINT) and its
// Ctrl-Break, close, log-off and shut-down events (as SIGTERM). Shared by
// vxsim and vx.
namespace vxsim {

class StopRequests {
 public:
  // Takes the requests over from their default action (ending the process).
  // Made before any other thread starts: on POSIX the signals are blocked
  // here, and so in every thread started later, so that only wait() sees them.
  StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;
  // Blocks until the next request; its signal number (SIGINT or SIGTERM).
  int wait();
};

}  // namespace vxsim
