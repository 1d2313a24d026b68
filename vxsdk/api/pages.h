#pragma once
// Whole pages straight from the operating system, zero-filled on first touch,
// for LazyBuffer. Sizes are whole pages (the caller rounds them).
#include <cstddef>

namespace vxsdk::pages {
// `bytes` of fresh zero pages; nullptr when the memory is not available.
void* map(std::size_t bytes);
// The same contents in `to` bytes (the new bytes zero), possibly at another
// address; nullptr when the memory is not available, and `p` is then untouched.
void* remap(void* p, std::size_t from, std::size_t to);
void unmap(void* p, std::size_t bytes);
}  // namespace vxsdk::pages
