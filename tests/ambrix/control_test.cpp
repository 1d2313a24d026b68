// The control as a host sees it: created by its ProgID from a registry of its
// own, reached through IDispatch alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ambrix/shell.h"
#include "platform/automation/runtime.h"

extern "C" {
// The module's exports, declared here so the tests call registration and the unload check directly
// rather than through a registration tool.
HRESULT DllRegisterServer(void);
HRESULT DllUnregisterServer(void);
HRESULT DllCanUnloadNow(void);
}

namespace {
namespace fs = std::filesystem;

// The members of _DAmbrix: DISPID, name, name in the type library (null: not
// listed there) and the argument kinds: l long, s text, b flag by value;
// L, S, B, D long, text, flag and double by reference.
struct Member {
  DISPID id;
  const char* name;
  const char* libName;
  const char* kinds;
};
// Lists 102 methods: DISPIDs 1 to 63, 70 to 107, and DISPID_ABOUTBOX (-552). The gap from 64 to 69
// belongs to the six properties, so together they give the 108 members the first test reaches.
// Sixteen methods have no library name, and DISPID 98 goes by another name there.
const Member kMethods[] = {
    {1, "ReadUserFile", "ReadUserFile", "s"},
    {2, "GetUserFileData", "GetUserFileData", "LSSLLS"},
    {3, "PutUserFileData", "PutUserFileData", "lssllsl"},
    {4, "WriteUserFile", "WriteUserFile", "s"},
    {5, "ReadTemplateFile", "ReadTemplateFile", "s"},
    {6, "GetTemplateFileData", "GetTemplateFileData", "LLS"},
    {7, "PutTemplateFileData", "PutTemplateFileData", "llsl"},
    {8, "WriteTemplateFile", "WriteTemplateFile", "s"},
    {9, "Connect_TCPIP", "Connect_TCPIP", "slsll"},
    {10, "Connect_COMM", "Connect_COMM", "sllll"},
    {11, "Disconnect", "Disconnect", ""},
    {12, "EnableDevice", "EnableDevice", ""},
    {13, "DisableDevice", "DisableDevice", ""},
    {14, "GetVendor", nullptr, "S"},
    {15, "GetDeviceSN", nullptr, "S"},
    {16, "GetDeviceMAC", nullptr, "S"},
    {17, "GetDeviceCode", nullptr, "S"},
    {18, "GetSDKVersion", "GetSDKVersion", "Sl"},
    {19, "GetFirmwareVersion", "GetFirmwareVersion", "S"},
    {20, "UpdateFirmware", nullptr, "s"},
    {21, "GetDeviceIP", nullptr, "S"},
    {22, "SetDeviceIP", nullptr, "s"},
    {23, "GetDeviceInfo", nullptr, "lL"},
    {24, "SetDeviceInfo", nullptr, "ll"},
    {25, "GetDeviceStatus", nullptr, "lL"},
    {26, "SetDeviceCommKey", "SetDeviceCommKey", "l"},
    {27, "GetDeviceTime", "GetDeviceTime", "LLLLLL"},
    {28, "SetDeviceTime", "SetDeviceTime", "llllll"},
    {29, "SetDeviceTimeLocal", "SetDeviceTimeLocal", ""},
    {30, "UnlockDoor", "UnlockDoor", "l"},
    {31, "GetDoorState", nullptr, "L"},
    {32, "GetWiegandFormat", nullptr, "S"},
    {33, "SetWiegandFormat", nullptr, "s"},
    {34, "BackupData", "BackupData", "s"},
    {35, "RestoreData", "RestoreData", "s"},
    {36, "GetUserInfo", "GetUserInfo", "lSSLB"},
    {37, "SetUserInfo", "SetUserInfo", "lsslb"},
    {38, "GetUserTemplate", "GetUserTemplate", "llS"},
    {39, "SetUserTemplate", "SetUserTemplate", "lls"},
    {40, "ReadAllUserInfo", "ReadAllUserInfo", "L"},
    {41, "GetAllUserInfo", "GetAllUserInfo", "LSSLB"},
    {42, "DeleteUserData", "DeleteUserData", "l"},
    {43, "DeleteUserTemplate", "DeleteUserTemplate", "ll"},
    {44, "GetUserGroup", "GetUserGroup", "lL"},
    {45, "SetUserGroup", "SetUserGroup", "ll"},
    {46, "GetUserTimezone", "GetUserTimezone", "lS"},
    {47, "SetUserTimezone", "SetUserTimezone", "ls"},
    {48, "GetGroupTimezone", "GetGroupTimezone", "lS"},
    {49, "SetGroupTimezone", "SetGroupTimezone", "ls"},
    {50, "GetTimezoneInfo", "GetTimezoneInfo", "lS"},
    {51, "SetTimezoneInfo", "SetTimezoneInfo", "ls"},
    {52, "GetUnlockGroup", "GetUnlockGroup", "S"},
    {53, "SetUnlockGroup", "SetUnlockGroup", "s"},
    {54, "ReadGeneralLog", "ReadGeneralLog", "L"},
    {55, "GetGeneralLog", "GetGeneralLog", "LLLLLLLLLL"},
    {56, "DeleteGeneralLog", "DeleteGeneralLog", ""},
    {57, "ClearAllData", "ClearAllData", ""},
    {58, "ClearAdministrator", "ClearAdministrator", ""},
    {59, "ReadSuperLog", nullptr, "L"},
    {60, "GetSuperLog", nullptr, "LLLLLLLLLLLL"},
    {61, "DeleteSuperLog", nullptr, ""},
    {62, "ReadHRDBv2", "ReadHRDBv2", "sssL"},
    {63, "GetHRDBv2", "GetHRDBv2", "SSSSSSSSSSSSSSSSDDDDSS"},
    {70, "ConvertFPToOFIS", "ConvertFPToOFIS", "sSL"},
    {71, "ConvertFPToFT", "ConvertFPToFT", "sSL"},
    {72, "DecryptLog", "DecryptLog", "sS"},
    {73, "GetUserVerType", "GetUserVerType", "lL"},
    {74, "SetUserVerType", "SetUserVerType", "ll"},
    {75, "GetSMS", "GetSMS", "lLLSS"},
    {76, "SetSMS", "SetSMS", "lllss"},
    {77, "SetUserSMS", "SetUserSMS", "ll"},
    {78, "DeleteSMS", "DeleteSMS", "l"},
    {79, "DeleteUserSMS", "DeleteUserSMS", "ll"},
    {80, "ClearSMS", "ClearSMS", ""},
    {81, "ClearUserSMS", "ClearUserSMS", ""},
    {82, "GetUserFileDataCard", "GetUserFileDataCard", "LSSLLSL"},
    {83, "PutUserFileDataCard", "PutUserFileDataCard", "lssllsll"},
    {84, "SSR_ReadUserFile", "SSR_ReadUserFile", "s"},
    {85, "SSR_GetUserFileDataCard", "SSR_GetUserFileDataCard", "LSSLLSL"},
    {86, "SSR_PutUserFileDataCard", "SSR_PutUserFileDataCard", "lssllsll"},
    {87, "SSR_WriteUserFile", "SSR_WriteUserFile", "s"},
    {88, "SSR_GetGeneralLog", "SSR_GetGeneralLog", "SLLLLLLLLL"},
    {89, "SSR_GetAllUserInfo", "SSR_GetAllUserInfo", "SSSLB"},
    {90, "SSR_GetUserInfo", "SSR_GetUserInfo", "sSSLB"},
    {91, "SSR_SetUserInfo", "SSR_SetUserInfo", "ssslb"},
    {92, "SSR_GetUserTemplate", "SSR_GetUserTemplate", "slS"},
    {93, "SSR_SetUserTemplate", "SSR_SetUserTemplate", "sls"},
    {94, "SSR_DeleteUserData", "SSR_DeleteUserData", "s"},
    {95, "SSR_DeleteUserTemplate", "SSR_DeleteUserTemplate", "sl"},
    {96, "SSR_SetUnLockGroup", "SSR_SetUnLockGroup", "llllll"},
    {97, "SSR_GetUnlockGroup", "SSR_GetUnlockGroup", "lLLLLL"},
    {98, "SSR_SetGroupTimeZone", "SSR_SetGroupTZ", "llllll"},
    {99, "SSR_GetGroupTimeZone", "SSR_GetGroupTimeZone", "lLLLLL"},
    {100, "SSR_SetHoliday", "SSR_SetHoliday", "llllll"},
    {101, "SSR_GetHoliday", "SSR_GetHoliday", "lLLLLL"},
    {102, "SSR_SetUserSMS", "SSR_SetUserSMS", "sl"},
    {103, "SSR_DeleteUserSMS", "SSR_DeleteUserSMS", "sl"},
    {104, "SSR_GetWorkCode", "SSR_GetWorkCode", "lS"},
    {105, "SSR_SetWorkCode", "SSR_SetWorkCode", "ls"},
    {106, "SSR_DeleteWorkCode", "SSR_DeleteWorkCode", "l"},
    {107, "SSR_ClearWorkCode", "SSR_ClearWorkCode", ""},
    {-552, "AboutBox", "AboutBox", ""},
};
// The names run in DISPID order from 64. VC, SN, MAC and DC hold text, while DN and CardNo hold a
// long, as the first test checks with id < 68.
const char* const kProperties[] = {"VC", "SN", "MAC", "DC", "DN", "CardNo"};

// Arguments of one call, built from a kind string; by-reference arguments point
// at storage of their own.
struct Args {
  // Each kind gets its own slot in all four storage vectors, so longs[i] belongs to kinds[i]
  // whatever its kind. By-reference longs start at 3. The vectors are sized here and never grow,
  // which keeps the pointers taken below valid.
  explicit Args(const std::string& kinds)
      : longs(kinds.size(), 3), texts(kinds.size()), flags(kinds.size()), doubles(kinds.size()) {
    // The caller passes the last argument first.
    for (size_t i = kinds.size(); i-- > 0;) {
      VARIANT v;
      VariantInit(&v);
      switch (kinds[i]) {
        // By-value longs are 1, text is "1" and flags are true: the same dummy value for every
        // member.
        case 'l':
          v.vt = VT_I4;
          v.lVal = 1;
          break;
        case 's':
          v.vt = VT_BSTR;
          v.bstrVal = SysAllocString(OLESTR("1"));
          break;
        case 'b':
          v.vt = VT_BOOL;
          v.boolVal = VARIANT_TRUE;
          break;
        case 'L':
          v.vt = VT_BYREF | VT_I4;
          v.plVal = &longs[i];
          break;
        case 'S':
          v.vt = VT_BYREF | VT_BSTR;
          v.pbstrVal = &texts[i];
          break;
        case 'B':
          v.vt = VT_BYREF | VT_BOOL;
          v.pboolVal = &flags[i];
          break;
        case 'D':
          v.vt = VT_BYREF | VT_R8;
          v.pdblVal = &doubles[i];
          break;
      }
      list.push_back(v);
    }
    // The pointer is taken only after the loop, because push_back may move the elements; there are
    // no named arguments.
    params = {list.data(), nullptr, static_cast<UINT>(list.size()), 0};
  }
  // VariantClear frees by-value BSTRs but not what by-reference variants point at, so the texts
  // the control wrote are freed separately. SysFreeString does nothing on a slot left null.
  ~Args() {
    for (VARIANT& v : list) VariantClear(&v);
    for (BSTR t : texts) SysFreeString(t);
  }
  std::vector<LONG> longs;
  std::vector<BSTR> texts;
  std::vector<VARIANT_BOOL> flags;
  std::vector<double> doubles;
  std::vector<VARIANT> list;
  DISPPARAMS params;
};

// Converts a UTF-8 name to the wide string that OLE calls take.
vxa::OleString wide(const char* text) { return vxa::fromUtf8(text); }

// The functions an interface declares itself. A dispatch interface that the
// system's type-library creation built also lists the seven it inherits from
// IDispatch (member ids from 0x60000000 on); those are not counted.
int ownFunctions(ITypeInfo* info) {
  TYPEATTR* attr = nullptr;
  // Returns -1 for type information that could not be read, a count no test expects.
  if (info->GetTypeAttr(&attr) != S_OK) return -1;
  int own = 0;
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    if (info->GetFuncDesc(i, &f) != S_OK) return -1;
    // The comparison adds one for each function below the inherited range and nothing otherwise.
    own += f->memid < 0x60000000;
    info->ReleaseFuncDesc(f);
  }
  info->ReleaseTypeAttr(attr);
  return own;
}

