/*
 * Gives SharedBlock its Windows form: a named mapping backed by the paging file, viewed with full
 * access. create() makes the mapping, or opens an existing one of that name, and maps size bytes
 * of it. open() only opens, maps the whole view and checks that the view reaches size bytes. Every
 * failure goes through fail(). A block holds both the view and the mapping handle until its
 * destructor, because the handle is what keeps the name.
 */
#include <windows.h>

#include "platform/ipc/sharedblock.h"

namespace vxipc {
namespace {
// GetLastError is read before CloseHandle can overwrite it.
std::unique_ptr<SharedBlock> fail(HANDLE mapping, int& error) {
  error = static_cast<int>(::GetLastError());
  if (mapping != nullptr) ::CloseHandle(mapping);
  return nullptr;
}

// The bytes a view of the mapping can reach.
std::size_t viewSize(const void* base) {
  MEMORY_BASIC_INFORMATION info{};
  return ::VirtualQuery(base, &info, sizeof info) == sizeof info ? info.RegionSize : 0;
}
}  // namespace

std::unique_ptr<SharedBlock> SharedBlock::create(const std::string& name, std::size_t size, Failure& failure,
                                                 int& error) {
  const auto wide = static_cast<std::uint64_t>(size);
  // The 64-bit size is split into high and low DWORDs: 5 GiB (0x140000000) gives high 1 and low
  // 0x40000000.
  HANDLE mapping = ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(wide >> 32),
                                        static_cast<DWORD>(wide), objectName(name).c_str());
  if (mapping == nullptr) {
    failure = Failure::Create;
    return fail(mapping, error);
  }
  // An existing block keeps its size (a mapping cannot be resized): one
  // smaller than ours fails to map.
  void* base = ::MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
  if (base == nullptr) {
    failure = Failure::Map;
    return fail(mapping, error);
  }
  failure = Failure::None;
  error = 0;
  return std::unique_ptr<SharedBlock>(new SharedBlock(mapping, static_cast<std::uint8_t*>(base), size, name));
}

std::unique_ptr<SharedBlock> SharedBlock::open(const std::string& name, std::size_t size, int& error) {
  HANDLE mapping = ::OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, objectName(name).c_str());
  if (mapping == nullptr) return fail(mapping, error);
  void* base = ::MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (base == nullptr) return fail(mapping, error);
  // VirtualQuery reports how far the view's region reaches from its base, so a mapping smaller
  // than size is refused with ERROR_INVALID_PARAMETER after the view and handle are released.
  if (viewSize(base) < size) {
    ::UnmapViewOfFile(base);
    ::CloseHandle(mapping);
    error = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  error = 0;
  return std::unique_ptr<SharedBlock>(new SharedBlock(mapping, static_cast<std::uint8_t*>(base), size, name));
}

SharedBlock::~SharedBlock() {
  if (base_ != nullptr) ::UnmapViewOfFile(base_);
  if (mapping_ != nullptr) ::CloseHandle(mapping_);
}

// The name ends when its last handle closes, which the destructor does.
void SharedBlock::unlink() {}

}  // namespace vxipc
