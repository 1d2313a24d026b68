// The control shell: the module and its registration, CAmbrixCtrl's
// properties, its member table and IDispatch, and the type library AmbrixLib.
#include <cstring>
#include <memory>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

#include "ambrix/ambrixctrl.h"
#include "ambrix/shell.h"
#include "platform/automation/runtime.h"

// Start values that hold until some method changes them: no component, device number 0 and a false
// last answer.
IVxDev* CAmbrixCtrl::deviceComponent = nullptr;
LONG CAmbrixCtrl::deviceNumber = 0;
VARIANT_BOOL CAmbrixCtrl::lastResult = VARIANT_FALSE;

namespace ambrix {
// {147D1FA4-8B7C-4A10-9451-E92C58B216D7}
const GUID kLibId = {0x147D1FA4, 0x8B7C, 0x4A10, {0x94, 0x51, 0xE9, 0x2C, 0x58, 0xB2, 0x16, 0xD7}};
// {1AF465C9-226B-4408-8EE9-AA9300011D3E}
const IID kDispatchId = {0x1AF465C9, 0x226B, 0x4408, {0x8E, 0xE9, 0xAA, 0x93, 0x00, 0x01, 0x1D, 0x3E}};
// {B72017D9-36AB-4B2A-B871-6BDB844B695F}
const IID kEventsId = {0xB72017D9, 0x36AB, 0x4B2A, {0xB8, 0x71, 0x6B, 0xDB, 0x84, 0x4B, 0x69, 0x5F}};
// {72369D59-257D-4DEC-BF99-2FEDD08C0CBB}
const CLSID kControlClassId = {0x72369D59, 0x257D, 0x4DEC, {0xBF, 0x99, 0x2F, 0xED, 0xD0, 0x8C, 0x0C, 0xBB}};
// {5221BAA4-F863-4186-B407-2CDB2888B13C}
const CLSID kPropPageClassId = {0x5221BAA4, 0xF863, 0x4186, {0xB4, 0x07, 0x2C, 0xDB, 0x28, 0x88, 0xB1, 0x3C}};

namespace {
// Objects and locks outstanding, for DllCanUnloadNow.
std::atomic<long> liveObjects{0};
// Counts LockServer(TRUE) calls and live references on the two static factories; DllCanUnloadNow
// needs this counter and liveObjects both at 0.
std::atomic<long> serverLocks{0};

// ---- Arguments --------------------------------------------------------------
// Each argument kind loads itself from the caller's VARIANT: by-value kinds are
// coerced into a copy of their own; by-reference kinds point into the caller's
// variable (also behind a by-reference VARIANT, as script hosts pass it).
template <VARTYPE K>
struct ByValue {
  // Owns the converted copy and clears it on destruction, so a BSTR converted from a number lives
  // exactly as long as the argument object, which is until the method returns.
  VARIANT held;
  ByValue() { VariantInit(&held); }
  ~ByValue() { VariantClear(&held); }
  // A copy would clear the same owned VARIANT a second time.
  ByValue(const ByValue&) = delete;
  ByValue& operator=(const ByValue&) = delete;
  // Converts without flags. The text "12" becomes 12 for VT_I4, while the text "x" fails; a number
  // out of range gives DISP_E_OVERFLOW, which callWith passes on unchanged.
  HRESULT load(VARIANT& v) { return VariantChangeType(&held, &v, 0, K); }
};

template <typename T>
struct Arg;
template <>
struct Arg<LONG> : ByValue<VT_I4> {
  // The type the member table records for this parameter in the type library.
  static constexpr VARTYPE type = VT_I4;
  LONG get() { return held.lVal; }
};
template <>
struct Arg<VARIANT_BOOL> : ByValue<VT_BOOL> {
  static constexpr VARTYPE type = VT_BOOL;
  VARIANT_BOOL get() { return held.boolVal; }
};
template <>
struct Arg<BSTR> : ByValue<VT_BSTR> {
  static constexpr VARTYPE type = VT_BSTR;
  // Points at the caller's BSTR or at held's. In either case it is valid only until the call
  // returns, so a callee that keeps the text must copy it.
  BSTR borrowed = nullptr;
  // Hides ByValue::load. callWith calls load on the Arg<BSTR> object itself, so this version is
  // the one that runs.
  HRESULT load(VARIANT& v) {
    if (v.vt == VT_BSTR) {  // the caller's text as it is, no copy
      borrowed = v.bstrVal;
      return S_OK;
    }
    // Any other type is converted into held; a VT_I4 of 42, for example, becomes the text "42".
    HRESULT hr = ByValue::load(v);
    borrowed = held.bstrVal;
    return hr;
  }
  BSTR get() { return borrowed; }
};

template <VARTYPE K, typename T>
struct ByRef {
  static constexpr VARTYPE type = VT_BYREF | K;
  // Where the method writes its output; it stays null until load finds a place to write to.
  T* target = nullptr;
  static T* field(VARIANT& v);
  // Accepts three shapes: a direct reference of type K, a by-reference VARIANT that wraps such a
  // reference, or a by-reference VARIANT that holds a value.
  HRESULT load(VARIANT& v) {
    if (v.vt == (VT_BYREF | K)) {
      // The method writes straight into the caller's variable.
      target = static_cast<T*>(v.byref);
    } else if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal != nullptr) {
      // Script hosts pass output arguments this way, as a reference to their own VARIANT.
      VARIANT& inner = *v.pvarVal;
      if (inner.vt == (VT_BYREF | K)) {
        target = static_cast<T*>(inner.byref);
      } else {
        // A held value is converted in place and then written through, so afterwards the caller's
        // variable holds type K. A fresh, empty script variable is handled this way too. Any
        // conversion failure, including overflow, is reported as a type mismatch.
        if (inner.vt != K && FAILED(VariantChangeType(&inner, &inner, 0, K))) return DISP_E_TYPEMISMATCH;
        target = field(inner);
      }
    }
    // A by-value argument, a null reference, or a reference to a different type leaves target null
    // and fails here.
    return target != nullptr ? S_OK : DISP_E_TYPEMISMATCH;
  }
  T* get() { return target; }
};
template <>
LONG* ByRef<VT_I4, LONG>::field(VARIANT& v) {
  return &v.lVal;
}
template <>
BSTR* ByRef<VT_BSTR, BSTR>::field(VARIANT& v) {
  return &v.bstrVal;
}
template <>
VARIANT_BOOL* ByRef<VT_BOOL, VARIANT_BOOL>::field(VARIANT& v) {
  return &v.boolVal;
}
template <>
double* ByRef<VT_R8, double>::field(VARIANT& v) {
  return &v.dblVal;
}
template <>
struct Arg<LONG*> : ByRef<VT_I4, LONG> {};
template <>
struct Arg<BSTR*> : ByRef<VT_BSTR, BSTR> {};
template <>
struct Arg<VARIANT_BOOL*> : ByRef<VT_BOOL, VARIANT_BOOL> {};
template <>
struct Arg<double*> : ByRef<VT_R8, double> {};

using Call = HRESULT (*)(CAmbrixCtrl&, DISPPARAMS&, VARIANT*, UINT*);

// Loads the arguments (the caller passes them last first) and calls `method`.
template <typename R, typename... A, size_t... I>
HRESULT callWith(R (CAmbrixCtrl::*method)(A...), CAmbrixCtrl& control, DISPPARAMS& params, VARIANT* result,
                 UINT* argErr, std::index_sequence<I...>) {
  // One Arg per parameter. All of them are destroyed when callWith returns, which frees any
  // converted copies only after the method has run.
  std::tuple<Arg<A>...> args;
  HRESULT hr = S_OK;
  UINT failed = 0;
  // Marked maybe_unused because for zero-parameter methods the fold below expands to nothing.
  [[maybe_unused]] auto load = [&](auto& arg, UINT position) {
    // Skips the remaining arguments once one has failed, so argErr names the first bad argument.
    if (FAILED(hr)) return;
    hr = arg.load(params.rgvarg[position]);
    if (FAILED(hr)) failed = position;
  };
  (load(std::get<I>(args), params.cArgs - 1 - static_cast<UINT>(I)), ...);
  if (FAILED(hr)) {
    // failed is an index into rgvarg, which is the position automation expects argErr to report.
    if (argErr != nullptr) *argErr = failed;
    // Overflow is kept so the caller can tell "too large" apart from "wrong kind"; every other
    // failure becomes a type mismatch.
    return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
  }
  if constexpr (std::is_void_v<R>) {
    (control.*method)(std::get<I>(args).get()...);
    // A void member such as AboutBox still leaves the caller an initialised, empty result.
    if (result != nullptr) VariantInit(result);
  } else {
    // Every non-void member returns SHORT, and that value is handed back as VT_I2.
    const SHORT answer = (control.*method)(std::get<I>(args).get()...);
    if (result != nullptr) {
      VariantInit(result);
      result->vt = VT_I2;
      result->iVal = answer;
    }
  }
  return S_OK;
}

template <auto M>
struct Method;
template <typename R, typename... A, R (CAmbrixCtrl::*M)(A...)>
struct Method<M> {
  // The trailing VT_EMPTY keeps the array non-empty for zero-parameter methods; it is not counted
  // as a parameter.
  static constexpr VARTYPE types[sizeof...(A) + 1] = {Arg<A>::type..., VT_EMPTY};
  static constexpr size_t count = sizeof...(A);
  static HRESULT call(CAmbrixCtrl& control, DISPPARAMS& params, VARIANT* result, UINT* argErr) {
    // Parameters are neither optional nor defaulted: leaving out an output argument gives
    // DISP_E_BADPARAMCOUNT before any conversion.
    if (params.cArgs != sizeof...(A)) return DISP_E_BADPARAMCOUNT;
    return callWith(M, control, params, result, argErr, std::index_sequence_for<A...>{});
  }
};

template <typename T>
void store(VARIANT* result, T value);
template <>
void store(VARIANT* result, BSTR value) {
  // The getter allocated this string, and with no result slot nobody else would free it.
  if (result == nullptr) {
    SysFreeString(value);
    return;
  }
  VariantInit(result);
  result->vt = VT_BSTR;
  result->bstrVal = value;
}
template <>
void store(VARIANT* result, LONG value) {
  if (result == nullptr) return;
  VariantInit(result);
  result->vt = VT_I4;
  result->lVal = value;
}

template <auto Get, auto Set>
struct Property;
// Deduces T from the getter, so the getter's and the setter's types have to match for this
// specialisation to apply.
template <typename T, T (CAmbrixCtrl::*Get)(), void (CAmbrixCtrl::*Set)(T)>
struct Property<Get, Set> {
  static constexpr VARTYPE type = Arg<T>::type;
  static HRESULT get(CAmbrixCtrl& control, DISPPARAMS& params, VARIANT* result, UINT*) {
    if (params.cArgs != 0) return DISP_E_BADPARAMCOUNT;
    store<T>(result, (control.*Get)());
    return S_OK;
  }
  static HRESULT put(CAmbrixCtrl& control, DISPPARAMS& params, VARIANT*, UINT* argErr) {
    if (params.cArgs != 1) return DISP_E_BADPARAMCOUNT;
    Arg<T> value;
    // The value is the single argument; Invoke has already checked that it is named
    // DISPID_PROPERTYPUT.
    if (HRESULT hr = value.load(params.rgvarg[0]); FAILED(hr)) {
      if (argErr != nullptr) *argErr = 0;
      return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
    }
    (control.*Set)(value.get());
    return S_OK;
  }
};

// ---- Member table -----------------------------------------------------------
struct Member {
  DISPID id;
  // GetIDsOfNames matches callers against this name only; libName feeds just the type library and
  // its help text.
  const char* name;     // in the dispatch table
  const char* libName;  // in the type library; null: not listed there
  VARTYPE libResult;    // the result the library declares (a property: its type)
  // Decides whether Invoke may take the put path; only members of kind Property ever reach put.
  vxa::MemberKind kind;
  std::vector<vxa::ParamDesc> params;
  Call call;  // a method, or a property's get
  // Null for methods; their kind keeps Invoke from ever using it.
  Call put;
};

template <auto M>
Member method(DISPID id, const char* name, const char* libName, VARTYPE libResult,
              std::initializer_list<const char*> names) {
  // Pairs each given name with the parameter type deduced from the method pointer, position by
  // position.
  Member m{id, name, libName, libResult, vxa::MemberKind::Method, {}, &Method<M>::call, nullptr};
  size_t i = 0;
  for (const char* n : names) m.params.push_back({n, Method<M>::types[i++]});
  // A name list that does not fit the signature is a fault of this table.
  if (i != Method<M>::count) std::abort();
  return m;
}

template <auto Get, auto Set>
Member property(DISPID id, const char* name) {
  using P = Property<Get, Set>;
  // Properties always use their dispatch name in the library as well, so every property is listed
  // there, with no parameters.
  return Member{id, name, name, P::type, vxa::MemberKind::Property, {}, &P::get, &P::put};
}

// The whole table, built once: the dispatch table, the type library and the
// ODL text all come from it.
struct Description {
  // Never changed after the constructor, so the Member pointers held by byId and aboutBox stay
  // valid for the life of the table.
  std::vector<Member> members;
  // Holds the help strings; listed keeps pointers to their characters.
  std::vector<std::string> helps;
  std::vector<vxa::MemberDesc> listed;  // members of the type library's _DAmbrix
  std::vector<vxa::TypeDesc> types;
  vxa::LibDesc lib;
  // Indexed by DISPID. Slots with no member, such as 0, hold null, so findMember answers them as
  // unknown.
  std::vector<const Member*> byId;  // DISPIDs 0 and up, for Invoke
  const Member* aboutBox = nullptr;

