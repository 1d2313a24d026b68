// Type library objects over a static description, and its ODL text.
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/runtime.h"

namespace vxa {
namespace {
// Compares 16-bit units with bytes of the name, position by position. Units below 0x80 ignore
// case; all others must be equal, and both strings must end together. So L"color" matches "Color"
// but L"Col" does not. A null on either side never matches.
bool sameName(const OLECHAR* wide, const char* name) {
  if (wide == nullptr || name == nullptr) return false;
  size_t i = 0;
  for (; wide[i] != 0 && name[i] != '\0'; ++i) {
    const OLECHAR a = wide[i] < 0x80 ? static_cast<OLECHAR>(std::tolower(wide[i])) : wide[i];
    const OLECHAR b = static_cast<OLECHAR>(std::tolower(static_cast<unsigned char>(name[i])));
    if (a != b) return false;
  }
  return wide[i] == 0 && name[i] == '\0';
}

// Null text gives a null BSTR; otherwise a new BSTR made from the UTF-8 text, which the caller
// frees with SysFreeString.
BSTR bstrOf(const char* text) {
  if (text == nullptr) return nullptr;
  const std::u16string wide = fromUtf8(text);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// Each out parameter of the documentation calls is optional; a null one is skipped.
void put(BSTR* out, const char* text) {
  if (out != nullptr) *out = bstrOf(text);
}

// One entry of a dispatch interface's function list: a method, or the get or
// put half of a property.
struct Function {
  // A property adds two entries, so an entry's index is not its member's index: members {method A,
  // property B} give [A, get B, put B].
  const MemberDesc* member;
  INVOKEKIND kind;
};

class TypeLib;

// Owned by its TypeLib through infos_. It answers from desc_ and from the function list built once
// at construction.
class TypeInfo final : public ITypeInfo {
 public:
  TypeInfo(TypeLib& lib, const TypeDesc& desc, UINT index);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** attr) override;
  HRESULT STDMETHODCALLTYPE GetTypeComp(IUnknown** comp) override {
    if (comp != nullptr) *comp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** desc) override;
  // Described types carry no variables, so every index reports not found.
  HRESULT STDMETHODCALLTYPE GetVarDesc(UINT, VARDESC** desc) override {
    if (desc != nullptr) *desc = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override;
  HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* flags) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(void*, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID id, BSTR* name, BSTR* docString, DWORD* helpContext,
                                             BSTR* helpFile) override;
  HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID, INVOKEKIND, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMops(MEMBERID, BSTR* mops) override {
    if (mops != nullptr) *mops = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** lib, UINT* index) override;
  // Attributes and function descriptions are single calloc blocks, so one free releases each
  // whole.
  void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* attr) override { std::free(attr); }
  void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* desc) override { std::free(desc); }
  void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC*) override {}

 private:
  // Linear search; the first member with that id wins.
  const MemberDesc* find(MEMBERID id) const {
    for (const MemberDesc& m : desc_.members)
      if (m.id == id) return &m;
    return nullptr;
  }
  TypeLib& lib_;
  const TypeDesc& desc_;
  // The type's position among the library's types, reported by GetContainingTypeLib.
  UINT index_;
  std::vector<Function> functions_;
};

