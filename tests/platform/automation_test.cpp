// The automation runtime: strings, variants, the registry file, creating
// objects, code-page text and type libraries from a description.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/automation/runtime.h"

namespace {
namespace fs = std::filesystem;

// Reads the whole file into a string.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A registry of its own for each test.
class AutomationRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named by process id and test name so tests and processes never share a
    // registry, and content left by an earlier run is removed first.
    folder_ = fs::temp_directory_path() / ("vxa-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    // The sub folder does not exist yet, so the registry's folder is created by the runtime on
    // first registration.
    file_ = folder_ / "sub" / "registry";
    ::setenv("VX_AUTOMATION_REGISTRY", file_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VX_AUTOMATION_REGISTRY");
    fs::remove_all(folder_);
  }
  fs::path folder_, file_;
};

// A fixed class id whose text form is {01234567-89AB-CDEF-0123-456789ABCDEF}.
const CLSID kClass = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

TEST(AutomationBstr, CarriesItsByteLengthBeforeTheCharactersAndATerminator) {
  BSTR s = SysAllocStringLen(u"ab\0c", 4);  // an embedded zero is kept
  ASSERT_NE(s, nullptr);
  uint32_t prefix = 0;
  // The four bytes before the characters hold the byte length: 4 UTF-16 characters give 8.
  std::memcpy(&prefix, reinterpret_cast<const char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 8u);
  EXPECT_EQ(SysStringLen(s), 4u);
  EXPECT_EQ(SysStringByteLen(s), 8u);
  EXPECT_EQ(s[2], 0);
  // A zero follows the last character even though the string also holds an embedded zero at index
  // 2.
  EXPECT_EQ(s[4], 0);
  SysFreeString(s);
  // A null source gives null, a null string has length 0, and freeing null is allowed.
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(AutomationVariant, ChangesTypeAsAutomationDoes) {
  struct Case {
    VARIANT from;
    VARTYPE to;
    HRESULT hr;
    double value;
  };
  auto v = [](VARTYPE vt, auto set) {
    VARIANT x;
    VariantInit(&x);
    x.vt = vt;
    set(x);
    return x;
  };
  // 40000 exceeds the I2 range of -32768 to 32767 and overflows; halves round to the even integer,
  // so 2.5 gives 2 and 3.5 gives 4; true becomes -1 and a nonzero number becomes true; EMPTY
  // converts to 0 but NULL does not convert.
  const Case cases[] = {
      {v(VT_I4, [](VARIANT& x) { x.lVal = 40000; }), VT_I2, DISP_E_OVERFLOW, 0},
      {v(VT_I4, [](VARIANT& x) { x.lVal = -7; }), VT_I2, S_OK, -7},
      {v(VT_R8, [](VARIANT& x) { x.dblVal = 2.5; }), VT_I4, S_OK, 2},  // half to even
      {v(VT_R8, [](VARIANT& x) { x.dblVal = 3.5; }), VT_I4, S_OK, 4},
      {v(VT_BOOL, [](VARIANT& x) { x.boolVal = VARIANT_TRUE; }), VT_I4, S_OK, -1},
      {v(VT_I2, [](VARIANT& x) { x.iVal = 5; }), VT_BOOL, S_OK, -1},
      {v(VT_EMPTY, [](VARIANT&) {}), VT_I4, S_OK, 0},
      {v(VT_NULL, [](VARIANT&) {}), VT_I4, DISP_E_TYPEMISMATCH, 0},
  };
  for (const Case& c : cases) {
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(VariantChangeType(&out, &c.from, 0, c.to), c.hr) << c.from.vt << "->" << c.to;
    if (c.hr == S_OK) {
      EXPECT_EQ(out.vt, c.to);
      // Reads the field that matches the target type, so a VT_BOOL true reads as -1.
      const double got = c.to == VT_I2 ? out.iVal : c.to == VT_I4 ? out.lVal : out.boolVal;
      EXPECT_EQ(got, c.value);
    }
  }
}

TEST(AutomationVariant, ConvertsTextBothWaysAndFollowsReferences) {
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"4x2");
  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_BYREF | VT_VARIANT;
  byRef.pvarVal = &text;
  VARIANT out;
  VariantInit(&out);
  // The by-reference variant is followed to its text, and 4x2 is not a number.
  ASSERT_EQ(VariantChangeType(&out, &byRef, 0, VT_I4), DISP_E_TYPEMISMATCH);
  SysFreeString(text.bstrVal);
  text.bstrVal = SysAllocString(u" 42 ");  // blanks around a number are allowed
  ASSERT_EQ(VariantChangeType(&out, &byRef, 0, VT_I4), S_OK);
  EXPECT_EQ(out.lVal, 42);
  VariantClear(&text);
  text.vt = VT_R8;
  text.dblVal = -1.25;
  ASSERT_EQ(VariantChangeType(&out, &text, 0, VT_BSTR), S_OK);
  EXPECT_EQ(std::u16string(out.bstrVal), u"-1.25");
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &out), S_OK);
  EXPECT_NE(copy.bstrVal, out.bstrVal);  // a copy of its own
  VariantClear(&out);
  VariantClear(&copy);
  EXPECT_EQ(copy.vt, VT_EMPTY);
}

