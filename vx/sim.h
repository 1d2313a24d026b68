#pragma once
// vx sim: runs the simulated terminal until interrupted.
#include <memory>

#include "sim/program.h"
#include "vx/tool.h"

namespace vxsim {
struct SampleCompany;
}

namespace vx {
// `sampleCompany`: the terminal holds the demo's company (users with shifts,
// rules, a month of punches) instead of generated or loaded data.
int simCommand(const vxsim::ProgramOptions& options, bool sampleCompany, Io& io);

// A terminal with user ID texts serving `company`, on `port` (0: any free
// one), with status counters that match it.
std::unique_ptr<vxsim::Simulator> startSampleCompany(int port, const vxsim::SampleCompany& company);
}  // namespace vx
