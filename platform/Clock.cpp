// Clocks over clock_gettime.
#include "platform/Clock.h"

#include <time.h>

namespace vek::platform {
namespace {

// Folds a clock's seconds and nanoseconds into one 64-bit nanosecond count, which the monotonic
// readings share; wall_seconds needs only whole seconds and bypasses it.
uint64_t read_ns(clockid_t clock) noexcept {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

uint64_t monotonic_ns() noexcept { return read_ns(CLOCK_MONOTONIC); }

uint64_t perf_counter() noexcept { return read_ns(CLOCK_MONOTONIC); }

uint64_t perf_frequency() noexcept { return 1000000000u; }

// Divides before the cut to 32 bits, so the wrap comes at 2^32 milliseconds.
uint32_t tick_count_ms() noexcept { return static_cast<uint32_t>(read_ns(CLOCK_MONOTONIC) / 1000000u); }

uint32_t wall_seconds() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint32_t>(ts.tv_sec);
}

}  // namespace vek::platform
