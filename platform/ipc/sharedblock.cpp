/*
 * Maps a named POSIX shared-memory object read/write in full. create() opens or makes the object,
 * brings its length to the requested size, maps it and closes the descriptor. open() maps only an
 * existing object that is at least as large as asked. Because the mapping outlives the descriptor,
 * a SharedBlock keeps just the base and size and unmaps them in its destructor; unlink() removes
 * the name and leaves live mappings alone.
 */
#include "platform/ipc/sharedblock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vxipc {
namespace {
// MAP_SHARED makes writes visible to every process that maps the same name; on failure errno goes
// to error and null is returned.
std::uint8_t* mapAll(int fd, std::size_t size, int& error) {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    error = errno;
    return nullptr;
  }
  return static_cast<std::uint8_t*>(p);
}
}  // namespace

std::unique_ptr<SharedBlock> SharedBlock::create(const std::string& name, std::size_t size, Failure& failure,
                                                 int& error) {
  const std::string object = objectName(name);
  int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = errno;
    failure = Failure::Create;
    return nullptr;
  }
  // A block left larger or smaller by someone else is brought to our size.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || (static_cast<std::size_t>(st.st_size) != size && ::ftruncate(fd, static_cast<off_t>(size)) != 0)) {
    error = errno;
    ::close(fd);
    failure = Failure::Create;
    return nullptr;
  }
  // The descriptor is closed whether or not the map worked, because the mapping keeps the object
  // alive by itself.
  std::uint8_t* base = mapAll(fd, size, error);
  ::close(fd);
  if (base == nullptr) {
    failure = Failure::Map;
    return nullptr;
  }
  failure = Failure::None;
  error = 0;
  return std::unique_ptr<SharedBlock>(new SharedBlock(nullptr, base, size, name));
}

std::unique_ptr<SharedBlock> SharedBlock::open(const std::string& name, std::size_t size, int& error) {
  int fd = ::shm_open(objectName(name).c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  struct stat st {};
  // A larger object is accepted, but only its first size bytes are mapped.
  if (::fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < size) {
    error = st.st_size < static_cast<off_t>(size) ? EINVAL : errno;
    ::close(fd);
    return nullptr;
  }
  std::uint8_t* base = mapAll(fd, size, error);
  ::close(fd);
  if (base == nullptr) return nullptr;
  error = 0;
  return std::unique_ptr<SharedBlock>(new SharedBlock(nullptr, base, size, name));
}

SharedBlock::~SharedBlock() {
  if (base_ != nullptr) ::munmap(base_, size_);
}

void SharedBlock::unlink() { ::shm_unlink(objectName(name_).c_str()); }

}  // namespace vxipc