class TypeLib final : public ITypeLib {
 public:
  // Creates one TypeInfo per type, in order. A type's index is thus also the HREFTYPE that
  // GetRefTypeOfImplType hands out and GetRefTypeInfo resolves through info().
  explicit TypeLib(const LibDesc& desc) : desc_(desc) {
    for (UINT i = 0; i < desc.types.size(); ++i) infos_.push_back(std::make_unique<TypeInfo>(*this, desc.types[i], i));
  }
  const LibDesc& desc() const { return desc_; }
  // An out-of-range index gives null rather than failing.
  TypeInfo* info(UINT index) const { return index < infos_.size() ? infos_[index].get() : nullptr; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITypeLib)) {
      *object = static_cast<ITypeLib*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The count starts at 1 for the creator and is shared with every TypeInfo. A reference to any
  // type keeps the whole library alive, and reaching zero deletes the library together with its
  // infos.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  UINT STDMETHODCALLTYPE GetTypeInfoCount() override { return static_cast<UINT>(infos_.size()); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = info(index);
    if (*out == nullptr) return TYPE_E_ELEMENTNOTFOUND;
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* kind) override {
    if (kind == nullptr) return E_INVALIDARG;
    if (index >= desc_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
    *kind = desc_.types[index].kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    for (UINT i = 0; i < desc_.types.size(); ++i)
      if (IsEqualGUID(desc_.types[i].guid, guid)) return GetTypeInfo(i, out);
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** attr) override {
    if (attr == nullptr) return E_INVALIDARG;
    *attr = static_cast<TLIBATTR*>(std::calloc(1, sizeof(TLIBATTR)));
    if (*attr == nullptr) return E_OUTOFMEMORY;
    (*attr)->guid = desc_.guid;
    (*attr)->syskind = SYS_WIN64;
    (*attr)->wMajorVerNum = desc_.major;
    (*attr)->wMinorVerNum = desc_.minor;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeComp(IUnknown** comp) override {
    if (comp != nullptr) *comp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* name, BSTR* docString, DWORD* helpContext,
                                             BSTR* helpFile) override {
    if (helpContext != nullptr) *helpContext = 0;
    // Index -1 documents the library itself. Any other index is a type, answered by that type's
    // own MEMBERID_NIL documentation. The help context is always 0.
    if (index == -1) {
      put(name, desc_.name);
      put(docString, desc_.help);
      put(helpFile, desc_.helpFile);
      return S_OK;
    }
    if (index < 0 || static_cast<size_t>(index) >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
    return infos_[index]->GetDocumentation(MEMBERID_NIL, name, docString, helpContext, helpFile);
  }
  HRESULT STDMETHODCALLTYPE IsName(LPOLESTR name, ULONG, BOOL* found) override {
    if (name == nullptr || found == nullptr) return E_INVALIDARG;
    *found = FALSE;
    // Type and member names count, parameter names do not; the hash argument is not used.
    for (const TypeDesc& t : desc_.types) {
      if (sameName(name, t.name)) *found = TRUE;
      for (const MemberDesc& m : t.members)
        if (sameName(name, m.name)) *found = TRUE;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindName(LPOLESTR name, ULONG, ITypeInfo** infos, MEMBERID* ids, USHORT* found) override {
    if (name == nullptr || infos == nullptr || ids == nullptr || found == nullptr) return E_INVALIDARG;
    // On entry *found is the room in infos and ids; on return it is the count filled. Only member
    // names are searched, and each hit adds a reference to its type info for the caller to
    // release. With room 2 and a member "Value" in types 0 and 2, infos gets those two and *found
    // becomes 2.
    const USHORT room = *found;
    USHORT n = 0;
    for (UINT i = 0; i < desc_.types.size() && n < room; ++i) {
      for (const MemberDesc& m : desc_.types[i].members) {
        if (n < room && sameName(name, m.name)) {
          infos[n] = infos_[i].get();
          infos[n]->AddRef();
          ids[n++] = m.id;
        }
      }
    }
    *found = n;
    return S_OK;
  }
  void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* attr) override { std::free(attr); }

 private:
  // Private, so only Release ends the library; the friend lets createTypeLib hold it in a
  // unique_ptr until it hands it out.
  ~TypeLib() = default;
  const LibDesc& desc_;
  std::vector<std::unique_ptr<TypeInfo>> infos_;
  std::atomic<ULONG> references_{1};
  friend std::default_delete<TypeLib>;
};

// Built once, so GetFuncDesc's indexes and cFuncs agree for the info's whole life.
TypeInfo::TypeInfo(TypeLib& lib, const TypeDesc& desc, UINT index) : lib_(lib), desc_(desc), index_(index) {
  for (const MemberDesc& m : desc.members) {
    if (m.kind == MemberKind::Property) {
      functions_.push_back({&m, INVOKE_PROPERTYGET});
      functions_.push_back({&m, INVOKE_PROPERTYPUT});
    } else {
      functions_.push_back({&m, INVOKE_FUNC});
    }
  }
}

// The type infos live as long as their library and count on its references.
HRESULT TypeInfo::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITypeInfo)) {
    *object = static_cast<ITypeInfo*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}
ULONG TypeInfo::AddRef() { return lib_.AddRef(); }
ULONG TypeInfo::Release() { return lib_.Release(); }

HRESULT TypeInfo::GetTypeAttr(TYPEATTR** attr) {
  if (attr == nullptr) return E_INVALIDARG;
  *attr = static_cast<TYPEATTR*>(std::calloc(1, sizeof(TYPEATTR)));
  if (*attr == nullptr) return E_OUTOFMEMORY;
  TYPEATTR& a = **attr;
  a.guid = desc_.guid;
  a.memidConstructor = MEMBERID_NIL;
  a.memidDestructor = MEMBERID_NIL;
  a.typekind = desc_.kind;
  a.cbAlignment = 8;
  a.wMajorVerNum = lib_.desc().major;
  a.wMinorVerNum = lib_.desc().minor;
  if (desc_.kind == TKIND_COCLASS) {
    // Counts only the slots that are set: defaultInterface 0 with defaultSource -1 gives 1.
    a.cImplTypes = static_cast<WORD>((desc_.defaultInterface >= 0) + (desc_.defaultSource >= 0));
    // Every coclass is marked creatable.
    a.wTypeFlags = TYPEFLAG_FCANCREATE | (desc_.control ? TYPEFLAG_FCONTROL : 0);
  } else {
    a.cFuncs = static_cast<WORD>(functions_.size());
    a.cbSizeVft = 7 * sizeof(void*);  // the methods of IDispatch
    a.wTypeFlags = desc_.hidden ? TYPEFLAG_FHIDDEN : 0;
  }
  return S_OK;
}

HRESULT TypeInfo::GetFuncDesc(UINT index, FUNCDESC** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (index >= functions_.size()) return TYPE_E_ELEMENTNOTFOUND;
  const Function& f = functions_[index];
  const MemberDesc& m = *f.member;
  // A property's put takes its value; its get takes nothing.
  const size_t count = f.kind == INVOKE_FUNC ? m.params.size() : f.kind == INVOKE_PROPERTYPUT ? 1 : 0;
  // One block: the description, its parameters, and the pointee type of each
  // by-reference parameter; ReleaseFuncDesc frees it whole.
  const size_t bytes = sizeof(FUNCDESC) + count * (sizeof(ELEMDESC) + sizeof(TYPEDESC));
  auto* block = static_cast<unsigned char*>(std::calloc(1, bytes));
  if (block == nullptr) return E_OUTOFMEMORY;
  auto* desc = reinterpret_cast<FUNCDESC*>(block);
  auto* params = reinterpret_cast<ELEMDESC*>(block + sizeof(FUNCDESC));
  auto* pointees = reinterpret_cast<TYPEDESC*>(block + sizeof(FUNCDESC) + count * sizeof(ELEMDESC));
  // A by-reference type becomes VT_PTR pointing at its base type in the parameter's own pointee
  // slot: VT_BYREF | VT_I4 gives VT_PTR to VT_I4. The pointee slots of other parameters stay zero.
  auto describe = [](TYPEDESC& t, TYPEDESC& pointee, VARTYPE type) {
    if ((type & VT_BYREF) != 0) {
      pointee.vt = type & ~VT_BYREF;
      t.vt = VT_PTR;
      t.lptdesc = &pointee;
    } else {
      t.vt = type;
    }
  };
  desc->memid = m.id;
  desc->funckind = FUNC_DISPATCH;
  desc->invkind = f.kind;
  desc->callconv = CC_STDCALL;
  desc->cParams = static_cast<SHORT>(count);
  desc->lprgelemdescParam = count > 0 ? params : nullptr;
  for (size_t i = 0; i < count; ++i)
    describe(params[i].tdesc, pointees[i], f.kind == INVOKE_FUNC ? m.params[i].type : m.result);
  // The put half returns nothing, while the get half returns the property's type.
  desc->elemdescFunc.tdesc.vt = f.kind == INVOKE_PROPERTYPUT ? static_cast<VARTYPE>(VT_VOID) : m.result;
  *out = desc;
  return S_OK;
}

HRESULT TypeInfo::GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) {
  if (names == nullptr || count == nullptr) return E_INVALIDARG;
  *count = 0;
  const MemberDesc* m = find(id);
  if (m == nullptr) return TYPE_E_ELEMENTNOTFOUND;
  // The member's name comes first, then parameter names for methods only, all within maxNames;
  // with maxNames 1 only the name is returned. The caller frees each BSTR.
  if (maxNames > 0) names[(*count)++] = bstrOf(m->name);
  if (m->kind == MemberKind::Method)
    for (size_t i = 0; i < m->params.size() && *count < maxNames; ++i) names[(*count)++] = bstrOf(m->params[i].name);
  return S_OK;
}

