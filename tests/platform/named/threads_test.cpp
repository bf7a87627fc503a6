// Named mutexes and events between the threads of one process: ownership per
// thread, a thread that ends while it owns the mutex, many threads through several
// handles, and events passing work back and forth.
#include <atomic>
#include <thread>
#include <vector>

#include "NamedFixture.h"
#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"

using namespace vek::platform;

namespace {

// Uses mutexes and events between threads of one process, where a hold belongs to a thread and not
// to a handle or to the process. Threads are joined before their results are checked. The last two
// tests use plain, unguarded data on purpose: the counter and the work list stay correct only if
// the mutex and the events really order the threads.
class NamedThreadsTest : public NamedFixture {};

TEST_F(NamedThreadsTest, OnlyTheOwnerThreadPassesAndReleases) {
  bool existed = false;
  NamedMutex* m = named_mutex_create(Unique("m"), &existed);
  ASSERT_NE(nullptr, m);
  ASSERT_EQ(WaitResult::kSignalled, named_mutex_wait(m, 0));
  // Uses the very handle that holds the mutex, so only the calling thread can make the difference.
  // The join completes these checks before the owner releases.
  std::thread([m] {
    EXPECT_FALSE(named_mutex_release(m));
    EXPECT_EQ(WaitResult::kTimeout, named_mutex_wait(m, 50));
  }).join();
  WaitResult later = WaitResult::kFailed;
  std::atomic<bool> waiting{false};
  std::thread waiter([&] {
    // Set just before the wait, so the release may come shortly before or after the waiter falls
    // asleep; the result must be kSignalled in both cases.
    waiting = true;
    later = named_mutex_wait(m, 20000);
    if (later == WaitResult::kSignalled) named_mutex_release(m);
  });
  while (!waiting) std::this_thread::yield();
  EXPECT_TRUE(named_mutex_release(m));
  waiter.join();
  EXPECT_EQ(WaitResult::kSignalled, later);
  named_mutex_close(m);
}

TEST_F(NamedThreadsTest, ThreadThatEndsOwningAbandonsTheMutex) {
  bool existed = false;
  NamedMutex* m = named_mutex_create(Unique("m"), &existed);
  ASSERT_NE(nullptr, m);
  // The thread ends without a release, and the join makes sure it has ended before the next wait
  // begins.
  std::thread([m] { EXPECT_EQ(WaitResult::kSignalled, named_mutex_wait(m, 0)); }).join();
  EXPECT_EQ(WaitResult::kAbandoned, named_mutex_wait(m, 1000));
  EXPECT_TRUE(named_mutex_release(m));
  EXPECT_EQ(WaitResult::kSignalled, named_mutex_wait(m, 0)) << "released properly since";
  EXPECT_TRUE(named_mutex_release(m));

  // A waiter that is already asleep when the owner thread ends is told the same.
  NamedEvent* taken = named_event_create("", true, false, nullptr);
  NamedEvent* finish = named_event_create("", true, false, nullptr);
  std::thread owner([&] {
    EXPECT_EQ(WaitResult::kSignalled, named_mutex_wait(m, 0));
    EXPECT_EQ(WaitResult::kSignalled, named_mutex_wait(m, 0));  // two holds, none released
    named_event_set(taken);
    // Keeps the thread alive with both holds until the test lets it end.
    named_event_wait(finish, kWaitInfinite);
  });
  // Makes sure the owner has its holds before the waiter starts; otherwise the waiter could take a
  // free mutex.
  ASSERT_EQ(WaitResult::kSignalled, named_event_wait(taken, 20000));
  WaitResult got = WaitResult::kFailed;
  std::thread waiter([&] {
    got = named_mutex_wait(m, 20000);
    if (got == WaitResult::kAbandoned) named_mutex_release(m);
  });
  named_event_set(finish);
  owner.join();
  waiter.join();
  EXPECT_EQ(WaitResult::kAbandoned, got);
  named_event_close(taken);
  named_event_close(finish);
  named_mutex_close(m);
}

TEST_F(NamedThreadsTest, ManyThreadsThroughSeveralHandles) {
  const std::string name = Unique("m");
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  // Neither atomic nor locked in any other way, so a failure of the mutex can show as lost
  // increments.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      bool existed = false;
      // Half the threads open a handle of their own, the other half share one per pair.
      NamedMutex* m = t % 2 == 0 ? named_mutex_create(name, &existed) : named_mutex_open(name);
      // Odd threads only open the mutex, which fails until an even thread has created it, so they
      // yield and try again.
      for (int i = 0; m == nullptr && i < 1000; ++i) {
        std::this_thread::yield();
        m = named_mutex_open(name);
      }
      ASSERT_NE(nullptr, m);
      for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(WaitResult::kSignalled, named_mutex_wait(m, 20000));
        // A second, nested hold, which is why each round ends with two releases.
        ASSERT_EQ(WaitResult::kSignalled, named_mutex_wait(m, 0));
        // Reading, yielding and writing back are separate steps to widen the gap. If two threads
        // were inside, both could read 5 and write 6, and one count would be lost.
        const long seen = counter;
        std::this_thread::yield();
        counter = seen + 1;
        ASSERT_TRUE(named_mutex_release(m));
        ASSERT_TRUE(named_mutex_release(m));
      }
      named_mutex_close(m);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Every increment must have survived: 8 * 300 = 2400.
  EXPECT_EQ(kThreads * kRounds, counter);
}

TEST_F(NamedThreadsTest, EventsPassWorkBetweenThreadsThroughTheirOwnHandles) {
  const std::string ping_name = Unique("ping");
  const std::string pong_name = Unique("pong");
  bool existed = false;
  // Both events are auto reset, so one set lets one wait through and the threads take strict
  // turns.
  NamedEvent* ping = named_event_create(ping_name, false, false, &existed);
  NamedEvent* pong = named_event_create(pong_name, false, false, &existed);
  ASSERT_NE(nullptr, ping);
  ASSERT_NE(nullptr, pong);
  constexpr int kRounds = 2000;
  std::vector<int> work;  // handed over by the events alone
  std::thread other([&] {
    NamedEvent* my_ping = named_event_open(ping_name);
    NamedEvent* my_pong = named_event_open(pong_name);
    ASSERT_NE(nullptr, my_ping);
    ASSERT_NE(nullptr, my_pong);
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_EQ(WaitResult::kSignalled, named_event_wait(my_ping, 20000));
      // back() needs an element, and there is one because the main thread pushes before it sets
      // ping. The list grows as 1, -1, 2, -2.
      work.push_back(-work.back());
      named_event_set(my_pong);
    }
    named_event_close(my_ping);
    named_event_close(my_pong);
  });
  for (int i = 0; i < kRounds; ++i) {
    work.push_back(i + 1);
    named_event_set(ping);
    // The main thread must not touch work again before this returns, since the other thread may be
    // appending until then.
    ASSERT_EQ(WaitResult::kSignalled, named_event_wait(pong, 20000));
  }
  other.join();
  ASSERT_EQ(static_cast<size_t>(2 * kRounds), work.size());
  // Number i + 1 sits at index 2 * i with its negative right behind it, so a missed or doubled
  // turn would break the pairs.
  for (int i = 0; i < kRounds; ++i) EXPECT_EQ(-work[2 * i], work[2 * i + 1]);
  named_event_close(ping);
  named_event_close(pong);
}

}  // namespace
