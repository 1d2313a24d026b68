#include "vxsdk/api/pages.h"

// The one place where the SDK asks the operating system for pages: a private
// anonymous mapping on POSIX systems, committed virtual memory on Windows.
// Both hand out pages that the kernel zero-fills on first touch.
#if defined(_WIN32)
#include <windows.h>

#include <cstring>

namespace vxsdk::pages {
void* map(std::size_t bytes) { return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }

// Windows cannot move a region, so a larger one takes the contents over.
void* remap(void* p, std::size_t from, std::size_t to) {
  void* grown = map(to);
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, p, from < to ? from : to);
  unmap(p, from);
  return grown;
}

void unmap(void* p, std::size_t) { VirtualFree(p, 0, MEM_RELEASE); }
}  // namespace vxsdk::pages
#else
#include <sys/mman.h>

namespace vxsdk::pages {
void* map(std::size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void* remap(void* p, std::size_t from, std::size_t to) {
  void* grown = ::mremap(p, from, to, MREMAP_MAYMOVE);
  return grown == MAP_FAILED ? nullptr : grown;
}

void unmap(void* p, std::size_t bytes) { ::munmap(p, bytes); }
}  // namespace vxsdk::pages
#endif
