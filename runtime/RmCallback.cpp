// The invalid-parameter callback pointer and the report function.
#include <atomic>

#include "Engine/Include/RmCallback.h"
#include "runtime/RmReport.h"

namespace {
std::atomic<VEK_INVALID_PARAMETER_CB> g_callback{nullptr};
}

extern "C" VEK_API VEK_INVALID_PARAMETER_CB set_invalid_parameter_CB(VEK_INVALID_PARAMETER_CB cb) {
  // An all-ones pointer only queries: the current callback is returned and stays installed. Null
  // is stored like any other value and silences report().
  if (cb == reinterpret_cast<VEK_INVALID_PARAMETER_CB>(~uintptr_t{0}))
    return g_callback.load(std::memory_order_acquire);
  return g_callback.exchange(cb, std::memory_order_acq_rel);
}

namespace vek {

void report(const char* text) noexcept {
  // One load serves both test and call, so a concurrent reset to null cannot slip between.
  VEK_INVALID_PARAMETER_CB cb = g_callback.load(std::memory_order_acquire);
  if (cb != nullptr) cb(text);
}

}  // namespace vek
