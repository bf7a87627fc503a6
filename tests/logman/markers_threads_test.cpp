// Markers used by several threads at once: each thread has its own activations,
// ids are unique, lines stay whole and the shared indent returns to 0.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LogTestUtil.h"

using logtest::Body;
using logtest::Lines;
using logtest::ReadFile;

namespace {

// Only "nest" has the indent option. As the depth is shared, lines of one thread can be indented
// by a marker that another thread has open.
const char kConfig[] =
    "logfilename = test.log\n"
    "messageformat = level \" \" message crnl\n"
    "begin_moduledef name = core\n"
    "  begin_marker name = plain state = active end_marker\n"
    "  begin_marker name = nest state = active options = indent end_marker\n"
    "end_moduledef\n";

class MarkerThreads : public logtest::ManagerFixture {};

TEST_F(MarkerThreads, EachThreadHasItsOwnActivations) {
  Load(kConfig);
  ILogModule* m = Module("core");
  ASSERT_NE(nullptr, m);
  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  // Each thread writes only its own two slots, thread 3 for example slots 6 and 7, so no lock is
  // needed. The vector must keep its size while the threads run.
  std::vector<int> ids(kThreads * 2, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The loop variable is captured by value, because it changes while the threads are still
    // running.
    threads.emplace_back([m, t, &ids] {
      ids[2 * t] = m->ActivateMarker("plain");
      ids[2 * t + 1] = m->ActivateMarker("nest");
      for (int i = 0; i < kRounds; ++i) {
        // "nest" encloses "plain", so every round raises the shared depth once and lowers it once.
        m->MarkerBegin("nest", "t.src", 1);
        m->MarkerBegin("plain", "t.src", 2);
        m->Print(2, "t.src", 3, "work %d", t);
        m->MarkerEnd("plain", "t.src", 4);
        m->MarkerEnd("nest", "t.src", 5);
      }
      m->ForgetThread();
    });
  }
  // Everything below reads the results without a lock, so all threads must have ended first.
  for (auto& thread : threads) thread.join();
  m->Print(2, "t.src", 6, "last");

  std::set<int> unique(ids.begin(), ids.end());
  EXPECT_EQ(ids.size(), unique.size());
  // 0 would stand for a failed activation.
  EXPECT_EQ(0u, unique.count(0));

  std::vector<std::string> lines = Lines(Body(ReadFile("test.log")));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("Error last", lines.back());  // every indent was taken back
  int begins = 0, ends = 0, work = 0;
  for (const std::string& line : lines) {
    // The width of the indent depends on how many threads were inside "nest" at that moment, so it
    // is removed before comparing.
    std::string text = line.substr(line.find_first_not_of(' '));
    // Marker lines are compared as a whole, including the space at their end. Two lines that ran
    // into each other would match no branch and fail in the last one.
    if (text == "<MARKER_BEGIN> plain " || text == "<MARKER_BEGIN> nest ") {
      ++begins;
    } else if (text == "<MARKER_END> plain " || text == "<MARKER_END> nest ") {
      ++ends;
    } else if (text.rfind("Error work ", 0) == 0) {
      ++work;
    } else {
      EXPECT_EQ("Error last", text);
    }
  }
  // Each round writes two begin and two end lines: 2 * 8 * 50 = 800 of each, and 400 work lines.
  EXPECT_EQ(2 * kThreads * kRounds, begins);
  EXPECT_EQ(2 * kThreads * kRounds, ends);
  EXPECT_EQ(kThreads * kRounds, work);
}

}  // namespace
