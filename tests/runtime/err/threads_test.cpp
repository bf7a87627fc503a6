// Several threads record at once: each keeps its own state, and the dump file
// they share gets every line whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RmErrRec.h"
#include "runtime/err/DumpSettings.h"
#include "runtime/err/ErrState.h"

namespace {

// Half of the threads record one error code and half the other, each with its own text, so state
// leaking between threads shows up as a wrong code, text or level in some round.
TEST(ErrThreads, OwnStateAndWholeDumpLines) {
  const std::string file = std::string(std::getenv("VEK_TEST_SCRATCH")) + "/threads.log";
  DumpSettings dump(true, std::u16string(file.begin(), file.end()));
  constexpr int kThreads = 4;
  constexpr int kRecords = 300;
  // Each thread writes its own int, which is a separate memory location, so the threads need no
  // lock. A vector<bool> would pack the flags into shared words.
  std::vector<int> ok(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &ok] {
      const VEKERR mine = t % 2 == 0 ? FILE_OPEN_ERR : FILE_READ_ERR;
      int good = 0;
      for (int i = 0; i < kRecords; ++i) {
        kVekResetErrorsAndLevels();
        int level = kVekStartErrorSection("t", nullptr);
        const std::string text = "thread " + std::to_string(t);
        _kVekSetError(API_CRYPT_MISS_WARN, 0, nullptr, 0, "w", t);
        _kVekSetError(mine, 0, text.c_str(), 0, "w", t);
        kVekStopErrorSection(level, false);
        // The warning recorded just before must not count as the first error, and its null text
        // must add nothing to the thread's text. Stopping the section must bring the level back to
        // 0.
        good += ThreadError().m_First == mine && ThreadText() == text &&
                ThreadXml().find(text) != std::string::npos && ThreadError().m_Section.m_Level == 0;
      }
      ok[t] = good;
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(ok[t], kRecords) << "thread " << t;

  std::ifstream in(file);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    // The last hex digit is left open so that both error codes match. The opening quote ties the
    // text to the start of its field.
    const bool error_line = line.find("error code = 0X8004C10") != std::string::npos &&
                            line.find("\"thread ") != std::string::npos;
    const bool warning_line =
        line.find("error code = 0X4C41C (API_CRYPT_MISS_WARN) \"\"") != std::string::npos;
    ASSERT_TRUE(error_line || warning_line) << line;
  }
  // Each round writes a warning and an error, so 2 * 4 * 300 = 2400 lines. A lost or split line
  // changes this count even if its pieces look valid.
  EXPECT_EQ(lines, 2 * kThreads * kRecords);
}

}  // namespace
