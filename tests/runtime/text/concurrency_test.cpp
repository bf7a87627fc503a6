// First use of the classic locale and of the callback pointer from several
// threads at once (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <thread>
#include <vector>

#include "Engine/Include/RmCallback.h"
#include "Engine/Include/RmPrintf.h"
#include "Engine/Include/RmString.h"

namespace {

std::atomic<int> g_reports{0};
void Count(const char*) { g_reports.fetch_add(1, std::memory_order_relaxed); }

TEST(TextConcurrency, FirstUseFromManyThreads) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  // The extra place is for the main thread, so the workers start their first calls just as it goes
  // on to switch the callback.
  std::barrier start(kThreads + 1);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        char buf[64];
        // A quarter is exact in binary, so the expected ".25" involves no rounding.
        sprintf_r(buf, sizeof buf, "%.2f|%d|%y", t + 0.25, i);  // "%y" reports
        char want[64];
        std::snprintf(want, sizeof want, "%d.25|%d|%%y", t, i);
        if (std::strcmp(buf, want) != 0) wrong.fetch_add(1);
        if (strtod_r("2.5", nullptr) != 2.5) wrong.fetch_add(1);
      }
    });
  }
  start.arrive_and_wait();
  // Replaces the pointer while workers may be reading it to report "%y".
  VEK_INVALID_PARAMETER_CB previous = set_invalid_parameter_CB(&Count);
  for (auto& th : threads) th.join();
  // Restored only after the joins, when no worker can report any more.
  set_invalid_parameter_CB(previous);
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
