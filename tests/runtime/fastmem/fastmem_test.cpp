// The small-block allocator: size classes, strings, failures, the tidy-up and its
// workers, and the start and stop.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "Engine/Include/LogMan.h"
#include "Engine/Include/RmFastMem.h"
#include "Engine/Include/VekCS.h"
#include "common/FakeLogModule.h"
#include "platform/Pages.h"
#include "runtime/FastMemState.h"
#include "runtime/fastmem/FastMemFixture.h"
#include "runtime/mem/HeapSeam.h"

namespace early_use {
// Set by a load-time constructor in another source of this program, so it has its final value
// before main runs.
extern bool tables_after_early_alloc;
}

namespace {

using namespace vek::fastmem;

// Allocates n blocks of size, in allocation order.
std::vector<char*> AllocMany(size_t n, size_t size) {
  std::vector<char*> blocks;
  blocks.reserve(n);
  for (size_t i = 0; i < n; ++i) blocks.push_back(static_cast<char*>(D_alloc_small(size)));
  return blocks;
}

// Clears the vector as well, so that a test can fill it again without holding stale pointers.
void FreeAll(std::vector<char*>& blocks, size_t size) {
  for (char* b : blocks) D_free_small(b, size);
  blocks.clear();
}

TEST(FastMemStart, AnAllocationBeforeTheLoadOrderStartsTheAllocator) {
  EXPECT_TRUE(early_use::tables_after_early_alloc);
}

TEST_F(FastMemTest, EverySizeOfAClassSharesItsBlocks) {
  for (int cls = 1; cls <= kClasses; ++cls) {
    // A class serves the eight sizes from s - 7 to s; class 3, for instance, has blocks of 24
    // bytes and takes requests of 17 to 24.
    const size_t s = block_size(cls);
    SCOPED_TRACE(cls);
    // A fresh class carves a chunk: the first block, then its neighbour.
    char* a = static_cast<char*>(D_alloc_small(s - 7));
    char* b = static_cast<char*>(D_alloc_small(s));
    ASSERT_NE(a, nullptr);
    // Blocks of even classes are multiples of 16 bytes long, so a 16-byte aligned first block
    // keeps its followers aligned too. Odd classes can promise 8 at most.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % (cls % 2 == 0 ? 16 : 8), 0u);
    // Without the class's offset, the first block's address must fall on a page boundary.
    EXPECT_EQ((reinterpret_cast<uintptr_t>(a) - first_block_offset(cls)) % vek::platform::page_size(), 0u);
    EXPECT_EQ(b, a + s);
    EXPECT_EQ(class_chunks(cls), 1u);
    // Both neighbours are filled to their full length. If blocks overlapped, filling b would
    // change the last byte of a.
    std::memset(a, 0xA5, s);  // the whole block is the caller's
    std::memset(b, 0x5A, s);
    EXPECT_EQ(static_cast<unsigned char>(a[s - 1]), 0xA5);
    // A block freed under one size of the class comes back for another.
    D_free_small(a, s - 7);
    // The block freed last is handed out first, which is why the exact address can be expected.
    EXPECT_EQ(D_alloc_small(s), a);
    D_free_small(a, s);
    EXPECT_EQ(D_alloc_small(s - 3), a);
    D_free_small(a, s - 3);
    D_free_small(b, s);
  }
}

TEST_F(FastMemTest, ZeroAndLargeSizes) {
  EXPECT_EQ(D_alloc_small(0), nullptr);
  D_free_small(nullptr, 8);
  // 129 is the first size past the largest class, 16 * 8 = 128, so it goes to the heap and comes
  // back zeroed.
  auto* big = static_cast<unsigned char*>(D_alloc_small(129));
  ASSERT_NE(big, nullptr);
  EXPECT_GE(malloc_usable_size(big), 129u);  // a heap block
  EXPECT_TRUE(std::all_of(big, big + 129, [](unsigned char c) { return c == 0; }));
  D_free_small(big, 129);
  void* small = D_alloc_small(8);
  D_free_small(small, 0);  // size 0: nothing
  // One block is still out, which shows that the free with size 0 did not put it back.
  EXPECT_EQ(class_free_blocks(1), blocks_per_chunk(1) - 1);
  D_free_small(small, 8);
  // The one mapped chunk belongs to class 1; the 129-byte block took none.
  EXPECT_EQ(counts().chunks_mapped, 1u);
}

TEST_F(FastMemTest, AFreshChunkOfClassOneYields16383Blocks) {
  std::vector<char*> blocks = AllocMany(16383, 8);
  EXPECT_EQ(class_chunks(1), 1u);
  EXPECT_EQ(class_free_blocks(1), 0u);
  std::vector<char*> sorted = blocks;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  // 16383 distinct 8-byte blocks whose first and last starts lie 16382 * 8 = 131056 bytes apart
  // leave no gap between them.
  EXPECT_EQ(sorted.back() - sorted.front(), 16382 * 8);
  // Size 1 belongs to the same class, whose chunk is now used up, so this request has to bring in
  // a second one.
  blocks.push_back(static_cast<char*>(D_alloc_small(1)));
  EXPECT_EQ(class_chunks(1), 2u);
  FreeAll(blocks, 8);
  EXPECT_EQ(class_free_blocks(1), 2 * 16383u);
}

TEST_F(FastMemTest, StringsCarryTheirLengthByte) {
  struct Case {
    int line;
    size_t n;
    // Otherwise n + 1, the size of the whole block with this byte included, which is what free_str
    // needs to find the class. For n = 126 it is 127. With n = 127 the string already goes to the
    // heap, although 128 bytes would still fit class 16.
    unsigned char lengthByte;  // 0: a heap block
  };
  const Case kCases[] = {
      {__LINE__, 1, 2}, {__LINE__, 7, 8}, {__LINE__, 126, 127}, {__LINE__, 127, 0}, {__LINE__, 5000, 0}};
  EXPECT_EQ(D_alloc_str(0), nullptr);
  free_str(nullptr);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    char* s = D_alloc_str(c.n);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(static_cast<unsigned char>(s[-1]), c.lengthByte);
    // Together with the terminator this uses exactly n bytes, so n includes the terminating zero.
    std::memset(s, 'x', c.n - 1);
    s[c.n - 1] = 0;
    if (c.lengthByte != 0) {
      // The class follows from n + 1 bytes rounded up to eights: n = 7 gives 15 / 8 = 1, and n =
      // 126 gives 134 / 8 = 16.
      const int cls = static_cast<int>((c.n + 1 + 7) / 8);
      EXPECT_GE(class_chunks(cls), 1u);
      const uint64_t before = class_free_blocks(cls);
      free_str(s);
      EXPECT_EQ(class_free_blocks(cls), before + 1);
      // Getting s - 1 back shows that the block starts at the length byte, not at the string.
      EXPECT_EQ(D_alloc_small(c.lengthByte), s - 1);  // back on its class
      D_free_small(s - 1, c.lengthByte);
    } else {
      EXPECT_GE(malloc_usable_size(s - 1), c.n + 1);
      free_str(s);  // ASan: released to the heap, exactly once
    }
  }
}

