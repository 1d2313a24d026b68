#pragma once
// A host of the control for tests: a temporary registry of classes, the
// control created by its ProgID, and calls through IDispatch::Invoke with
// arguments as automation passes them (the last one first).
#include <gtest/gtest.h>
#include <stdlib.h>
#if defined(_WIN32)
#include <process.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/automation/automation.h"
#include "platform/automation/runtime.h"

namespace ambrixtest {

// A text owned by the test.
struct Text {
  BSTR b = nullptr;
  Text() = default;
  explicit Text(std::string_view value) : b(vxa::ansiToBstr(value)) {}
  ~Text() { SysFreeString(b); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  std::string str() const { return vxa::toAnsi(b); }
};

inline VARIANT i4(LONG value) {
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}
inline VARIANT bstr(const Text& text) {
  VARIANT v{};
  v.vt = VT_BSTR;
  v.bstrVal = text.b;
  return v;
}
inline VARIANT boolean(bool value) {
  VARIANT v{};
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
inline VARIANT ref(LONG* target) {
  VARIANT v{};
  v.vt = VT_BYREF | VT_I4;
  v.plVal = target;
  return v;
}
inline VARIANT ref(Text& target) {
  VARIANT v{};
  v.vt = VT_BYREF | VT_BSTR;
  v.pbstrVal = &target.b;
  return v;
}
inline VARIANT ref(VARIANT_BOOL* target) {
  VARIANT v{};
  v.vt = VT_BYREF | VT_BOOL;
  v.pboolVal = target;
  return v;
}

// What an Invoke gave back.
struct Outcome {
  HRESULT status = E_FAIL;
  SHORT result = 0;  // the method's short result
  HRESULT scode = S_OK;
  std::string source, description;
};

// Registers an in-process server by calling its DllRegisterServer.
inline void registerServer(const char* path) {
#if defined(_WIN32)
  HMODULE library = LoadLibraryA(path);
  ASSERT_NE(library, nullptr) << "LoadLibrary " << path << ": " << GetLastError();
  auto registerIt =
      reinterpret_cast<HRESULT (*)()>(reinterpret_cast<void*>(GetProcAddress(library, "DllRegisterServer")));
#else
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto registerIt = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
#endif
  ASSERT_NE(registerIt, nullptr);
  ASSERT_EQ(registerIt(), S_OK) << path;
}

#if defined(_WIN32)
// On Windows the registry is the system's (Wine's prefix under Wine): the
// control is registered there, and stays so for the script tests that follow.
class TemporaryRegistry {
 public:
  TemporaryRegistry() { registerServer(AMBRIX_PATH); }
};
#else
// A registry file of its own for the test, removed afterwards.
class TemporaryRegistry {
 public:
  TemporaryRegistry() {
    path_ = std::filesystem::temp_directory_path() /
            ("ambrix-registry-" + std::to_string(getpid()) + "-" + std::to_string(++count_));
    setenv("VX_AUTOMATION_REGISTRY", path_.c_str(), 1);
    registerServer(AMBRIX_PATH);
  }
  ~TemporaryRegistry() { std::filesystem::remove(path_); }

 private:
  static inline int count_ = 0;
  std::filesystem::path path_;
};
#endif

// One control instance, created by its ProgID.
class Control {
 public:
  Control() {
    CoInitialize(nullptr);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(OLESTR("AMBRIX.AmbrixCtrl.1"), &clsid), S_OK);
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&d_)),
              S_OK);
  }
  ~Control() {
    if (d_ != nullptr) d_->Release();
  }
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // Calls a method with its arguments in the member table's order.
  Outcome call(DISPID id, std::initializer_list<VARIANT> args) { return call(id, std::vector<VARIANT>(args)); }
  Outcome call(DISPID id, const std::vector<VARIANT>& args) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    VARIANT result{};
    EXCEPINFO error{};
    UINT argErr = 0;
    Outcome out;
    out.status = d_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, &error, &argErr);
    if (result.vt == VT_I2) out.result = result.iVal;
    out.scode = error.scode;
    out.source = vxa::toAnsi(error.bstrSource);
    out.description = vxa::toAnsi(error.bstrDescription);
    SysFreeString(error.bstrSource);
    SysFreeString(error.bstrDescription);
    SysFreeString(error.bstrHelpFile);
    VariantClear(&result);
    return out;
  }
  SHORT method(DISPID id, std::initializer_list<VARIANT> args) {
    const Outcome out = call(id, args);
    EXPECT_EQ(out.status, S_OK) << "DISPID " << id;
    return out.result;
  }

  // Properties: DN (68) and CardNo (69) are longs, the others text.
  VARIANT get(DISPID id) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result{};
    EXPECT_EQ(d_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
              S_OK);
    return result;
  }
  LONG getLong(DISPID id) { return get(id).lVal; }
  std::string getText(DISPID id) {
    VARIANT v = get(id);
    std::string text = vxa::toAnsi(v.bstrVal);
    VariantClear(&v);
    return text;
  }
  void put(DISPID id, VARIANT value) {
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    EXPECT_EQ(d_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr),
              S_OK);
  }

 private:
  IDispatch* d_ = nullptr;
};

// DISPIDs of _DAmbrix used by the tests.
namespace id {
constexpr DISPID Connect_TCPIP = 9, Connect_COMM = 10, Disconnect = 11, EnableDevice = 12, DisableDevice = 13,
                 GetSDKVersion = 18, GetDeviceTime = 27, SetDeviceTime = 28, DeleteUserData = 42, SetUserInfo = 37,
                 GetUserInfo = 36, SetUserTemplate = 39, ReadAllUserInfo = 40, GetAllUserInfo = 41, SetUserGroup = 45,
                 GetTimezoneInfo = 50, SetTimezoneInfo = 51, ReadGeneralLog = 54, GetGeneralLog = 55, GetSuperLog = 60,
                 DecryptLog = 72, GetSMS = 75, SetSMS = 76, SSR_GetWorkCode = 104, SSR_SetWorkCode = 105,
                 SSR_ClearWorkCode = 107;
constexpr DISPID VC = 64, SN = 65, MAC = 66, DC = 67, DN = 68, CardNo = 69;
}  // namespace id

}  // namespace ambrixtest