TEST(AutomationText, EveryByteCrossesTheEdgeUnchanged) {
  std::string bytes;
  // Bytes 1 to 255 become 255 characters and convert back unchanged.
  for (int i = 1; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  BSTR wide = vxa::ansiToBstr(bytes);
  ASSERT_EQ(SysStringLen(wide), 255u);
  EXPECT_EQ(vxa::toAnsi(wide), bytes);
  SysFreeString(wide);
  EXPECT_EQ(vxa::toAnsi(nullptr), "");
}

TEST(AutomationText, AnotherCodePageMapsItsCharacters) {
  ::setenv("VX_ANSI_CODEPAGE", "CP1252", 1);
  BSTR euro = vxa::ansiToBstr("\x80");
  EXPECT_EQ(euro[0], u'\u20AC');
  EXPECT_EQ(vxa::toAnsi(u"\u20AC\u4E00"), "\x80?");  // a character the page lacks becomes '?'
  SysFreeString(euro);
  ::unsetenv("VX_ANSI_CODEPAGE");
}

TEST_F(AutomationRegistry, ClassesAreFoundByProgIdAndTheFileIsReplacedWhole) {
  CLSID found{};
  // A ProgID that is not registered gives CO_E_CLASSSTRING.
  EXPECT_EQ(CLSIDFromProgID(u"vx.Test.1", &found), CO_E_CLASSSTRING);
  vxa::ClassRegistration entry{kClass,      "vx.Test.1", "Test class", "/nowhere/libtest.so",
                               "Apartment", false,       GUID_NULL,    ""};
  ASSERT_EQ(vxa::registerClass(entry), S_OK);
  ASSERT_EQ(CLSIDFromProgID(u"vx.Test.1", &found), S_OK);
  EXPECT_TRUE(IsEqualCLSID(found, kClass));
  vxa::ClassRegistration back;
  ASSERT_TRUE(vxa::findClass(kClass, &back));
  EXPECT_EQ(back.serverPath, "/nowhere/libtest.so");
  // Only the registry and its lock file remain: no temporary file is left behind.
  size_t files = 0;
  // The runtime replaces the registry file whole and keeps a lock file beside it, so any other
  // file in the folder fails this loop.
  for (const auto& e : fs::directory_iterator(file_.parent_path())) {
    ++files;
    EXPECT_TRUE(e.path() == file_ || e.path().string() == file_.string() + ".lock") << e.path();
  }
  EXPECT_EQ(files, 2u);
  EXPECT_NE(readFile(file_).find("progid=vx.Test.1"), std::string::npos);
  // The server file does not exist: creation says so.
  void* object = nullptr;
  // The server path names a file that does not exist, so creation fails with CO_E_DLLNOTFOUND.
  EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), CO_E_DLLNOTFOUND);
  // A shared object that is no in-process server (the runtime itself).
  entry.serverPath = vxa::modulePathOf(reinterpret_cast<const void*>(&SysAllocString));
  ASSERT_EQ(vxa::registerClass(entry), S_OK);
  EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), CO_E_ERRORINDLL);
  ASSERT_EQ(vxa::unregisterClass(kClass), S_OK);
  // After unregister the class is unknown to creation.
  EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
  // A tab in the ProgID makes registration fail with E_INVALIDARG.
  EXPECT_EQ(vxa::registerClass({kClass, "bad\tname", "", "", "", false, GUID_NULL, ""}), E_INVALIDARG);
}

TEST_F(AutomationRegistry, ProcessesRegisteringAtOnceLoseNoEntry) {
  constexpr int kProcesses = 3;
  constexpr int kEach = 15;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // Three processes register 15 classes each at once; process p's entry i gets Data1 p*100+i, so
    // process 2's entry 14 gets 214.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0; i < kEach; ++i) {
        CLSID clsid = kClass;
        clsid.Data1 = static_cast<uint32_t>(p * 100 + i);
        const std::string name = "vx.Proc" + std::to_string(p) + "." + std::to_string(i);
        // _exit ends the child without running atexit handlers or flushing stdio buffers copied
        // from the parent; its status tells the parent whether all 15 registrations succeeded.
        if (vxa::registerClass({clsid, name, name, "/x", "Both", false, GUID_NULL, ""}) != S_OK) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kEach; ++i) {
      CLSID clsid{};
      const std::u16string name = vxa::fromUtf8("vx.Proc" + std::to_string(p) + "." + std::to_string(i));
      // Every one of the 45 ProgIDs must resolve to its own class id, so no process's write was
      // lost.
      ASSERT_EQ(CLSIDFromProgID(name.c_str(), &clsid), S_OK) << p << "." << i;
      EXPECT_EQ(clsid.Data1, static_cast<uint32_t>(p * 100 + i));
    }
  }
}