class AmbrixControl : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so registration happens before any test creates the control.
  static void SetUpTestSuite() {
    // The process id keeps concurrent runs in separate folders. remove_all clears anything an
    // earlier run with the same id left behind.
    folder_ = fs::temp_directory_path() / ("ambrix-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
#if !defined(_WIN32)  // on Windows the registry is the system's (Wine's prefix under Wine)
    ::setenv("VX_AUTOMATION_REGISTRY", (folder_ / "registry").c_str(), 1);
#endif
    // COM must be initialized on this thread before registration and before any CoCreateInstance
    // the tests make.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_EQ(DllRegisterServer(), S_OK);
  }
  static void TearDownTestSuite() {
    // COM is shut down before the folder that held the registry file is deleted.
    CoUninitialize();
    fs::remove_all(folder_);
  }
  // Each test starts with no recorded dialogs and a fresh instance, so dialog counts and property
  // values never carry over between tests.
  void SetUp() override {
    dialogs_.clear();
    // The handler records each dialog and answers OK at once, so nothing waits for a user.
    // TearDown clears it because it captures this fixture.
    ambrix::setDialogHandler([this](const ambrix::Dialog& d) {
      dialogs_.push_back(d);
      return ambrix::kDialogOk;
    });
    control_ = create();
    ASSERT_NE(control_, nullptr);
  }
  void TearDown() override {
    // control_ is null when a test has already released the fixture's instance, as the unload test
    // does.
    if (control_ != nullptr) control_->Release();
    ambrix::setDialogHandler({});
  }
  // Goes from ProgID to CLSID to an in-process instance asked for IDispatch. Any failing step
  // yields nullptr, which SetUp asserts against.
  static IDispatch* create() {
    CLSID clsid{};
    if (CLSIDFromProgID(OLESTR("AMBRIX.AmbrixCtrl.1"), &clsid) != S_OK) return nullptr;
    IDispatch* made = nullptr;
    if (CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&made)) != S_OK)
      return nullptr;
    return made;
  }
  // Passes IID_NULL and locale 0 and discards the exception information. When on is null, the call
  // goes to the fixture's instance.
  HRESULT call(DISPID id, DISPPARAMS* params, VARIANT* result, WORD flags = DISPATCH_METHOD, UINT* argErr = nullptr,
               IDispatch* on = nullptr) {
    EXCEPINFO info{};
    return (on != nullptr ? on : control_)->Invoke(id, IID_NULL, 0, flags, params, result, &info, argErr);
  }
  HRESULT put(DISPID id, VARIANT value, IDispatch* on = nullptr) {
    // A property put must name its value DISPID_PROPERTYPUT; without that name the control answers
    // DISP_E_PARAMNOTOPTIONAL, as the property test shows.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    return call(id, &params, nullptr, DISPATCH_PROPERTYPUT, nullptr, on);
  }
  // The caller owns the returned variant and must clear it when it holds text.
  VARIANT get(DISPID id, IDispatch* on = nullptr) {
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(call(id, &none, &result, DISPATCH_PROPERTYGET, nullptr, on), S_OK);
    return result;
  }
  // Index 0 is the control's dispatch type information; the caller releases it.
  ITypeInfo* typeInfo() {
    ITypeInfo* info = nullptr;
    EXPECT_EQ(control_->GetTypeInfo(0, 0, &info), S_OK);
    return info;
  }

  static fs::path folder_;
  IDispatch* control_ = nullptr;
  std::vector<ambrix::Dialog> dialogs_;
};
// Defined outside the class because it is a static member; SetUpTestSuite sets it.
fs::path AmbrixControl::folder_;

