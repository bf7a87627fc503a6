// Test helper: makes chosen entries of the runtime heap table fail while alive and
// puts the defaults back afterwards. Only for tests that link the library whole.
#pragma once

#include <cstddef>

#include "runtime/RmHeap.h"

class HeapFault {
 public:
  enum : unsigned { kMalloc = 1, kCalloc = 2, kRealloc = 4, kAll = 7 };

  explicit HeapFault(unsigned which) {
    vek::HeapCalls& calls = vek::heap_calls();
    if (which & kMalloc) calls.malloc = [](size_t) -> void* { return nullptr; };
    if (which & kCalloc) calls.calloc = [](size_t, size_t) -> void* { return nullptr; };
    if (which & kRealloc) calls.realloc = [](void*, size_t) -> void* { return nullptr; };
  }
  ~HeapFault() { vek::heap_calls() = vek::default_heap_calls(); }
  HeapFault(const HeapFault&) = delete;
  HeapFault& operator=(const HeapFault&) = delete;
};
