// The memory-layout report and the heap summary from several threads at once: the
// page list stays whole and every line comes out whole.
#include <atomic>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RmMemLeak.h"
#include "runtime/mem/StdoutCapture.h"

namespace {

std::atomic<int> g_callbacks{0};

int Count(VEKPAGESTRUCT*) {
  ++g_callbacks;
  return 0;
}

TEST(LayoutThreadsTest, ConcurrentReportsKeepThePageListAndLinesWhole) {
  static constexpr int kThreads = 6, kReports = 20;
  RmLogMemoryLayoutEnable(1, &Count);
  std::string out = CaptureStdout([] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        auto* page = reinterpret_cast<VEKPAGESTRUCT*>(static_cast<uintptr_t>(0x10000 * (t + 1)));
        RmLogMemoryLayoutHPAGE(page);
        for (int i = 0; i < kReports; ++i) {
          RmLogMemoryLayout("page", page);
          size_t used = RmHeapdump(nullptr, nullptr, nullptr, nullptr, nullptr);
          (void)used;
        }
        RmLogMemoryLayout(nullptr, page);
      });
    }
    for (auto& th : threads) th.join();
  });
  RmLogMemoryLayoutEnable(0, nullptr);

  std::istringstream in(out);
  const std::regex shape(R"(\d+ +(\d+) +(page|Del ) Free: .* stacks)");
  int lines = 0, removals = 0;
  std::vector<int> slotsSeen;
  for (std::string line; std::getline(in, line); ++lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    int slot = std::stoi(m[1]);
    // Slot 0 is the null slot; each thread's page has a slot of its own after it.
    EXPECT_GE(slot, 1);
    EXPECT_LE(slot, kThreads);
    if (m[2] == "Del ") ++removals;
  }
  EXPECT_EQ(lines, kThreads * (kReports + 1));
  EXPECT_EQ(removals, kThreads);
  EXPECT_GT(g_callbacks, 0);
}

}  // namespace
