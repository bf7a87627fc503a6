// Default clock and lock wait of the log manager.
#include "logman/LogCalls.h"

#include "platform/MonoTick.h"

namespace vek::log {

namespace {

uint32_t default_tick() noexcept { return platform::monotonic_ms(); }

LockWait default_acquire_for(CModuleLock& lock, uint64_t owner, uint32_t ms) {
  try {
    return lock.AcquireFor(owner, ms);
  } catch (...) {
    return LockWait::kFailed;
  }
}

const LogCalls kDefaultCalls = {&default_tick, &default_acquire_for};

}  // namespace

LogCalls& log_calls() noexcept {
  static LogCalls calls = kDefaultCalls;
  return calls;
}

const LogCalls& default_log_calls() noexcept { return kDefaultCalls; }

}  // namespace vek::log
