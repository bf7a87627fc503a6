// Monotonic millisecond tick over CLOCK_MONOTONIC.
#include "platform/MonoTick.h"

#include <time.h>

namespace vek::platform {

namespace {

uint64_t raw_ms() noexcept {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Rounds down to whole milliseconds: 2 s and 5999999 ns give 2005.
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

uint32_t monotonic_ms() noexcept {
  // Set once even when threads race, and before the reading below, so the difference cannot be
  // negative.
  static const uint64_t origin = raw_ms();
  return static_cast<uint32_t>(raw_ms() - origin);
}

}  // namespace vek::platform