// Replaces the page-mapping calls for one scope. The destructor puts the defaults back, so even a
// failed assertion can't leave later tests without memory.
class PagesSeam {
 public:
  ~PagesSeam() { vek::platform::page_calls() = vek::platform::default_page_calls(); }
  void FailMaps() {
    vek::platform::page_calls().map = [](size_t) -> void* { return nullptr; };
  }
};

TEST_F(FastMemTest, OutOfMemoryIsLoggedAndNull) {
  FakeLogModule log(VEKMOD_DEFAULT);
  {
    PagesSeam pages;
    pages.FailMaps();
    // The fixture leaves class 3 without a chunk or a spare one, so this request must map pages
    // and fails.
    EXPECT_EQ(D_alloc_small(24), nullptr);
    EXPECT_EQ(D_alloc_str(10), nullptr);
  }
  std::vector<FakeLogModule::Line> lines = log.Take();
  // The 10-byte string needs 11 bytes with its length byte and goes through the small-block path,
  // so both failures log the same message.
  ASSERT_EQ(lines.size(), 2u);
  for (const FakeLogModule::Line& l : lines) {
    EXPECT_EQ(l.level, 1);
    EXPECT_EQ(l.file, "fastmem");
    EXPECT_EQ(l.line, 398);
    EXPECT_EQ(l.text, "Out of memory for block in alloc_small");
  }
  {
    HeapSeam heap;
    heap.FailAll();
    EXPECT_EQ(D_alloc_str(300), nullptr);
    EXPECT_EQ(D_alloc_small(200), nullptr);  // large blocks: no line of the allocator's own
  }
  lines = log.Take();
  // The failed string logs a line of its own, while the 200-byte block adds none.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 1);
  EXPECT_EQ(lines[0].line, 804);
  EXPECT_EQ(lines[0].text, "Out of memory in alloc_str");
  // Memory is back: allocation works again.
  void* p = D_alloc_small(24);
  EXPECT_NE(p, nullptr);
  D_free_small(p, 24);
}

