// Named mutexes in one thread and across processes: create and open, recursion,
// waits that run out on the monotonic clock, hand-over to another process, a
// killed owner process, and the file it leaves behind.
#include <cerrno>
#include <chrono>
#include <thread>

#include "NamedFixture.h"
#include "platform/NamedMutex.h"

using namespace vek::platform;
using Clock = std::chrono::steady_clock;

namespace {

// Checks the mutex calls from one thread, against a helper process that holds or waits for the
// same name, and after that process is killed. Ownership shows only through results: a wait tells
// whether the hold was gained and how, and a release is refused when the caller has no hold. Where
// a test needs a sleeping waiter, it first calls WaitForSleeper, so that the release or kill which
// follows meets a wait in progress.
class NamedMutexTest : public NamedFixture {};

TEST_F(NamedMutexTest, CreateOpenAndRefusals) {
  const std::string name = Unique("m");
  errno = 0;
  EXPECT_EQ(nullptr, named_mutex_open(name));
  EXPECT_EQ(ENOENT, errno);
  bool existed = true;
  NamedMutex* first = named_mutex_create(name, &existed);
  ASSERT_NE(nullptr, first);
  EXPECT_FALSE(existed);
  NamedMutex* second = named_mutex_create(name, &existed);
  ASSERT_NE(nullptr, second);
  EXPECT_TRUE(existed);
  NamedMutex* opened = named_mutex_open(name);
  ASSERT_NE(nullptr, opened);
  // All handles of the process name one mutex: a hold through one is a hold through all.
  EXPECT_EQ(WaitResult::kSignalled, named_mutex_wait(first, 0));
  // The one hold taken through first is given back here through opened, so the release through
  // second finds nothing left to release.
  EXPECT_TRUE(named_mutex_release(opened));
  EXPECT_FALSE(named_mutex_release(second));
  named_mutex_close(first);
  named_mutex_close(second);
  named_mutex_close(opened);

  // An empty name is an error for a mutex, whereas an event with an empty name is created unnamed.
  EXPECT_EQ(nullptr, named_mutex_create("", &existed));
  EXPECT_EQ(EINVAL, errno);
}

TEST_F(NamedMutexTest, HoldsAreCountedPerThread) {
  bool existed = false;
  NamedMutex* m = named_mutex_create(Unique("m"), &existed);
  ASSERT_NE(nullptr, m);
  EXPECT_FALSE(named_mutex_release(m)) << "not owned yet";
  // The owner's further waits pass at once even with 0 ms, and each adds a hold. Three waits
  // therefore need three releases, and a fourth release is refused.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitResult::kSignalled, named_mutex_wait(m, 0)) << i;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(named_mutex_release(m)) << i;
  EXPECT_FALSE(named_mutex_release(m)) << "every hold is gone";
  named_mutex_close(m);
}

TEST_F(NamedMutexTest, WaitForAnotherProcessRunsOutOnTime) {
  const std::string name = Unique("m");
  ChildProcess child(Helper());
  // The child creates and takes the mutex first, so this process only joins an existing one and
  // starts without a hold.
  ASSERT_EQ("ok existed=0", child.Ask("mutex-create " + name));
  ASSERT_EQ("signalled", child.Ask("mutex-wait 0"));
  bool existed = false;
  NamedMutex* m = named_mutex_create(name, &existed);
  ASSERT_NE(nullptr, m);
  EXPECT_TRUE(existed);
  EXPECT_EQ(WaitResult::kTimeout, named_mutex_wait(m, 0));
  const auto start = Clock::now();
  EXPECT_EQ(WaitResult::kTimeout, named_mutex_wait(m, 250));
  const double waited = MsSince(start);
  EXPECT_GE(waited, 250.0);
  EXPECT_LT(waited, 5000.0);
  // A wait that timed out gives no hold, so there is nothing to release.
  EXPECT_FALSE(named_mutex_release(m));
  // And the other way round: a hold here keeps the other process out.
  ASSERT_EQ("ok", child.Ask("mutex-release"));
  ASSERT_EQ(WaitResult::kSignalled, named_mutex_wait(m, 1000));
  EXPECT_EQ("timeout", child.Ask("mutex-wait 100"));
  EXPECT_TRUE(named_mutex_release(m));
  EXPECT_EQ("signalled", child.Ask("mutex-wait 1000"));
  named_mutex_close(m);
}

TEST_F(NamedMutexTest, ReleaseWakesAWaiterInAnotherProcess) {
  const std::string name = Unique("m");
  bool existed = false;
  NamedMutex* m = named_mutex_create(name, &existed);
  ASSERT_NE(nullptr, m);
  ASSERT_EQ(WaitResult::kSignalled, named_mutex_wait(m, 0));
  ChildProcess child(Helper());
  ASSERT_EQ("ok existed=1", child.Ask("mutex-create " + name));
  ASSERT_TRUE(child.Send("mutex-wait 20000"));
  // The child must be asleep before the release; otherwise it could find the mutex free and never
  // need waking.
  ASSERT_TRUE(WaitForSleeper("mutex", name));
  const auto start = Clock::now();
  ASSERT_TRUE(named_mutex_release(m));
  EXPECT_EQ("signalled", child.ReadLine());
  EXPECT_LT(MsSince(start), 5000.0);
  // The hold went to the child, so a poll from here has to fail.
  EXPECT_EQ(WaitResult::kTimeout, named_mutex_wait(m, 0));
  named_mutex_close(m);
}

TEST_F(NamedMutexTest, KilledOwnerProcessAbandonsTheMutex) {
  const std::string name = Unique("m");
  bool existed = false;
  // This handle stays open across the kill, which keeps the mutex in existence. Without it the
  // next create would start afresh, as in StaleFileOfAKilledProcessStartsAfresh.
  NamedMutex* m = named_mutex_create(name, &existed);
  ASSERT_NE(nullptr, m);
  {
    ChildProcess child(Helper());
    ASSERT_EQ("ok existed=1", child.Ask("mutex-create " + name));
    ASSERT_EQ("signalled", child.Ask("mutex-wait 0"));
    child.Kill();
  }
  // An abandoned result still hands over the hold, which is why the release after it succeeds.
  EXPECT_EQ(WaitResult::kAbandoned, named_mutex_wait(m, 2000));
  EXPECT_TRUE(named_mutex_release(m));
  // Released properly now: the next owner is told nothing.
  EXPECT_EQ(WaitResult::kSignalled, named_mutex_wait(m, 0));
  EXPECT_TRUE(named_mutex_release(m));
  named_mutex_close(m);
}

TEST_F(NamedMutexTest, WaiterLearnsOfAKillWhileItWaits) {
  const std::string name = Unique("m");
  ChildProcess child(Helper());
  ASSERT_EQ("ok existed=0", child.Ask("mutex-create " + name));
  ASSERT_EQ("signalled", child.Ask("mutex-wait 0"));
  bool existed = false;
  NamedMutex* m = named_mutex_create(name, &existed);
  ASSERT_NE(nullptr, m);
  // Begins as a result the test does not accept, so a wait that never stored its own would fail
  // the check.
  WaitResult got = WaitResult::kFailed;
  double waited_after_kill = 0;
  Clock::time_point killed;
  std::thread waiter([&] {
    got = named_mutex_wait(m, 20000);
    waited_after_kill = MsSince(killed);
    // The release has to happen in this thread, because holds belong to the thread that waited.
    if (got == WaitResult::kAbandoned) named_mutex_release(m);
  });
  ASSERT_TRUE(WaitForSleeper("mutex", name));
  // Taken before the kill, so that the measured time includes the whole way from the kill to the
  // waiter's return.
  killed = Clock::now();
  child.Kill();
  // The join makes the waiter's writes to got and waited_after_kill visible to the checks below.
  waiter.join();
  EXPECT_EQ(WaitResult::kAbandoned, got);
  // Far below the 20000 ms limit of the wait, which shows that the kill ended it and not the
  // time-out.
  EXPECT_LT(waited_after_kill, 2000.0);
  named_mutex_close(m);
}

TEST_F(NamedMutexTest, StaleFileOfAKilledProcessStartsAfresh) {
  const std::string name = Unique("m");
  {
    ChildProcess child(Helper());
    ASSERT_EQ("ok existed=0", child.Ask("mutex-create " + name));
    ASSERT_EQ("signalled", child.Ask("mutex-wait 0"));
    child.Kill();
  }
  // Nobody has the mutex open any more: as on Windows it is gone...
  errno = 0;
  EXPECT_EQ(nullptr, named_mutex_open(name));
  EXPECT_EQ(ENOENT, errno);
  // ...and the next creator makes a new one, free and not abandoned.
  bool existed = true;
  NamedMutex* m = named_mutex_create(name, &existed);
  ASSERT_NE(nullptr, m);
  EXPECT_FALSE(existed);
  // The dead child held the old mutex, so a result of kAbandoned here would mean that its state
  // had survived.
  EXPECT_EQ(WaitResult::kSignalled, named_mutex_wait(m, 0));
  EXPECT_TRUE(named_mutex_release(m));
  named_mutex_close(m);
}

}  // namespace
