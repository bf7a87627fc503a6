// Checkpoints: numbering, sharing of one record by copies, and its release.
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RmMemLeak.h"
#include "runtime/mem/HeapSeam.h"

namespace {

// Counts the non-null blocks that the library releases, which is how the tests see when a
// checkpoint record shared by several objects goes away. CountFrees resets the count and hooks the
// heap table's free entry, and its base class restores the table. The count is global because the
// hook is a plain function without captures, and atomic because threads drop copies concurrently.
std::atomic<int> g_frees{0};

// Counts the blocks the library frees while it is installed.
class CountFrees : public HeapSeam {
 public:
  CountFrees() {
    g_frees = 0;
    calls().free = [](void* p) {
      if (p != nullptr) ++g_frees;
      std::free(p);
    };
  }
};

TEST(CheckPointTest, NumbersComeFromOneCounterAndCopiesShareThem) {
  CRmCheckPoint none;
  // UINT64_MAX marks an object for which no checkpoint has been set.
  EXPECT_EQ(none.GetNumber(), UINT64_MAX);
  CRmCheckPoint a, b;
  EXPECT_EQ(a.SetCheckPointNow(), nullptr);
  b.SetCheckPointNow();
  ASSERT_NE(a.GetNumber(), UINT64_MAX);
  EXPECT_EQ(b.GetNumber(), a.GetNumber() + 1);

  CRmCheckPoint copy(a);
  CRmCheckPoint assigned;
  assigned = a;
  EXPECT_EQ(copy.GetNumber(), a.GetNumber());
  EXPECT_EQ(assigned.GetNumber(), a.GetNumber());
  // Setting a new checkpoint moves only this object on.
  uint64_t old = a.GetNumber();
  // a moves to a record of its own, while copy and assigned stay on the old one.
  a.SetCheckPointNow();
  EXPECT_GT(a.GetNumber(), b.GetNumber());
  EXPECT_EQ(copy.GetNumber(), old);
}

TEST(CheckPointTest, SharedRecordIsFreedOnceWhenTheLastCopyGoes) {
  CountFrees counting;
  {
    // Created on the heap so that the original can be destroyed while its copy lives on.
    auto* first = new CRmCheckPoint;
    first->SetCheckPointNow();
    CRmCheckPoint second(*first);
    delete first;
    EXPECT_EQ(g_frees, 0);
    EXPECT_NE(second.GetNumber(), UINT64_MAX);
  }
  EXPECT_EQ(g_frees, 1);

  // Assignment releases the target's own record, and self-assignment keeps it.
  CRmCheckPoint x, y;
  x.SetCheckPointNow();
  y.SetCheckPointNow();
  // The count restarts so that just the assignments below are measured.
  g_frees = 0;
  CRmCheckPoint& alias = x;
  x = alias;
  EXPECT_EQ(g_frees, 0);
  EXPECT_NE(x.GetNumber(), UINT64_MAX);
  y = x;
  // y was the only owner of its record, so taking over x's record frees it.
  EXPECT_EQ(g_frees, 1);
  EXPECT_EQ(y.GetNumber(), x.GetNumber());
  x.SetCheckPointNow();  // y still holds the old record
  EXPECT_EQ(g_frees, 1);
}

TEST(CheckPointTest, ThreadsCopyingOneCheckPointFreeItsRecordOnce) {
  CountFrees counting;
  {
    // shared lives in the inner scope and outlasts the threads, so the record has an owner until
    // after the joins and its one free falls at the closing brace.
    CRmCheckPoint shared;
    shared.SetCheckPointNow();
    const uint64_t number = shared.GetNumber();
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
          CRmCheckPoint copy(shared);
          CRmCheckPoint other;
          other = copy;
          if (other.GetNumber() != number) ++mismatches;
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(g_frees, 0);
  }
  EXPECT_EQ(g_frees, 1);
}

TEST(CheckPointTest, DebugHeapQueriesReportNothing) {
  CRmCheckPoint a, b;
  a.SetCheckPointNow();
  void* block = D_RmAlloc(1000);
  b.SetCheckPointNow();
  // The 1000-byte block was allocated between the two checkpoints and is still live, yet every
  // query returns 0.
  EXPECT_EQ(a.SizeAfterThis(), 0u);
  EXPECT_EQ(a.SizeBeetween(b), 0u);
  EXPECT_EQ(RmMemSizeOfAllObjectsBeetween(a, b), 0u);
  EXPECT_EQ(RmMemCheckPtr(block, 1000), 0u);
  D_RmFree(block);
}

}  // namespace
