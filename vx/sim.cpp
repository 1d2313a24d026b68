// vx sim: the simulated terminal, with generated or loaded data or the
// sample company, until interrupted.
#include "vx/sim.h"

#include <chrono>
#include <exception>
#include <ostream>
#include <thread>

#include "sim/model_report.h"
#include "sim/serial_line.h"
#include "vx/common.h"

namespace vx {

// Builds the terminal with the user ID text personality, loads the company into it, then sets a
// 50-entry status table with only the user and attendance counters non-zero. The terminal is
// returned already set up.
std::unique_ptr<vxsim::Simulator> startSampleCompany(int port, const vxsim::SampleCompany& company) {
  vxsim::Personality personality;
  personality.tft = true;  // the sample company's records carry user ID texts
  auto terminal = std::make_unique<vxsim::Simulator>(
      vxsim::Simulator::Config{static_cast<std::uint16_t>(port), personality, true});
  vxsim::installSampleCompany(*terminal, company);
  // Status counters 2 and 6 (table positions 4 and 8): users and attendance records.
  std::vector<std::uint32_t> counters(50, 0);
  counters[4] = static_cast<std::uint32_t>(company.people.size());
  counters[8] = static_cast<std::uint32_t>(company.attLog.size() / 40);
  terminal->setStatusTable(counters);
  return terminal;
}

// Prints the option warnings first. Unless the sample company is asked for, it loads or generates
// the terminal data before anything starts, so a data error returns kFailed without opening a
// port.
int simCommand(const vxsim::ProgramOptions& options, bool sampleCompany, Io& io) {
  const Interruptible untilInterrupted;  // an interrupt is the normal end
  for (const std::string& warning : vxsim::programWarnings(options)) io.err << "vx: warning: " << warning << "\n";
  std::optional<vxsim::TerminalData> data;
  if (!sampleCompany) {
    std::string error;
    data = vxsim::programTerminal(options, error);
    if (!data) {
      io.err << "vx: " << error << "\n";
      return kFailed;
    }
  }
  try {
    // The loaded data is moved into the simulator, so `data` must not be used after this.
    const auto sim = sampleCompany ? startSampleCompany(options.port, vxsim::buildSampleCompany())
                                   : vxsim::startProgramSimulator(options, std::move(*data));
    // startSampleCompany takes no options, so the fault settings are applied here for the sample
    // company only.
    if (sampleCompany) sim->setFaults(vxsim::programFaults(options));
    // The port comes from the running simulator rather than the options, so a port of 0 still
    // prints the real one. std::endl flushes, so a watcher sees the line at once.
    io.out << "vx sim listening on 127.0.0.1:" << sim->port() << std::endl;
    if (sampleCompany)
      io.out << "the sample company: 8 people with shifts, March 2008; try vx report --host 127.0.0.1 --port "
             << sim->port() << " --from 2008-03-01 --to 2008-03-31" << std::endl;
    const auto line = vxsim::startProgramSerialLine(options, *sim);
    if (line) {
      io.out << "vx sim serial line " << line->path() << " at " << options.baud << " baud, machine "
             << options.machine << (options.modem ? ", behind a modem" : "") << std::endl;
    }
    // Declared after the terminal, so it stops first.
    const auto puncher = vxsim::startProgramPuncher(options, *sim);
    if (puncher)
      io.out << "vx sim: someone punches every " << options.punchEvery << " s; try vx events --host 127.0.0.1 --port "
             << sim->port() << std::endl;
    while (!io.stopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    io.out << "vx sim stopped" << std::endl;
  } catch (const std::exception& e) {
    io.err << "vx: simulated terminal: " << e.what() << "\n";
    return kFailed;
  }
  return kOk;
}

}  // namespace vx
