// Aligned blocks: alignment, zero filling and the offset byte for every allowed
// alignment, refusals, and resizing that moves the content to a new offset.
#include <malloc.h>

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "RmMemLeak.h"
#include "runtime/mem/HeapSeam.h"

namespace {

const size_t kSizes[] = {0, 1, 2, 3, 7, 15, 16, 17, 63, 64, 65, 100, 1000, 4097, 70000};

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

void Fill(void* p, size_t n, unsigned seed) {
  auto* b = static_cast<unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 31 + seed);
}

::testing::AssertionResult Holds(const void* p, size_t n, unsigned seed) {
  auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) {
    if (b[i] != static_cast<unsigned char>(i * 31 + seed))
      return ::testing::AssertionFailure() << "byte " << i;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Zero(const void* p, size_t from, size_t to) {
  auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = from; i < to; ++i) {
    if (b[i] != 0) return ::testing::AssertionFailure() << "byte " << i << " is " << int(b[i]);
  }
  return ::testing::AssertionSuccess();
}

TEST(Pad2nTest, EveryAlignmentAcrossSizes) {
  for (unsigned k = 0; k <= kRmMaxPad2nLog2; ++k) {
    const size_t a = size_t{1} << k;
    for (size_t size : kSizes) {
      SCOPED_TRACE(testing::Message() << "k=" << k << " size=" << size);
      void* p = D_RmAllocPad2n(k, size);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(Addr(p) % a, 0u);
      int offset = static_cast<const int8_t*>(p)[-1];
      EXPECT_GE(offset, 1);
      EXPECT_LE(offset, static_cast<int>(a));
      EXPECT_TRUE(Zero(p, 0, size));
      Fill(p, size, k);  // the whole size is writable (ASan checks the bounds)
      EXPECT_EQ(D_RmFreePad2n(p), 1);
    }
  }
  EXPECT_EQ(D_RmFreePad2n(nullptr), 1);
}

TEST(Pad2nTest, SixteenByteBlockOfHundredZeros) {
  auto* p = static_cast<unsigned char*>(D_RmAllocPad2n(4, 100));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Addr(p) % 16, 0u);
  EXPECT_TRUE(Zero(p, 0, 100));
  D_RmFreePad2n(p);
}

TEST(Pad2nTest, RefusesAlignmentsTheOffsetByteCannotHoldAndOverflowingSizes) {
  for (unsigned k : {7u, 8u, 31u, 64u, 1000u}) {
    EXPECT_EQ(D_RmAllocPad2n(k, 16), nullptr) << k;
    EXPECT_EQ(D_RmResizePad2n(0, nullptr, k, 16), nullptr) << k;
  }
  {
    // The padded size is computed without wrapping: a size whose padding would
    // overflow never reaches the heap; the largest size that fits does.
    static size_t asked;
    HeapSeam seam;
    seam.calls().calloc = [](size_t count, size_t size) -> void* {
      asked = count * size;
      return nullptr;
    };
    for (unsigned k = 0; k <= kRmMaxPad2nLog2; ++k) {
      const size_t a = size_t{1} << k;
      asked = 0;
      EXPECT_EQ(D_RmAllocPad2n(k, SIZE_MAX), nullptr) << k;
      EXPECT_EQ(D_RmAllocPad2n(k, SIZE_MAX - 2 * a + 2), nullptr) << k;
      EXPECT_EQ(asked, 0u) << k;
      EXPECT_EQ(D_RmAllocPad2n(k, SIZE_MAX - 2 * a + 1), nullptr) << k;
      EXPECT_EQ(asked, SIZE_MAX - a + 1) << k;
    }
  }
  void* p = D_RmAllocPad2n(3, 10);
  ASSERT_NE(p, nullptr);
  Fill(p, 10, 1);
  EXPECT_EQ(D_RmResizePad2n(10, p, 3, SIZE_MAX - 4), nullptr);
  EXPECT_EQ(D_RmResizePad2n(10, p, 9, 20), nullptr);
  EXPECT_TRUE(Holds(p, 10, 1));
  D_RmFreePad2n(p);
}

