// Clocks. Windows has a high-resolution performance counter with its own
// frequency and a millisecond tick count since boot; here both read the monotonic
// clock (CLOCK_MONOTONIC): the counter in nanoseconds, the tick count in
// milliseconds, cut to 32 bits. Neither runs backwards nor jumps with the date.
#pragma once

#include <cstdint>

namespace vek::platform {

// Nanoseconds of the monotonic clock; the base of every deadline of the library.
uint64_t monotonic_ns() noexcept;

// The performance counter and its frequency in counts per second (0: none).
uint64_t perf_counter() noexcept;
uint64_t perf_frequency() noexcept;

// Milliseconds of the monotonic clock, low 32 bits (wraps after about 49.7 days).
uint32_t tick_count_ms() noexcept;

// Seconds since the epoch of the wall clock, low 32 bits.
uint32_t wall_seconds() noexcept;

}  // namespace vek::platform
