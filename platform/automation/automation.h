/*
 * Declares, outside Windows, the automation runtime's fixed-width types, HRESULT codes, variant
 * and dispatch records, type-description records, interface tables and C functions; on Windows it
 * includes the system headers instead. The records are plain data whose sizes and offsets are
 * pinned by static_asserts, so both sides of a call agree on memory. Interfaces are abstract
 * structs whose virtual method order fixes their table slots, so members must never be reordered
 * or inserted. Functions and IID constants have C linkage and default visibility, so one shared
 * runtime exports them under the same names as on Windows.
 */
#pragma once
// The automation runtime: the binary interface that automation hosts and
// in-process servers share, with its usual names at global scope, so that a
// control written against these names also compiles against the native
// automation headers of another platform.
//
// Layout (x86-64): interfaces are C++ classes with pure virtual methods and no
// virtual destructor, so an object starts with one pointer to its table of
// methods in declaration order; HRESULT is a 32-bit int; BSTR points at 16-bit
// characters preceded by a 4-byte length in bytes; VARIANT is 24 bytes with its
// type at offset 0 and its value at offset 8. See platform/automation/README.md.
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// On Windows the automation runtime is the system's own: its headers declare
// every name below (OLECHAR is wchar_t there, so text literals go through
// OLESTR()). Our extras (runtime.h) come from a static library.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>
#include <olectl.h>
#define VXA_API
#else
// Exports the runtime's symbols even from a library built with hidden default visibility.
#define VXA_API __attribute__((visibility("default")))
#define STDMETHODCALLTYPE
#define STDAPI extern "C" VXA_API HRESULT

// Every width is fixed explicitly, because long is 64 bits on x86-64 Linux. This keeps LONG, ULONG
// and DWORD at the 4 bytes the record layouts assume.
typedef int32_t HRESULT;
typedef int32_t SCODE;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint8_t BYTE;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int32_t BOOL;
typedef double DOUBLE;
typedef uint32_t LCID;
typedef LONG DISPID;
typedef DISPID MEMBERID;
typedef char16_t OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef OLECHAR* BSTR;
typedef int16_t VARIANT_BOOL;
typedef uint16_t VARTYPE;
// Pastes a u prefix, so OLESTR("Name") becomes u"Name", matching the 16-bit OLECHAR.
#define OLESTR(text) u##text

// True is -1 (all bits set), not 1. Test against VARIANT_FALSE rather than comparing with TRUE.
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)
#define TRUE 1
#define FALSE 0

// A pure sign test on bit 31, so S_FALSE (1) counts as success as well as S_OK.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
// Severity goes in bit 31 and facility in bits 16 and up. For example, MAKE_HRESULT(1, 7, 5) is
// 0x80000000 | 0x70000 | 5 = 0x80070005, equal to E_ACCESSDENIED.
#define MAKE_HRESULT(sev, fac, code) ((HRESULT)(((uint32_t)(sev) << 31) | ((uint32_t)(fac) << 16) | ((uint32_t)(code))))

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_ABORT ((HRESULT)0x80004004)
#define E_FAIL ((HRESULT)0x80004005)
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)
#define E_ACCESSDENIED ((HRESULT)0x80070005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define REGDB_E_WRITEREGDB ((HRESULT)0x80040151)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9)
#define SELFREG_E_TYPELIB ((HRESULT)0x80040200)
#define SELFREG_E_CLASS ((HRESULT)0x80040201)
#define DISP_E_UNKNOWNINTERFACE ((HRESULT)0x80020001)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003)
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006)
#define DISP_E_NONAMEDARGS ((HRESULT)0x80020007)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000A)
#define DISP_E_BADINDEX ((HRESULT)0x8002000B)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000E)
#define DISP_E_PARAMNOTOPTIONAL ((HRESULT)0x8002000F)
#define TYPE_E_ELEMENTNOTFOUND ((HRESULT)0x8002802B)
#define TYPE_E_LIBNOTREGISTERED ((HRESULT)0x8002801D)
#define TYPE_E_REGISTRYACCESS ((HRESULT)0x8002801C)
#define TYPE_E_CANTLOADLIBRARY ((HRESULT)0x80029C4A)

