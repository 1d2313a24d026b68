/*
 * Loads shared libraries named in Windows form, mapping a name such as "comms.dll" to
 * "libcomms.so" and trying the folder of an anchor module, then the folder of the module holding
 * this code, then the loader's own search path. Each Library owns one dlopen handle, closes it
 * when destroyed and keeps the path it was opened from. The private Key lets load() build objects
 * through make_unique while no other caller can. moduleBase and programFolder answer from dladdr
 * and /proc/self/exe.
 */
#include "platform/dynload.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string_view>

namespace vxp {
std::string Library::sharedObjectName(const char* describedName) {
  std::string_view name(describedName);
  // Any directory part is dropped, so "bin\comms.dll" gives "libcomms.so".
  if (auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.size() > 4) {
    std::string_view ext = name.substr(name.size() - 4);
    // Only these two spellings are removed; a name of exactly ".dll" is kept and gives
    // "lib.dll.so".
    if (ext == ".dll" || ext == ".DLL") name.remove_suffix(4);
  }
  // A name already ending in ".so" is used unchanged, without the "lib" prefix.
  if (name.size() > 3 && name.substr(name.size() - 3) == ".so") return std::string(name);
  return "lib" + std::string(name) + ".so";
}

namespace {
// The folder of the module that holds `address`, with its trailing slash.
std::string moduleFolder(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  std::string_view path(info.dli_fname);
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// RTLD_NOW makes unresolved symbols fail here instead of at first call; RTLD_LOCAL keeps the
// library's symbols out of the global namespace.
void* openFile(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
}  // namespace

std::unique_ptr<Library> Library::load(const char* describedName, const void* anchor) {
  if (describedName == nullptr || *describedName == '\0') return nullptr;
  const std::string file = sharedObjectName(describedName);
  // Six characters is "lib.so", a name with an empty stem.
  if (file.size() <= 6) return nullptr;  // "lib.so": no stem at all
  // Next to the loading module, then next to this library (the libraries of
  // the SDK are installed together), then wherever the loader looks.
  const std::string folders[] = {moduleFolder(anchor), moduleFolder(reinterpret_cast<const void*>(&Library::load))};
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    if (void* h = openFile(folder + file)) return std::make_unique<Library>(Key{}, h, folder + file);
  }
  // A path without a slash lets dlopen search its usual places.
  if (void* h = openFile(file)) return std::make_unique<Library>(Key{}, h, file);
  return nullptr;
}

Library::~Library() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* Library::symbol(const char* name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }

const void* Library::moduleBase(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
}

std::string Library::programFolder() {
  std::array<char, 4096> path{};
  // readlink does not terminate the text, so one byte is kept spare and n gives the length.
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return "./";
  const std::string_view exe(path.data(), static_cast<std::size_t>(n));
  return std::string(exe.substr(0, exe.find_last_of('/') + 1));
}
}  // namespace vxp
