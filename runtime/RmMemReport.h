// Internal: the reaction of every allocator of the library to an exhausted heap.
#pragma once

#include <atomic>
#include <new>

namespace vek {

namespace detail {
extern std::atomic<int> g_layout_report_on;
}

// Whether the memory-layout report is switched on; lets the allocation path skip
// its failure check while nothing would be written.
inline bool layout_report_enabled() noexcept {
  return detail::g_layout_report_on.load(std::memory_order_relaxed) != 0;
}

// Writes the "MEM!" memory-layout line when that report is enabled; cheap when it
// is not. Allocates nothing.
void report_out_of_memory() noexcept;

// The exception of the library's container allocators: a std::bad_alloc whose
// what() is "bad allocation".
class CRmBadAllocation : public std::bad_alloc {
 public:
  const char* what() const noexcept override;
};

// Writes the "MEM!" line, then throws CRmBadAllocation.
[[noreturn]] void throw_bad_allocation();

}  // namespace vek