  Description()
      : members{
            method<&CAmbrixCtrl::ReadUserFile>(1, "ReadUserFile", "ReadUserFile", VT_I2, {"FileName"}),
            method<&CAmbrixCtrl::GetUserFileData>(2, "GetUserFileData", "GetUserFileData", VT_I2,
                                                  {"EnrollNo", "Name", "Password", "Privilege", "TZgrp", "TZstr"}),
            method<&CAmbrixCtrl::PutUserFileData>(
                3, "PutUserFileData", "PutUserFileData", VT_I2,
                {"EnrollNo", "Name", "Password", "Privilege", "TZgrp", "TZstr", "UserSize"}),
            method<&CAmbrixCtrl::WriteUserFile>(4, "WriteUserFile", "WriteUserFile", VT_I2, {"FileName"}),
            method<&CAmbrixCtrl::ReadTemplateFile>(5, "ReadTemplateFile", "ReadTemplateFile", VT_I2, {"FileName"}),
            method<&CAmbrixCtrl::GetTemplateFileData>(6, "GetTemplateFileData", "GetTemplateFileData", VT_I2,
                                                      {"EnrollNo", "EnrollId", "EnrollData"}),
            method<&CAmbrixCtrl::PutTemplateFileData>(7, "PutTemplateFileData", "PutTemplateFileData", VT_I2,
                                                      {"EnrollNo", "EnrollId", "EnrollData", "TemplateSize"}),
            method<&CAmbrixCtrl::WriteTemplateFile>(8, "WriteTemplateFile", "WriteTemplateFile", VT_I2, {"FileName"}),
            method<&CAmbrixCtrl::Connect_TCPIP>(9, "Connect_TCPIP", "Connect_TCPIP", VT_I2,
                                                {"DeviceModel", "DeviceNo", "IpAddress", "PortNo", "CommKey"}),
            method<&CAmbrixCtrl::Connect_COMM>(10, "Connect_COMM", "Connect_COMM", VT_I2,
                                               {"DeviceModel", "DeviceNo", "CommPort", "BaudRate", "CommKey"}),
            method<&CAmbrixCtrl::Disconnect>(11, "Disconnect", "Disconnect", VT_I2, {}),
            method<&CAmbrixCtrl::EnableDevice>(12, "EnableDevice", "EnableDevice", VT_I2, {}),
            method<&CAmbrixCtrl::DisableDevice>(13, "DisableDevice", "DisableDevice", VT_I2, {}),
            method<&CAmbrixCtrl::GetVendor>(14, "GetVendor", nullptr, VT_I2, {"Vendor"}),
            method<&CAmbrixCtrl::GetDeviceSN>(15, "GetDeviceSN", nullptr, VT_I2, {"SerialNumber"}),
            method<&CAmbrixCtrl::GetDeviceMAC>(16, "GetDeviceMAC", nullptr, VT_I2, {"MAC"}),
            method<&CAmbrixCtrl::GetDeviceCode>(17, "GetDeviceCode", nullptr, VT_I2, {"DeviceCode"}),
            method<&CAmbrixCtrl::GetSDKVersion>(18, "GetSDKVersion", "GetSDKVersion", VT_I2, {"SDKVersion", "Base"}),
            method<&CAmbrixCtrl::GetFirmwareVersion>(19, "GetFirmwareVersion", "GetFirmwareVersion", VT_I2,
                                                     {"FirmwareVersion"}),
            method<&CAmbrixCtrl::UpdateFirmware>(20, "UpdateFirmware", nullptr, VT_I2, {"FileName"}),
            method<&CAmbrixCtrl::GetDeviceIP>(21, "GetDeviceIP", nullptr, VT_I2, {"IPAddr"}),
            method<&CAmbrixCtrl::SetDeviceIP>(22, "SetDeviceIP", nullptr, VT_I2, {"IPAddr"}),
            method<&CAmbrixCtrl::GetDeviceInfo>(23, "GetDeviceInfo", nullptr, VT_I2, {"InfoIndex", "Value"}),
            method<&CAmbrixCtrl::SetDeviceInfo>(24, "SetDeviceInfo", nullptr, VT_I2, {"InfoIndex", "Value"}),
            method<&CAmbrixCtrl::GetDeviceStatus>(25, "GetDeviceStatus", nullptr, VT_I2, {"StatusIndex", "Value"}),
            method<&CAmbrixCtrl::SetDeviceCommKey>(26, "SetDeviceCommKey", "SetDeviceCommKey", VT_I2, {"CommKey"}),
            method<&CAmbrixCtrl::GetDeviceTime>(27, "GetDeviceTime", "GetDeviceTime", VT_I2,
                                                {"Year", "Month", "Day", "Hour", "Minute", "Second"}),
            method<&CAmbrixCtrl::SetDeviceTime>(28, "SetDeviceTime", "SetDeviceTime", VT_I2,
                                                {"Year", "Month", "Day", "Hour", "Minute", "Second"}),
            method<&CAmbrixCtrl::SetDeviceTimeLocal>(29, "SetDeviceTimeLocal", "SetDeviceTimeLocal", VT_I2, {}),
            method<&CAmbrixCtrl::UnlockDoor>(30, "UnlockDoor", "UnlockDoor", VT_I2, {"Delay"}),
            method<&CAmbrixCtrl::GetDoorState>(31, "GetDoorState", nullptr, VT_I2, {"State"}),
            method<&CAmbrixCtrl::GetWiegandFormat>(32, "GetWiegandFormat", nullptr, VT_I2, {"WiegandFormat"}),
            method<&CAmbrixCtrl::SetWiegandFormat>(33, "SetWiegandFormat", nullptr, VT_I2, {"WiegandFormat"}),
            method<&CAmbrixCtrl::BackupData>(34, "BackupData", "BackupData", VT_I2, {"DataFile"}),
            method<&CAmbrixCtrl::RestoreData>(35, "RestoreData", "RestoreData", VT_I2, {"DataFile"}),
            method<&CAmbrixCtrl::GetUserInfo>(36, "GetUserInfo", "GetUserInfo", VT_I2,
                                              {"EnrollNo", "Name", "Password", "Privilege", "Enabled"}),
            method<&CAmbrixCtrl::SetUserInfo>(37, "SetUserInfo", "SetUserInfo", VT_I2,
                                              {"EnrollNo", "Name", "Password", "Privilege", "Enabled"}),
            method<&CAmbrixCtrl::GetUserTemplate>(38, "GetUserTemplate", "GetUserTemplate", VT_I2,
                                                  {"EnrollNo", "EnrollId", "EnrollData"}),
            method<&CAmbrixCtrl::SetUserTemplate>(39, "SetUserTemplate", "SetUserTemplate", VT_I2,
                                                  {"EnrollNo", "EnrollId", "EnrollData"}),
            method<&CAmbrixCtrl::ReadAllUserInfo>(40, "ReadAllUserInfo", "ReadAllUserInfo", VT_I2, {"UserSize"}),
            method<&CAmbrixCtrl::GetAllUserInfo>(41, "GetAllUserInfo", "GetAllUserInfo", VT_I2,
                                                 {"EnrollNo", "Name", "Password", "Privilege", "Enabled"}),
            method<&CAmbrixCtrl::DeleteUserData>(42, "DeleteUserData", "DeleteUserData", VT_I2, {"EnrollNo"}),
            method<&CAmbrixCtrl::DeleteUserTemplate>(43, "DeleteUserTemplate", "DeleteUserTemplate", VT_I2,
                                                     {"EnrollNo", "EnrollId"}),
            method<&CAmbrixCtrl::GetUserGroup>(44, "GetUserGroup", "GetUserGroup", VT_I2, {"EnrollNo", "UserGroup"}),
            method<&CAmbrixCtrl::SetUserGroup>(45, "SetUserGroup", "SetUserGroup", VT_I2, {"EnrollNo", "UserGroup"}),
            method<&CAmbrixCtrl::GetUserTimezone>(46, "GetUserTimezone", "GetUserTimezone", VT_I2,
                                                  {"EnrollNo", "Timezone"}),
            method<&CAmbrixCtrl::SetUserTimezone>(47, "SetUserTimezone", "SetUserTimezone", VT_I2,
                                                  {"EnrollNo", "Timezone"}),
            method<&CAmbrixCtrl::GetGroupTimezone>(48, "GetGroupTimezone", "GetGroupTimezone", VT_I2,
                                                   {"GroupId", "Timezone"}),
            method<&CAmbrixCtrl::SetGroupTimezone>(49, "SetGroupTimezone", "SetGroupTimezone", VT_I2,
                                                   {"GroupId", "Timezone"}),
            method<&CAmbrixCtrl::GetTimezoneInfo>(50, "GetTimezoneInfo", "GetTimezoneInfo", VT_I2,
                                                  {"TimezoneId", "TimezoneInfo"}),
            method<&CAmbrixCtrl::SetTimezoneInfo>(51, "SetTimezoneInfo", "SetTimezoneInfo", VT_I2,
                                                  {"TimezoneId", "TimezoneInfo"}),
            method<&CAmbrixCtrl::GetUnlockGroup>(52, "GetUnlockGroup", "GetUnlockGroup", VT_I2, {"UnlockGroup"}),
            method<&CAmbrixCtrl::SetUnlockGroup>(53, "SetUnlockGroup", "SetUnlockGroup", VT_I2, {"UnlockGroup"}),
            method<&CAmbrixCtrl::ReadGeneralLog>(54, "ReadGeneralLog", "ReadGeneralLog", VT_I2, {"LogSize"}),
            method<&CAmbrixCtrl::GetGeneralLog>(55, "GetGeneralLog", "GetGeneralLog", VT_I2,
                                                {"EnrollNo", "Year", "Month", "Day", "Hour", "Minute", "Second",
                                                 "VerifyMode", "InOutMode", "WorkCode"}),
            method<&CAmbrixCtrl::DeleteGeneralLog>(56, "DeleteGeneralLog", "DeleteGeneralLog", VT_I2, {}),
            method<&CAmbrixCtrl::ClearAllData>(57, "ClearAllData", "ClearAllData", VT_I2, {}),
            method<&CAmbrixCtrl::ClearAdministrator>(58, "ClearAdministrator", "ClearAdministrator", VT_I2, {}),
            method<&CAmbrixCtrl::ReadSuperLog>(59, "ReadSuperLog", nullptr, VT_I2, {"LogSize"}),
            method<&CAmbrixCtrl::GetSuperLog>(
                60, "GetSuperLog", nullptr, VT_I2,
                {"P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9", "P10", "P11", "P12"}),
            method<&CAmbrixCtrl::DeleteSuperLog>(61, "DeleteSuperLog", nullptr, VT_I2, {}),
            method<&CAmbrixCtrl::ReadHRDBv2>(62, "ReadHRDBv2", "ReadHRDBv2", VT_I2,
                                             {"DirPath", "DateFrom", "DateTo", "RecordSize"}),
            method<&CAmbrixCtrl::GetHRDBv2>(
                63, "GetHRDBv2", "GetHRDBv2", VT_I2,
                {"EnrollNo", "EmpName",  "EmpNo",  "Dept",  "Section",   "GrpCode", "Date", "DayType",
                 "ScheCode", "ShiftNo",  "In",     "Break", "Resume",    "Out",     "Ot",   "Done",
                 "Work",     "Overtime", "DiffOt", "Short", "LeaveType", "Remark"}),
            property<&CAmbrixCtrl::GetVC, &CAmbrixCtrl::SetVC>(64, "VC"),
            property<&CAmbrixCtrl::GetSN, &CAmbrixCtrl::SetSN>(65, "SN"),
            property<&CAmbrixCtrl::GetMAC, &CAmbrixCtrl::SetMAC>(66, "MAC"),
            property<&CAmbrixCtrl::GetDC, &CAmbrixCtrl::SetDC>(67, "DC"),
            property<&CAmbrixCtrl::GetDN, &CAmbrixCtrl::SetDN>(68, "DN"),
            property<&CAmbrixCtrl::GetCardNo, &CAmbrixCtrl::SetCardNo>(69, "CardNo"),
            method<&CAmbrixCtrl::ConvertFPToOFIS>(70, "ConvertFPToOFIS", "ConvertFPToOFIS", VT_I4,
                                                  {"EnrollData1", "EnrollData2", "EnrollSize"}),
            method<&CAmbrixCtrl::ConvertFPToFT>(71, "ConvertFPToFT", "ConvertFPToFT", VT_I4,
                                                {"EnrollData1", "EnrollData2", "EnrollSize"}),
            method<&CAmbrixCtrl::DecryptLog>(72, "DecryptLog", "DecryptLog", VT_I4, {"Encrypted", "Decrypted"}),
            method<&CAmbrixCtrl::GetUserVerType>(73, "GetUserVerType", "GetUserVerType", VT_I2,
                                                 {"EnrollNo", "VerType"}),
            method<&CAmbrixCtrl::SetUserVerType>(74, "SetUserVerType", "SetUserVerType", VT_I2,
                                                 {"EnrollNo", "VerType"}),
            method<&CAmbrixCtrl::GetSMS>(75, "GetSMS", "GetSMS", VT_I2,
                                         {"Id", "Tag", "ValidMinutes", "StartTime", "Content"}),
            method<&CAmbrixCtrl::SetSMS>(76, "SetSMS", "SetSMS", VT_I2,
                                         {"Id", "Tag", "ValidMinutes", "StartTime", "Content"}),
            method<&CAmbrixCtrl::SetUserSMS>(77, "SetUserSMS", "SetUserSMS", VT_I2, {"EnrollNo", "Id"}),
            method<&CAmbrixCtrl::DeleteSMS>(78, "DeleteSMS", "DeleteSMS", VT_I2, {"Id"}),
            method<&CAmbrixCtrl::DeleteUserSMS>(79, "DeleteUserSMS", "DeleteUserSMS", VT_I2, {"EnrollNo", "Id"}),
            method<&CAmbrixCtrl::ClearSMS>(80, "ClearSMS", "ClearSMS", VT_I2, {}),
            method<&CAmbrixCtrl::ClearUserSMS>(81, "ClearUserSMS", "ClearUserSMS", VT_I2, {}),
            method<&CAmbrixCtrl::GetUserFileDataCard>(
                82, "GetUserFileDataCard", "GetUserFileDataCard", VT_I2,
                {"EnrollNo", "Name", "Password", "Privilege", "TZgrp", "TZstr", "CardNo"}),
            method<&CAmbrixCtrl::PutUserFileDataCard>(
                83, "PutUserFileDataCard", "PutUserFileDataCard", VT_I2,
                {"EnrollNo", "Name", "Password", "Privilege", "TZgrp", "TZstr", "CardNo", "UserSize"}),
            method<&CAmbrixCtrl::SSR_ReadUserFile>(84, "SSR_ReadUserFile", "SSR_ReadUserFile", VT_I2, {"FileName"}),
            method<&CAmbrixCtrl::SSR_GetUserFileDataCard>(
                85, "SSR_GetUserFileDataCard", "SSR_GetUserFileDataCard", VT_I2,
                {"EnrollNo", "Name", "Password", "Privilege", "TZgrp", "TZstr", "CardNo"}),
            method<&CAmbrixCtrl::SSR_PutUserFileDataCard>(
                86, "SSR_PutUserFileDataCard", "SSR_PutUserFileDataCard", VT_I2,
                {"EnrollNo", "Name", "Password", "Privilege", "TZgrp", "TZstr", "CardNo", "UserSize"}),
            method<&CAmbrixCtrl::SSR_WriteUserFile>(87, "SSR_WriteUserFile", "SSR_WriteUserFile", VT_I2, {"FileName"}),
            method<&CAmbrixCtrl::SSR_GetGeneralLog>(88, "SSR_GetGeneralLog", "SSR_GetGeneralLog", VT_I2,
                                                    {"EnrollNo", "Year", "Month", "Day", "Hour", "Minute", "Second",
                                                     "VerifyMode", "InOutMode", "WorkCode"}),
            method<&CAmbrixCtrl::SSR_GetAllUserInfo>(89, "SSR_GetAllUserInfo", "SSR_GetAllUserInfo", VT_I2,
                                                     {"EnrollNo", "Name", "Password", "Privilege", "Enabled"}),
            method<&CAmbrixCtrl::SSR_GetUserInfo>(90, "SSR_GetUserInfo", "SSR_GetUserInfo", VT_I2,
                                                  {"EnrollNo", "Name", "Password", "Privilege", "Enabled"}),
            method<&CAmbrixCtrl::SSR_SetUserInfo>(91, "SSR_SetUserInfo", "SSR_SetUserInfo", VT_I2,
                                                  {"EnrollNo", "Name", "Password", "Privilege", "Enabled"}),
            method<&CAmbrixCtrl::SSR_GetUserTemplate>(92, "SSR_GetUserTemplate", "SSR_GetUserTemplate", VT_I2,
                                                      {"EnrollNo", "EnrollId", "EnrollData"}),
            method<&CAmbrixCtrl::SSR_SetUserTemplate>(93, "SSR_SetUserTemplate", "SSR_SetUserTemplate", VT_I2,
                                                      {"EnrollNo", "EnrollId", "EnrollData"}),
            method<&CAmbrixCtrl::SSR_DeleteUserData>(94, "SSR_DeleteUserData", "SSR_DeleteUserData", VT_I2,
                                                     {"EnrollNo"}),
            method<&CAmbrixCtrl::SSR_DeleteUserTemplate>(95, "SSR_DeleteUserTemplate", "SSR_DeleteUserTemplate", VT_I2,
                                                         {"EnrollNo", "EnrollId"}),
            method<&CAmbrixCtrl::SSR_SetUnLockGroup>(96, "SSR_SetUnLockGroup", "SSR_SetUnLockGroup", VT_I2,
                                                     {"CombNo", "Group1", "Group2", "Group3", "Group4", "Group5"}),
            method<&CAmbrixCtrl::SSR_GetUnlockGroup>(97, "SSR_GetUnlockGroup", "SSR_GetUnlockGroup", VT_I2,
                                                     {"CombNo", "Group1", "Group2", "Group3", "Group4", "Group5"}),
            method<&CAmbrixCtrl::SSR_SetGroupTimeZone>(98, "SSR_SetGroupTimeZone", "SSR_SetGroupTZ", VT_I2,
                                                       {"GroupNo", "TZ1", "TZ2", "TZ3", "ValidHoliday", "VerType"}),
            method<&CAmbrixCtrl::SSR_GetGroupTimeZone>(99, "SSR_GetGroupTimeZone", "SSR_GetGroupTimeZone", VT_I2,
                                                       {"GroupId", "TZ1", "TZ2", "TZ3", "ValidHoliday", "VerType"}),
            method<&CAmbrixCtrl::SSR_SetHoliday>(
                100, "SSR_SetHoliday", "SSR_SetHoliday", VT_I2,
                {"HolidayId", "BeginMonth", "BeginDay", "EndMonth", "EndDay", "TZgrp"}),
            method<&CAmbrixCtrl::SSR_GetHoliday>(
                101, "SSR_GetHoliday", "SSR_GetHoliday", VT_I2,
                {"HolidayId", "BeginMonth", "BeginDay", "EndMonth", "EndDay", "TZgrp"}),
            method<&CAmbrixCtrl::SSR_SetUserSMS>(102, "SSR_SetUserSMS", "SSR_SetUserSMS", VT_I2, {"EnrollNo", "Id"}),
            method<&CAmbrixCtrl::SSR_DeleteUserSMS>(103, "SSR_DeleteUserSMS", "SSR_DeleteUserSMS", VT_I2,
                                                    {"EnrollNo", "Id"}),
            method<&CAmbrixCtrl::SSR_GetWorkCode>(104, "SSR_GetWorkCode", "SSR_GetWorkCode", VT_I2,
                                                  {"WorkId", "WorkDesc"}),
            method<&CAmbrixCtrl::SSR_SetWorkCode>(105, "SSR_SetWorkCode", "SSR_SetWorkCode", VT_I2,
                                                  {"WorkId", "WorkDesc"}),
            method<&CAmbrixCtrl::SSR_DeleteWorkCode>(106, "SSR_DeleteWorkCode", "SSR_DeleteWorkCode", VT_I2,
                                                     {"WorkId"}),
            method<&CAmbrixCtrl::SSR_ClearWorkCode>(107, "SSR_ClearWorkCode", "SSR_ClearWorkCode", VT_I2, {}),
            method<&CAmbrixCtrl::AboutBox>(-552, "AboutBox", "AboutBox", VT_VOID, {}),
        } {
    // Reserved so that no push_back ever reallocates: moving short strings would change their
    // c_str pointers, which listed has already stored.
    helps.reserve(members.size());
    for (const Member& m : members) {
      // DISPID_ABOUTBOX is negative, so it cannot index byId and is kept in its own pointer.
      if (m.id == DISPID_ABOUTBOX) aboutBox = &m;
      if (m.id < 0) continue;
      // Grows the index to fit. The first member, id 1, makes the size 2, leaving slot 0 empty.
      if (byId.size() <= static_cast<size_t>(m.id)) byId.resize(static_cast<size_t>(m.id) + 1);
      byId[static_cast<size_t>(m.id)] = &m;
    }
    for (const Member& m : members) {
      // Members without a library name, DISPIDs 14 to 17, 20 to 25, 31 to 33 and 59 to 61, stay
      // callable by name but are left out of the type library.
      if (m.libName == nullptr) continue;
      std::string help = m.kind == vxa::MemberKind::Property ? "property " : "method ";
      // The library's entry for this member has always carried its short name.
      help += std::strcmp(m.name, "SSR_PutUserFileDataCard") == 0 ? "SSR_PutUserFileData" : m.libName;
      helps.push_back(std::move(help));
      // Each library entry copies the parameter list and points at the help string pushed just
      // before it.
      listed.push_back({m.id, m.libName, m.kind, m.libResult, m.params, helps.back().c_str()});
    }
    // Pushed first, so GetTypeInfo's index 0 finds this interface.
    types.push_back({TKIND_DISPATCH, "_DAmbrix", kDispatchId, "Dispatch interface for Ambrix Control", listed});
    // The events interface is declared with no members.
    types.push_back({TKIND_DISPATCH, "_DAmbrixEvents", kEventsId, "Event interface for Ambrix Control", {}});
    vxa::TypeDesc coclass{TKIND_COCLASS, "Ambrix", kControlClassId, "Ambrix Control", {}};
    // 0 and 1 are the positions of the two interfaces pushed above.
    coclass.defaultInterface = 0;
    coclass.defaultSource = 1;
    coclass.control = true;
    types.push_back(coclass);
    lib = {"AmbrixLib", kLibId, 1, 0, "Ambrix ActiveX Control module", "Ambrix.hlp", types};
  }
};

// Built on first use under the language's thread-safe static initialisation, and kept until the
// process ends; a bad name list aborts here, on that first use.
const Description& description() {
  static const Description table;
  return table;
}

// AboutBox is found by its fixed id, and any other id by index. Negative ids and ids past the end
// give null, which Invoke reports as DISP_E_MEMBERNOTFOUND.
const Member* findMember(DISPID id) {
  const Description& d = description();
  if (id == DISPID_ABOUTBOX) return d.aboutBox;
  return id >= 0 && static_cast<size_t>(id) < d.byId.size() ? d.byId[static_cast<size_t>(id)] : nullptr;
}

// Folds only 'A' to 'Z', by adding 32 (65 becomes 97, 'a'), so "connect_tcpip" matches
// "Connect_TCPIP".
bool sameName(const OLECHAR* wide, const char* name) {
  size_t i = 0;
  for (; wide[i] != 0 && name[i] != '\0'; ++i) {
    const OLECHAR a = wide[i] >= 'A' && wide[i] <= 'Z' ? static_cast<OLECHAR>(wide[i] + 32) : wide[i];
    const char b = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] + 32) : name[i];
    // The narrow byte is widened as unsigned so that bytes of 128 and above do not turn negative
    // before the comparison.
    if (a != static_cast<unsigned char>(b)) return false;
  }
  // Both strings must end together, so "Connect" does not match "Connect_TCPIP".
  return wide[i] == 0 && name[i] == '\0';
}

