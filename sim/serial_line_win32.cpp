// The serial front end stands on a pseudo-terminal, which Windows does not
// have: on Windows a serial line cannot be made, and asking for one fails
// with a clear error instead of leaving the option without effect.
#include <stdexcept>

#include "sim/serial_line.h"

namespace vxsim {

class SerialLine::Impl {};

SerialLine::SerialLine(Config /*config*/) {
  throw std::runtime_error("vxsim: a serial line needs a pseudo-terminal, which only the Linux build has");
}
SerialLine::~SerialLine() = default;

// A line is never made on Windows, so nothing below is ever reached.
std::string SerialLine::path() const { return {}; }
void SerialLine::attach(std::uint16_t /*machine*/, Simulator& /*terminal*/) {}
void SerialLine::setFaults(LineFaults /*faults*/) {}
std::uint64_t SerialLine::framesDropped() const { return 0; }
std::uint64_t SerialLine::bytesToHost() const { return 0; }
void SerialLine::setModem(ModemConfig /*modem*/) {}
std::vector<std::string> SerialLine::modemCommands() const { return {}; }
bool SerialLine::waitModemCommands(std::size_t /*count*/, int /*timeoutMs*/) const { return false; }
bool SerialLine::inCall() const { return false; }
void SerialLine::hangUpRemote() {}

}  // namespace vxsim
