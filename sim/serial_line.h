#pragma once
// The simulator's serial front end: a pseudo-terminal standing in for the
// cable, with terminals (Simulators) on it told apart by their machine number
// (an RS485 line), optionally behind a Hayes modem.
//
// Frames (standins/brokerlink/brokerlink.h) from the host are handed to the
// terminal of their machine number as the same packets a UDP host would send,
// and its answers go back framed. Bytes are paced at the baud rate in both
// directions (a start bit, 8 data bits and a stop bit per byte), so that times
// measured over the line are those of a cable.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/vxsim.h"

namespace vxsim {

enum class DialOutcome { Connect, Busy, NoCarrier, NoDialtone, Silent };

struct ModemConfig {
  bool echo = true;           // echo command characters (ATE0/ATE1 change it)
  bool answersAt = true;      // false: a dead modem that answers nothing
  DialOutcome dial = DialOutcome::Connect;
  int dialDelayMs = 0;        // before the dial's result
  std::size_t babble = 0;     // bytes of chatter sent before every result
};

// Damage done to frames on their way to the host (seeded, reproducible).
struct LineFaults {
  std::uint32_t seed = 1;
  double corrupt = 0;  // share of frames with one byte changed
  double cut = 0;      // share of frames cut short
  double noise = 0;    // share of frames preceded by a burst of random bytes
};

class SerialLine {
 public:
  struct Config {
    std::uint32_t baud = 115200;
    std::optional<ModemConfig> modem;  // none: a direct cable
  };
  explicit SerialLine(Config config);
  ~SerialLine();
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  // The host end's device path (what VX_COMn points at).
  std::string path() const;
  // Puts a terminal on the line under a machine number; it must outlive the line.
  void attach(std::uint16_t machine, Simulator& terminal);

  void setFaults(LineFaults faults);
  // Frames from the host that were dropped (noise, CRC, foreign direction).
  std::uint64_t framesDropped() const;
  // Bytes written toward the host so far (frames, modem text, noise).
  std::uint64_t bytesToHost() const;

  // --- modem ---
  void setModem(ModemConfig modem);
  // Command lines the modem received, in order, without their carriage return
  // ("AT", "ATD123", "+++ATH" for a hang-up from a call).
  std::vector<std::string> modemCommands() const;
  bool waitModemCommands(std::size_t count, int timeoutMs) const;
  bool inCall() const;
  // The far end hangs up: "NO CARRIER" to the host, back to command mode.
  void hangUpRemote();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};


}  // namespace vxsim
