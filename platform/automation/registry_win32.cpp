// The registry of classes on Windows: the system registry under
// HKEY_CLASSES_ROOT, in the layout in-process servers have always written:
//   CLSID\{clsid}                  (default) name
//     InprocServer32               (default) server path, ThreadingModel
//     ProgID                       (default) ProgID
//     Control                      (present for a control)
//     MiscStatus                   (default) the control's status bits
//     TypeLib                      (default) {libid}
//     Version                      (default) "1.0"
//   <ProgID>                       (default) name
//     CLSID                        (default) {clsid}
// Type libraries are registered by the system's RegisterTypeLib.
#include <cstdlib>
#include <iterator>
#include <string>

#include "platform/automation/runtime.h"

namespace vxa {
namespace {
using Wide = std::wstring;

Wide wide(const std::string& text) {
  const OleString w = fromUtf8(text);
  return Wide(w.begin(), w.end());
}

// Writes the default value (null name) or a named value of a key, creating it.
bool setText(const Wide& key, const wchar_t* name, const Wide& value) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const LONG rc = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
  return rc == ERROR_SUCCESS;
}

// Reads a text value; false when the key or the value is missing.
bool getText(const Wide& key, const wchar_t* name, std::string* value) {
  wchar_t buffer[1024];
  DWORD bytes = sizeof buffer - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &bytes) != ERROR_SUCCESS)
    return false;
  buffer[bytes / sizeof(wchar_t)] = 0;
  if (value != nullptr) *value = toUtf8(buffer);
  return true;
}

bool keyExists(const Wide& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

Wide classKey(REFCLSID clsid) { return L"CLSID\\" + wide(guidText(clsid)); }
}  // namespace

std::string registryPath() { return "HKEY_CLASSES_ROOT"; }

HRESULT registerClass(const ClassRegistration& c) {
  const Wide key = classKey(c.clsid);
  const Wide clsidText = wide(guidText(c.clsid));
  bool ok = setText(key, nullptr, wide(c.name)) && setText(key + L"\\InprocServer32", nullptr, wide(c.serverPath)) &&
            setText(key + L"\\InprocServer32", L"ThreadingModel", wide(c.threading));
  if (ok && !c.progId.empty())
    ok = setText(key + L"\\ProgID", nullptr, wide(c.progId)) && setText(wide(c.progId), nullptr, wide(c.name)) &&
         setText(wide(c.progId) + L"\\CLSID", nullptr, clsidText);
  if (ok && c.control) ok = setText(key + L"\\Control", nullptr, L"");
  if (ok && c.miscStatus != 0) ok = setText(key + L"\\MiscStatus", nullptr, std::to_wstring(c.miscStatus));
  if (ok && !IsEqualGUID(c.typeLib, GUID_NULL))
    ok = setText(key + L"\\TypeLib", nullptr, wide(guidText(c.typeLib))) &&
         setText(key + L"\\Version", nullptr, wide(c.typeLibVersion));
  return ok ? S_OK : REGDB_E_WRITEREGDB;
}

HRESULT unregisterClass(REFCLSID clsid) {
  const Wide key = classKey(clsid);
  std::string progId;
  if (getText(key + L"\\ProgID", nullptr, &progId) && !progId.empty()) {
    // The ProgID's key goes only while it still names this class.
    std::string owner;
    if (getText(wide(progId) + L"\\CLSID", nullptr, &owner) && owner == guidText(clsid))
      RegDeleteTreeW(HKEY_CLASSES_ROOT, wide(progId).c_str());
  }
  const LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? S_OK : REGDB_E_WRITEREGDB;
}

bool findClass(REFCLSID clsid, ClassRegistration* out) {
  const Wide key = classKey(clsid);
  if (!keyExists(key)) return false;
  if (out != nullptr) {
    *out = ClassRegistration{};
    out->clsid = clsid;
    getText(key, nullptr, &out->name);
    getText(key + L"\\ProgID", nullptr, &out->progId);
    getText(key + L"\\InprocServer32", nullptr, &out->serverPath);
    getText(key + L"\\InprocServer32", L"ThreadingModel", &out->threading);
    out->control = keyExists(key + L"\\Control");
    std::string text;
    if (getText(key + L"\\MiscStatus", nullptr, &text))
      out->miscStatus = static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
    if (!getText(key + L"\\TypeLib", nullptr, &text) || !parseGuid(text, &out->typeLib)) out->typeLib = GUID_NULL;
    getText(key + L"\\Version", nullptr, &out->typeLibVersion);
  }
  return true;
}

bool typeLibRegistered(REFGUID libId, const std::string& version) {
  return keyExists(L"TypeLib\\" + wide(guidText(libId)) + L"\\" + wide(version));
}

std::string modulePathOf(const void* address) {
  HMODULE module = nullptr;
  if (address == nullptr ||
      !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module))
    return {};
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(module, path, static_cast<DWORD>(std::size(path)));
  if (length == 0 || length >= std::size(path)) return {};
  return toUtf8(path);
}
}  // namespace vxa
