// The millisecond clock in its two modes, the stopwatch slots, and the table of
// clocks and sources behind the time and random services.
//
// No lock is taken: every value is an atomic word, and concurrent calls may
// interleave their updates. The last result of counter mode only ever grows
// (an atomic maximum over the full-width count), so no caller sees the clock go
// back; the result is its low 32 bits, which wrap as the tick count does rather
// than stop at the top. The calibration point is published by the release store
// of the mode word: a thread that finds the mode calibrated also finds its point,
// never the stale 0 that would make the clock jump to the counter's whole count
// and stick there.
#include <atomic>

#include "Engine/Include/RmTime.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "runtime/RmTimeSource.h"

namespace vek {
namespace {

uint32_t process_id_source() { return static_cast<uint32_t>(platform::process_id()); }

constexpr TimeSource kDefaultSource = {&platform::tick_count_ms, &platform::perf_counter,
                                       &platform::perf_frequency, &platform::wall_seconds,
                                       &process_id_source};
TimeSource g_source = kDefaultSource;

// 0: tick-count mode; 1: counter mode, not calibrated; 2 or more: counter mode
// with that many counts per millisecond.
constexpr uint64_t kTickMode = 0;
constexpr uint64_t kUncalibrated = 1;
std::atomic<uint64_t> g_mode{kUncalibrated};
std::atomic<uint64_t> g_calibration{0};  // the counter at calibration
std::atomic<uint64_t> g_last{0};         // the last result of counter mode, full width

constexpr int kSlots = 4;
std::atomic<uint32_t> g_slots[kSlots] = {};

uint64_t raise_last(uint64_t ms) noexcept {
  uint64_t last = g_last.load(std::memory_order_relaxed);
  while (ms > last) {
    if (g_last.compare_exchange_weak(last, ms, std::memory_order_relaxed)) return ms;
  }
  return last;
}

}  // namespace

TimeSource& time_source() noexcept { return g_source; }
const TimeSource& default_time_source() noexcept { return kDefaultSource; }

void reset_clock() noexcept {
  g_mode.store(kUncalibrated);
  g_calibration.store(0);
  g_last.store(0);
  for (std::atomic<uint32_t>& slot : g_slots) slot.store(0);
}

}  // namespace vek

using vek::g_source;

extern "C" {

VEK_API uint32_t VekGetTime(void) {
  using namespace vek;
  uint64_t per_ms = g_mode.load(std::memory_order_acquire);
  if (per_ms == kTickMode) return g_source.tick_count();
  if (per_ms == kUncalibrated) {
    const uint64_t frequency = g_source.frequency();
    per_ms = (frequency + 500) / 1000;
    if (frequency == 0 || per_ms < 2) {
      // No usable counter: tick-count mode until counter mode is selected again.
      g_mode.store(kTickMode, std::memory_order_relaxed);
      return g_source.tick_count();
    }
    g_calibration.store(g_source.counter(), std::memory_order_relaxed);
    g_mode.store(per_ms, std::memory_order_release);
  }
  const uint64_t now = g_source.counter();
  const uint64_t start = g_calibration.load(std::memory_order_relaxed);
  if (now < start) return static_cast<uint32_t>(g_last.load(std::memory_order_relaxed));
  const uint64_t ms = (now - start + per_ms / 2) / per_ms;
  return static_cast<uint32_t>(raise_last(ms));
}

VEK_API int VekSetTimeResol(int ms) {
  const bool counter = ms < 2;
  vek::g_mode.store(counter ? vek::kUncalibrated : vek::kTickMode, std::memory_order_relaxed);
  return counter ? 1 : 0;
}

VEK_API uint32_t Elapsed(int slot) {
  if (slot < 0 || slot >= vek::kSlots) return 0;
  const uint32_t now = VekGetTime();
  return now - vek::g_slots[slot].exchange(now, std::memory_order_relaxed);
}

}  // extern "C"