// Variant kinds.
enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_USERDEFINED = 29,
  // A flag ORed onto a base kind. VT_BYREF|VT_I4 is 0x4003, and the value is then plVal pointing
  // at a LONG. Masking with VT_TYPEMASK recovers the base kind.
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0fff,
};

// Sixteen bytes. IsEqualGUID compares the three integer fields, then Data4 byte by byte.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
// Lets IIDs and CLSIDs be compared with ==, since both are GUID.
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

struct IUnknown;
struct IDispatch;
struct ITypeInfo;
struct ITypeLib;

// 24 bytes: the kind at offset 0, three reserved words, the value at offset 8
// (16 bytes wide, the size of the widest value, a record pointer pair).
struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  // Only the member that vt names holds a value. VariantClear and VariantCopy decide from vt what
  // to free or duplicate.
  union {
    LONG lVal;
    SHORT iVal;
    BYTE bVal;
    float fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    LONG* plVal;
    SHORT* piVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    BSTR* pbstrVal;
    VARIANT* pvarVal;
    void* byref;
    struct {
      void* pvRecord;
      void* pRecInfo;
    } brecVal;
  };
};
typedef VARIANT VARIANTARG;
// Pins the 24-byte layout. A union member added wider than 16 bytes, or a field added before it,
// fails here at compile time.
static_assert(sizeof(VARIANT) == 24 && offsetof(VARIANT, vt) == 0 && offsetof(VARIANT, lVal) == 8);

#define V_VT(v) ((v)->vt)
#define V_I2(v) ((v)->iVal)
#define V_I4(v) ((v)->lVal)
#define V_R8(v) ((v)->dblVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_BSTR(v) ((v)->bstrVal)
#define V_DISPATCH(v) ((v)->pdispVal)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_I4REF(v) ((v)->plVal)
#define V_BSTRREF(v) ((v)->pbstrVal)
#define V_BOOLREF(v) ((v)->pboolVal)
#define V_R8REF(v) ((v)->pdblVal)
#define V_VARIANTREF(v) ((v)->pvarVal)

