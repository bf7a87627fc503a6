// Test helper: replaces entries of the runtime heap table for one scope and puts
// the defaults back at its end. Install it while no other thread uses the library.
#pragma once

#include "runtime/RmHeap.h"

class HeapSeam {
 public:
  HeapSeam() = default;
  ~HeapSeam() { vek::heap_calls() = vek::default_heap_calls(); }
  HeapSeam(const HeapSeam&) = delete;
  HeapSeam& operator=(const HeapSeam&) = delete;

  vek::HeapCalls& calls() { return vek::heap_calls(); }

  // Every allocation entry fails from now on.
  void FailAll() {
    calls().malloc = [](size_t) -> void* { return nullptr; };
    calls().calloc = [](size_t, size_t) -> void* { return nullptr; };
    calls().realloc = [](void*, size_t) -> void* { return nullptr; };
  }
};