// ---- Tidy-up -------------------------------------------------------------------

TEST_F(FastMemTest, EntirelyFreeChunksBecomeSpare) {
  // Two full chunks of class 3, whose blocks are 24 bytes long.
  const size_t per = blocks_per_chunk(3);
  std::vector<char*> blocks = AllocMany(2 * per, 24);
  EXPECT_EQ(class_chunks(3), 2u);
  FreeAll(blocks, 24);
  tidyup_fastmem();
  EXPECT_EQ(class_chunks(3), 0u);
  EXPECT_EQ(class_free_blocks(3), 0u);
  // Spare chunks are kept per pool, not per class, and class 3 belongs to pool 2.
  EXPECT_EQ(spare_chunks(2), 2u);
  EXPECT_EQ(counts().chunks_released, 0u);
  // Another class of the pool takes a spare chunk instead of mapping one.
  void* p = D_alloc_small(100);
  // 100 bytes need class 13, which shares pool 2 with class 3, so one of the two spare chunks
  // changes class and the mapped count stays at 2.
  EXPECT_EQ(spare_chunks(2), 1u);
  EXPECT_EQ(counts().chunks_mapped, 2u);
  D_free_small(p, 100);
}

TEST_F(FastMemTest, PoolsAreTrimmedToTheirSpareNumbers) {
  const size_t per = blocks_per_chunk(16);
  // 25 chunks are meant to exceed the number pool 2 keeps spare, so that the tidy-up has some to
  // release.
  std::vector<char*> blocks = AllocMany(25 * per, 128);
  EXPECT_EQ(class_chunks(16), 25u);
  FreeAll(blocks, 128);
  tidyup_fastmem();
  EXPECT_EQ(spare_chunks(2), kPoolSpare[2]);
  EXPECT_EQ(counts().chunks_released, 25 - kPoolSpare[2]);
  EXPECT_EQ(counts().chunks_mapped, 25u);  // released chunks stay mapped for reuse
  // Reuse: the spare ones first, then the released ones, before any new mapping.
  blocks = AllocMany(25 * per, 128);
  // An unchanged count proves that the released chunks were used again, since the spare ones alone
  // could not supply 25.
  EXPECT_EQ(counts().chunks_mapped, 25u);
  EXPECT_EQ(spare_chunks(2), 0u);
  FreeAll(blocks, 128);
}

TEST_F(FastMemTest, PartlyUsedChunksKeepTheirFreeBlocksInAddressOrder) {
  const size_t per = blocks_per_chunk(2);
  std::vector<char*> blocks = AllocMany(3 * per, 16);
  // Each chunk is one run of addresses, so after sorting, the indexes per to 2 * per - 1 are the
  // middle chunk.
  std::sort(blocks.begin(), blocks.end());
  // Keep three blocks of the middle chunk: at its start, inside and at its end.
  const std::vector<size_t> kept = {per, per + 100, 2 * per - 1};
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (std::find(kept.begin(), kept.end(), i) == kept.end()) D_free_small(blocks[i], 16);
  }
  tidyup_fastmem();
  // The two outer chunks are entirely free and become spare; the three kept blocks hold the middle
  // one in its class.
  EXPECT_EQ(class_chunks(2), 1u);
  EXPECT_EQ(spare_chunks(1), 2u);
  ASSERT_EQ(class_free_blocks(2), per - kept.size());
  std::vector<char*> again = AllocMany(per - kept.size(), 16);
  EXPECT_TRUE(std::is_sorted(again.begin(), again.end()));
  // The chunk's first and last blocks are still in use, so the free ones run from per + 1 to 2 *
  // per - 2.
  EXPECT_EQ(again.front(), blocks[per + 1]);
  EXPECT_EQ(again.back(), blocks[2 * per - 2]);
  for (size_t k : kept) EXPECT_EQ(std::count(again.begin(), again.end(), blocks[k]), 0);
  FreeAll(again, 16);
  for (size_t k : kept) D_free_small(blocks[k], 16);
}

