// Named and unnamed events: manual and auto reset, time-outs on the monotonic
// clock, the kind kept by an existing event, a set that wakes a waiter in another
// process, and the file a killed process leaves behind.
#include <cerrno>
#include <chrono>

#include "NamedFixture.h"
#include "platform/NamedEvent.h"

using namespace vek::platform;
using Clock = std::chrono::steady_clock;

namespace {

// Drives the event calls through handles in this process and, in the last two tests, through a
// helper process that obeys text commands. Most waits use 0 ms, which reports the state without
// blocking. On an auto-reset event such a probe also consumes the signal, so the order of the
// waits is part of what is checked. Where several handles carry one name, a set through one must
// show in a wait through another.
class NamedEventTest : public NamedFixture {};

constexpr WaitResult S = WaitResult::kSignalled;
constexpr WaitResult T = WaitResult::kTimeout;

TEST_F(NamedEventTest, ManualAndAutoReset) {
  // Steps: 's' set, 'r' reset, 'w' a wait of 0 ms whose result follows in want.
  struct Case {
    // Holds the row's own __LINE__, so that a failure message points to the table row and not to
    // the shared loop.
    int line;
    bool manual, initial;
    const char* steps;
    std::vector<WaitResult> want;
  };
  const Case kCases[] = {
      {__LINE__, true, false, "w", {T}},     {__LINE__, true, true, "ww", {S, S}},
      {__LINE__, true, true, "wrw", {S, T}}, {__LINE__, true, false, "swwrw", {S, S, T}},
      {__LINE__, false, true, "ww", {S, T}}, {__LINE__, false, false, "sswww", {S, T, T}},
      {__LINE__, false, false, "srw", {T}},  {__LINE__, false, false, "swsw", {S, S}},
  };
  // Grows only for named cases, so the eight rows use e0 to e7 and none meets the event of another
  // row.
  int n = 0;
  for (const Case& c : kCases) {
    for (bool named : {false, true}) {
      // Starts as true so that the check below proves the call has written false.
      bool existed = true;
      NamedEvent* e =
          named_event_create(named ? Unique("e" + std::to_string(n++)) : "", c.manual, c.initial, &existed);
      ASSERT_NE(nullptr, e) << "line " << c.line;
      EXPECT_FALSE(existed);
      std::vector<WaitResult> got;
      // For "swwrw" on a manual event both waits after the set pass, and only the reset makes the
      // third time out. For "sswww" on an auto-reset event the two sets leave one signal, so the
      // results are S, T, T.
      for (const char* step = c.steps; *step != '\0'; ++step) {
        if (*step == 's') named_event_set(e);
        if (*step == 'r') named_event_reset(e);
        if (*step == 'w') got.push_back(named_event_wait(e, 0));
      }
      EXPECT_EQ(c.want, got) << "line " << c.line << (named ? " named" : " unnamed");
      named_event_close(e);
    }
  }
}

TEST_F(NamedEventTest, WaitRunsOutOnTime) {
  bool existed = false;
  NamedEvent* e = named_event_create(Unique("e"), false, false, &existed);
  ASSERT_NE(nullptr, e);
  const auto start = Clock::now();
  EXPECT_EQ(T, named_event_wait(e, 200));
  const double waited = MsSince(start);
  // The lower bound is exact, since a wait must not end early; the upper one is wide to allow for
  // a busy machine.
  EXPECT_GE(waited, 200.0);
  EXPECT_LT(waited, 5000.0);
  named_event_close(e);
}

TEST_F(NamedEventTest, ExistingEventKeepsItsKindAndState) {
  const std::string name = Unique("e");
  errno = 0;
  EXPECT_EQ(nullptr, named_event_open(name));
  EXPECT_EQ(ENOENT, errno);
  bool existed = true;
  NamedEvent* first = named_event_create(name, false, false, &existed);
  ASSERT_NE(nullptr, first);
  EXPECT_FALSE(existed);
  // Asks for the opposite of the first creator, manual and set, so a changed kind or state would
  // show in the waits below.
  NamedEvent* again = named_event_create(name, true, true, &existed);
  ASSERT_NE(nullptr, again);
  EXPECT_TRUE(existed);
  NamedEvent* opened = named_event_open(name);
  ASSERT_NE(nullptr, opened);
  EXPECT_EQ(T, named_event_wait(again, 0)) << "the creator made it not set";
  named_event_set(opened);
  // This wait consumes the signal. Had the event become manual, the next wait through first would
  // pass as well.
  EXPECT_EQ(S, named_event_wait(again, 0));
  EXPECT_EQ(T, named_event_wait(first, 0)) << "still auto reset";
  named_event_close(first);
  named_event_close(again);
  named_event_close(opened);
}

TEST_F(NamedEventTest, UnnamedEventsAreApart) {
  NamedEvent* a = named_event_create("", true, false, nullptr);
  NamedEvent* b = named_event_create("", true, false, nullptr);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  named_event_set(a);
  EXPECT_EQ(S, named_event_wait(a, 0));
  EXPECT_EQ(T, named_event_wait(b, 0));
  named_event_close(a);
  named_event_close(b);
}

TEST_F(NamedEventTest, SetWakesAWaiterInAnotherProcess) {
  const std::string name = Unique("e");
  bool existed = false;
  NamedEvent* e = named_event_create(name, false, false, &existed);
  ASSERT_NE(nullptr, e);
  ChildProcess child(Helper());
  ASSERT_EQ("ok", child.Ask("event-open " + name));
  // Sent without reading an answer, because the helper answers only when its wait ends; ReadLine
  // below fetches it.
  ASSERT_TRUE(child.Send("event-wait 20000"));
  // Without this the set could come before the child's wait, and the test would not show a
  // wake-up.
  ASSERT_TRUE(WaitForSleeper("event", name));
  named_event_set(e);
  EXPECT_EQ("signalled", child.ReadLine());
  EXPECT_EQ(T, named_event_wait(e, 0)) << "the woken waiter reset it";
  // And a set over there ends a wait here.
  ASSERT_EQ("ok", child.Ask("event-set"));
  EXPECT_EQ(S, named_event_wait(e, 5000));
  named_event_close(e);
}

TEST_F(NamedEventTest, StaleFileOfAKilledProcessStartsAfresh) {
  const std::string name = Unique("e");
  {
    ChildProcess child(Helper());
    // Manual and set, both unlike the creation below, so that anything kept from the old file
    // would be noticed.
    ASSERT_EQ("ok existed=0", child.Ask("event-create " + name + " 1 1"));
    child.Kill();
  }
  EXPECT_EQ(nullptr, named_event_open(name));
  bool existed = true;
  NamedEvent* e = named_event_create(name, false, false, &existed);
  ASSERT_NE(nullptr, e);
  EXPECT_FALSE(existed);
  EXPECT_EQ(T, named_event_wait(e, 0)) << "made anew: not set";
  named_event_set(e);
  EXPECT_EQ(S, named_event_wait(e, 0));
  EXPECT_EQ(T, named_event_wait(e, 0)) << "made anew: auto reset";
  named_event_close(e);
}

}  // namespace
