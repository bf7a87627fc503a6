// What a wait on a named mutex or event ended with, and the time-out that means
// "wait as long as it takes".
#pragma once

#include <cstdint>

namespace vek::platform {

// Time-out in milliseconds that never runs out.
inline constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;

enum class WaitResult {
  kSignalled,  // the event was set, or the mutex is now owned by the caller
  kAbandoned,  // the mutex is owned by the caller; its last owner ended without releasing it
  kTimeout,    // the time-out ran out first
  kFailed,     // a system call failed
};

}  // namespace vek::platform
