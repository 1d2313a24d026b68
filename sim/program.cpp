// Options of the simulator program, shared by vxsim and `vx sim`.
#include "sim/program.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <ctime>

#include "sim/serial_line.h"

namespace vxsim {
namespace {
// Other FaultRule fields keep their defaults.
FaultRule shareRule(FaultKind kind, double share, int delayMs = 0) {
  FaultRule rule;
  rule.kind = kind;
  rule.share = share;
  rule.delayMs = delayMs;
  return rule;
}
}  // namespace

void addProgramOptions(CLI::App& app, ProgramOptions& o) {
  app.add_option("--port", o.port, "UDP port (0: any free port)")->check(CLI::Range(0, 65535))->capture_default_str();
  app.add_option("--key", o.personality.commKey, "communication key (0: none)");
  app.add_option("--firmware", o.personality.firmwareVersion, "firmware version text");
  app.add_flag("--tft", o.personality.tft, "TFT platform");
  app.add_flag("--old-firmware", o.personality.oldFirmware, "no query read path");
  app.add_flag("--compress", o.personality.compress, "LZO1X-compress data sets on the query path");
  app.add_option("--packet-size", o.personality.packetSize, "bytes per data block of a bulk read")
      ->check(CLI::Range(1, 1024));
  app.add_option("--seed", o.seed, "seed of the fault generator");
  app.add_option("--drop", o.drop, "share of outgoing packets dropped")->check(CLI::Range(0.0, 1.0));
  app.add_option("--duplicate", o.duplicate, "share of outgoing packets sent twice")->check(CLI::Range(0.0, 1.0));
  app.add_option("--corrupt", o.corrupt, "share of outgoing packets corrupted")->check(CLI::Range(0.0, 1.0));
  app.add_option("--reorder", o.reorder, "share of outgoing packets sent after the next one")
      ->check(CLI::Range(0.0, 1.0));
  app.add_option("--delay", o.delayMs, "delay in ms for --delay-share of outgoing packets")
      ->check(CLI::Range(0, 60000));
  app.add_option("--delay-share", o.delayShare, "share of outgoing packets delayed")->check(CLI::Range(0.0, 1.0));
  // Kept so the generated-data options below refuse to appear with --terminal, whose file supplies
  // users and records.
  auto* load = app.add_option("--terminal", o.terminalFile, "users and records from a terminal file");
  app.add_option("--users", o.recipe.users, "generated users")->check(CLI::Range(0, 65534))->excludes(load);
  app.add_option("--records", o.records, "generated attendance records")->excludes(load);
  app.add_option("--data-seed", o.recipe.seed, "seed of the generated users and records")->excludes(load);
  app.add_option("--save", o.saveFile, "write the terminal's users and records to a file");
  app.add_flag("--serial", o.serial, "also answer on a pseudo-terminal (its path is printed)");
  app.add_option("--baud", o.baud, "line speed of --serial")
      ->check(CLI::IsMember({1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}))
      ->capture_default_str();
  app.add_option("--machine", o.machine, "machine number on the serial line")->capture_default_str();
  app.add_flag("--modem", o.modem, "a Hayes modem in front of the serial line");
  app.add_option("--punch-every", o.punchEvery,
                 "someone punches every SECONDS (an attendance event to a host registered for events)")
      ->check(CLI::Range(1, 86400))
      ->type_name("SECONDS");
}

std::optional<TerminalData> programTerminal(const ProgramOptions& o, std::string& error) {
  TerminalData data;
  if (!o.terminalFile.empty()) {
    auto loaded = loadTerminal(o.terminalFile);
    if (!loaded) {
      error = o.terminalFile + ": not a terminal file";
      return std::nullopt;
    }
    data = std::move(*loaded);
  } else {
    TerminalRecipe recipe = o.recipe;
    recipe.attendance = o.records;
    // The operation log gets a tenth of the attendance count, rounded down: 250 records give 25.
    recipe.operations = o.records / 10;
    data = makeTerminal(recipe);
  }
  // Saving follows either branch, so --terminal with --save copies the loaded file.
  if (!o.saveFile.empty() && !saveTerminal(data, o.saveFile)) {
    error = o.saveFile + ": cannot be written";
    return std::nullopt;
  }
  return data;
}

std::vector<std::string> programWarnings(const ProgramOptions& o) {
  std::vector<std::string> warnings;
  if (o.delayMs > 0 && o.delayShare <= 0) warnings.push_back("--delay does nothing without --delay-share");
  if (o.delayShare > 0 && o.delayMs <= 0) warnings.push_back("--delay-share does nothing without --delay");
  return warnings;
}

FaultPlan programFaults(const ProgramOptions& o) {
  FaultPlan plan;
  plan.seed = o.seed;
  // Outbox::post tries rules in this order, so a drop ends a packet before later faults are drawn
  // for it, and delay is tried last.
  if (o.drop > 0) plan.rules.push_back(shareRule(FaultKind::Drop, o.drop));
  if (o.duplicate > 0) plan.rules.push_back(shareRule(FaultKind::Duplicate, o.duplicate));
  if (o.corrupt > 0) plan.rules.push_back(shareRule(FaultKind::Corrupt, o.corrupt));
  if (o.reorder > 0) plan.rules.push_back(shareRule(FaultKind::Reorder, o.reorder));
  // A delay needs both a share and a duration; programWarnings reports a half given alone.
  if (o.delayShare > 0 && o.delayMs > 0) plan.rules.push_back(shareRule(FaultKind::Delay, o.delayShare, o.delayMs));
  return plan;
}

std::unique_ptr<Simulator> startProgramSimulator(const ProgramOptions& options, TerminalData data) {
  auto sim = std::make_unique<Simulator>(
      Simulator::Config{static_cast<std::uint16_t>(options.port), options.personality, true});
  sim->setCountersFollowData(true);
  sim->setTerminal(std::move(data));
  sim->setFaults(programFaults(options));
  return sim;
}

// thread_ is declared after mutex_, stopped_ and stopping_, so they exist before the thread begins
// run().
Puncher::Puncher(Simulator& terminal, int seconds) : thread_([this, &terminal, seconds] { run(terminal, seconds); }) {}

// stopping_ is set under the mutex so run cannot miss it between checking the predicate and
// waiting. join then waits for any punch in progress.
Puncher::~Puncher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  thread_.join();
}