TEST_F(FastMemTest, NoWorkAreaLeavesEverythingAsItWas) {
  std::vector<char*> blocks = AllocMany(blocks_per_chunk(5), 40);
  FreeAll(blocks, 40);
  tidyup_fastmem();  // the workers exist before the heap fails
  // The first tidy-up made the chunk spare, so the blocks are taken and freed again to give the
  // class a chunk that the next pass could move.
  blocks = AllocMany(blocks_per_chunk(5), 40);
  FreeAll(blocks, 40);
  const uint64_t free_before = class_free_blocks(5);
  {
    HeapSeam heap;
    heap.FailAll();
    // Without memory for its work area the pass must give up before it touches the free list or
    // the chunk.
    tidyup_fastmem();
  }
  EXPECT_EQ(class_chunks(5), 1u);
  EXPECT_EQ(class_free_blocks(5), free_before);
  EXPECT_EQ(spare_chunks(2), 0u);
  tidyup_fastmem();
  // The same chunk becomes spare once the heap works, so the failed pass left it in a usable
  // state.
  EXPECT_EQ(spare_chunks(2), 1u);
}

TEST_F(FastMemTest, ATidyUpWhileAnotherRunsReturnsAtOnce) {
  void* p = D_alloc_small(64);
  D_free_small(p, 64);
  kVekEnterCS(g_tidy_section);  // as if another tidy-up were running
  // The pass runs on a second thread because this one holds the section. That join() returns at
  // all shows that it did not wait for the section.
  std::thread other([] { tidyup_fastmem(); });
  other.join();
  EXPECT_EQ(class_chunks(8), 1u);
  kVekLeaveCS(g_tidy_section);
  tidyup_fastmem();
  EXPECT_EQ(class_chunks(8), 0u);
  EXPECT_EQ(spare_chunks(1), 1u);
}

TEST_F(FastMemTest, WorkersComeWithTheFirstTidyUpAndGoWithQuit) {
  EXPECT_TRUE(InitTidyUpMT());
  // Stops whatever workers exist, so that the count starts from zero and the next tidy-up has to
  // create its own.
  ASSERT_TRUE(QuitTidyUpMT());
  EXPECT_EQ(worker_count(), 0);
  tidyup_fastmem();
  EXPECT_EQ(worker_count(), 4);
  tidyup_fastmem();
  // A second pass uses the same four workers and does not add more.
  EXPECT_EQ(worker_count(), 4);
  EXPECT_TRUE(QuitTidyUpMT());
  EXPECT_EQ(worker_count(), 0);
  // Stopping with no workers left still counts as success.
  EXPECT_TRUE(QuitTidyUpMT());
  void* p = D_alloc_small(8);
  D_free_small(p, 8);
  tidyup_fastmem();  // a new set
  EXPECT_EQ(worker_count(), 4);
  EXPECT_EQ(class_chunks(1), 0u);
}

TEST_F(FastMemTest, ALogReleaseThatIsNotTheLastStopsTheWorkers) {
  // This raises the start count to two, so the release below leaves one start open and returns 1.
  // The workers must stop even so.
  VantrelInit(nullptr);  // a second start: the library started logging at load
  tidyup_fastmem();
  ASSERT_EQ(worker_count(), 4);
  EXPECT_EQ(VantrelRelease(), 1);
  EXPECT_EQ(worker_count(), 0);
}

std::atomic<int> g_hook_calls{0};
std::atomic<bool> g_hook_release{false};

// Holds the first worker that reaches the exit hook, because just one fetch_add sees 0. The others
// pass straight through.
void HoldFirstWorker() {
  if (g_hook_calls.fetch_add(1) != 0) return;
  while (!g_hook_release.load()) std::this_thread::yield();
}

TEST_F(FastMemTest, StoppingWaitsAtMostHalfASecond) {
  tidyup_fastmem();
  ASSERT_EQ(worker_count(), 4);
  set_worker_exit_hook(&HoldFirstWorker);
  const auto start = std::chrono::steady_clock::now();
  // Three workers leave at once and the held one uses up the whole wait, yet the stop still
  // reports success.
  EXPECT_TRUE(QuitTidyUpMT());
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound leaves some slack below half a second, and the upper one is wide enough for a
  // busy machine.
  EXPECT_GE(waited, std::chrono::milliseconds(450));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));
  EXPECT_EQ(worker_count(), 1);  // the held one lives on, detached
  g_hook_release = true;
  // The detached worker ends in its own time, so its exit is polled, with a limit that turns a
  // hang into a failure.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (worker_count() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(worker_count(), 0);
  set_worker_exit_hook(nullptr);
  // A new set works as before.
  tidyup_fastmem();
  EXPECT_EQ(worker_count(), 4);
}

