// The millisecond clock in both modes and the stopwatch slots, on an injected
// counter and tick count; and the real clock from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Engine/Include/RmTime.h"
#include "runtime/RmTimeSource.h"

namespace {

std::atomic<uint64_t> g_counter{0};
std::atomic<uint64_t> g_frequency{1000000};  // 1000 counts per millisecond
std::atomic<uint32_t> g_tick{0};

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::time_source().counter = [] { return g_counter.load(); };
    vek::time_source().frequency = [] { return g_frequency.load(); };
    vek::time_source().tick_count = [] { return g_tick.load(); };
    g_counter = 5000000;
    g_frequency = 1000000;
    g_tick = 777;
    vek::reset_clock();
  }
  void TearDown() override {
    vek::time_source() = vek::default_time_source();
    vek::reset_clock();
  }
  static void Advance(uint64_t counts) { g_counter += counts; }
};

TEST_F(ClockTest, CounterModeStartsAtZeroRoundsAndNeverGoesBack) {
  EXPECT_EQ(VekGetTime(), 0u);  // calibrated now
  Advance(2499);
  EXPECT_EQ(VekGetTime(), 2u);  // rounded to nearest
  Advance(1);
  EXPECT_EQ(VekGetTime(), 3u);
  g_counter -= 1500;  // the counter steps back, still after the calibration
  EXPECT_EQ(VekGetTime(), 3u);
  g_counter = 1000;  // before the calibration point
  EXPECT_EQ(VekGetTime(), 3u);
  g_counter = 5000000 + 1000000;
  EXPECT_EQ(VekGetTime(), 1000u);
}

TEST_F(ClockTest, RecalibrationKeepsTheLastResultUntilTheNewCountPassesIt) {
  EXPECT_EQ(VekGetTime(), 0u);
  Advance(50000);
  EXPECT_EQ(VekGetTime(), 50u);
  EXPECT_EQ(VekSetTimeResol(1), 1);
  Advance(10000);
  EXPECT_EQ(VekGetTime(), 50u);  // a new count from 0
  Advance(40000);
  EXPECT_EQ(VekGetTime(), 50u);
  Advance(30000);
  EXPECT_EQ(VekGetTime(), 70u);
}

TEST_F(ClockTest, CounterModeWrapsAt32BitsLikeTheTickCountInsteadOfStopping) {
  EXPECT_EQ(VekGetTime(), 0u);
  const uint64_t kWrapMs = uint64_t{1} << 32;  // about 49.7 days
  Advance((kWrapMs - 10) * 1000);
  EXPECT_EQ(VekGetTime(), 0xFFFFFFF6u);
  EXPECT_EQ(Elapsed(2), 0xFFFFFFF6u);
  Advance(30 * 1000);
  EXPECT_EQ(VekGetTime(), 20u);  // past the wrap the clock goes on
  EXPECT_EQ(Elapsed(2), 30u);
  Advance(5 * 1000);
  EXPECT_EQ(VekGetTime(), 25u);
}

TEST_F(ClockTest, ASlowOrMissingCounterFallsBackToTheTickCount) {
  struct Case {
    int line;
    uint64_t frequency;
  };
  const Case kCases[] = {{__LINE__, 0}, {__LINE__, 1}, {__LINE__, 1499}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    vek::reset_clock();
    g_frequency = c.frequency;
    EXPECT_EQ(VekGetTime(), 777u);
    g_frequency = 1000000;  // stays in tick mode for good
    EXPECT_EQ(VekGetTime(), 777u);
  }
  // 1500 Hz rounds up to 2 counts per millisecond: a usable counter.
  vek::reset_clock();
  g_frequency = 1500;
  EXPECT_EQ(VekGetTime(), 0u);
  Advance(3000);
  EXPECT_EQ(VekGetTime(), 1500u);
  // Selecting counter mode again recalibrates.
  vek::reset_clock();
  g_frequency = 0;
  EXPECT_EQ(VekGetTime(), 777u);
  g_frequency = 1000000;
  EXPECT_EQ(VekSetTimeResol(0), 1);
  EXPECT_EQ(VekGetTime(), 0u);
}

TEST_F(ClockTest, TickModeGivesTheSystemsValuesWrapAndAll) {
  EXPECT_EQ(VekSetTimeResol(2), 0);
  EXPECT_EQ(VekSetTimeResol(1000), 0);
  g_tick = 0xFFFFFFF0u;
  EXPECT_EQ(VekGetTime(), 0xFFFFFFF0u);
  EXPECT_EQ(Elapsed(1), 0xFFFFFFF0u);  // the first call: the time since 0
  g_tick = 0x10;
  EXPECT_EQ(VekGetTime(), 0x10u);
  EXPECT_EQ(Elapsed(1), 0x20u);  // across the wrap
}

TEST_F(ClockTest, StopwatchSlotsAreIndependent) {
  VekGetTime();
  Advance(7000);
  EXPECT_EQ(Elapsed(0), 7u);
  EXPECT_EQ(Elapsed(0), 0u);
  Advance(5000);
  EXPECT_EQ(Elapsed(3), 12u);
  EXPECT_EQ(Elapsed(0), 5u);
  EXPECT_EQ(Elapsed(4), 0u);
  EXPECT_EQ(Elapsed(-1), 0u);
  Advance(1000);
  EXPECT_EQ(Elapsed(3), 1u);
}

TEST(ClockThreads, RealClockNeverGoesBackForAnyThread) {
  vek::reset_clock();
  std::atomic<uint32_t> highest{0};
  std::atomic<bool> backwards{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      uint32_t previous = 0;
      for (int i = 0; i < 20000; ++i) {
        uint32_t before = highest.load();
        uint32_t now = VekGetTime();
        // Never below what this thread saw, nor below what any thread had seen
        // before this call began.
        if (now < previous || now < before) backwards = true;
        previous = now;
        uint32_t h = highest.load();
        while (now > h && !highest.compare_exchange_weak(h, now)) {
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(backwards.load());
}

}  // namespace
