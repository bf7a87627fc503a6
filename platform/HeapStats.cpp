// POSIX implementation of the heap figures: glibc's mallinfo2 totals.
#include "platform/HeapStats.h"

#include <malloc.h>

namespace vek::platform {

heap_stats read_heap_stats() noexcept {
  struct mallinfo2 info = ::mallinfo2();
  return heap_stats{info.uordblks + info.hblkhd, info.fordblks};
}

}  // namespace vek::platform