void Puncher::run(Simulator& terminal, int seconds) {
  std::size_t turn = 0;
  std::unique_lock lock(mutex_);
  // wait_for returns true only once stopping; a timeout returns false and makes one punch.
  while (!stopped_.wait_for(lock, std::chrono::seconds(seconds), [this] { return stopping_; })) {
    AttendanceRecord punch{.number = 1, .userId = "1"};
    std::size_t round = turn;
    terminal.editTerminal([&](const TerminalData& t) {
      // With no users the punch keeps user 1, and round stays equal to turn, so the state flips on
      // every punch.
      if (t.users.empty()) return;
      const User& user = t.users[turn % t.users.size()];
      punch.number = user.number;
      punch.userId = user.userId.empty() ? std::to_string(user.number) : user.userId;
      // With 3 users, turns 0 to 2 give round 0 (state 0, in) and turns 3 to 5 give round 1 (state
      // 1, out).
      round = turn / t.users.size();
    });
    punch.time = deviceTimeOf(std::time(nullptr));
    punch.verifyMode = 1;
    punch.state = static_cast<std::uint8_t>(round % 2);  // everyone in, then everyone out
    ++turn;
    // The mutex is released while punching so the destructor can set stopping_ without waiting for
    // the punch to finish.
    lock.unlock();
    terminal.punch(punch);
    lock.lock();
  }
}

std::unique_ptr<Puncher> startProgramPuncher(const ProgramOptions& options, Simulator& terminal) {
  // Zero or negative means no puncher.
  if (options.punchEvery <= 0) return nullptr;
  return std::make_unique<Puncher>(terminal, options.punchEvery);
}

std::unique_ptr<SerialLine> startProgramSerialLine(const ProgramOptions& options, Simulator& terminal) {
  if (!options.serial) return nullptr;
  SerialLine::Config config{.baud = options.baud, .modem = {}};
  // Only --modem puts a modem, in its default configuration, in front of the line; otherwise
  // frames pass without command mode.
  if (options.modem) config.modem = ModemConfig{};
  auto line = std::make_unique<SerialLine>(config);
  // The terminal is reached by its UDP port, recorded under the machine number.
  line->attach(options.machine, terminal);
  return line;
}

}  // namespace vxsim
