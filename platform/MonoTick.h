// Millisecond tick of the log clock: monotonic, counted from the library's load.
#pragma once

#include <cstdint>

namespace vek::platform {

// Milliseconds since the first call (made while the library loads), from the
// monotonic clock; wraps after 49.7 days. Windows' clock() counts wall time from
// process start; the C library's clock() on Linux is processor time, so it is not used.
uint32_t monotonic_ms() noexcept;

}  // namespace vek::platform