// Calls every listed method with dummy arguments, then reads each property and writes the same
// value back.
TEST_F(AmbrixControl, EveryMemberAnswersByDispatchIdWithItsKindOfResult) {
  size_t reached = 0;
  for (const Member& m : kMethods) {
    Args args(m.kinds);
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(call(m.id, &args.params, &result), S_OK) << m.name;
    // Every method answers a VT_I2 short except AboutBox, which leaves the result empty.
    EXPECT_EQ(result.vt, m.id == DISPID_ABOUTBOX ? VT_EMPTY : VT_I2) << m.name;
    ++reached;
  }
  // DISPIDs 64 to 67 hold text and 68 and 69 hold longs. Putting back what get returned checks
  // that each property accepts its own kind.
  for (DISPID id = 64; id <= 69; ++id) {
    VARIANT value = get(id);
    EXPECT_EQ(value.vt, id < 68 ? VT_BSTR : VT_I4);
    EXPECT_EQ(put(id, value), S_OK);
    VariantClear(&value);
    ++reached;
  }
  // 102 methods plus 6 properties make 108.
  EXPECT_EQ(reached, 108u);
  EXPECT_EQ(dialogs_.size(), 1u);  // AboutBox
}

// Looks up every name both in the type library and through the control, then compares the DISPIDs
// each returns.
TEST_F(AmbrixControl, TheTypeLibraryNamesAllButTheSixteenAndCallsDispid98SetGroupTZ) {
  ITypeInfo* info = typeInfo();
  ASSERT_NE(info, nullptr);
  size_t hidden = 0;
  for (const Member& m : kMethods) {
    vxa::OleString name = wide(m.name);
    LPOLESTR names[] = {name.data()};
    DISPID byLib = 0, byControl = 0;
    // ITypeInfo's lookup takes no interface id or locale, unlike the IDispatch lookup on the next
    // line.
    const HRESULT lib = info->GetIDsOfNames(names, 1, &byLib);
    ASSERT_EQ(control_->GetIDsOfNames(IID_NULL, names, 1, 0, &byControl), S_OK) << m.name;
    EXPECT_EQ(byControl, m.id);
    // A null or different library name means the library must not know m.name. Only the null ones
    // count as hidden, so DISPID 98 adds nothing to hidden.
    if (m.libName == nullptr || std::string(m.libName) != m.name) {
      EXPECT_EQ(lib, DISP_E_UNKNOWNNAME) << m.name;
      hidden += m.libName == nullptr;
    } else {
      EXPECT_EQ(lib, S_OK) << m.name;
      EXPECT_EQ(byLib, m.id) << m.name;
    }
  }
  EXPECT_EQ(hidden, 16u);
  // The library's name for DISPID 98 resolves in the library but not through the control, which
  // knows only SSR_SetGroupTimeZone.
  vxa::OleString tz = OLESTR("SSR_SetGroupTZ");
  LPOLESTR names[] = {tz.data()};
  DISPID id = 0;
  ASSERT_EQ(info->GetIDsOfNames(names, 1, &id), S_OK);
  EXPECT_EQ(id, 98);
  EXPECT_EQ(control_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  for (const char* p : kProperties) {
    vxa::OleString name = wide(p);
    LPOLESTR n[] = {name.data()};
    EXPECT_EQ(info->GetIDsOfNames(n, 1, &id), S_OK) << p;
  }
  // 86 is the 102 methods less the 16 that have no library name.
  EXPECT_EQ(ownFunctions(info), 86 + 2 * 6);  // listed methods, and get and put of each property
  info->Release();
}

TEST_F(AmbrixControl, TheLibraryDescribesTypesAndHelpWhileDispatchAnswersShort) {
  ITypeInfo* info = typeInfo();
  ASSERT_NE(info, nullptr);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
    if (f->memid == 72) {  // DecryptLog(BSTR Encrypted, BSTR* Decrypted), declared long
      EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_I4);
      ASSERT_EQ(f->cParams, 2);
      EXPECT_EQ(f->lprgelemdescParam[0].tdesc.vt, VT_BSTR);
      EXPECT_EQ(f->lprgelemdescParam[1].tdesc.vt, VT_PTR);
      EXPECT_EQ(f->lprgelemdescParam[1].tdesc.lptdesc->vt, VT_BSTR);
    }
    // GetUserInfo's fifth parameter, Enabled, is declared as a pointer to a BOOL, matching kind B
    // in kMethods.
    if (f->memid == 36) {
      EXPECT_EQ(f->lprgelemdescParam[4].tdesc.lptdesc->vt, VT_BOOL);
    }
    // Connect_TCPIP is declared as returning a short, unlike DecryptLog above.
    if (f->memid == 9) {
      EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_I2);
    }
    info->ReleaseFuncDesc(f);
  }
  info->ReleaseTypeAttr(attr);
  struct Help {
    DISPID id;
    const OLECHAR* name;
    const OLECHAR* help;
  };
  // The help text for 86 names SSR_PutUserFileData rather than the member's own name, and every
  // entry points at the same help file.
  for (const Help& h : {Help{86, OLESTR("SSR_PutUserFileDataCard"), OLESTR("method SSR_PutUserFileData")},
                        Help{64, OLESTR("VC"), OLESTR("property VC")},
                        Help{98, OLESTR("SSR_SetGroupTZ"), OLESTR("method SSR_SetGroupTZ")},
                        Help{MEMBERID_NIL, OLESTR("_DAmbrix"), OLESTR("Dispatch interface for Ambrix Control")}}) {
    BSTR name = nullptr, help = nullptr, file = nullptr;
    ASSERT_EQ(info->GetDocumentation(h.id, &name, &help, nullptr, &file), S_OK);
    EXPECT_EQ(vxa::OleString(name), h.name);
    EXPECT_EQ(vxa::OleString(help), h.help);
    EXPECT_EQ(vxa::OleString(file), OLESTR("Ambrix.hlp"));
    SysFreeString(name);
    SysFreeString(help);
    SysFreeString(file);
  }
  // DecryptLog through dispatch: a short, whatever the library declares.
  Args args("sS");
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(call(72, &args.params, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I2);

  ITypeLib* lib = nullptr;
  // The containing library must be version 1.0 and registered under that version by the suite's
  // DllRegisterServer.
  ASSERT_EQ(info->GetContainingTypeLib(&lib, nullptr), S_OK);
  TLIBATTR* libAttr = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&libAttr), S_OK);
  EXPECT_EQ(libAttr->wMajorVerNum, 1);
  EXPECT_EQ(libAttr->wMinorVerNum, 0);
  EXPECT_TRUE(vxa::typeLibRegistered(libAttr->guid, "1.0"));
  lib->ReleaseTLibAttr(libAttr);
  BSTR name = nullptr, help = nullptr;
  // Index -1 asks for the library's own documentation rather than that of one of its types.
  ASSERT_EQ(lib->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(vxa::OleString(name), OLESTR("AmbrixLib"));
  EXPECT_EQ(vxa::OleString(help), OLESTR("Ambrix ActiveX Control module"));
  SysFreeString(name);
  SysFreeString(help);
  // The library has three type descriptions. Index 2 is the coclass, and its implemented type 1 is
  // the default source interface.
  ASSERT_EQ(lib->GetTypeInfoCount(), 3u);
  ITypeInfo* coclass = nullptr;
  ASSERT_EQ(lib->GetTypeInfo(2, &coclass), S_OK);
  INT flags = 0;
  ASSERT_EQ(coclass->GetImplTypeFlags(1, &flags), S_OK);
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
  HREFTYPE ref = 0;
  ASSERT_EQ(coclass->GetRefTypeOfImplType(1, &ref), S_OK);
  ITypeInfo* events = nullptr;
  ASSERT_EQ(coclass->GetRefTypeInfo(ref, &events), S_OK);
  EXPECT_EQ(ownFunctions(events), 0);  // the control fires no events
  events->Release();
  coclass->Release();
  lib->Release();
  info->Release();
}

