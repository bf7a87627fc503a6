// The runtime heap table: glibc's allocator unless a test replaced an entry.
#include "runtime/RmHeap.h"

#include <cstdlib>

namespace vek {
namespace {
constexpr HeapCalls kDefault = {&std::malloc, &std::calloc, &std::realloc, &std::free};
}  // namespace

constinit HeapCalls detail::g_heap_calls = kDefault;

const HeapCalls& default_heap_calls() noexcept { return kDefault; }

}  // namespace vek