void fillException(EXCEPINFO* info, const AmbrixAutomationError& error) {
  if (info == nullptr) return;
  // Zeroes every field first, so help file, help context and deferred fill-in all stay empty.
  std::memset(info, 0, sizeof *info);
  info->scode = error.scode;
  // New BSTRs that the receiver of EXCEPINFO owns and frees.
  info->bstrSource = SysAllocStringLen(error.source.data(), static_cast<UINT>(error.source.size()));
  info->bstrDescription = SysAllocStringLen(error.description.data(), static_cast<UINT>(error.description.size()));
}

// ---- Class factories --------------------------------------------------------
// The property page object: the page itself is shown through the dialog
// handler; the object carries the class for hosts that create it.
class CAmbrixPropPage final : public IUnknown {
 public:
  // Counts toward DllCanUnloadNow, just as the control does.
  CAmbrixPropPage() { ++liveObjects; }
  ~CAmbrixPropPage() { --liveObjects; }
  // Answers IUnknown alone; any other interface is refused.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *object = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> references_{1};
};

template <typename Object>
class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The factories live as long as the module; handing one out holds the module.
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++serverLocks); }
  // Neither method ever deletes: the factories are function statics in DllGetClassObject, and
  // their count only guards unloading.
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--serverLocks); }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Aggregation is refused: objects made here cannot serve as the inner part of another object.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    Object* made = nullptr;
    try {
      // Any exception raised while constructing, including one from the control's device-link
      // setup, is reported as E_OUTOFMEMORY.
      made = std::make_unique<Object>().release();
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    // The new object starts at count 1 and a successful query raises it to 2.
    const HRESULT hr = made->QueryInterface(riid, object);
    // Drops the starting reference: on success the caller is left holding 1; on failure the count
    // reaches 0 and the object is deleted.
    made->Release();
    return hr;
  }
  // Each lock has to be matched by an unlock, or the module never reports that it can unload.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      ++serverLocks;
    else
      --serverLocks;
    return S_OK;
  }
};
// The control's class description and its list of property pages, handed out
// as a small object of their own that shares the control's identity.
class ClassInfo final : public IProvideClassInfo, public ISpecifyPropertyPages {
 public:
  // Holds a reference on the control for its own lifetime, so the control outlives every handle to
  // this object.
  explicit ClassInfo(IDispatch* control) : control_(control) { control_->AddRef(); }
  ~ClassInfo() { control_->Release(); }
  ClassInfo(const ClassInfo&) = delete;
  ClassInfo& operator=(const ClassInfo&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IProvideClassInfo)) {
      *object = static_cast<IProvideClassInfo*>(this);
    } else if (IsEqualIID(riid, IID_ISpecifyPropertyPages)) {
      *object = static_cast<ISpecifyPropertyPages*>(this);
    } else {
      // Every other interface, IUnknown included, comes from the control, so identity comparisons
      // through this object see the control.
      return control_->QueryInterface(riid, object);
    }
    // A new object starts at 0, so the query that creates it brings the count to 1 for the caller.
    ++references_;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    // Builds a fresh library from the member table on every call and fetches the coclass by its
    // class id.
    ITypeLib* lib = vxa::createTypeLib(description().lib);
    if (lib == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = lib->GetTypeInfoOfGuid(kControlClassId, info);
    lib->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override {
    if (pages == nullptr) return E_POINTER;
    // A one-element array; under the CAUUID contract the caller frees it with CoTaskMemFree.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (pages->pElems == nullptr) {
      pages->cElems = 0;
      return E_OUTOFMEMORY;
    }
    pages->cElems = 1;
    pages->pElems[0] = kPropPageClassId;
    return S_OK;
  }

 private:
  IDispatch* control_;
  // Starts at 0 rather than 1, because the creating QueryInterface supplies the first reference.
  std::atomic<ULONG> references_{0};
};
}  // namespace