TEST_F(FastMemTest, AForkedChildTidiesWithWorkersOfItsOwn) {
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
  GTEST_SKIP() << "ThreadSanitizer cannot start threads in the child of a multi-threaded process";
#endif
#endif
  std::vector<char*> blocks = AllocMany(10, 32);
  FreeAll(blocks, 32);
  tidyup_fastmem();
  ASSERT_EQ(worker_count(), 4);
  blocks = AllocMany(10, 32);
  FreeAll(blocks, 32);
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    tidyup_fastmem();
    bool tidied = class_chunks(4) == 0 && spare_chunks(2) == 1;
    bool stopped = QuitTidyUpMT() && worker_count() == 0;
    _exit(tidied && stopped ? 0 : 1);
  }
  int status = 0;
  pid_t done = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the child hung";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- Start and stop ------------------------------------------------------------

std::vector<int> g_order;

// The callbacks take no arguments, so each one carries its number as a template parameter and
// appends it to g_order when it runs.
template <int N>
void Record() {
  g_order.push_back(N);
}

template <int... N>
constexpr std::array<void (*)(), sizeof...(N)> MakeCallbacks(std::integer_sequence<int, N...>) {
  // Expands to &Record<0>, &Record<1> and so on, in index order.
  return {&Record<N>...};
}

// Drives the start and stop itself and therefore does without the fixture, which would rebuild the
// tables around it.
TEST(FastMemLife, CallbacksRunInReverseOrderAtTheStop) {
  constexpr auto kCallbacks = MakeCallbacks(std::make_integer_sequence<int, 33>());
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(CFastMemCTDT::RegisterClientUnInitFunc(kCallbacks[i])) << i;
  // The list holds 32 callbacks, so the 33rd is refused.
  EXPECT_FALSE(CFastMemCTDT::RegisterClientUnInitFunc(kCallbacks[32]));
  EXPECT_TRUE(CFastMemCTDT::UnRegisterClientUnInitFunc(kCallbacks[5]));
  EXPECT_TRUE(CFastMemCTDT::UnRegisterClientUnInitFunc(kCallbacks[32]));  // not there: still true
  // Removing callback 5 made room. The new one goes to the end of the list and so runs first at
  // the stop.
  EXPECT_TRUE(CFastMemCTDT::RegisterClientUnInitFunc(kCallbacks[32]));

  // Stays allocated across the stop, to show that chunks are unmapped even with a block still out.
  void* held = D_alloc_small(8);
  tidyup_fastmem();
  g_order.clear();
  CFastMemCTDT::UnInit();
  std::vector<int> want;
  want.push_back(32);
  // The expected order is 32, then 31 down to 0 without 5, which makes 32 entries.
  for (int i = 31; i >= 0; --i) {
    if (i != 5) want.push_back(i);
  }
  EXPECT_EQ(g_order, want);
  EXPECT_EQ(worker_count(), 0);
  EXPECT_EQ(counts().chunks_mapped, 0u);
  D_free_small(held, 8);   // its chunk is gone: nothing happens
  CFastMemCTDT::UnInit();  // stopped already: no callback runs again
  EXPECT_EQ(g_order.size(), want.size());

  // Empties the list so that later stops in this process run none of these. Callback 5 is already
  // gone, which does no harm.
  for (void (*cb)() : kCallbacks) CFastMemCTDT::UnRegisterClientUnInitFunc(cb);
  CFastMemCTDT::Init();
  EXPECT_FALSE(InitFastMem());  // the tables exist again
  void* p = D_alloc_small(8);
  EXPECT_NE(p, nullptr);
  D_free_small(p, 8);
  // A full chunk of free blocks shows that the restart began afresh and that the late free of the
  // old block was not counted.
  EXPECT_EQ(class_free_blocks(1), blocks_per_chunk(1));
}

TEST(FastMemLife, UnInitWithoutTablesReportsFalse) {
  // Needs the allocator running on entry and leaves it running for the tests that follow.
  ASSERT_TRUE(UnInitFastMem());
  EXPECT_FALSE(UnInitFastMem());
  EXPECT_TRUE(InitFastMem());
  EXPECT_FALSE(InitFastMem());
}

}  // namespace
