// The small-block allocator under contention: threads allocate, fill, check and
// free blocks of every class while another thread tidies up; afterwards every
// block is back and every chunk is free.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "Engine/Include/RmFastMem.h"
#include "runtime/FastMemState.h"
#include "runtime/fastmem/FastMemFixture.h"

namespace {

using namespace vek::fastmem;

constexpr int kThreads = 8;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// Sanitizers slow each access down, so these builds run a tenth of the rounds.
constexpr int kRounds = 40000;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
// The feature test sits in a nested #if because a preprocessor without __has_feature could not
// parse the call, even behind a defined() check.
constexpr int kRounds = 40000;
#else
constexpr int kRounds = 400000;
#endif
#else
constexpr int kRounds = 400000;
#endif

struct Held {
  unsigned char* p;
  size_t size;
  unsigned char mark;
};

// Each block is filled with a random mark that is checked before the free. If two threads ever got
// the same block, the later fill would overwrite the earlier mark and count as damage.
TEST_F(FastMemTest, BlocksAreNeverSharedOrLostUnderContention) {
  std::atomic<bool> stop{false};
  std::atomic<int> damaged{0};
  std::thread tidier([&] {
    while (!stop.load()) tidyup_fastmem();
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // A fixed seed per thread repeats the same choices in each run, though the interleaving
      // still varies.
      std::mt19937 rng(static_cast<unsigned>(t) * 7919 + 1);
      std::vector<Held> held;
      auto release = [&](size_t k) {
        Held h = held[k];
        for (size_t i = 0; i < h.size; ++i) {
          if (h.p[i] != h.mark) {
            damaged.fetch_add(1);
            break;
          }
        }
        D_free_small(h.p, h.size);
        // The last entry fills the gap, so removal takes constant time. The order of held blocks
        // doesn't matter, since victims are picked at random.
        held[k] = held.back();
        held.pop_back();
      };
      for (int round = 0; round < kRounds; ++round) {
        // The cap of 256 makes a full thread free, and the empty check makes an empty one
        // allocate, so rng() % held.size() never divides by zero.
        if (held.size() < 256 && (held.empty() || rng() % 2 == 0)) {
          size_t size = 1 + rng() % 128;
          auto* p = static_cast<unsigned char*>(D_alloc_small(size));
          if (p == nullptr) {
            damaged.fetch_add(1);
            continue;
          }
          unsigned char mark = static_cast<unsigned char>(rng());
          std::memset(p, mark, size);
          held.push_back({p, size, mark});
        } else {
          release(rng() % held.size());
        }
      }
      while (!held.empty()) release(held.size() - 1);
    });
  }
  for (std::thread& t : threads) t.join();
  // The tidier must have ended before the final pass, because a tidy-up that finds another one
  // running returns without doing anything.
  stop = true;
  tidier.join();
  EXPECT_EQ(damaged.load(), 0);

  // Everything is free: one more pass makes every chunk spare (or releases it).
  tidyup_fastmem();
  // A single block that never came back would keep its chunk in the class, so zero chunks proves
  // that none was lost.
  for (int cls = 1; cls <= kClasses; ++cls) {
    EXPECT_EQ(class_chunks(cls), 0u) << cls;
    EXPECT_EQ(class_free_blocks(cls), 0u) << cls;
  }
  for (int p = 0; p < kPools; ++p) EXPECT_LE(spare_chunks(p), kPoolSpare[p]);
}

// Many chunks of one pool come and go: whole chunks fall free, become spare and are
// given back (their pages discarded) while other threads still pop and push blocks
// of the same classes, and given-back chunks are carved again. A list reader that
// holds a stale block address reads the discarded page and retries; no block is
// ever shared, damaged or lost.
TEST_F(FastMemTest, ChunksAreGivenBackAndReusedWhileOthersAllocate) {
  constexpr size_t kSizes[] = {24, 40, 100, 128};  // classes 3, 5, 13 and 16: all pool 2
  constexpr int kWorkers = 6;
  constexpr size_t kBatch = 1500;  // about eight chunks per thread at its peak
  constexpr int kMinRounds = 30;
  std::atomic<bool> stop{false};
  std::atomic<int> damaged{0};
  std::thread tidier([&] {
    while (!stop.load()) tidyup_fastmem();
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::vector<std::thread> threads;
  for (int t = 0; t < kWorkers; ++t) {
    threads.emplace_back([&, t] {
      std::vector<Held> held;
      held.reserve(kBatch);
      // Rounds go on until the tidy-up has given chunks back while the threads ran.
      for (int round = 0; round < kMinRounds || (counts().chunks_released < 8 &&
                                                 std::chrono::steady_clock::now() < deadline);
           ++round) {
        const size_t size = kSizes[(static_cast<size_t>(t) + static_cast<size_t>(round)) % 4];
        const auto mark = static_cast<unsigned char>(t * 31 + round);
        for (size_t i = 0; i < kBatch; ++i) {
          auto* p = static_cast<unsigned char*>(D_alloc_small(size));
          if (p == nullptr) {
            damaged.fetch_add(1);
            continue;
          }
          std::memset(p, mark, size);
          held.push_back({p, size, mark});
        }
        for (const Held& h : held) {
          for (size_t i = 0; i < h.size; ++i) {
            if (h.p[i] != h.mark) {
              damaged.fetch_add(1);
              break;
            }
          }
          D_free_small(h.p, h.size);
        }
        held.clear();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  const uint64_t released_meanwhile = counts().chunks_released;
  stop = true;
  tidier.join();
  EXPECT_EQ(damaged.load(), 0);
  EXPECT_GE(released_meanwhile, 8u);

  tidyup_fastmem();
  for (int cls = 1; cls <= kClasses; ++cls) {
    EXPECT_EQ(class_chunks(cls), 0u) << cls;
    EXPECT_EQ(class_free_blocks(cls), 0u) << cls;
  }
  EXPECT_LE(spare_chunks(2), kPoolSpare[2]);
}

}  // namespace