// Arguments of a dispatch call, the last argument first.
struct DISPPARAMS {
  // rgvarg[0] holds the last argument, so with cArgs 3 the first positional argument is rgvarg[2].
  VARIANTARG* rgvarg;
  // Identifies the first cNamedArgs entries of rgvarg by DISPID.
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  // When set, the caller calls it to fill the remaining fields before reading them.
  HRESULT(STDMETHODCALLTYPE* pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

// DISPPARAMS is 8+8+4+4 = 24 bytes. In EXCEPINFO, the two WORDs plus padding end at 8, the three
// BSTRs at 32, dwHelpContext and padding at 40, pvReserved at 48 and the function pointer at 56.
// That puts scode at 56 and the padded total at 64.
static_assert(sizeof(DISPPARAMS) == 24 && sizeof(EXCEPINFO) == 64 && offsetof(EXCEPINFO, scode) == 56);

// Bits that combine in Invoke's flags; a caller may pass DISPATCH_METHOD|DISPATCH_PROPERTYGET when
// either is acceptable.
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8
#define DISPID_UNKNOWN (-1)
#define DISPID_VALUE 0
// The DISPID that names the new value among the named arguments of a property put.
#define DISPID_PROPERTYPUT (-3)
#define DISPID_ABOUTBOX (-552)
#define LOCALE_SYSTEM_DEFAULT ((LCID)0x0800)
#define LOCALE_USER_DEFAULT ((LCID)0x0400)

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
// The three contexts ORed together, 0x7.
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER)
#define REGCLS_SINGLEUSE 0
#define REGCLS_MULTIPLEUSE 1

// ---- Type descriptions ----------------------------------------------------
enum TYPEKIND {
  // Values follow declaration order, TKIND_ENUM 0 through TKIND_MAX 8, so the order is part of the
  // binary interface.
  TKIND_ENUM,
  TKIND_RECORD,
  TKIND_MODULE,
  TKIND_INTERFACE,
  TKIND_DISPATCH,
  TKIND_COCLASS,
  TKIND_ALIAS,
  TKIND_UNION,
  TKIND_MAX
};
enum FUNCKIND { FUNC_VIRTUAL, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH };
enum INVOKEKIND { INVOKE_FUNC = 1, INVOKE_PROPERTYGET = 2, INVOKE_PROPERTYPUT = 4, INVOKE_PROPERTYPUTREF = 8 };
enum CALLCONV { CC_FASTCALL = 0, CC_CDECL = 1, CC_STDCALL = 4 };
enum SYSKIND { SYS_WIN16, SYS_WIN32, SYS_MAC, SYS_WIN64 };
typedef DWORD HREFTYPE;

struct TYPEDESC {
  union {
    // lptdesc is used when vt is VT_PTR, and hreftype when vt is VT_USERDEFINED.
    TYPEDESC* lptdesc;
    HREFTYPE hreftype;
  };
  VARTYPE vt;
};
struct IDLDESC {
  uintptr_t dwReserved;
  USHORT wIDLFlags;
};
struct PARAMDESC {
  void* pparamdescex;
  USHORT wParamFlags;
};
struct ELEMDESC {
  TYPEDESC tdesc;
  union {
    IDLDESC idldesc;
    PARAMDESC paramdesc;
  };
};
struct FUNCDESC {
  // lprgelemdescParam has cParams entries, the last cParamsOpt of them optional. oVft is the
  // member's byte offset in the interface's method table.
  MEMBERID memid;
  SCODE* lprgscode;
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  SHORT cParams;
  SHORT cParamsOpt;
  SHORT oVft;
  SHORT cScodes;
  ELEMDESC elemdescFunc;
  WORD wFuncFlags;
};
struct VARDESC;
struct TYPEATTR {
  // Returned by ITypeInfo::GetTypeAttr and handed back through ReleaseTypeAttr, never freed
  // directly.
  GUID guid;
  LCID lcid;
  DWORD dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  TYPEDESC tdescAlias;
  IDLDESC idldescType;
};
struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
};
#define MEMBERID_NIL DISPID_UNKNOWN
#define IMPLTYPEFLAG_FDEFAULT 0x1
#define IMPLTYPEFLAG_FSOURCE 0x2
#define TYPEFLAG_FCANCREATE 0x2
#define TYPEFLAG_FCONTROL 0x20
#define TYPEFLAG_FHIDDEN 0x10

// ---- Interfaces -----------------------------------------------------------
extern "C" VXA_API const IID IID_IUnknown;
// Defined in the runtime with C linkage so the names resolve exactly like the Windows ones.
extern "C" VXA_API const IID IID_IDispatch;
extern "C" VXA_API const IID IID_IClassFactory;
extern "C" VXA_API const IID IID_ITypeInfo;
extern "C" VXA_API const IID IID_ITypeLib;
extern "C" VXA_API const IID IID_IProvideClassInfo;
extern "C" VXA_API const IID IID_ISpecifyPropertyPages;
extern "C" VXA_API const IID IID_NULL;
extern "C" VXA_API const GUID GUID_NULL;

// There is no virtual destructor, so QueryInterface occupies slot 0 of the table. Objects end
// through Release, and AddRef and Release return the new reference count.
struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

// Its slots follow IUnknown's three, so GetTypeInfoCount is slot 3.
struct IDispatch : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
  // params lists the arguments last first. result, excepInfo and argErr are filled on return;
  // argErr is the rgvarg index of a rejected argument.
  virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                           VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) = 0;
};

struct IClassFactory : IUnknown {
  // A non-null outer asks for aggregation. A class that cannot aggregate answers
  // CLASS_E_NOAGGREGATION.
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};

