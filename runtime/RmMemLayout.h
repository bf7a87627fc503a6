// Internal: the figures of one memory-layout report and its line, apart from the
// report's state so that tests can check them on a fixed map.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/AddressSpace.h"

namespace vek {

// Byte totals and region counts of one walk of the address space.
struct layout_totals {
  uint64_t free_bytes = 0;
  uint32_t free_count = 0;
  uint64_t largest_free[3] = {0, 0, 0};  // the three largest free regions, largest first
  uint64_t reserve_bytes = 0;
  uint32_t reserve_count = 0;
  uint64_t commit_bytes = 0;
  uint64_t rdwr_bytes = 0;  // committed with exactly read and write access
  uint32_t rdwr_count = 0;
  uint32_t stacks = 0;
};

// Adds one region of the walk to the totals.
void add_layout_region(layout_totals& totals, const platform::address_region& region) noexcept;

// Formats the report line (with its line feed) into out: the callback sum, the
// page-slot index, the tag ("Del " for null) and the totals in MiB rounded to
// nearest. Allocates nothing; returns the length written.
int format_layout_line(char* out, size_t size, int callbackSum, int64_t index, const char* tag,
                       const layout_totals& totals) noexcept;

}  // namespace vek
