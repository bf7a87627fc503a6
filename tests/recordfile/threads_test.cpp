// Several threads on the record-file table at once: readers of a memory file
// whose block a writer keeps growing, and threads with handles of their own.
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "recordfile/RecordFileTest.h"

using namespace rftest;

namespace {

char PatternAt(uint64_t i) { return static_cast<char>(i % 251); }

TEST(RecordFileThreads, ReadersFollowAGrowingSharedBlock) {
  VEKHANDLE writer = MustOpen("*growing", 7);
  std::atomic<bool> done{false};
  std::atomic<int> checked{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      std::string buf(1000, '\0');
      while (!done.load()) {
        VEKHANDLE h = 0;
        if (kVekOpenU8("*growing", 2, &h) != 0) continue;
        uint64_t at = 0;
        for (;;) {
          unsigned got = 0;
          ASSERT_EQ(kVekRead(h, buf.data(), 1000, &got), 0u);
          if (got == 0) break;
          for (unsigned i = 0; i < got; ++i) ASSERT_EQ(buf[i], PatternAt(at + i));
          at += got;
        }
        ASSERT_EQ(kVekClose(h), 0u);
        checked.fetch_add(1);
      }
    });
  }
  std::string chunk(3000, '\0');
  uint64_t written = 0;
  // Growth goes on until the readers have been through the file a few times.
  for (int round = 0; round < 400 || checked.load() < 8; ++round) {
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = PatternAt(written + i);
    MustWrite(writer, chunk);
    written += chunk.size();
  }
  done.store(true);
  for (std::thread& t : readers) t.join();
  EXPECT_GT(checked.load(), 0);
  EXPECT_EQ(SizeOf(writer), written);
  EXPECT_EQ(kVekClose(writer), 0u);
}

TEST(RecordFileThreads, HandlesOfTheirOwn) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t] {
      for (int round = 0; round < 50; ++round) {
        const std::string tag = std::to_string(t) + "-" + std::to_string(round);
        const std::string memory = "*own" + tag;
        const std::string path = "own" + std::to_string(t) + ".txt";
        VEKHANDLE m = MustOpen(memory, 7);
        VEKHANDLE f = MustOpen(path, 7);
        MustWrite(m, tag);
        MustWrite(f, tag);
        ASSERT_EQ(kVekSeek(m, 0, 0), 0u);
        ASSERT_EQ(kVekSeek(f, 0, 0), 0u);
        EXPECT_EQ(ReadRest(m), tag);
        EXPECT_EQ(ReadRest(f), tag);
        EXPECT_EQ(kVekClose(f), 0u);
        EXPECT_EQ(kVekClose(m), 0u);
        // Closed memory files hold their entries: keep the table from filling up.
        VEKHANDLE again = MustOpen(memory, 2);
        EXPECT_EQ(kVekMakePermanent(again, 0), 0u);
        EXPECT_EQ(kVekClose(again), 0u);
      }
    });
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace
