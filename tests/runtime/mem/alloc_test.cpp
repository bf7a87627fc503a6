// The allocation family: zero filling, resizing, string copies, failure paths and
// the container allocator.
#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RmMemLeak.h"
#include "runtime/RmAllocator.h"
#include "runtime/mem/HeapSeam.h"

namespace {

bool AllBytesAre(const void* p, size_t from, size_t to, unsigned char value) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = from; i < to; ++i) {
    if (b[i] != value) return false;
  }
  return true;
}

// A block that malloc hands out dirty, so that zero filling is visible.
void* DirtyMalloc(size_t n) {
  void* p = std::malloc(n);
  if (p != nullptr) std::memset(p, 0xEE, malloc_usable_size(p));
  return p;
}

TEST(AllocTest, BlocksAreZeroFilledAndZeroSizeIsABlock) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{24}, size_t{1000}, size_t{1} << 20}) {
    void* p = D_RmAlloc(size);
    ASSERT_NE(p, nullptr) << size;
    EXPECT_TRUE(AllBytesAre(p, 0, size, 0)) << size;
    EXPECT_EQ(D_RmFree(p), 1);
  }
  EXPECT_EQ(D_RmFree(nullptr), 1);
  void* c = D_RmAlloc_C(8);
  ASSERT_NE(c, nullptr);
  std::free(c);  // blocks belong to the runtime heap
}

TEST(AllocTest, ReAllocTable) {
  struct Case {
    int line;
    size_t oldSize;  // 0: start from a null pointer
    size_t newSize;
  };
  const Case kCases[] = {
      {__LINE__, 0, 40},                            // null: a zeroed new block
      {__LINE__, 16, 4000},                         // grow in place or move
      {__LINE__, 100, 1 << 20},                     // grow into an mmapped block
      {__LINE__, 1 << 20, 100},                     // shrink keeps the prefix
      {__LINE__, 64, 64},       {__LINE__, 64, 0},  // 0 keeps a valid block
  };
  HeapSeam seam;
  // Dirty memory for every reallocation, so that only the zero fill can clear it.
  seam.calls().realloc = [](void* p, size_t n) -> void* {
    void* q = DirtyMalloc(n);
    if (q == nullptr) return nullptr;
    size_t keep = malloc_usable_size(p) < n ? malloc_usable_size(p) : n;
    std::memcpy(q, p, keep);
    std::free(p);
    return q;
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    unsigned char* p = nullptr;
    if (c.oldSize != 0) {
      p = static_cast<unsigned char*>(D_RmAlloc(c.oldSize));
      ASSERT_NE(p, nullptr);
      for (size_t i = 0; i < c.oldSize; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
    }
    size_t oldUsable = p != nullptr ? malloc_usable_size(p) : 0;
    auto* q = static_cast<unsigned char*>(D_RmReAlloc(p, c.newSize));
    ASSERT_NE(q, nullptr);
    size_t keep = c.oldSize < c.newSize ? c.oldSize : c.newSize;
    for (size_t i = 0; i < keep; ++i) ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7 + 1)) << i;
    // Everything beyond the old usable size is zero, up to what the caller may use.
    size_t usable = malloc_usable_size(q);
    EXPECT_TRUE(AllBytesAre(q, oldUsable > keep ? oldUsable : keep, usable, 0));
    EXPECT_GE(usable, c.newSize);
    D_RmFree(q);
  }
}

TEST(AllocTest, FailuresReturnNullAndKeepTheOldBlock) {
  char* p = D_rm_strdup("keep me");
  ASSERT_NE(p, nullptr);
  {
    HeapSeam seam;
    seam.FailAll();
    EXPECT_EQ(D_RmAlloc(10), nullptr);
    EXPECT_EQ(D_RmReAlloc(p, 1000), nullptr);
    EXPECT_EQ(D_RmReAlloc_C(nullptr, 10), nullptr);
    EXPECT_EQ(D_rm_strdup("x"), nullptr);
    EXPECT_EQ(D_rm_wcsdup(u"x"), nullptr);
  }
  EXPECT_STREQ(p, "keep me");
  D_RmFree(p);
}

TEST(AllocTest, StringCopies) {
  char* s = D_rm_strdup("na\xC3\xAFve");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "na\xC3\xAFve");
  D_RmFree(s);
  char16_t* w = D_rm_wcsdup(u"wide \u20AC");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::u16string(w), u"wide \u20AC");
  D_RmFree(w);
  char* empty = D_rm_strdup("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], '\0');
  D_RmFree(empty);
  EXPECT_EQ(D_rm_strdup(nullptr), nullptr);
  EXPECT_EQ(D_rm_wcsdup(nullptr), nullptr);
}

TEST(AllocTest, StackPairAndArrayDelete) {
  char local[4];
  EXPECT_EQ(D_RmAllocA(local, sizeof local), local);
  EXPECT_EQ(D_RmFreeA(local), 1);
  delete_mfc_data(new unsigned char[32]);  // a mismatched delete would show under ASan
}

TEST(AllocTest, ContainerAllocatorZeroFillsAndThrowsBadAllocation) {
  vek::RmAllocator<int> alloc;
  int* p = alloc.allocate(100);
  EXPECT_TRUE(AllBytesAre(p, 0, 100 * sizeof(int), 0));
  alloc.deallocate(p, 100);

  std::vector<int, vek::RmAllocator<int>> v(50, 7);
  EXPECT_EQ(v[49], 7);

  HeapSeam seam;
  seam.FailAll();
  try {
    v.resize(1000);
    FAIL() << "no exception";
  } catch (const std::bad_alloc& e) {
    EXPECT_STREQ(e.what(), "bad allocation");
  }
  EXPECT_EQ(v.size(), 50u);
}

}  // namespace
