// vx time: reads the terminal's clock, or sets it to now or a given time.
#include <ctime>
#include <ostream>

#include "vx/commands.h"

namespace vx {

// --set is resolved before connecting, so a bad time exits with kUsage without touching the
// network. "now" converts std::tm's years since 1900 and its 0-based month, so tm_mon 0 becomes
// month 1.
int timeCommand(const TimeOptions& options, Io& io) {
  std::optional<Stamp> wanted;
  if (options.set == "now") {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    wanted = Stamp{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
  } else if (!options.set.empty()) {
    wanted = parseStamp(options.set);
    if (!wanted) {
      // checkStamp supplies the reason the text did not parse.
      io.err << "vx: --set: " << checkStamp(options.set) << "\n";
      return kUsage;
    }
  }
  Connection c(options.target, io);
  if (!c) return kFailed;
  if (wanted) {
    const Stamp& w = *wanted;
    c.doing("setting the clock");
    // Both clock calls report success as 1; any other value is passed to c.fail.
    if (const int r = VX_SetTime(c.handle(), w.year, w.month, w.day, w.hour, w.minute, w.second); r != 1) {
      c.fail("setting the clock", r);
      return kFailed;
    }
  }
  // The clock is always read after any setting, so the printed time is the terminal's own answer.
  Stamp t;
  c.doing("reading the clock");
  if (const int r = VX_GetTime(c.handle(), &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second); r != 1) {
    c.fail("reading the clock", r);
    return kFailed;
  }
  io.out << t.text() << "\n" << std::flush;
  return kOk;
}

}  // namespace vx