// A class factory that counts what it makes.
struct Counted final : IUnknown {
  // Starts at 1 for the factory that holds this object as a member; Release only decrements and
  // never deletes.
  int references = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;
    *object = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
};
// CreateInstance hands out the same embedded object each time and counts calls in made;
// QueryInterface answers for IUnknown and IClassFactory.
struct CountingFactory final : IClassFactory {
  int references = 1;
  int made = 0;
  Counted object;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID riid, void** out) override {
    ++made;
    return object.QueryInterface(riid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

TEST_F(AutomationRegistry, ClassesServedInsideTheProcessComeFirstUntilRevoked) {
  CountingFactory factory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  // The runtime keeps one reference to the registered factory, so the count goes from 1 to 2.
  EXPECT_EQ(factory.references, 2);
  void* object = nullptr;
  ASSERT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), S_OK);
  // The in-process factory is used before the registry, and the object returned is the factory's
  // member with one reference added by QueryInterface.
  EXPECT_EQ(object, &factory.object);
  EXPECT_EQ(factory.made, 1);
  EXPECT_EQ(factory.object.references, 2);
  static_cast<IUnknown*>(object)->Release();
  EXPECT_EQ(factory.references, 2);  // the factory borrowed for the call is given back
  ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
  // Revoking releases the runtime's reference; a second revoke of the same cookie gives
  // E_INVALIDARG and the class is then unknown.
  EXPECT_EQ(factory.references, 1);
  EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
  EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
}

TEST(AutomationGuid, TextRoundTrips) {
  const std::string text = vxa::guidText(kClass);
  // Braces, uppercase hex and 8-4-4-4-12 grouping, with Data4's first two bytes forming the fourth
  // group.
  EXPECT_EQ(text, "{01234567-89AB-CDEF-0123-456789ABCDEF}");
  GUID back{};
  ASSERT_TRUE(vxa::parseGuid(text, &back));
  EXPECT_TRUE(IsEqualGUID(back, kClass));
  // Rejected: empty text, a non-hex G, a plus in place of a dash, and missing braces.
  for (const char* bad : {"", "{01234567-89AB-CDEF-0123-456789ABCDEG}", "{01234567-89AB-CDEF+0123-456789ABCDEF}",
                          "01234567-89AB-CDEF-0123-456789ABCDEF"})
    EXPECT_FALSE(vxa::parseGuid(bad, &back)) << bad;
}

