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
    if (b[i] != static_cast<unsigned char>(i * 31 + seed)) return ::testing::AssertionFailure() << "byte " << i;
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
  for (unsigned k = 0; k <= kRmMaxPad2nLog2; ++k) {
    EXPECT_EQ(D_RmAllocPad2n(k, SIZE_MAX), nullptr) << k;
    EXPECT_EQ(D_RmAllocPad2n(k, SIZE_MAX - (size_t{1} << k)), nullptr) << k;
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
  const size_t kPairs[][2] = {{0, 10}, {10, 0}, {1, 2}, {17, 5000}, {5000, 17}, {100, 100}, {64, 70000}, {70000, 3}};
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
// offset change when the block moves; these heaps force a move to a block of the
// other kind: one aligned to 64 bytes (offset 64), one that is not (offset < 64).
// A block of at least n bytes that is not 64-byte aligned (sizes are varied until
// the heap hands one out); null when none turns up.
void* MisalignedBlock(size_t n) {
  void* spare[32];
  int spares = 0;
  void* q = nullptr;
  for (size_t extra = 0; spares < 32; extra += 16) {
    q = std::malloc(n + extra);
    if (q == nullptr || Addr(q) % 64 != 0) break;
    spare[spares++] = q;
    q = nullptr;
  }
  while (spares > 0) std::free(spare[--spares]);
  return q;
}

void* MisalignedCalloc(size_t count, size_t size) {
  void* q = MisalignedBlock(count * size);
  if (q != nullptr) std::memset(q, 0, count * size);
  return q;
}

void* MisalignedCopy(void* old, size_t n) {
  void* q = MisalignedBlock(n);
  if (q == nullptr) return nullptr;
  std::memset(q, 0xEE, n);
  std::memcpy(q, old, malloc_usable_size(old) < n ? malloc_usable_size(old) : n);
  std::free(old);
  return q;
}

void* AlignedCopy(void* old, size_t n) {
  void* q = nullptr;
  if (posix_memalign(&q, 64, n) != 0) return nullptr;
  std::memset(q, 0xEE, n);
  std::memcpy(q, old, malloc_usable_size(old) < n ? malloc_usable_size(old) : n);
  std::free(old);
  return q;
}

void* AlignedCalloc(size_t count, size_t size) {
  void* q = nullptr;
  if (posix_memalign(&q, 64, count * size) != 0) return nullptr;
  std::memset(q, 0, count * size);
  return q;
}

TEST(Pad2nTest, ResizeToAnotherOffsetMovesContentAndLeavesNoStaleCopy) {
  struct Case {
    int line;
    bool startAligned;  // the first block is 64-byte aligned (offset 64)
    size_t from, to;
  };
  const Case kCases[] = {
      {__LINE__, true, 40, 200},   // offset falls: content moves down over its old place
      {__LINE__, true, 200, 40},
      {__LINE__, false, 40, 200},  // offset rises: content moves up
      {__LINE__, false, 200, 40},
  };
  for (unsigned k : {5u, 6u}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << "line " << c.line << " k=" << k);
      HeapSeam seam;
      seam.calls().calloc = c.startAligned ? &AlignedCalloc : &MisalignedCalloc;
      void* p = D_RmAllocPad2n(k, c.from);
      ASSERT_NE(p, nullptr);
      int before = static_cast<const int8_t*>(p)[-1];
      Fill(p, c.from, 9);
      seam.calls().realloc = c.startAligned ? &MisalignedCopy : &AlignedCopy;
      void* q = D_RmResizePad2n(c.from, p, k, c.to);
      ASSERT_NE(q, nullptr);
      int after = static_cast<const int8_t*>(q)[-1];
      if (k == 6) {
        EXPECT_NE(before, after);
      }
      EXPECT_EQ(Addr(q) % (size_t{1} << k), 0u);
      size_t keep = c.from < c.to ? c.from : c.to;
      EXPECT_TRUE(Holds(q, keep, 9));
      EXPECT_TRUE(Zero(q, keep, c.to));
      D_RmFreePad2n(q);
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
