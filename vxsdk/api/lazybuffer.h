#pragma once
// A byte buffer whose pages cost nothing until they are written: it is a
// mapping of its own (vxsdk/api/pages.h), so its pages are zero-filled by the
// kernel on first touch and a connection that never fills its 6 MB download
// buffer or its batch areas does not hold them in resident memory. (calloc
// is not enough: once the C library has recycled a freed large block it
// clears the block by writing zeros, which makes every page resident.)
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "vxsdk/api/pages.h"

namespace vxsdk {
// For tests only: makes one of the coming buffer allocations fail as if the
// memory were not available, so that the "no memory" paths can be run.
// Inert until armed; the library itself never arms it.
class AllocationFailureForTests {
 public:
  // The nth allocation from now on fails (1: the next one); 0 disarms.
  static void arm(int nth) { countdown().store(nth); }
  static void disarm() { arm(0); }
  // Whether an armed failure is still to come.
  static bool pending() { return countdown().load() > 0; }
  // Counts one allocation; true when it is the one to fail.
  static bool strikes() {
    int left = countdown().load(std::memory_order_relaxed);
    while (left > 0) {
      if (countdown().compare_exchange_weak(left, left - 1)) return left == 1;
    }
    return false;
  }

 private:
  static std::atomic<int>& countdown() {
    static std::atomic<int> value{0};
    return value;
  }
};

class LazyBuffer {
 public:
  LazyBuffer() = default;
  ~LazyBuffer() { release(); }
  LazyBuffer(const LazyBuffer&) = delete;
  LazyBuffer& operator=(const LazyBuffer&) = delete;

  bool allocated() const { return data_ != nullptr; }
  std::size_t size() const { return size_; }
  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::span<std::uint8_t> span() { return {data_, size_}; }
  std::span<const std::uint8_t> span() const { return {data_, size_}; }

  // Allocates `size` zero-filled bytes, dropping what was there; false when
  // the memory is not available (the buffer is then empty).
  bool allocate(std::size_t size) {
    release();
    if (size > kLargest || AllocationFailureForTests::strikes()) return false;
    void* p = pages::map(mappedSize(size));
    if (p == nullptr) return false;
    data_ = static_cast<std::uint8_t*>(p);
    size_ = size;
    return true;
  }
  // Grows to `size` bytes keeping the contents; the new bytes are zero.
  // False (and unchanged) when the memory is not available.
  bool grow(std::size_t size) {
    if (size <= size_) return true;
    if (size > kLargest) return false;
    if (data_ == nullptr) return allocate(size);
    if (AllocationFailureForTests::strikes()) return false;
    void* p = pages::remap(data_, mappedSize(size_), mappedSize(size));
    if (p == nullptr) return false;
    data_ = static_cast<std::uint8_t*>(p);
    size_ = size;
    return true;
  }
  void release() {
    if (data_ != nullptr) pages::unmap(data_, mappedSize(size_));
    data_ = nullptr;
    size_ = 0;
  }

 private:
  // A mapping covers whole pages and at least one byte, so that an empty
  // allocation still yields a valid, distinct address.
  static constexpr std::size_t kPage = 4096;
  static constexpr std::size_t kLargest = std::size_t{1} << 40;
  static std::size_t mappedSize(std::size_t size) {
    const std::size_t bytes = size > 0 ? size : 1;
    return (bytes + kPage - 1) / kPage * kPage;
  }

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};
}  // namespace vxsdk
