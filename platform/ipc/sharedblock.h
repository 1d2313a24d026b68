#pragma once
// Named shared memory: a POSIX shared-memory object (shm_open, mode 0600, so
// only the owner's processes map it) mapped read/write in full.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vxipc {

class SharedBlock {
 public:
  enum class Failure { None, Create, Map };

  // Creates the block under name (or opens it when it exists) with size bytes.
  static std::unique_ptr<SharedBlock> create(const std::string& name, std::size_t size, Failure& failure, int& error);
  // Opens an existing block without creating it.
  static std::unique_ptr<SharedBlock> open(const std::string& name, std::size_t size, int& error);
  ~SharedBlock();
  SharedBlock(const SharedBlock&) = delete;
  SharedBlock& operator=(const SharedBlock&) = delete;

  std::span<std::uint8_t> bytes() { return {base_, size_}; }
  // Removes the name; mappings stay valid until they are released.
  void unlink();
  // The shm_open name of a block name ("/" in front).
  static std::string objectName(const std::string& name) { return "/" + name; }

 private:
  SharedBlock() = default;
  std::uint8_t* base_ = nullptr;
  std::size_t size_ = 0;
  std::string name_;
};

}  // namespace vxipc