HRESULT TypeInfo::GetRefTypeOfImplType(UINT index, HREFTYPE* ref) {
  if (ref == nullptr) return E_INVALIDARG;
  // Slot 0 is the default interface and slot 1 the default source. The HREFTYPE is that type's
  // index in the library, so defaultSource 2 gives 2 for index 1.
  const int which = index == 0 ? desc_.defaultInterface : index == 1 ? desc_.defaultSource : -1;
  if (desc_.kind != TKIND_COCLASS || which < 0) return TYPE_E_ELEMENTNOTFOUND;
  *ref = static_cast<HREFTYPE>(which);
  return S_OK;
}

HRESULT TypeInfo::GetImplTypeFlags(UINT index, INT* flags) {
  if (flags == nullptr) return E_INVALIDARG;
  // Index 0 gets the default flag and index 1 the default source flags; only the range 0 to 1 is
  // checked.
  if (desc_.kind != TKIND_COCLASS || index > 1) return TYPE_E_ELEMENTNOTFOUND;
  *flags = index == 0 ? IMPLTYPEFLAG_FDEFAULT : IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE;
  return S_OK;
}

HRESULT TypeInfo::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) {
  if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
  // Every id starts as MEMBERID_NIL, so an unmatched name stays marked.
  for (UINT i = 0; i < count; ++i) ids[i] = MEMBERID_NIL;
  const MemberDesc* member = nullptr;
  // No break: when several members match, the last one's id is used.
  for (const MemberDesc& m : desc_.members)
    if (sameName(names[0], m.name)) member = &m;
  if (member == nullptr) return DISP_E_UNKNOWNNAME;
  ids[0] = member->id;
  HRESULT hr = S_OK;
  for (UINT i = 1; i < count; ++i) {
    for (size_t k = 0; k < member->params.size(); ++k)
      if (sameName(names[i], member->params[k].name)) ids[i] = static_cast<MEMBERID>(k);
    if (ids[i] == MEMBERID_NIL) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT TypeInfo::GetDocumentation(MEMBERID id, BSTR* name, BSTR* docString, DWORD* helpContext, BSTR* helpFile) {
  if (helpContext != nullptr) *helpContext = 0;
  // MEMBERID_NIL documents the type itself; the help file always comes from the library.
  if (id == MEMBERID_NIL) {
    put(name, desc_.name);
    put(docString, desc_.help);
    put(helpFile, lib_.desc().helpFile);
    return S_OK;
  }
  const MemberDesc* m = find(id);
  if (m == nullptr) return TYPE_E_ELEMENTNOTFOUND;
  put(name, m->name);
  put(docString, m->help);
  put(helpFile, lib_.desc().helpFile);
  return S_OK;
}

HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) {
  if (info == nullptr) return E_INVALIDARG;
  *info = lib_.info(ref);
  if (*info == nullptr) return TYPE_E_ELEMENTNOTFOUND;
  (*info)->AddRef();
  return S_OK;
}

HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** lib, UINT* index) {
  if (lib == nullptr) return E_INVALIDARG;
  *lib = &lib_;
  // The library is handed out with its own reference; index is optional.
  lib_.AddRef();
  if (index != nullptr) *index = index_;
  return S_OK;
}

}  // namespace

ITypeLib* createTypeLib(const LibDesc& lib) {
  // The unique_ptr holds the library until release, so an exception while building the infos
  // leaves nothing allocated. The caller receives the one starting reference.
  auto made = std::make_unique<TypeLib>(lib);
  return made.release();
}

HRESULT registerTypeLibrary(const LibDesc& desc, const std::string& serverPath) {
  const OleString path = fromUtf8(serverPath);
  ITypeLib* lib = createTypeLib(desc);
  const HRESULT hr = RegisterTypeLib(lib, path.c_str(), nullptr);
  // The reference from createTypeLib is dropped whatever RegisterTypeLib returned.
  lib->Release();
  return hr;
}

HRESULT unregisterTypeLibrary(const LibDesc& desc, const std::string&) {
  // The server path is not used here; the library is named by GUID, version, locale 0 and
  // SYS_WIN64, the values GetLibAttr reports.
  return UnRegisterTypeLib(desc.guid, desc.major, desc.minor, 0, SYS_WIN64);
}

}  // namespace vxa