TEST(Pad2nTest, ResizeKeepsContentAndZeroesTheGrowth) {
  const size_t kPairs[][2] = {{0, 10},    {10, 0},    {1, 2},      {17, 5000},
                              {5000, 17}, {100, 100}, {64, 70000}, {70000, 3}};
  for (unsigned k = 0; k <= kRmMaxPad2nLog2; ++k) {
    for (const auto& pair : kPairs) {
      size_t from = pair[0], to = pair[1];
      SCOPED_TRACE(testing::Message() << "k=" << k << " " << from << "->" << to);
      void* p = D_RmAllocPad2n(k, from);
      ASSERT_NE(p, nullptr);
      Fill(p, from, 5);
      void* q = D_RmResizePad2n(from, p, k, to);
      ASSERT_NE(q, nullptr);
      EXPECT_EQ(Addr(q) % (size_t{1} << k), 0u);
      size_t keep = from < to ? from : to;
      EXPECT_TRUE(Holds(q, keep, 5));
      EXPECT_TRUE(Zero(q, keep, to));
      Fill(q, to, 6);
      D_RmFreePad2n(q);
    }
  }
  void* fresh = D_RmResizePad2n(123, nullptr, 5, 40);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(Addr(fresh) % 32, 0u);
  EXPECT_TRUE(Zero(fresh, 0, 40));
  D_RmFreePad2n(fresh);
}

// glibc aligns its blocks to 16 bytes, so only alignments of 32 and 64 see the
// offset change when a block moves. This heap hands out blocks at a chosen
// distance from a 64-byte boundary, so that a resize is made to move from a block
// aligned to 64 (offset 64) to one that is not, and back.
class PoolHeap : public HeapSeam {
 public:
  explicit PoolHeap(size_t residue) {
    s_used = 0;
    s_residue = residue;
    calls().calloc = [](size_t count, size_t size) -> void* {
      void* p = Take(count * size);
      if (p != nullptr) std::memset(p, 0, count * size);
      return p;
    };
    calls().realloc = [](void* old, size_t n) -> void* {
      auto* q = static_cast<unsigned char*>(Take(n));
      if (q == nullptr) return nullptr;
      size_t keep = SizeOf(old) < n ? SizeOf(old) : n;
      std::memcpy(q, old, keep);
      std::memset(q + keep, 0xEE, n - keep);  // realloc leaves grown bytes undefined
      return q;
    };
    calls().free = [](void*) {};
  }
  // Blocks from now on start residue bytes past a 64-byte boundary.
  void SetResidue(size_t residue) { s_residue = residue; }

 private:
  static void* Take(size_t n) {
    size_t at = ((s_used + sizeof(size_t) + 63) & ~size_t{63}) + s_residue;
    if (at + n > sizeof s_pool) return nullptr;
    std::memcpy(s_pool + at - sizeof(size_t), &n, sizeof n);
    s_used = at + n;
    return s_pool + at;
  }
  static size_t SizeOf(const void* p) {
    size_t n;
    std::memcpy(&n, static_cast<const unsigned char*>(p) - sizeof n, sizeof n);
    return n;
  }
  alignas(64) static inline unsigned char s_pool[1 << 16];
  static inline size_t s_used;
  static inline size_t s_residue;
};

TEST(Pad2nTest, ResizeToAnotherOffsetMovesContentAndLeavesNoStaleCopy) {
  struct Case {
    int line;
    size_t fromResidue, toResidue;  // where the old and the new block start
    size_t from, to;
  };
  const Case kCases[] = {
      // Offset 64 to 48: the content moves down over its old place.
      {__LINE__, 0, 16, 40, 200},
      {__LINE__, 0, 16, 200, 40},
      // Offset 16 to 64: the content moves up.
      {__LINE__, 48, 0, 40, 200},
      {__LINE__, 48, 0, 200, 40},
      {__LINE__, 16, 48, 100, 100},
  };
  for (unsigned k : {5u, 6u}) {
    const size_t a = size_t{1} << k;
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << "line " << c.line << " k=" << k);
      PoolHeap heap(c.fromResidue);
      void* p = D_RmAllocPad2n(k, c.from);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(static_cast<const int8_t*>(p)[-1], static_cast<int>(a - c.fromResidue % a));
      Fill(p, c.from, 9);
      heap.SetResidue(c.toResidue);
      void* q = D_RmResizePad2n(c.from, p, k, c.to);
      ASSERT_NE(q, nullptr);
      EXPECT_EQ(static_cast<const int8_t*>(q)[-1], static_cast<int>(a - c.toResidue % a));
      EXPECT_EQ(Addr(q) % a, 0u);
      size_t keep = c.from < c.to ? c.from : c.to;
      EXPECT_TRUE(Holds(q, keep, 9));
      EXPECT_TRUE(Zero(q, keep, c.to));
    }
  }
}

TEST(Pad2nTest, ResizeFailureKeepsTheBlock) {
  void* p = D_RmAllocPad2n(6, 50);
  ASSERT_NE(p, nullptr);
  Fill(p, 50, 3);
  {
    HeapSeam seam;
    seam.FailAll();
    EXPECT_EQ(D_RmResizePad2n(50, p, 6, 5000), nullptr);
    EXPECT_EQ(D_RmAllocPad2n(2, 8), nullptr);
  }
  EXPECT_TRUE(Holds(p, 50, 3));
  D_RmFreePad2n(p);
}

}  // namespace
