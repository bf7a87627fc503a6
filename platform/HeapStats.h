// Figures of the runtime heap, for the heap summary.
#pragma once

#include <cstddef>

namespace vek::platform {

// Windows walks the heap block by block; glibc only keeps totals, so the summary
// has byte figures but no count of the blocks in use.
struct heap_stats {
  size_t used_bytes;  // in use: blocks in the arenas plus blocks mmapped on their own
  size_t free_bytes;  // held by the arenas but free
};

// The totals over all arenas of the heap. Allocates nothing.
heap_stats read_heap_stats() noexcept;

}  // namespace vek::platform
