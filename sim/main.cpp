// vxsim: runs a simulated terminal on 127.0.0.1 until SIGINT or SIGTERM
// (on Windows: until Ctrl-C or the console's other stop events).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>

#include "sim/program.h"
#include "sim/serial_line.h"
#include "sim/stop_requests.h"

int main(int argc, char** argv) {
  CLI::App app{"Simulated time-attendance terminal on 127.0.0.1"};
  vxsim::ProgramOptions options;
  vxsim::addProgramOptions(app, options);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help exits 0, a usage error 2 (as vx does).
    return app.exit(e) == 0 ? 0 : 2;
  }
  for (const std::string& warning : vxsim::programWarnings(options)) std::fprintf(stderr, "vxsim: warning: %s\n", warning.c_str());
  std::string error;
  auto data = vxsim::programTerminal(options, error);
  if (!data) {
    std::fprintf(stderr, "vxsim: %s\n", error.c_str());
    return 1;
  }

  // Taken over before the worker starts, so that only wait() sees them.
  vxsim::StopRequests stopRequests;

  try {
    const auto sim = vxsim::startProgramSimulator(options, std::move(*data));
    std::printf("vxsim listening on 127.0.0.1:%u\n", static_cast<unsigned>(sim->port()));
    const auto line = vxsim::startProgramSerialLine(options, *sim);
    if (line) std::printf("vxsim serial line %s\n", line->path().c_str());
    // Declared after the terminal, so it stops first.
    const auto puncher = vxsim::startProgramPuncher(options, *sim);
    if (puncher) std::printf("vxsim: someone punches every %d s\n", options.punchEvery);
    std::fflush(stdout);
    const int signal = stopRequests.wait();
    std::printf("vxsim stopped (signal %d)\n", signal);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vxsim: %s\n", error.what());
    return 1;
  }
  return 0;
}
