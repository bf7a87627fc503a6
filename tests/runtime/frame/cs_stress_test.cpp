// Mutual exclusion under contention: threads update shared data through nested
// enters of one section and through the scope guard.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Engine/Include/VekCS.h"

namespace {

TEST(SectionStress, NestedEntersExcludeEachOther) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  CRITICAL_SECTION cs;
  kVekInitCS(&cs);
  long counter = 0;  // plain data: only the section keeps the updates whole
  long shadow = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        if ((i + t) % 2 == 0) {
          kVekEnterCS(&cs);
          kVekEnterCS(&cs);
          const long seen = counter;
          counter = seen + 1;
          kVekLeaveCS(&cs);
          shadow += 1;
          kVekLeaveCS(&cs);
        } else {
          ENTER_CRITICAL_SECTION guard(&cs);
          counter += 1;
          shadow += 1;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, long{kThreads} * kRounds);
  EXPECT_EQ(shadow, counter);
  kVekDeleteCS(&cs);
}

}  // namespace
