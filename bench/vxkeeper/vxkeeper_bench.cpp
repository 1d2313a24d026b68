// Connect, download and walk an attendance log, then disconnect: through the
// control by IDispatch::Invoke as a host calls it (control -> component -> SDK)
// and through the SDK's C API. Both run against the same simulated terminal;
// the ratio of their times is the cost of the automation path.
//
//   vxkeeper_bench [--records=N]   (100000 by default)
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/automation.h"
#include "platform/automation/runtime.h"
#include "sim/vxsim.h"
#include "vxsdk.h"

namespace {

std::size_t records = 100000;

vxsim::Simulator& terminal() {
  static vxsim::Simulator sim = [] {
    vxsim::Personality p;
    p.streamGapMicros = 0;  // the link's pace is not what is measured
    return vxsim::Simulator(p);
  }();
  static const bool filled = [] {
    sim.setTerminal(vxsim::makeTerminal({.seed = 11, .users = 50, .attendance = records}));
    return true;
  }();
  (void)filled;
  return sim;
}

void registerServer(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  auto registerIt = library != nullptr ? reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer")) : nullptr;
  if (registerIt == nullptr || registerIt() != S_OK) std::abort();
}

IDispatch* createControl() {
  static const std::string registry =
      (std::filesystem::temp_directory_path() / ("vxkeeper-bench-" + std::to_string(getpid()))).string();
  setenv("VX_AUTOMATION_REGISTRY", registry.c_str(), 1);
  registerServer(AMBRIX_PATH);
  registerServer(VXKEEPER_PATH);
  CoInitialize(nullptr);
  CLSID clsid{};
  IDispatch* control = nullptr;
  if (CLSIDFromProgID(u"AMBRIX.AmbrixCtrl.1", &clsid) != S_OK ||
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&control)) != S_OK)
    std::abort();
  std::filesystem::remove(registry);
  return control;
}

SHORT invoke(IDispatch* control, DISPID id, std::vector<VARIANT> args) {
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  VARIANT result{};
  if (control->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr) != S_OK) return -99;
  return result.iVal;
}
VARIANT i4(LONG v) {
  VARIANT x{};
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
VARIANT text(BSTR b) {
  VARIANT x{};
  x.vt = VT_BSTR;
  x.bstrVal = b;
  return x;
}
VARIANT ref(LONG* p) {
  VARIANT x{};
  x.vt = VT_BYREF | VT_I4;
  x.plVal = p;
  return x;
}

void ThroughControl(benchmark::State& state) {
  vxsim::Simulator& sim = terminal();
  IDispatch* control = createControl();
  BSTR model = SysAllocString(u""), address = SysAllocString(u"127.0.0.1");
  for (auto _ : state) {
    if (invoke(control, 9, {text(model), i4(1), text(address), i4(sim.port()), i4(0)}) != 0)  // Connect_TCPIP
      state.SkipWithError("connect failed");
    LONG size = 0, n, y, mo, d, h, mi, s, verify, inout, work;
    invoke(control, 54, {ref(&size)});  // ReadGeneralLog
    std::size_t walked = 0;
    while (invoke(control, 55,
                  {ref(&n), ref(&y), ref(&mo), ref(&d), ref(&h), ref(&mi), ref(&s), ref(&verify), ref(&inout),
                   ref(&work)}) == 0)  // GetGeneralLog
      ++walked;
    invoke(control, 11, {});  // Disconnect
    if (walked != records) state.SkipWithError("records missing");
  }
  state.counters["records"] = static_cast<double>(records);
  SysFreeString(model);
  SysFreeString(address);
  control->Release();
}
BENCHMARK(ThroughControl)->Unit(benchmark::kMillisecond);

void ThroughCApi(benchmark::State& state) {
  vxsim::Simulator& sim = terminal();
  for (auto _ : state) {
    void* handle = VX_Connect_NET("127.0.0.1", sim.port(), nullptr, 0, 0);
    if (handle == nullptr) state.SkipWithError("connect failed");
    VX_ReadLog(handle, 1);
    int n, y, mo, d, h, mi, s, work, reserved;
    unsigned char verify, inout;
    std::size_t walked = 0;
    while (VX_GetExtLog(handle, &n, &verify, &inout, &y, &mo, &d, &h, &mi, &s, &work, &reserved) == VX_OK) ++walked;
    VX_Close(handle);
    if (walked != records) state.SkipWithError("records missing");
  }
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(ThroughCApi)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--records=", 10) == 0) records = std::strtoul(argv[i] + 10, nullptr, 10);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
