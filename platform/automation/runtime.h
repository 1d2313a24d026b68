#pragma once
// What the automation runtime offers beyond the usual automation names: the
// registry of classes, text at the edge between 16-bit automation text and the
// single-byte code page, and type libraries built from a static description
// (with their ODL text). On Linux the registry is a file of ours; on Windows
// it is the system registry and the code page the system's ANSI code page.
#include <span>
#include <string>
#include <string_view>

#include "platform/automation/automation.h"

namespace vxa {
// Automation text of our own (OLECHAR is char16_t on Linux, wchar_t on Windows).
using OleString = std::basic_string<OLECHAR>;
using OleStringView = std::basic_string_view<OLECHAR>;

// ---- Registry -------------------------------------------------------------
// A text file, "automation-registry" in $XDG_DATA_HOME/vxsdk (or
// ~/.local/share/vxsdk); VX_AUTOMATION_REGISTRY names another file. Every
// change rewrites the whole file through a temporary file and a rename. On
// Windows: "HKEY_CLASSES_ROOT" (CLSID\{...}, the ProgID's key, TypeLib\{...}).
VXA_API std::string registryPath();

struct ClassRegistration {
  CLSID clsid;
  std::string progId;      // "AMBRIX.AmbrixCtrl.1"
  std::string name;        // "Ambrix Control"
  std::string serverPath;  // the in-process server's shared object
  std::string threading;   // "Apartment"
  bool control = false;
  GUID typeLib{};  // GUID_NULL: none
  std::string typeLibVersion;
  DWORD miscStatus = 0;  // a control's status bits for its hosts
};
VXA_API HRESULT registerClass(const ClassRegistration& entry);
VXA_API HRESULT unregisterClass(REFCLSID clsid);
// The path of the shared object that holds `address`, for self-registration.
VXA_API std::string modulePathOf(const void* address);
// Looks up a class; false when it is not registered.
VXA_API bool findClass(REFCLSID clsid, ClassRegistration* entry);
// Whether a type library is registered under that GUID and version ("1.0").
VXA_API bool typeLibRegistered(REFGUID libId, const std::string& version);

// ---- Text -----------------------------------------------------------------
// The single-byte code page of the hosts (iconv name). ISO-8859-1 unless
// VX_ANSI_CODEPAGE names another: it maps every byte to one character and back,
// so bytes that come from files pass unchanged. On Windows the system's ANSI
// code page ("CP1252"), through MultiByteToWideChar/WideCharToMultiByte.
VXA_API std::string ansiCodePage();
VXA_API std::string toAnsi(const OLECHAR* text);  // null gives ""
VXA_API std::string toAnsi(const OLECHAR* text, size_t length);
VXA_API BSTR ansiToBstr(std::string_view bytes);  // a new BSTR (null only without memory)
VXA_API std::string toUtf8(const OLECHAR* text);
VXA_API OleString fromUtf8(std::string_view text);

// ---- GUID text -------------------------------------------------------------
VXA_API std::string guidText(REFGUID guid);  // "{...}" upper case
VXA_API bool parseGuid(std::string_view text, GUID* guid);

// ---- Type libraries from a static description -----------------------------
struct ParamDesc {
  const char* name;
  VARTYPE type;  // VT_BYREF | kind for by-reference parameters
};
enum class MemberKind { Method, Property };
struct MemberDesc {
  DISPID id;
  const char* name;
  MemberKind kind;
  VARTYPE result;  // VT_VOID for none; a property's type
  std::span<const ParamDesc> params;
  const char* help;
};
struct TypeDesc {
  TYPEKIND kind;  // TKIND_DISPATCH or TKIND_COCLASS
  const char* name;
  GUID guid;
  const char* help;
  std::span<const MemberDesc> members;
  // A coclass: indexes of its default interface and default source among the
  // library's types, and whether it is a control.
  int defaultInterface = -1;
  int defaultSource = -1;
  bool control = false;
  bool hidden = false;
};
struct LibDesc {
  const char* name;
  GUID guid;
  WORD major;
  WORD minor;
  const char* help;
  const char* helpFile;
  std::span<const TypeDesc> types;
};
// A new type library object (one reference) over `lib`, which must outlive it.
VXA_API ITypeLib* createTypeLib(const LibDesc& lib);
// Registers the library of an in-process server at `serverPath`: on Linux the
// library object is filed with the server's path; on Windows the library is
// written to a .tlb file next to the server and that file is registered.
VXA_API HRESULT registerTypeLibrary(const LibDesc& lib, const std::string& serverPath);
// Undoes registerTypeLibrary (on Windows the .tlb file goes too).
VXA_API HRESULT unregisterTypeLibrary(const LibDesc& lib, const std::string& serverPath);
// The library as ODL text.
VXA_API std::string writeOdl(const LibDesc& lib);
}  // namespace vxa
