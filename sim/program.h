#pragma once
// The simulator program's options (shared by the vxsim program and `vx sim`):
// the terminal's personality, faults on outgoing packets, and the stored data
// (generated or loaded from a terminal file).
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/vxsim.h"

namespace CLI {
class App;
}

namespace vxsim {

struct ProgramOptions {
  int port = 4370;
  Personality personality;
  std::uint32_t seed = 1;
  double drop = 0, duplicate = 0, corrupt = 0, reorder = 0, delayShare = 0;
  int delayMs = 0;
  std::string terminalFile, saveFile;
  TerminalRecipe recipe{.fingersPerUser = 1};
  std::size_t records = 0;
  // Serial front end: the terminal also answers on a pseudo-terminal.
  bool serial = false;
  std::uint32_t baud = 115200;
  std::uint16_t machine = 1;
  bool modem = false;
  // Seconds between punches at the terminal (0: none).
  int punchEvery = 0;
};

// Adds the program's options to a command.
void addProgramOptions(CLI::App& app, ProgramOptions& options);

// The terminal's stored data: loaded from --terminal, or generated (and saved
// with --save). nullopt with `error` set when a file cannot be read or written.
std::optional<TerminalData> programTerminal(const ProgramOptions& options, std::string& error);

// Options given that do nothing alone (--delay without --delay-share and the
// other way round), one message each.
std::vector<std::string> programWarnings(const ProgramOptions& options);

// The fault plan of the options.
FaultPlan programFaults(const ProgramOptions& options);

// The program's terminal, running: on the options' port and personality, with
// `data`, status counters that follow the stored data and the options' faults. Throws as
// the Simulator does when it cannot start.
std::unique_ptr<Simulator> startProgramSimulator(const ProgramOptions& options, TerminalData data);

// Someone punches at the terminal every --punch-every seconds: its users in
// turn (user 1 when it holds none), at the host's local time, verify mode 1
// (fingerprint), in and out by turns. Stops when destroyed.
class Puncher {
 public:
  Puncher(Simulator& terminal, int seconds);
  ~Puncher();
  Puncher(const Puncher&) = delete;
  Puncher& operator=(const Puncher&) = delete;

 private:
  void run(Simulator& terminal, int seconds);
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::thread thread_;
};
// The puncher of the options; null without --punch-every.
std::unique_ptr<Puncher> startProgramPuncher(const ProgramOptions& options, Simulator& terminal);

class SerialLine;
// The serial front end of the options (--serial) with the terminal on it
// under --machine; null without --serial.
std::unique_ptr<SerialLine> startProgramSerialLine(const ProgramOptions& options, Simulator& terminal);

}  // namespace vxsim
