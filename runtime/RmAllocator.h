// Internal: the allocator of the library's own standard containers. Blocks come
// zero-filled from the runtime heap; exhaustion writes the "MEM!" line and throws.
#pragma once

#include <cstddef>

#include "runtime/RmHeap.h"
#include "runtime/RmMemReport.h"

namespace vek {

template <class T>
class RmAllocator {
 public:
  using value_type = T;

  RmAllocator() noexcept = default;
  template <class U>
  RmAllocator(const RmAllocator<U>&) noexcept {}

  // n zero-filled objects' worth of storage; throws CRmBadAllocation on failure
  // (including a count whose byte size overflows).
  T* allocate(size_t n) {
    void* p = heap_calls().calloc(n != 0 ? n : 1, sizeof(T));
    if (p == nullptr) throw_bad_allocation();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) noexcept { heap_calls().free(p); }

  template <class U>
  bool operator==(const RmAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace vek