struct ITypeInfo : IUnknown {
  // Every description obtained through a Get method goes back through the matching Release method
  // at the end of the table.
  virtual HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** attr) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeComp(IUnknown** comp) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVarDesc(UINT index, VARDESC** desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* ref) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
  virtual HRESULT STDMETHODCALLTYPE Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                                           EXCEPINFO* excepInfo, UINT* argErr) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID id, BSTR* name, BSTR* docString, DWORD* helpContext,
                                                     BSTR* helpFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID id, INVOKEKIND kind, BSTR* dll, BSTR* name, WORD* ordinal) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID id, INVOKEKIND kind, void** address) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMops(MEMBERID id, BSTR* mops) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** lib, UINT* index) = 0;
  virtual void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* attr) = 0;
  virtual void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* desc) = 0;
  virtual void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC* desc) = 0;
};

struct ITypeLib : IUnknown {
  // Returns the count directly rather than an HRESULT.
  virtual UINT STDMETHODCALLTYPE GetTypeInfoCount() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** info) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** attr) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeComp(IUnknown** comp) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* name, BSTR* docString, DWORD* helpContext,
                                                     BSTR* helpFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsName(LPOLESTR name, ULONG hash, BOOL* found) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindName(LPOLESTR name, ULONG hash, ITypeInfo** infos, MEMBERID* ids,
                                             USHORT* found) = 0;
  virtual void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* attr) = 0;
};

// A counted array of GUIDs; the caller frees pElems with CoTaskMemFree.
struct CAUUID {
  ULONG cElems;
  GUID* pElems;
};

// A control's class, as its coclass description.
struct IProvideClassInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) = 0;
};

// The property pages a control lists.
struct ISpecifyPropertyPages : IUnknown {
  // Fills pages with an array the caller frees with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) = 0;
};

// ---- Functions ------------------------------------------------------------
extern "C" {
// The returned pointer addresses the characters. The 4-byte byte length sits just before it, and
// only SysFreeString may free it.
VXA_API BSTR SysAllocString(const OLECHAR* text);
VXA_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
VXA_API BSTR SysAllocStringByteLen(const char* bytes, UINT length);
VXA_API void SysFreeString(BSTR text);
// A 3-character string gives 3 here and 6 from SysStringByteLen.
VXA_API UINT SysStringLen(BSTR text);
VXA_API UINT SysStringByteLen(BSTR text);

// Sets vt to VT_EMPTY. VariantClear releases what the variant owns (a BSTR is freed, an interface
// released) before resetting it.
VXA_API void VariantInit(VARIANTARG* v);
VXA_API HRESULT VariantClear(VARIANTARG* v);
VXA_API HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* source);
// Converts `source` (by-reference kinds are followed) to `kind`; VT_I2, VT_I4,
// VT_R8, VT_BOOL and VT_BSTR are reachable from each other.
VXA_API HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* source, USHORT flags, VARTYPE kind);

// Each successful call is paired with one CoUninitialize.
VXA_API HRESULT CoInitialize(void* reserved);
VXA_API void CoUninitialize(void);
VXA_API HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
VXA_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
VXA_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID riid, void** object);
VXA_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object);
// Classes served from inside the process (tests plug fake components this way).
VXA_API HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, DWORD* cookie);
// Takes the cookie that CoRegisterClassObject returned.
VXA_API HRESULT CoRevokeClassObject(DWORD cookie);
// Blocks from here go back through CoTaskMemFree, like the progId that ProgIDFromCLSID returns.
VXA_API void* CoTaskMemAlloc(size_t size);
VXA_API void CoTaskMemFree(void* block);

VXA_API HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir);
VXA_API HRESULT UnRegisterTypeLib(REFGUID libId, WORD major, WORD minor, LCID lcid, SYSKIND syskind);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38 characters and the terminator).
VXA_API int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size);
// Parses the braced form that StringFromGUID2 writes.
VXA_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
}
#endif  // !_WIN32
