// The runtime heap table: glibc's allocator unless a test replaced an entry.
#include "runtime/RmHeap.h"

#include <cstdlib>

namespace vek {
namespace {
constexpr HeapCalls kDefault = {&std::malloc, &std::calloc, &std::realloc, &std::free};
HeapCalls g_calls = kDefault;
}  // namespace

HeapCalls& heap_calls() noexcept { return g_calls; }
const HeapCalls& default_heap_calls() noexcept { return kDefault; }

}  // namespace vek