// The ODL text is written once from the same table; the returned pointer stays valid until the
// process ends.
const char* odlText() {
  static const std::string text = vxa::writeOdl(description().lib);
  return text.c_str();
}
}  // namespace ambrix

// ---- CAmbrixCtrl ----------------------------------------------------------------
CAmbrixCtrl::CAmbrixCtrl() {
  // Counted before InitDeviceLink runs. If the setup throws, the destructor never runs, and the
  // count stays raised.
  ++ambrix::liveObjects;
  InitDeviceLink();
}

CAmbrixCtrl::~CAmbrixCtrl() { --ambrix::liveObjects; }

HRESULT CAmbrixCtrl::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  // The three interfaces share one pointer, because _DAmbrix is this dispatch interface under its
  // own IID.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, ambrix::kDispatchId)) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  // Each request makes a new class-info object; the out pointer has already been nulled in case
  // allocation fails.
  if (IsEqualIID(riid, IID_IProvideClassInfo) || IsEqualIID(riid, IID_ISpecifyPropertyPages)) {
    try {
      // The query always succeeds for these two interfaces, taking the new object's count from 0
      // to 1 for the caller.
      return std::make_unique<ambrix::ClassInfo>(this).release()->QueryInterface(riid, object);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  return E_NOINTERFACE;
}

ULONG CAmbrixCtrl::AddRef() { return ++references_; }

ULONG CAmbrixCtrl::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT CAmbrixCtrl::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_INVALIDARG;
  *count = 1;
  return S_OK;
}

