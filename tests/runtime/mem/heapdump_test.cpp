// The heap summary: heap figures from the runtime heap's totals and the address
// space split into private committed memory and the rest.
#include <sys/mman.h>

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "RmMemLeak.h"
#include "platform/AddressSpace.h"

#if defined(__SANITIZE_ADDRESS__)
#define VEK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEK_ASAN 1
#endif
#endif

namespace {

struct Dump {
  int status = 0;
  size_t used = 0, blocks = 1, priv = 0, free = 0, other = 0;
};

Dump Take() {
  Dump d;
  d.used = RmHeapdump(&d.status, &d.blocks, &d.priv, &d.free, &d.other);
  return d;
}

TEST(HeapdumpTest, AddressSpaceIsSplitWhole) {
  const size_t kCommit = 16u << 20;
  Dump before = Take();
  EXPECT_EQ(before.status, kRmHeapEnd);
  EXPECT_EQ(before.blocks, 0u);  // glibc keeps no count of blocks in use
  EXPECT_EQ(before.priv + before.other, vek::platform::highest_app_address());

  void* commit = mmap(nullptr, kCommit, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(commit, MAP_FAILED);
  void* shared = mmap(nullptr, kCommit, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  Dump during = Take();
  munmap(commit, kCommit);
  munmap(shared, kCommit);
  // The private mapping counts, the shared one does not (a little slack for the
  // test's own allocations in between).
  EXPECT_GE(during.priv, before.priv + kCommit);
  EXPECT_LT(during.priv, before.priv + 2 * kCommit);
  EXPECT_EQ(during.priv + during.other, vek::platform::highest_app_address());

  // Every output may be null; nothing allocates between these two calls.
  size_t used = RmHeapdump(nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(used, Take().used);
}

TEST(HeapdumpTest, HeapFiguresFollowTheHeap) {
#ifdef VEK_ASAN
  GTEST_SKIP() << "AddressSanitizer replaces the runtime heap, whose totals then stay still";
#else
  const size_t kBig = 32u << 20;
  Dump before = Take();
  void* big = std::malloc(kBig);
  ASSERT_NE(big, nullptr);
  Dump during = Take();
  EXPECT_GE(during.used, before.used + kBig);
  std::free(big);

  std::vector<void*> blocks(2000);
  for (auto& b : blocks) b = std::malloc(1000);
  for (size_t i = 0; i < blocks.size(); i += 2) {
    std::free(blocks[i]);
    blocks[i] = nullptr;
  }
  Dump holes = Take();
  EXPECT_GE(holes.free, 900u * 1000u);
  for (void* b : blocks) std::free(b);
#endif
}

TEST(HeapdumpTest, HeapCheckAnswersSound) { EXPECT_EQ(RmMemCheckHeap(nullptr), 0u); }

}  // namespace
