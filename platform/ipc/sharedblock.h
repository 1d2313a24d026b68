#pragma once
// Named shared memory: a POSIX shared-memory object (shm_open, mode 0600, so
// only the owner's processes map it) mapped read/write in full. On Windows a
// named file mapping of the session ("Local\<name>", with the creator's
// default security) backed by the paging file; errors are Win32 codes there.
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
  // Removes the name; mappings stay valid until they are released. (On Windows
  // the name lives exactly as long as some mapping of it; nothing to do.)
  void unlink();
#if defined(_WIN32)
  static std::string objectName(const std::string& name) { return "Local\\" + name; }
#else
  // The shm_open name of a block name ("/" in front).
  static std::string objectName(const std::string& name) { return "/" + name; }
#endif

 private:
  SharedBlock(void* mapping, std::uint8_t* base, std::size_t size, std::string name)
      : mapping_(mapping), base_(base), size_(size), name_(std::move(name)) {}
  void* mapping_ = nullptr;  // Windows: the mapping object that keeps the name
  std::uint8_t* base_ = nullptr;
  std::size_t size_ = 0;
  std::string name_;
};

}  // namespace vxipc
