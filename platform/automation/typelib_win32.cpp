// Type libraries from a static description, built by the system's
// type-library creation interface (ICreateTypeLib2/ICreateTypeInfo): in
// memory for a control's GetTypeInfo, or saved as a .tlb file and registered
// when a server registers itself. No IDL compiler is involved.
#include <string>
#include <vector>

#include "platform/automation/runtime.h"

namespace vxa {
namespace {
// A released-on-exit interface pointer.
template <typename T>
struct Held {
  // Owned reference, released by the destructor; null means nothing is held.
  T* p = nullptr;
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (p != nullptr) p->Release();
  }
  // Hands the slot to a creating call that fills it with a new reference, which this object then
  // releases.
  T** out() { return &p; }
  T* operator->() const { return p; }
};

// An OLECHAR copy of a description's text (null stays empty).
OleString text(const char* value) { return value != nullptr ? fromUtf8(value) : OleString(); }

// Keeps only the first failure in *first, so a run of setter calls can go on and report the
// earliest error; hr is returned unchanged so a caller can still branch on it.
HRESULT check(HRESULT hr, HRESULT* first) {
  if (FAILED(hr) && SUCCEEDED(*first)) *first = hr;
  return hr;
}

// One dispatch function: a method, or the get or put half of a property.
HRESULT addFunction(ICreateTypeInfo* info, UINT index, const MemberDesc& m, INVOKEKIND kind) {
  // A method takes all its parameters, a property put takes one (the new value, typed as the
  // property's result) and a property get takes none.
  const size_t count = kind == INVOKE_FUNC ? m.params.size() : kind == INVOKE_PROPERTYPUT ? 1 : 0;
  std::vector<ELEMDESC> params(count);
  // Sized once and never grown, so the addresses stored in lptdesc stay valid until AddFuncDesc
  // has read them.
  std::vector<TYPEDESC> pointees(count);
  for (size_t i = 0; i < count; ++i) {
    const VARTYPE type = kind == INVOKE_FUNC ? m.params[i].type : m.result;
    params[i] = ELEMDESC{};
    // A by-reference type becomes a pointer to the base type and is marked in and out, e.g.
    // VT_BSTR|VT_BYREF gives VT_PTR to VT_BSTR.
    if ((type & VT_BYREF) != 0) {
      pointees[i] = TYPEDESC{};
      pointees[i].vt = type & ~VT_BYREF;
      params[i].tdesc.vt = VT_PTR;
      params[i].tdesc.lptdesc = &pointees[i];
      params[i].paramdesc.wParamFlags = PARAMFLAG_FIN | PARAMFLAG_FOUT;
    } else {
      params[i].tdesc.vt = type;
      params[i].paramdesc.wParamFlags = PARAMFLAG_FIN;
    }
  }
  FUNCDESC desc{};
  desc.memid = m.id;
  desc.funckind = FUNC_DISPATCH;
  desc.invkind = kind;
  desc.callconv = CC_STDCALL;
  desc.cParams = static_cast<SHORT>(count);
  desc.lprgelemdescParam = count > 0 ? params.data() : nullptr;
  // A put returns nothing; a get or a method returns the member's result type.
  desc.elemdescFunc.tdesc.vt = kind == INVOKE_PROPERTYPUT ? static_cast<VARTYPE>(VT_VOID) : m.result;
  HRESULT hr = info->AddFuncDesc(index, &desc);
  if (FAILED(hr)) return hr;
  // The member's name, then its parameters' (a property put's value has none).
  std::vector<OleString> names{text(m.name)};
  // For a property only the member name is given, so a put is named with a count of 1.
  if (kind == INVOKE_FUNC)
    for (const ParamDesc& p : m.params) names.push_back(text(p.name));
  std::vector<LPOLESTR> pointers;
  for (OleString& n : names) pointers.push_back(n.data());
  hr = info->SetFuncAndParamNames(index, pointers.data(), static_cast<UINT>(pointers.size()));
  if (FAILED(hr)) return hr;
  // Without help text, hr is the result of SetFuncAndParamNames.
  if (m.help != nullptr) {
    OleString help = text(m.help);
    hr = info->SetFuncDocString(index, help.data());
  }
  return hr;
}

// The base of every dispatch interface, IDispatch, from the standard library.
HRESULT addDispatchBase(ICreateTypeInfo* info) {
  Held<ITypeLib> stdole;
  static const GUID kStdOle = {0x00020430, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  // The standard library's registered version 2.0, language-neutral.
  HRESULT hr = LoadRegTypeLib(kStdOle, 2, 0, 0, stdole.out());
  if (FAILED(hr)) return hr;
  Held<ITypeInfo> dispatch;
  hr = stdole->GetTypeInfoOfGuid(IID_IDispatch, dispatch.out());
  if (FAILED(hr)) return hr;
  HREFTYPE ref = 0;
  // IDispatch becomes implemented type 0, the base of the interface being built.
  hr = info->AddRefTypeInfo(dispatch.p, &ref);
  if (FAILED(hr)) return hr;
  return info->AddImplType(0, ref);
}

// Builds the whole library into `lib` (not yet saved). `file` is the name the
// library would be saved under.
HRESULT build(const LibDesc& desc, const OleString& file, ICreateTypeLib2** out) {
  *out = nullptr;
  Held<ICreateTypeLib2> lib;
  // SYS_WIN64 is the target the library is described for; `file` is the name SaveAllChanges writes
  // later.
  HRESULT hr = CreateTypeLib2(SYS_WIN64, file.c_str(), lib.out());
  if (FAILED(hr)) return hr;
  HRESULT first = S_OK;
  OleString name = text(desc.name), help = text(desc.help), helpFile = text(desc.helpFile);
  check(lib->SetName(name.data()), &first);
  check(lib->SetGuid(desc.guid), &first);
  check(lib->SetVersion(desc.major, desc.minor), &first);
  check(lib->SetLcid(0), &first);
  check(lib->SetDocString(help.data()), &first);
  check(lib->SetHelpFileName(helpFile.data()), &first);
  check(lib->SetLibFlags(LIBFLAG_FCONTROL), &first);
  // Dispatch interfaces first (the coclass refers to them by index).
  std::vector<ICreateTypeInfo*> infos(desc.types.size(), nullptr);
  // Entries of infos line up with desc.types, which lets a coclass name its interfaces by index;
  // the loop stops at the first failure.
  for (size_t t = 0; t < desc.types.size() && SUCCEEDED(first); ++t) {
    const TypeDesc& type = desc.types[t];
    OleString typeName = text(type.name), typeHelp = text(type.help);
    if (FAILED(check(lib->CreateTypeInfo(typeName.data(), type.kind, &infos[t]), &first))) break;
    ICreateTypeInfo* info = infos[t];
    check(info->SetGuid(type.guid), &first);
    check(info->SetDocString(typeHelp.data()), &first);
    check(info->SetVersion(desc.major, desc.minor), &first);
    if (type.kind == TKIND_DISPATCH) {
      check(info->SetTypeFlags(TYPEFLAG_FDISPATCHABLE | (type.hidden ? TYPEFLAG_FHIDDEN : 0)), &first);
      check(addDispatchBase(info), &first);
      // A property uses two function slots: Property Color then Method Refresh give 0 get Color, 1
      // put Color, 2 Refresh.
      UINT index = 0;
      for (const MemberDesc& m : type.members) {
        if (m.kind == MemberKind::Property) {
          check(addFunction(info, index++, m, INVOKE_PROPERTYGET), &first);
          check(addFunction(info, index++, m, INVOKE_PROPERTYPUT), &first);
        } else {
          check(addFunction(info, index++, m, INVOKE_FUNC), &first);
        }
      }
    }
  }
  // The coclasses, once every interface exists.
  for (size_t t = 0; t < desc.types.size() && SUCCEEDED(first); ++t) {
    const TypeDesc& type = desc.types[t];
    if (type.kind != TKIND_COCLASS) continue;
    ICreateTypeInfo* info = infos[t];
    check(info->SetTypeFlags(TYPEFLAG_FCANCREATE | (type.control ? TYPEFLAG_FCONTROL : 0)), &first);
    // slot only advances when an interface is added, so a missing default interface lets the
    // source take slot 0.
    UINT slot = 0;
    for (const auto& [which, flags] : {std::pair{type.defaultInterface, IMPLTYPEFLAG_FDEFAULT},
                                       std::pair{type.defaultSource, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}) {
      // A negative index, one past the end, or a type not created is skipped.
      if (which < 0 || static_cast<size_t>(which) >= infos.size() || infos[which] == nullptr) continue;
      Held<ITypeInfo> target;
      // AddRefTypeInfo takes an ITypeInfo, obtained here from the type being created.
      if (FAILED(check(infos[which]->QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(target.out())), &first)))
        break;
      HREFTYPE ref = 0;
      check(info->AddRefTypeInfo(target.p, &ref), &first);
      check(info->AddImplType(slot, ref), &first);
      check(info->SetImplTypeFlags(slot, flags), &first);
      ++slot;
    }
  }
  for (ICreateTypeInfo* info : infos) {
    if (info == nullptr) continue;
    // LayOut is attempted only while no call has failed, but every created info is released on
    // each path.
    if (SUCCEEDED(first)) check(info->LayOut(), &first);
    info->Release();
  }
  if (FAILED(first)) return first;
  *out = lib.p;
  // Ownership passes to the caller; clearing p stops Held from releasing it.
  lib.p = nullptr;
  return S_OK;
}

// "C:\dir\ambrix.ocx" -> "C:\dir\ambrix.tlb".
std::string tlbPathFor(const std::string& serverPath) {
  // A dot counts only after the last separator: "C:\my.dir\server" gives "C:\my.dir\server.tlb".
  const size_t dot = serverPath.find_last_of('.');
  const size_t slash = serverPath.find_last_of("\\/");
  const std::string stem =
      dot != std::string::npos && (slash == std::string::npos || dot > slash) ? serverPath.substr(0, dot) : serverPath;
  return stem + ".tlb";
}
}  // namespace

ITypeLib* createTypeLib(const LibDesc& desc) {
  Held<ICreateTypeLib2> lib;
  // The name is only used to construct the library, which is never saved, so the caller gets an
  // in-memory library or nullptr on any failure.
  if (FAILED(build(desc, text(desc.name) + OLESTR(".tlb"), lib.out()))) return nullptr;
  ITypeLib* out = nullptr;
  // The caller owns the returned reference; the creating interface's own reference goes when lib
  // ends.
  if (FAILED(lib->QueryInterface(IID_ITypeLib, reinterpret_cast<void**>(&out)))) return nullptr;
  return out;
}

HRESULT registerTypeLibrary(const LibDesc& desc, const std::string& serverPath) {
  const std::string tlb = tlbPathFor(serverPath);
  const OleString file = fromUtf8(tlb);
  {
    // The block releases the creating library before the saved file is opened.
    Held<ICreateTypeLib2> lib;
    HRESULT hr = build(desc, file, lib.out());
    if (SUCCEEDED(hr)) hr = lib->SaveAllChanges();
    if (FAILED(hr)) return hr;
  }
  // Registered from the file as saved, so that what hosts load is what was checked.
  Held<ITypeLib> saved;
  HRESULT hr = LoadTypeLibEx(file.c_str(), REGKIND_NONE, saved.out());
  if (FAILED(hr)) return hr;
  const size_t slash = tlb.find_last_of("\\/");
  // The library's folder, or "." when the path has no separator, is passed as the help directory.
  const OleString folder = fromUtf8(slash != std::string::npos ? tlb.substr(0, slash) : std::string("."));
  return RegisterTypeLib(saved.p, const_cast<LPOLESTR>(file.c_str()), const_cast<LPOLESTR>(folder.c_str()));
}

HRESULT unregisterTypeLibrary(const LibDesc& desc, const std::string& serverPath) {
  // The file is deleted whatever the unregistration returns; only the unregistration's result is
  // reported.
  const HRESULT hr = UnRegisterTypeLib(desc.guid, desc.major, desc.minor, 0, SYS_WIN64);
  DeleteFileW(fromUtf8(tlbPathFor(serverPath)).c_str());
  return hr;
}
}  // namespace vxa
