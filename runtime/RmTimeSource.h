// Internal: the clocks and sources behind the time and random services, as a
// table tests replace, and the services' state for tests.
#pragma once

#include <cstdint>

namespace vek {

struct TimeSource {
  uint32_t (*tick_count)();  // milliseconds, 32 bits
  uint64_t (*counter)();     // the performance counter
  uint64_t (*frequency)();   // its counts per second; 0: no counter
  uint32_t (*wall_seconds)();
  uint32_t (*process_id)();
};

// The table in use. Tests replace entries while no other thread uses the clock or
// the generator, and put default_time_source() back before they end.
TimeSource& time_source() noexcept;
const TimeSource& default_time_source() noexcept;

// Tests: the clock as at load (counter mode, not calibrated, last result 0, all
// stopwatch slots 0).
void reset_clock() noexcept;

struct RandomState {
  uint32_t z[4];
  bool seeded;
};
// Tests: reads or replaces the process-wide generator's state.
RandomState random_state() noexcept;
void set_random_state(const RandomState& state) noexcept;

}  // namespace vek
