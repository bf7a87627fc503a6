// Many threads logging into one file: every line whole, none lost, no deadlock,
// also while some threads restart or abandon their lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "LogTestUtil.h"

using logtest::Body;
using logtest::ReadFile;

namespace {

// Several threads write numbered lines through shared modules into one file, and ExpectWholeLines
// then parses the file to prove that no line was torn, lost or reordered within its thread. The
// file is read only after the threads are joined. The second test mixes in lines that are begun
// but never ended, which must neither reach the file nor hold up other threads.
class ThreadsTest : public logtest::ManagerFixture {};

constexpr int kThreads = 8;
constexpr int kLines = 400;

// Checks that the body holds exactly kLines lines "T<t> L<i> <filler>" per thread, in order.
void ExpectWholeLines(const std::string& body, int threads) {
  // A new key starts at 0, so each thread's first line must be L0. Threads may interleave freely.
  std::map<int, int> next;
  for (const std::string& line : logtest::Lines(body)) {
    int t = -1, i = -1, filler = 0;
    char tail[80] = "";
    // %n does not count towards the result, so 3 means both numbers and the tail were read. For
    // "T3 L12 xxx" filler becomes 7, the offset of the first x.
    ASSERT_EQ(3, std::sscanf(line.c_str(), "T%d L%d %n%79s", &t, &i, &filler, tail)) << line;
    // Comparing up to the end of the line also catches text glued on behind the filler.
    ASSERT_EQ(std::string(40, 'x'), line.substr(static_cast<size_t>(filler))) << line;
    ASSERT_EQ(next[t], i) << "thread " << t;
    next[t] = i + 1;
  }
  ASSERT_EQ(static_cast<size_t>(threads), next.size());
  for (auto& [t, count] : next) EXPECT_EQ(kLines, count) << "thread " << t;
}

}  // namespace

TEST_F(ThreadsTest, PrintAndStreamLinesStayWhole) {
  Load("logfilename = t.log messageformat = message crnl autocreatemodules = on linelength = 0");
  ILogModule* shared = Module("shared");
  ILogModule* second = Module("second");
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([=] {
      // Two modules share the file, so lines must stay whole across modules as well as within one.
      ILogModule* m = t % 2 == 0 ? shared : second;
      for (int i = 0; i < kLines; ++i) {
        // Even lines go out in one Print call. Odd ones are streamed in two statements of 20
        // characters each, so the line stays open in between while other threads write.
        if (i % 2 == 0) {
          m->Print(2, "t.cpp", i, "T%d L%d %s", t, i, std::string(40, 'x').c_str());
        } else {
          *m << lmBegin << "T" << t << " L" << i << " " << std::string(20, 'x').c_str();
          *m << std::string(20, 'x').c_str() << lmError << lmEnd;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ExpectWholeLines(Body(ReadFile("t.log")), kThreads);
}

TEST_F(ThreadsTest, RestartedAndForgottenLinesDoNotBlockOthers) {
  Load("logfilename = t.log messageformat = message crnl autocreatemodules = on linelength = 0");
  ILogModule* m = Module("shared");
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([=] {
      for (int i = 0; i < kLines; ++i) {
        // Every third time thread 0 begins a line and drops it through ForgetThread before writing
        // its real one.
        if (t == 0 && i % 3 == 0) {
          *m << lmBegin << "abandoned";
          m->ForgetThread();
        }
        // The next lmBegin on the same thread must discard this open line.
        if (t == 1 && i % 3 == 0) *m << lmBegin << "restarted";
        *m << lmBegin << "T" << t << " L" << i << " " << std::string(40, 'x').c_str() << lmEnd;
        if (t == 2 && i % 5 == 0) m->SetLogLevel(6);
      }
      if (t == 3) *m << lmBegin << "ended mid-line by thread exit";
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Printed once the threads are gone, this shows that thread 3's unfinished line blocks nobody.
  m->Print(2, "t.cpp", 0, "T%d L%d %s", kThreads, 0, std::string(40, 'x').c_str());
  std::string body = Body(ReadFile("t.log"));
  EXPECT_EQ(std::string::npos, body.find("abandoned"));
  EXPECT_EQ(std::string::npos, body.find("restarted"));
  EXPECT_EQ(std::string::npos, body.find("mid-line"));
  std::string last = "T" + std::to_string(kThreads) + " L0 " + std::string(40, 'x') + "\n";
  ASSERT_GE(body.size(), last.size());
  EXPECT_EQ(last, body.substr(body.size() - last.size()));
  // The extra line is cut off because the check demands exactly kLines lines from each thread.
  body.resize(body.size() - last.size());
  ExpectWholeLines(body, kThreads);
}
