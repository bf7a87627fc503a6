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

namespace detail {
extern HeapCalls g_heap_calls;
}

// The table in use (inline: every allocation of the library reads it). Tests
// replace entries while no other thread allocates and put the defaults back
// (default_heap_calls()) before they end.
inline HeapCalls& heap_calls() noexcept { return detail::g_heap_calls; }
const HeapCalls& default_heap_calls() noexcept;

}  // namespace vek
