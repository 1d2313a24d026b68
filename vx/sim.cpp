// vx sim: the simulated terminal, with generated or loaded data, until interrupted.
#include <chrono>
#include <exception>
#include <ostream>
#include <thread>

#include "vx/sim.h"

namespace vx {

int simCommand(const vxsim::ProgramOptions& options, Io& io) {
  std::string error;
  auto data = vxsim::programTerminal(options, error);
  if (!data) {
    io.err << "vx: " << error << "\n";
    return kFailed;
  }
  try {
    const auto sim = vxsim::startProgramSimulator(options, std::move(*data));
    io.out << "vx sim listening on 127.0.0.1:" << sim->port() << std::endl;
    while (!io.stopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    io.out << "vx sim stopped" << std::endl;
  } catch (const std::exception& e) {
    io.err << "vx: simulated terminal: " << e.what() << "\n";
    return kFailed;
  }
  return kOk;
}

}  // namespace vx
