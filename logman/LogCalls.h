// The clock and the lock wait of the log manager as a small table, so that tests
// can drive the clock and make a wait fail.
#pragma once

#include <cstdint>

#include "logman/ModuleLock.h"

namespace vek::log {

struct LogCalls {
  // Milliseconds of the log clock (line times and timers).
  uint32_t (*tick)() noexcept;
  // Waits up to ms for a module lock on behalf of owner.
  LockWait (*acquire_for)(CModuleLock& lock, uint64_t owner, uint32_t ms);
};

// The table in use. Tests replace entries while no other thread logs and put the
// defaults back (default_log_calls()) before they end.
LogCalls& log_calls() noexcept;
const LogCalls& default_log_calls() noexcept;

}  // namespace vek::log