TEST_F(AmbrixControl, WrongCountsAndKindsOfArgumentsAreDispatchErrors) {
  Args four("slsl");
  UINT argErr = 99;
  EXPECT_EQ(call(9, &four.params, nullptr), DISP_E_BADPARAMCOUNT);  // Connect_TCPIP takes five
  Args text("sssll");                                               // DeviceNo (the second) as "x"
  // Text "1" would coerce to a long and pass, so the second argument's text is replaced by "x",
  // which cannot coerce. list[3] is kinds[1] because the list is reversed.
  VariantClear(&text.list[3]);
  text.list[3].vt = VT_BSTR;
  text.list[3].bstrVal = SysAllocString(OLESTR("x"));
  EXPECT_EQ(call(9, &text.params, nullptr, DISPATCH_METHOD, &argErr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 3u);  // its place in the reversed list
  Args byValue("ll");     // GetDeviceInfo wants its Value by reference
  EXPECT_EQ(call(23, &byValue.params, nullptr, DISPATCH_METHOD, &argErr), DISP_E_TYPEMISMATCH);
  // The long that kinds[1] sends by value sits at list[0], so argErr names 0.
  EXPECT_EQ(argErr, 0u);
  Args nowhere("lL");  // a reference that points nowhere is refused, not written through
  // list[0] is the by-reference Value, kinds[1], now holding a null pointer.
  nowhere.list[0].plVal = nullptr;
  EXPECT_EQ(call(23, &nowhere.params, nullptr, DISPATCH_METHOD, &argErr), DISP_E_TYPEMISMATCH);
  // Claims two arguments but gives no array behind them, which yields E_INVALIDARG rather than a
  // dispatch error.
  DISPPARAMS missing{nullptr, nullptr, 2, 0};
  EXPECT_EQ(call(23, &missing, nullptr), E_INVALIDARG);
  Args overflow("l");
  // 1e12 is beyond a 32-bit long, so coercing UnlockDoor's long fails with DISP_E_OVERFLOW rather
  // than a type mismatch.
  overflow.list[0].vt = VT_R8;
  overflow.list[0].dblVal = 1e12;
  EXPECT_EQ(call(30, &overflow.params, nullptr), DISP_E_OVERFLOW);
  Args one("l");
  // A single named argument on a method call is refused outright.
  DISPID named = 0;
  one.params.rgdispidNamedArgs = &named;
  one.params.cNamedArgs = 1;
  EXPECT_EQ(call(30, &one.params, nullptr), DISP_E_NONAMEDARGS);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // DISPID 0 is no member, and 108 lies just past the last method, 107.
  EXPECT_EQ(call(0, &none, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(call(108, &none, nullptr), DISP_E_MEMBERNOTFOUND);
  // Disconnect is a method, so a property put on its DISPID finds no member.
  EXPECT_EQ(call(11, &none, nullptr, DISPATCH_PROPERTYPUT), DISP_E_MEMBERNOTFOUND);
  // Any interface id other than IID_NULL is refused, even with every optional pointer null.
  EXPECT_EQ(control_->Invoke(11, IID_IDispatch, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
}

TEST_F(AmbrixControl, ScriptHostsPassOutputsAsReferencesToVariants) {
  // GetDeviceTime(long* Year, ... long* Second): empty variants become longs
  // the control writes into; a variant holding text that is no number is refused.
  std::vector<VARIANT> inner(6), outer(6);
  for (size_t i = 0; i < 6; ++i) {
    VariantInit(&inner[i]);
    VariantInit(&outer[i]);
    // Each outer variant refers to an inner one that starts VT_EMPTY and that the control fills.
    outer[i].vt = VT_BYREF | VT_VARIANT;
    outer[i].pvarVal = &inner[i];
  }
  // Six arguments, all outer references, with no named ones.
  DISPPARAMS params{outer.data(), nullptr, 6, 0};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(call(27, &params, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I2);
  for (const VARIANT& v : inner) EXPECT_EQ(v.vt, VT_I4);
  // inner[2] held a long after the first call, so overwriting its type needs no clear.
  inner[2].vt = VT_BSTR;
  inner[2].bstrVal = SysAllocString(OLESTR("x"));
  UINT argErr = 0;
  EXPECT_EQ(call(27, &params, &result, DISPATCH_METHOD, &argErr), DISP_E_TYPEMISMATCH);
  // inner[2] sits at list position 2, so argErr is 2.
  EXPECT_EQ(argErr, 2u);
  // Frees the BSTR the test put there; the other inner variants hold longs.
  VariantClear(&inner[2]);
}

TEST_F(AmbrixControl, PropertiesArePlainValuesOfEachInstanceAndCoerceWhatIsPut) {
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  // Non-ASCII text must come back unchanged from get.
  text.bstrVal = SysAllocString(OLESTR("ZK\u00e9"));
  ASSERT_EQ(put(64, text), S_OK);
  VariantClear(&text);
  VARIANT vc = get(64);
  ASSERT_EQ(vc.vt, VT_BSTR);
  EXPECT_EQ(vxa::OleString(vc.bstrVal), OLESTR("ZK\u00e9"));
  VariantClear(&vc);

  VARIANT number;
  VariantInit(&number);
  number.vt = VT_BSTR;
  number.bstrVal = SysAllocString(OLESTR("42"));
  ASSERT_EQ(put(68, number), S_OK);  // DN from text
  VariantClear(&number);
  number.vt = VT_R8;
  number.dblVal = 2.5;
  ASSERT_EQ(put(69, number), S_OK);  // CardNo, rounded half to even
  EXPECT_EQ(get(68).lVal, 42);
  EXPECT_EQ(get(69).lVal, 2);

  number.vt = VT_BSTR;
  number.bstrVal = SysAllocString(OLESTR("abc"));
  // Text that is no number is refused for the long property DN.
  EXPECT_EQ(put(68, number), DISP_E_TYPEMISMATCH);
  DISPPARAMS unnamed{&number, nullptr, 1, 0};
  // The same put without the DISPID_PROPERTYPUT name is refused as a missing parameter.
  EXPECT_EQ(call(68, &unnamed, nullptr, DISPATCH_PROPERTYPUT), DISP_E_PARAMNOTOPTIONAL);
  VariantClear(&number);

  // A second instance starts empty: the properties belong to their instance.
  IDispatch* other = create();
  ASSERT_NE(other, nullptr);
  VARIANT otherVc = get(64, other);
  // SysStringLen gives 0 for a null BSTR as well as for an empty one, so either form of empty
  // passes.
  EXPECT_EQ(SysStringLen(otherVc.bstrVal), 0u);
  VariantClear(&otherVc);
  // The second instance's DN and CardNo are still 0, although the first instance now holds 42 and
  // 2.
  EXPECT_EQ(get(68, other).lVal, 0);
  EXPECT_EQ(get(69, other).lVal, 0);
  other->Release();
}

TEST_F(AmbrixControl, AboutBoxAndPropertyPageGoToTheDialogHandler) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  result.vt = VT_I4;  // whatever the caller left there is replaced
  ASSERT_EQ(call(DISPID_ABOUTBOX, &none, &result), S_OK);
  EXPECT_EQ(result.vt, VT_EMPTY);
  ASSERT_EQ(dialogs_.size(), 1u);
  // The handler sees the dialog's title, font, texts, icon and button, so its layout is checked
  // without showing it.
  EXPECT_EQ(dialogs_[0].title, "About Ambrix Control");
  EXPECT_EQ(dialogs_[0].font, "MS Sans Serif");
  EXPECT_EQ(dialogs_[0].fontPoints, 8);
  EXPECT_EQ(dialogs_[0].texts, std::vector<std::string>{"Ambrix Control, Version 1.0"});
  EXPECT_TRUE(dialogs_[0].hasIcon && dialogs_[0].hasOkButton);

  CLSID page{};
  // The property page must be registered and creatable in-process before its dialog is shown
  // through showPropertyPage.
  ASSERT_EQ(CLSIDFromProgID(OLESTR("AMBRIX.AmbrixPropPage.1"), &page), S_OK);
  IUnknown* object = nullptr;
  ASSERT_EQ(CoCreateInstance(page, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
            S_OK);
  object->Release();
  EXPECT_EQ(ambrix::showPropertyPage(), ambrix::kDialogOk);
  ASSERT_EQ(dialogs_.size(), 2u);
  EXPECT_EQ(dialogs_[1].title, "General");
  EXPECT_EQ(dialogs_[1].texts, std::vector<std::string>{
                                   "TODO: Place controls to manipulate properties of Ambrix Control on this dialog."});
}

TEST_F(AmbrixControl, CanUnloadOnlyWithoutObjectsAndLocks) {
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the fixture's instance
  control_->Release();
  control_ = nullptr;
  // Releasing the fixture's only reference leaves nothing alive, so the module may unload.
  // TearDown skips the release because control_ is now null.
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(OLESTR("AMBRIX.AmbrixCtrl.1"), &clsid), S_OK);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(
      CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
      S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // a factory handed out
  // A lock keeps the module loaded after the factory itself is released.
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // locked
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  IUnknown* outer = reinterpret_cast<IUnknown*>(factory);
  void* aggregated = nullptr;
  // Any non-null outer unknown asks for aggregation, which the factory refuses with
  // CLASS_E_NOAGGREGATION.
  EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, &aggregated), CLASS_E_NOAGGREGATION);
}

TEST_F(AmbrixControl, RegistrationAndUnregistrationAnswerTheirCodes) {
  CLSID clsid{};
  ASSERT_EQ(DllUnregisterServer(), S_OK);
  // Unregistration removes both ProgIDs, so their lookups fail with CO_E_CLASSSTRING.
  EXPECT_EQ(CLSIDFromProgID(OLESTR("AMBRIX.AmbrixCtrl.1"), &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(OLESTR("AMBRIX.AmbrixPropPage.1"), &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(DllUnregisterServer(), static_cast<HRESULT>(0x80040200));  // no type library left to remove
  // Registers again before the checks, so later tests in the suite still find both ProgIDs.
  ASSERT_EQ(DllRegisterServer(), S_OK);
  ASSERT_EQ(CLSIDFromProgID(OLESTR("AMBRIX.AmbrixCtrl.1"), &clsid), S_OK);
  vxa::ClassRegistration entry;
  ASSERT_TRUE(vxa::findClass(clsid, &entry));
  EXPECT_EQ(entry.name, "Ambrix Control");
  EXPECT_EQ(entry.threading, "Apartment");
  EXPECT_TRUE(entry.control);
  EXPECT_EQ(entry.typeLibVersion, "1.0");
  EXPECT_EQ(entry.miscStatus, 0x20191u);
  // AMBRIX_LIBRARY is the built module's path; equivalent compares the files themselves, not how
  // their paths are spelled.
  EXPECT_TRUE(fs::equivalent(entry.serverPath, AMBRIX_LIBRARY));

#if !defined(_WIN32)  // a registry file of its own that cannot be written
  // A registry that cannot be written: the type library is the first to fail.
  const std::string kept = std::getenv("VX_AUTOMATION_REGISTRY");
  ::setenv("VX_AUTOMATION_REGISTRY", "/dev/null/registry", 1);
  // /dev/null is not a directory, so no registry file can be made beneath it. The old value is
  // restored right after, so later tests register normally.
  EXPECT_EQ(DllRegisterServer(), static_cast<HRESULT>(0x80040200));
  ::setenv("VX_AUTOMATION_REGISTRY", kept.c_str(), 1);
#endif
}

TEST(AmbrixOdl, TheFileInTheRepositoryIsTheOneTheMemberTableWrites) {
  const char* text = ambrix::odlText();
  // With VX_WRITE_ODL set, the generated text is first written over the file, so the comparison
  // below passes and the file is brought up to date.
  if (std::getenv("VX_WRITE_ODL") != nullptr) std::ofstream(AMBRIX_ODL) << text;
  std::ifstream in(AMBRIX_ODL);
  std::stringstream file;
  file << in.rdbuf();
  EXPECT_EQ(file.str(), text) << "run this test with VX_WRITE_ODL=1 to write ambrix/ambrix.odl again";
}

TEST(AmbrixDrawing, GreyThroughTheHostMappingRedCentredTextAndARaisedEdge) {
  // The background 0x123456 marks pixels the drawing must leave untouched.
  ambrix::Image image(64, 24, 0x123456);
  const ambrix::Rect bounds{2, 1, 62, 23};  // 60 x 22 inside a larger image
  // The mapping changes only 0xC0C0C0, turning it into 0xC1C2C3, so finding 0xC1C2C3 inside shows
  // that the fill went through the host's mapping.
  ambrix::drawControl(image, bounds, [](ambrix::Colour c) { return c == 0xC0C0C0 ? 0xC1C2C3 : c; });
  EXPECT_EQ(image.pixel(0, 0), 0x123456u);  // outside the bounds: untouched
  EXPECT_EQ(image.pixel(63, 23), 0x123456u);
  // The edge: outer ring light on top and left, dark on bottom and right; the inner ring one pixel in.
  EXPECT_EQ(image.pixel(10, 1), ambrix::kEdgeOuterLight);
  EXPECT_EQ(image.pixel(2, 10), ambrix::kEdgeOuterLight);
  EXPECT_EQ(image.pixel(10, 22), ambrix::kEdgeOuterDark);
  EXPECT_EQ(image.pixel(61, 10), ambrix::kEdgeOuterDark);
  EXPECT_EQ(image.pixel(10, 2), ambrix::kEdgeInnerLight);
  EXPECT_EQ(image.pixel(3, 10), ambrix::kEdgeInnerLight);
  EXPECT_EQ(image.pixel(10, 21), ambrix::kEdgeInnerDark);
  EXPECT_EQ(image.pixel(60, 10), ambrix::kEdgeInnerDark);
  EXPECT_EQ(image.pixel(61, 1), ambrix::kEdgeOuterDark);  // bottom-right drawn over top-left at the corner
  // Text "Ambrix": 35 x 7 pixels, centred: left at 2 + (60 - 35) / 2 = 14, top at 1 + (22 - 7) / 2 = 8.
  int minX = 99, maxX = -1, minY = 99, maxY = -1, red = 0;
  // Collects the bounding box of every pixel in the text colour, and checks that every other pixel
  // inside both rings is the mapped fill.
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const ambrix::Colour c = image.pixel(x, y);
      if (c == 0x0000FF) {
        ++red;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      } else if (x >= 4 && x < 60 && y >= 3 && y < 21) {
        EXPECT_EQ(c, 0xC1C2C3u) << x << "," << y;  // the fill, through the host's mapping
      }
    }
  }
  // 14 + 35 - 1 = 48 and 8 + 7 - 1 = 14 give the far edges of the 35 by 7 text.
  EXPECT_EQ(minX, 14);
  EXPECT_EQ(maxX, 48);
  EXPECT_EQ(minY, 8);
  EXPECT_EQ(maxY, 14);
  // The "A" at the left: its apex row is three pixels wide, its bar row five.
  for (int x = 14; x < 19; ++x) {
    EXPECT_EQ(image.pixel(x, 8) == 0x0000FF, x >= 15 && x <= 17) << x;
    EXPECT_EQ(image.pixel(x, 11), 0x0000FFu) << x;
  }
  // More than 60 text pixels means letters beyond the A were drawn too.
  EXPECT_GT(red, 60);
}

TEST_F(AmbrixControl, ReportsItsClassAndExactlyOnePropertyPage) {
  IProvideClassInfo* classInfo = nullptr;
  // Class information comes through IProvideClassInfo; its coclass must carry the CLSID the ProgID
  // maps to and the control flag.
  ASSERT_EQ(control_->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&classInfo)), S_OK);
  ITypeInfo* coclass = nullptr;
  ASSERT_EQ(classInfo->GetClassInfo(&coclass), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(OLESTR("AMBRIX.AmbrixCtrl.1"), &clsid), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  EXPECT_TRUE(IsEqualGUID(attr->guid, clsid));
  EXPECT_NE(attr->wTypeFlags & TYPEFLAG_FCONTROL, 0);
  coclass->ReleaseTypeAttr(attr);
  coclass->Release();

  ISpecifyPropertyPages* pages = nullptr;
  // Asked from classInfo rather than from control_, so both interfaces must belong to one object.
  ASSERT_EQ(classInfo->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)), S_OK);
  IUnknown* identity = nullptr;
  ASSERT_EQ(pages->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  IUnknown* controlIdentity = nullptr;
  ASSERT_EQ(control_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&controlIdentity)), S_OK);
  EXPECT_EQ(identity, controlIdentity);  // one object to the host
  identity->Release();
  controlIdentity->Release();
  CAUUID list{};
  // The page list holds exactly the property page's CLSID; its array is the caller's to free with
  // CoTaskMemFree.
  ASSERT_EQ(pages->GetPages(&list), S_OK);
  ASSERT_EQ(list.cElems, 1u);
  CLSID page{};
  ASSERT_EQ(CLSIDFromProgID(OLESTR("AMBRIX.AmbrixPropPage.1"), &page), S_OK);
  EXPECT_TRUE(IsEqualGUID(list.pElems[0], page));
  CoTaskMemFree(list.pElems);
  pages->Release();
  classInfo->Release();
}
}  // namespace