HRESULT CAmbrixCtrl::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (info == nullptr) return E_INVALIDARG;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  // Index 0 of the library is _DAmbrix, the interface Invoke serves.
  ITypeLib* lib = vxa::createTypeLib(ambrix::description().lib);
  if (lib == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = lib->GetTypeInfo(0, info);
  lib->Release();
  return hr;
}

HRESULT CAmbrixCtrl::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  // Dispatch ids are only defined for the null interface id.
  if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
  // Every slot starts as unknown, so names that go unmatched come back as DISPID_UNKNOWN.
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const ambrix::Member* member = nullptr;
  for (const ambrix::Member& m : ambrix::description().members)
    if (names[0] != nullptr && ambrix::sameName(names[0], m.name)) member = &m;
  if (member == nullptr) return DISP_E_UNKNOWNNAME;
  ids[0] = member->id;
  HRESULT hr = S_OK;
  for (UINT i = 1; i < count; ++i) {
    for (size_t k = 0; k < member->params.size(); ++k)
      if (names[i] != nullptr && ambrix::sameName(names[i], member->params[k].name)) ids[i] = static_cast<DISPID>(k);
    // Known names are still filled in when another name fails. Invoke refuses named arguments on
    // methods, so these ids are only informational.
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT CAmbrixCtrl::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                            EXCEPINFO* excepInfo, UINT* argErr) {
  if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  const ambrix::Member* member = ambrix::findMember(id);
  if (member == nullptr) return DISP_E_MEMBERNOTFOUND;
  // A null params pointer is treated as a call with no arguments.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  DISPPARAMS& args = params != nullptr ? *params : none;
  if (args.cArgs > 0 && args.rgvarg == nullptr) return E_INVALIDARG;
  ambrix::Call call = nullptr;
  // Only properties take the put path, and put is checked first, so a call that sets both put and
  // get flags writes the property.
  if (member->kind == vxa::MemberKind::Property && (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0) {
    // A put must name its value DISPID_PROPERTYPUT, as automation callers do for assignment;
    // anything else is refused.
    if (args.cNamedArgs != 1 || args.rgdispidNamedArgs == nullptr || args.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_PARAMNOTOPTIONAL;
    call = member->put;
  } else if ((flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) != 0) {
    if (args.cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    call = member->call;
  } else {
    // Reached, for example, by a put aimed at a method.
    return DISP_E_MEMBERNOTFOUND;
  }
  try {
    // Arguments that were written before a throw stay written in the caller's variables.
    return call(*this, args, result, argErr);
  } catch (const AmbrixAutomationError& error) {
    // The error carried by ThrowAutomationError reaches the caller through EXCEPINFO.
    ambrix::fillException(excepInfo, error);
    return DISP_E_EXCEPTION;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

void CAmbrixCtrl::ThrowAutomationError(HRESULT scode, vxa::OleString source, vxa::OleString description) {
  throw AmbrixAutomationError{scode, std::move(source), std::move(description)};
}

// ---- Properties -------------------------------------------------------------
namespace {
// A new BSTR of the stored length, owned by whoever receives it; an empty value gives an empty
// string rather than null.
BSTR copyOut(const vxa::OleString& text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }
vxa::OleString copyIn(BSTR text) {
  // A null BSTR is taken as empty text; the length comes from the BSTR itself, so embedded null
  // characters are kept.
  return text == nullptr ? vxa::OleString() : vxa::OleString(text, SysStringLen(text));
}
}  // namespace

BSTR CAmbrixCtrl::GetVC() { return copyOut(properties_.VC); }
void CAmbrixCtrl::SetVC(BSTR value) { properties_.VC = copyIn(value); }
BSTR CAmbrixCtrl::GetSN() { return copyOut(properties_.SN); }
void CAmbrixCtrl::SetSN(BSTR value) { properties_.SN = copyIn(value); }
BSTR CAmbrixCtrl::GetMAC() { return copyOut(properties_.MAC); }
void CAmbrixCtrl::SetMAC(BSTR value) { properties_.MAC = copyIn(value); }
BSTR CAmbrixCtrl::GetDC() { return copyOut(properties_.DC); }
void CAmbrixCtrl::SetDC(BSTR value) { properties_.DC = copyIn(value); }
// Number properties are stored as given, with no range check.
LONG CAmbrixCtrl::GetDN() { return properties_.DN; }
void CAmbrixCtrl::SetDN(LONG value) { properties_.DN = value; }
LONG CAmbrixCtrl::GetCardNo() { return properties_.CardNo; }
void CAmbrixCtrl::SetCardNo(LONG value) { properties_.CardNo = value; }

// Builds a description of the dialog and hands it to showDialog; Invoke then returns an empty
// result.
void CAmbrixCtrl::AboutBox() {
  ambrix::Dialog about;
  about.title = "About Ambrix Control";
  about.font = "MS Sans Serif";
  about.fontPoints = 8;
  about.texts = {"Ambrix Control, Version 1.0"};
  about.hasIcon = true;
  about.hasOkButton = true;
  ambrix::showDialog(about);
}

// ---- Module -------------------------------------------------------------------
extern "C" {
// Both factories are created on first call. Handing one out adds a server lock, which holds the
// module loaded until the caller releases it.
AMBRIX_API HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  static ambrix::Factory<CAmbrixCtrl> controls;
  static ambrix::Factory<ambrix::CAmbrixPropPage> pages;
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (IsEqualCLSID(clsid, ambrix::kControlClassId)) return controls.QueryInterface(riid, object);
  if (IsEqualCLSID(clsid, ambrix::kPropPageClassId)) return pages.QueryInterface(riid, object);
  return CLASS_E_CLASSNOTAVAILABLE;
}

AMBRIX_API HRESULT DllCanUnloadNow(void) {
  // S_OK only when no objects are alive and no locks or factory references remain.
  return ambrix::liveObjects.load() == 0 && ambrix::serverLocks.load() == 0 ? S_OK : S_FALSE;
}

AMBRIX_API HRESULT DllRegisterServer(void) {
  // The path of the module that contains this function, recorded in both the library and the class
  // entries.
  const std::string path = vxa::modulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  // The type library is registered first; if it fails, no class entries are written.
  if (FAILED(vxa::registerTypeLibrary(ambrix::description().lib, path))) return SELFREG_E_TYPELIB;
  vxa::ClassRegistration control{ambrix::kControlClassId, "AMBRIX.AmbrixCtrl.1", "Ambrix Control", path, "Apartment",
                                 true, ambrix::kLibId, "1.0",
                                 // recompose on resize, cannot link inside, inside-out, activate when
                                 // visible, set client site first
                                 0x20191};
  vxa::ClassRegistration page{ambrix::kPropPageClassId,
                              "AMBRIX.AmbrixPropPage.1",
                              "Ambrix Property Page",
                              path,
                              "Apartment",
                              false,
                              GUID_NULL,
                              ""};
  // If the control's entry fails, the property page's registration is never attempted.
  if (FAILED(vxa::registerClass(control)) || FAILED(vxa::registerClass(page))) return SELFREG_E_CLASS;
  return S_OK;
}

AMBRIX_API HRESULT DllUnregisterServer(void) {
  const std::string path = vxa::modulePathOf(reinterpret_cast<const void*>(&DllUnregisterServer));
  // Removes the library first, then both classes in the same order as registration, stopping at
  // the first failure.
  if (FAILED(vxa::unregisterTypeLibrary(ambrix::description().lib, path))) return SELFREG_E_TYPELIB;
  if (FAILED(vxa::unregisterClass(ambrix::kControlClassId)) || FAILED(vxa::unregisterClass(ambrix::kPropPageClassId)))
    return SELFREG_E_CLASS;
  return S_OK;
}
}
