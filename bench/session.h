#pragma once
// What the SDK benchmarks start from: a connection opened with VX_Connect_NET
// on an in-process simulated terminal, optionally holding the given data. The
// connection is closed before the terminal stops.
#include <utility>

#include "sim/vxsim.h"
#include "vxsdk.h"

namespace vxbench {
struct Session {
  Session() { connect(); }
  explicit Session(vxsim::TerminalData data) {
    sim.setTerminal(std::move(data));
    connect();
  }
  ~Session() {
    if (handle) VX_Close(handle);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  vxsim::Simulator sim;
  void* handle = nullptr;

 private:
  void connect() { handle = VX_Connect_NET("127.0.0.1", sim.port(), nullptr, 0, 0); }
};
}  // namespace vxbench
