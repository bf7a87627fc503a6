// The message channel between processes: endpoints in several processes sending
// each other commands, slots claimed and freed across processes, and a process
// that dies while it holds the channel mutex.
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <thread>

#include "ChannelFixture.h"

using namespace vek::log;
using namespace chantest;
using Clock = std::chrono::steady_clock;

namespace {

class ChannelProcessTest : public ChannelFixture {
 protected:
  static std::string HelperPath() { return CHANNEL_HELPER; }
};

TEST_F(ChannelProcessTest, EndpointsInSeveralProcessesExchange) {
  int result = -1;
  CMsgChannel* parent = Endpoint(&result);
  ASSERT_EQ(kChannelCreated, result);
  ChildProcess a(HelperPath());
  ChildProcess b(HelperPath());
  ASSERT_EQ("opened 2 1", a.Ask("open"));
  ASSERT_EQ("opened 2 2", b.Ask("open"));
  for (int round = 0; round < 20; ++round) {
    const std::string r = std::to_string(round);
    EXPECT_EQ("1:p" + r, Exchange(parent, 1, kEcho, "p" + r).text);
    EXPECT_EQ("2:q" + r, Exchange(parent, 2, kEcho, "q" + r).text);
    EXPECT_EQ("reply 0:a" + r, a.Ask("send 0 1 a" + r));
    EXPECT_EQ("reply 2:a" + r, a.Ask("send 2 1 a" + r));
    EXPECT_EQ("reply 1:b" + r, b.Ask("send 1 1 b" + r));
  }
  EXPECT_EQ("closed 2", a.Ask("close"));
  EXPECT_EQ(0u, parent->SlotBusy(1));
  EXPECT_FALSE(Exchange(parent, 1, kEcho, "gone", false, 200).sent);
  EXPECT_EQ("2:still", Exchange(parent, 2, kEcho, "still").text);
}

TEST_F(ChannelProcessTest, ProcessesOpeningAtOnceInitialiseTheAreaOnce) {
  constexpr int kProcesses = 6;
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int i = 0; i < kProcesses; ++i) children.push_back(std::make_unique<ChildProcess>(HelperPath()));
  for (auto& child : children) ASSERT_TRUE(child->Send("open"));
  int creators = 0;
  std::set<int> slots;
  for (auto& child : children) {
    int result = -1, slot = -1;
    const std::string answer = child->ReadLine();
    ASSERT_EQ(2, std::sscanf(answer.c_str(), "opened %d %d", &result, &slot)) << answer;
    if (result == kChannelCreated) ++creators;
    EXPECT_NE(kChannelFailed, result);
    slots.insert(slot);
  }
  EXPECT_EQ(1, creators);
  EXPECT_EQ((std::set<int>{0, 1, 2, 3, 4, 5}), slots);
  CMsgChannel* late = Endpoint();
  EXPECT_EQ(7u, late->AttachedCount());
  EXPECT_EQ(6, late->OwnSlot());
}

TEST_F(ChannelProcessTest, FreedSlotIsTakenByTheNextProcess) {
  int result = -1;
  CMsgChannel* first = Endpoint(&result);
  ASSERT_EQ(kChannelCreated, result);
  ASSERT_EQ(0, first->OwnSlot());
  ChildProcess second(HelperPath());
  ASSERT_EQ("opened 2 1", second.Ask("open"));
  first->Close();
  ChildProcess third(HelperPath());
  EXPECT_EQ("opened 2 0", third.Ask("open"));
  // A helper with another slot count is refused.
  ChildProcess odd(HelperPath());
  EXPECT_EQ("opened 3 -1", odd.Ask("open 30"));
}

TEST_F(ChannelProcessTest, ProcessDyingWithTheMutexDoesNotWedgeTheOthers) {
  int result = -1;
  CMsgChannel* parent = Endpoint(&result);
  ASSERT_EQ(kChannelCreated, result);
  ChildProcess doomed(HelperPath());
  ChildProcess other(HelperPath());
  ASSERT_EQ("opened 2 1", doomed.Ask("open"));
  ASSERT_EQ("opened 2 2", other.Ask("open"));
  ASSERT_EQ("locked", doomed.Ask("lock"));
  EXPECT_EQ("failed lock", other.Ask("send 0 1 blocked")) << "the mutex is held";

  // Killed while this process waits for the mutex: the wait ends with the mutex had.
  bool locked = false;
  double waited = 0;
  std::thread waiter([&] {
    const auto start = Clock::now();
    locked = parent->Lock();
    waited = MsSince(start);
  });
  ASSERT_TRUE(WaitForSleeper("mutex", "LogMapFile_mutex"));
  doomed.Kill();
  waiter.join();
  EXPECT_TRUE(locked);
  EXPECT_LT(waited, 500.0);
  parent->Unlock();

  EXPECT_EQ("2:after", Exchange(parent, 2, kEcho, "after").text);
  EXPECT_EQ("reply 0:too", other.Ask("send 0 1 too"));
  // The dead process's slot stays taken while the area is in use...
  EXPECT_EQ(1u, parent->SlotBusy(1));
  EXPECT_EQ("closed 2", other.Ask("close"));
  parent->Close();
  // ...and once no live endpoint has the area, the next one starts it afresh.
  CMsgChannel* next = Endpoint(&result);
  EXPECT_EQ(kChannelCreated, result);
  EXPECT_EQ(0, next->OwnSlot());
  EXPECT_EQ(0u, next->SlotBusy(1));
}

TEST_F(ChannelProcessTest, ALateReplyDoesNotAnswerTheNextRequest) {
  Rearm();
  int result = -1;
  Endpoint(&result);
  ASSERT_EQ(kChannelCreated, result);
  ChildProcess requester(HelperPath());
  ASSERT_EQ("opened 2 1", requester.Ask("open"));
  EXPECT_EQ("failed send", requester.Ask("send 0 " + std::to_string(kBlock) + " x 200"));
  // The handler returns after the requester gave up; nothing else used the mailbox,
  // so its answer still goes out and wakes the requester's receive thread.
  Release();
  ASSERT_TRUE(ServedAndAsleep(0));
  ASSERT_TRUE(ServedAndAsleep(1));
  // The next request is judged by its own answer: a command the target lacks still
  // runs into its time-out instead of returning the request's own input.
  const auto start = Clock::now();
  EXPECT_EQ("failed send", requester.Ask("send 0 77 next 300"));
  EXPECT_GE(MsSince(start), 300.0);
  EXPECT_EQ("reply 0:fine", requester.Ask("send 0 " + std::to_string(kEcho) + " fine"));
  Rearm();
}

}  // namespace
