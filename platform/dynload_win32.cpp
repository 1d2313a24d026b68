#include "platform/dynload.h"

#include <windows.h>

#include <string_view>

namespace vxp {
// On Windows a library keeps its described name: only a folder in front of
// it is dropped, so the file is always looked for where the rules below say.
std::string Library::sharedObjectName(const char* describedName) {
  std::string_view name(describedName);
  if (auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return std::string(name);
}

namespace {
// The module that holds `address` (a module handle is its load address).
HMODULE moduleHolding(const void* address) {
  HMODULE module = nullptr;
  if (address == nullptr ||
      !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module)) {
    return nullptr;
  }
  return module;
}

// The folder of `module` (nullptr: the program), with its trailing backslash.
std::wstring folderOf(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// The folder of the module that holds `address`, with its trailing backslash.
std::wstring moduleFolder(const void* address) {
  HMODULE module = moduleHolding(address);
  return module != nullptr ? folderOf(module) : std::wstring();
}

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

HMODULE openFile(const std::wstring& path) {
  // No "insert the disk" boxes for a missing file: a failed load is an answer.
  const UINT old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE h = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  SetErrorMode(old);
  return h;
}
}  // namespace

std::unique_ptr<Library> Library::load(const char* describedName, const void* anchor) {
  if (describedName == nullptr || *describedName == '\0') return nullptr;
  const std::string file = sharedObjectName(describedName);
  if (file.empty()) return nullptr;
  const std::wstring wideFile = widen(file);
  // Next to the loading module, then next to this library, then wherever
  // the system's loader looks.
  const std::wstring folders[] = {moduleFolder(anchor), moduleFolder(reinterpret_cast<const void*>(&Library::load))};
  for (const std::wstring& folder : folders) {
    if (folder.empty()) continue;
    if (HMODULE h = openFile(folder + wideFile)) return std::make_unique<Library>(Key{}, h, narrow(folder + wideFile));
  }
  if (HMODULE h = openFile(wideFile)) return std::make_unique<Library>(Key{}, h, file);
  return nullptr;
}

Library::~Library() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

const void* Library::moduleBase(const void* address) { return moduleHolding(address); }

std::string Library::programFolder() {
  const std::wstring folder = folderOf(nullptr);
  return folder.empty() ? std::string("./") : narrow(folder);
}

void* Library::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}
}  // namespace vxp
