// Page-granular memory for the small-block allocator's chunks. A chunk is mapped
// by itself so that it can be handed back without being unmapped: its pages are
// discarded (the kernel takes the memory back and they read as zeros), while the
// address range stays mapped and readable for a racing list reader.
#pragma once

#include <cstddef>

namespace vek::platform {

// The calls that tests replace to make mapping fail. Tests restore
// default_page_calls() before they end.
struct PageCalls {
  void* (*map)(size_t size);              // readable, writable, zero-filled; null on failure
  void (*unmap)(void* p, size_t size);    // the whole range of one map
  void (*discard)(void* p, size_t size);  // page-aligned part of a mapping
};
PageCalls& page_calls() noexcept;
const PageCalls& default_page_calls() noexcept;

// The system's page size.
size_t page_size() noexcept;

inline void* pages_map(size_t size) noexcept { return page_calls().map(size); }
inline void pages_unmap(void* p, size_t size) noexcept { page_calls().unmap(p, size); }
inline void pages_discard(void* p, size_t size) noexcept { page_calls().discard(p, size); }

}  // namespace vek::platform
