// What a property get through IDispatch::Invoke costs against a direct call
// through the same interface pointer (the ratio of the two is the figure).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/automation/automation.h"

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);

namespace {
const CLSID kAmbrix = {0x72369D59, 0x257D, 0x4DEC, {0xBF, 0x99, 0x2F, 0xED, 0xD0, 0x8C, 0x0C, 0xBB}};

IDispatch* createControl() {
  // No registry: the control finds no device-access component and needs none here.
  ::setenv("VX_AUTOMATION_REGISTRY", "/nonexistent/vx-bench-registry", 1);
  IClassFactory* factory = nullptr;
  if (DllGetClassObject(kAmbrix, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) return nullptr;
  IDispatch* control = nullptr;
  factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&control));
  factory->Release();
  return control;
}

void InvokePropertyGet(benchmark::State& state) {
  IDispatch* control = createControl();
  if (control == nullptr) {
    state.SkipWithError("no control");
    return;
  }
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  for (auto _ : state) {
    control->Invoke(68, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);  // DN
    benchmark::DoNotOptimize(result.lVal);
  }
  control->Release();
}
BENCHMARK(InvokePropertyGet);

void DirectCall(benchmark::State& state) {
  IDispatch* control = createControl();
  if (control == nullptr) {
    state.SkipWithError("no control");
    return;
  }
  UINT count = 0;
  for (auto _ : state) {
    control->GetTypeInfoCount(&count);
    benchmark::DoNotOptimize(count);
  }
  control->Release();
}
BENCHMARK(DirectCall);
}  // namespace

BENCHMARK_MAIN();
