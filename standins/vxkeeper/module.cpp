// The in-process server of the device-access component: its class factory and
// the four module functions. DllRegisterServer files the class under the
// ProgID "vxkeeper.VXDEV" in the runtime's registry, with this library's path.
#include <atomic>
#include <new>

#include "platform/automation/runtime.h"
#include "standins/vxkeeper/ivxdev.h"
#include "vxdev.h"

namespace vxkeeper {
namespace {

class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  // The factory is static: it lives as long as the library.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* device = new (std::nothrow) VxDev();
    if (device == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = device->QueryInterface(riid, object);
    device->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      ++liveCount();
    else
      --liveCount();
    return S_OK;
  }
};

Factory factory;

}  // namespace
}  // namespace vxkeeper

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (clsid != CLSID_VxDev) return CLASS_E_CLASSNOTAVAILABLE;
  return vxkeeper::factory.QueryInterface(riid, object);
}

STDAPI DllCanUnloadNow() { return vxkeeper::liveCount() == 0 ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() {
  vxa::ClassRegistration entry{};
  entry.clsid = CLSID_VxDev;
  entry.progId = "vxkeeper.VXDEV";
  entry.name = "vxkeeper device access";
  entry.serverPath = vxa::modulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  entry.threading = "Apartment";
  return FAILED(vxa::registerClass(entry)) ? SELFREG_E_CLASS : S_OK;
}

STDAPI DllUnregisterServer() { return FAILED(vxa::unregisterClass(CLSID_VxDev)) ? SELFREG_E_CLASS : S_OK; }
