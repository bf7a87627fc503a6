// Internal: the runtime heap as a small table of functions, so that tests can make
// allocation fail. Every heap block of the library (D_Rm family, text buffers,
// string holders) comes from here and is released with free().
#pragma once

#include <cstddef>

namespace vek {

struct HeapCalls {
  void* (*malloc)(size_t size);
  void* (*calloc)(size_t count, size_t size);
  void* (*realloc)(void* p, size_t size);
  void (*free)(void* p);
};

// The table in use. Tests replace entries while no other thread allocates and put
// the defaults back (default_heap_calls()) before they end.
HeapCalls& heap_calls() noexcept;
const HeapCalls& default_heap_calls() noexcept;

}  // namespace vek
