// Whether a range of the process's own address space can be read.
//
// Windows code reads caller memory under a structured exception handler and turns
// an access fault into an error code; a fault cannot be caught that way here, so
// a range is checked against the process's mappings before it is used.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vek::platform {

// True when every byte of [address, address + length) lies in mappings that allow
// reading. False for a range that wraps, holds an unmapped or unreadable page, or
// when the mappings cannot be read. A length of 0 is true for any address.
bool range_readable(uintptr_t address, size_t length) noexcept;

}  // namespace vek::platform
