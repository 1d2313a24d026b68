#pragma once
// vx sim: runs the simulated terminal until interrupted.
#include "sim/program.h"
#include "vx/tool.h"

namespace vx {
int simCommand(const vxsim::ProgramOptions& options, Io& io);
}  // namespace vx
