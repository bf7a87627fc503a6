// POSIX implementation of named shared memory: an object file mapped MAP_SHARED.
#include "platform/SharedMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/ObjectFile.h"

namespace vek::platform {

// Keeps an object file's descriptor, its MAP_SHARED mapping and the mapped length together from
// create to close. Creation opens the file, checks its size, maps it, runs init when this handle
// created it, and only then calls object_file_ready. Close releases all three, so the handle and
// its address are dead afterwards.
struct SharedMemory {
  int fd = -1;
  void* base = nullptr;
  uint64_t size = 0;
};

SharedMemory* shared_memory_create(std::string_view name, uint64_t size, SharedMemoryInit init, void* context,
                                   bool* created) noexcept {
  if (size == 0 || size > SIZE_MAX) {
    errno = EINVAL;
    return nullptr;
  }
  ObjectFile of;
  if (!object_file_open("shm", name, true, size, &of)) return nullptr;
  // Mapping beyond the end of the file would fault on first touch: check first.
  if (of.size < size) {
    ::close(of.fd);
    errno = EINVAL;
    return nullptr;
  }
  void* base = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, of.fd, 0);
  auto* area = base == MAP_FAILED ? nullptr : new (std::nothrow) SharedMemory;
  if (area == nullptr) {
    // Taken before munmap and close, which may overwrite errno. A failed nothrow new need not set
    // errno, so ENOMEM stands in for it.
    const int error = base == MAP_FAILED ? errno : ENOMEM;
    if (base != MAP_FAILED) ::munmap(base, static_cast<size_t>(size));
    ::close(of.fd);
    errno = error;
    return nullptr;
  }
  if (of.created && init != nullptr) init(base, size, context);
  object_file_ready(of.fd);
  area->fd = of.fd;
  area->base = base;
  // The requested length, not of.size: asking for 4096 bytes of an 8192-byte area maps, reports
  // and later unmaps 4096.
  area->size = size;
  if (created != nullptr) *created = of.created;
  return area;
}

void* shared_memory_address(const SharedMemory* area) noexcept {
  return area != nullptr ? area->base : nullptr;
}

uint64_t shared_memory_size(const SharedMemory* area) noexcept { return area != nullptr ? area->size : 0; }

void shared_memory_close(SharedMemory* area) noexcept {
  if (area == nullptr) return;
  ::munmap(area->base, static_cast<size_t>(area->size));
  ::close(area->fd);
  delete area;
}

}  // namespace vek::platform
