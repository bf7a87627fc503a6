// The arena: pieces of large blocks, alignment, new blocks, copies, exhaustion.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "Engine/Include/RmSimpleMemoryManager.h"
#include "runtime/mem/HeapSeam.h"

namespace {

using rmm::SimpleMemoryManager;

// These tests judge an arena by the distances between the pointers it returns and by its count of
// blocks. The first test uses the library's shared arena, so it must empty it before measuring;
// the others build their own and start with no block. The last one makes the heap fail and checks
// the exception.
TEST(Arena, TheLibrarysArenaServesPiecesOfOneBlock) {
  SimpleMemoryManager& arena = rmm::cjkSimpleMemoryManager;
  EXPECT_EQ(arena.blockSize(), 32768u);
  arena.freeAllMemory();
  unsigned char* a = arena.getMemory(1);
  // The first request ends at offset 1, and a size of 8 is aligned to 8, so 7 bytes are skipped.
  unsigned char* b = arena.getMemory(8);
  EXPECT_EQ(b - a, 8);
  EXPECT_EQ(arena.blockCount(), 1u);
  arena.freeAllMemory();
  EXPECT_EQ(arena.blockCount(), 0u);
}

TEST(Arena, ABlockFillsThenTheNextStarts) {
  SimpleMemoryManager arena;
  unsigned char* first = arena.getMemory(1000);
  // 1000 is a multiple of 8, so no padding creeps in: 32 requests end at 32000 and leave 768
  // bytes.
  for (int i = 1; i < 32; ++i) arena.getMemory(1000);
  unsigned char* last = arena.getMemory(768);  // exactly the 32768th byte
  EXPECT_EQ(last - first, 32000);
  EXPECT_EQ(arena.blockCount(), 1u);
  unsigned char* next = arena.getMemory(1, 1);
  EXPECT_EQ(arena.blockCount(), 2u);
  EXPECT_NE(next, last + 768);
}

TEST(Arena, AlignmentByRequestSize) {
  struct Case {
    int line;
    size_t size;
    size_t alignment;
  };
  // The default alignment is the largest power of two not above the size, capped at 8: 3 gives 2,
  // 7 gives 4, 100 gives 8. The one-byte request before it leaves the offset at 1, so the distance
  // equals the alignment.
  const Case kCases[] = {{__LINE__, 0, 1}, {__LINE__, 1, 1}, {__LINE__, 2, 2}, {__LINE__, 3, 2},
                         {__LINE__, 4, 4}, {__LINE__, 7, 4}, {__LINE__, 8, 8}, {__LINE__, 100, 8}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    SimpleMemoryManager arena;
    unsigned char* base = arena.getMemory(1);
    unsigned char* p = arena.getMemory(c.size);
    EXPECT_EQ(static_cast<size_t>(p - base), c.alignment);
  }
}

TEST(Arena, ExplicitAlignmentHoldsForTheAddress) {
  SimpleMemoryManager arena;
  arena.getMemory(3);
  for (size_t alignment : {16u, 64u, 4096u}) {
    unsigned char* p = arena.getMemory(10, alignment);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment;
  }
}

TEST(Arena, ALargerRequestGetsABlockOfItsOwn) {
  SimpleMemoryManager arena(1024);
  arena.getMemory(10);
  unsigned char* big = arena.getMemory(5000);
  std::memset(big, 0x7E, 5000);  // all of it is the caller's
  EXPECT_EQ(arena.blockCount(), 2u);
  // The big block is full and the arena does not go back to the 1014 bytes left in the first, so
  // even one byte needs a third block.
  arena.getMemory(1);
  EXPECT_EQ(arena.blockCount(), 3u);
}

TEST(Arena, NewBlocksAreZeroAndFreeAllStartsOver) {
  SimpleMemoryManager arena(65536);
  unsigned char* p = arena.getMemory(65536);
  for (size_t i = 0; i < 65536; i += 4093) EXPECT_EQ(p[i], 0);
  std::memset(p, 0xFF, 65536);
  arena.freeAllMemory();
  EXPECT_EQ(arena.blockCount(), 0u);
  unsigned char* q = arena.getMemory(16);
  EXPECT_EQ(arena.blockCount(), 1u);
  EXPECT_EQ(q[0], 0);
  EXPECT_EQ(q[15], 0);
}

TEST(Arena, ACopyHoldsTheSameBytesAndContinuesAtTheSamePlace) {
  SimpleMemoryManager arena(256);
  unsigned char* a = arena.getMemory(200);
  std::memset(a, 0x11, 200);
  // 200 + 100 exceeds 256, so b starts a block; it ends at 100, which the next 8-byte request
  // rounds up to 104.
  unsigned char* b = arena.getMemory(100);  // a second block
  std::memset(b, 0x22, 100);
  SimpleMemoryManager copy(arena);
  EXPECT_EQ(copy.blockCount(), 2u);
  unsigned char* next = arena.getMemory(8);
  unsigned char* copyNext = copy.getMemory(8);
  EXPECT_EQ(next - b, 104);
  EXPECT_EQ(copyNext[-104], 0x22);  // the copy of b, then the alignment gap
  EXPECT_EQ(copyNext[-5], 0x22);
  EXPECT_EQ(copyNext[-4], 0);
  EXPECT_NE(copyNext, next);
}

TEST(Arena, ExhaustionThrowsBadAllocation) {
  SimpleMemoryManager arena;
  HeapSeam heap;
  heap.FailAll();
  try {
    arena.getMemory(10);
    FAIL() << "no exception";
  } catch (const std::bad_alloc& e) {
    EXPECT_STREQ(e.what(), "bad allocation");
  }
  // The failed request must not leave a block counted.
  EXPECT_EQ(arena.blockCount(), 0u);
}

}  // namespace