// ---- Type libraries ---------------------------------------------------------
const vxa::ParamDesc kParams[] = {{"Index", VT_I4}, {"Value", VT_BYREF | VT_BSTR}};
// Count is a property with id 5, Find a method with id 7 taking kParams.
const vxa::MemberDesc kMembers[] = {
    {5, "Count", vxa::MemberKind::Property, VT_I4, {}, "property Count"},
    {7, "Find", vxa::MemberKind::Method, VT_I2, kParams, "method Find"},
};
const vxa::TypeDesc kTypes[] = {
    {TKIND_DISPATCH, "_DThing", {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, "Thing interface", kMembers},
    {TKIND_COCLASS, "Thing", {2, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, "Thing", {}, 0, -1, true},
};
// Library GUID {00000003-0002-0003-0405-060708090A0B} with version 2.1, which registration and the
// ODL text both use.
const vxa::LibDesc kLib = {"ThingLib", {3, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, 2, 1, "Things", "Thing.hlp", kTypes};

TEST(AutomationTypeLib, DescribesNamesIdsKindsTypesAndHelp) {
  ITypeLib* lib = vxa::createTypeLib(kLib);
  ASSERT_EQ(lib->GetTypeInfoCount(), 2u);
  ITypeInfo* info = nullptr;
  ASSERT_EQ(lib->GetTypeInfo(0, &info), S_OK);
  lib->Release();  // the type info keeps its library alive

  OLECHAR find[] = u"FIND", index[] = u"index", nope[] = u"Nope";
  LPOLESTR names[] = {find, index};
  MEMBERID ids[2];
  // Names match regardless of case; a parameter name after the member name gets its position, 0
  // for index.
  ASSERT_EQ(info->GetIDsOfNames(names, 2, ids), S_OK);
  EXPECT_EQ(ids[0], 7);
  EXPECT_EQ(ids[1], 0);
  names[0] = nope;
  EXPECT_EQ(info->GetIDsOfNames(names, 1, ids), DISP_E_UNKNOWNNAME);

  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  EXPECT_EQ(attr->cFuncs, 3);  // the property's get and put, the method
  EXPECT_EQ(attr->wMajorVerNum, 2);
  info->ReleaseTypeAttr(attr);

  FUNCDESC* f = nullptr;
  // Functions are numbered get Count 0, put Count 1, Find 2, so index 3 is out of range.
  ASSERT_EQ(info->GetFuncDesc(2, &f), S_OK);
  EXPECT_EQ(f->memid, 7);
  EXPECT_EQ(f->invkind, INVOKE_FUNC);
  ASSERT_EQ(f->cParams, 2);
  EXPECT_EQ(f->lprgelemdescParam[0].tdesc.vt, VT_I4);
  EXPECT_EQ(f->lprgelemdescParam[1].tdesc.vt, VT_PTR);
  // A by-reference BSTR parameter is described as a pointer whose target type is BSTR.
  EXPECT_EQ(f->lprgelemdescParam[1].tdesc.lptdesc->vt, VT_BSTR);
  EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_I2);
  info->ReleaseFuncDesc(f);
  ASSERT_EQ(info->GetFuncDesc(1, &f), S_OK);
  EXPECT_EQ(f->invkind, INVOKE_PROPERTYPUT);
  EXPECT_EQ(f->lprgelemdescParam[0].tdesc.vt, VT_I4);
  info->ReleaseFuncDesc(f);
  EXPECT_EQ(info->GetFuncDesc(3, &f), TYPE_E_ELEMENTNOTFOUND);

  BSTR got[3] = {};
  UINT count = 0;
  // For id 7 the names are the method and its two parameters, so got[2] is Value.
  ASSERT_EQ(info->GetNames(7, got, 3, &count), S_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(std::u16string(got[2]), u"Value");
  for (UINT i = 0; i < count; ++i) SysFreeString(got[i]);
  BSTR name = nullptr, help = nullptr;
  ASSERT_EQ(info->GetDocumentation(5, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::u16string(name), u"Count");
  EXPECT_EQ(std::u16string(help), u"property Count");
  SysFreeString(name);
  SysFreeString(help);

  ITypeLib* owner = nullptr;
  UINT at = 9;
  // The dispinterface sits at index 0 in its library.
  ASSERT_EQ(info->GetContainingTypeLib(&owner, &at), S_OK);
  EXPECT_EQ(at, 0u);
  ITypeInfo* coclass = nullptr;
  ASSERT_EQ(owner->GetTypeInfo(1, &coclass), S_OK);
  HREFTYPE ref = 0;
  ASSERT_EQ(coclass->GetRefTypeOfImplType(0, &ref), S_OK);
  ITypeInfo* back = nullptr;
  // The coclass's first implemented type resolves to the same ITypeInfo pointer as the
  // dispinterface.
  ASSERT_EQ(coclass->GetRefTypeInfo(ref, &back), S_OK);
  EXPECT_EQ(back, info);
  back->Release();
  coclass->Release();
  owner->Release();
  info->Release();
}

TEST_F(AutomationRegistry, TypeLibrariesRegisterByGuidAndVersion) {
  ITypeLib* lib = vxa::createTypeLib(kLib);
  ASSERT_EQ(RegisterTypeLib(lib, u"/x/libthing.so", nullptr), S_OK);
  lib->Release();
  EXPECT_TRUE(vxa::typeLibRegistered(kLib.guid, "2.1"));
  // Only the registered version 2.1 can be removed; asking for 1.0 fails with
  // TYPE_E_REGISTRYACCESS.
  EXPECT_EQ(UnRegisterTypeLib(kLib.guid, 1, 0, 0, SYS_WIN64), TYPE_E_REGISTRYACCESS);  // other version
  EXPECT_EQ(UnRegisterTypeLib(kLib.guid, 2, 1, 0, SYS_WIN64), S_OK);
  EXPECT_FALSE(vxa::typeLibRegistered(kLib.guid, "2.1"));
}

TEST(AutomationTypeLib, WritesOdl) {
  const std::string odl = vxa::writeOdl(kLib);
  // Each fragment must appear in the ODL text; the by-reference BSTR parameter is written as
  // BSTR*.
  for (const char* part : {"uuid(00000003-0002-0003-0405-060708090A0B), version(2.1)", "library ThingLib",
                           "dispinterface _DThing", "[id(5), helpstring(\"property Count\")] long Count;",
                           "[id(7), helpstring(\"method Find\")] short Find(long Index, BSTR* Value);", "coclass Thing",
                           "[default] dispinterface _DThing;"})
    EXPECT_NE(odl.find(part), std::string::npos) << part;
}
}  // namespace
