// Lists and counters under contention: threads pop, push back, detach and push
// chains on one head; afterwards every item is on the list exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Include/RmSList.h"
#include "runtime/RmSListOps.h"

namespace {

using vek::slist_layout;

// Eight threads run seeded random mixes of single pops, chain pushes and full detaches against one
// shared head, through the operation table of each layout. An atomic count in each item catches
// two threads that have popped it at the same time, and a walk after the joins counts how often
// each item turns up. A second test runs the interlocked add and maximum on two shared cells and
// checks end values that no interleaving may change.
std::string LayoutName(const ::testing::TestParamInfo<slist_layout>& param) {
  return param.param == slist_layout::wide ? "wide" : "compact";
}

constexpr int kThreads = 8;
constexpr int kItems = 512;

// link has to stay the first member: the test casts a k_slist_item pointer straight back to Item.
struct alignas(16) Item {
  k_slist_item link;
  std::atomic<int> holders{0};  // threads holding the item off the list
};

class SListStress : public ::testing::TestWithParam<slist_layout> {};

TEST_P(SListStress, NoItemIsLostOrDuplicated) {
  if (GetParam() == slist_layout::wide && !vek::slist_wide_supported()) GTEST_SKIP() << "no cmpxchg16b";
  const vek::SListOps& ops = vek::slist_ops(GetParam());
  std::vector<Item> items(kItems);
  k_slist_header head;
  k_initialize_slist(&head);
  for (Item& i : items) ops.push(&head, &i.link, 1, nullptr);

  std::atomic<bool> shared_twice{false};
  auto take = [&](k_slist_item* i) {
    // fetch_add returns the count before the add, so anything but 0 means another thread still
    // holds this item.
    if (reinterpret_cast<Item*>(i)->holders.fetch_add(1) != 0) shared_twice = true;
  };
  auto give = [&](k_slist_item* i) { reinterpret_cast<Item*>(i)->holders.fetch_sub(1); };

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(t) + 1);
      std::vector<k_slist_item*> held;
      for (int round = 0; round < 20000; ++round) {
        unsigned r = rng() % 16;
        // With 16 items already held, a draw below 8 falls into the next branch and pushes them
        // all back, so held stays bounded.
        if (r < 8 && held.size() < 16) {
          if (k_slist_item* i = ops.pop(&head)) {
            take(i);
            held.push_back(i);
          }
        } else if (r < 14 && !held.empty()) {
          // Push back what is held, as one chain in a random order.
          std::shuffle(held.begin(), held.end(), rng);
          for (size_t k = 0; k + 1 < held.size(); ++k) held[k]->Next = held[k + 1];
          // The counts must drop before the push: once the chain is on the list, another thread
          // can pop an item and would report a double hold that never happened.
          for (k_slist_item* i : held) give(i);
          ops.push(&head, held.front(), held.size(), held.size() > 1 ? held.back() : nullptr);
          held.clear();
        } else if (r == 15 && held.empty()) {
          // Detach everything, then put it back.
          k_slist_item* chain = ops.pop_all(&head);
          if (chain == nullptr) continue;
          uint64_t n = 1;
          k_slist_item* last = chain;
          while (last->Next != nullptr) {
            last = last->Next;
            ++n;
          }
          ops.push(&head, chain, n, last);
        }
      }
      for (k_slist_item* i : held) {
        give(i);
        ops.push(&head, i, 1, nullptr);
      }
    });
  }
  for (std::thread& t : threads) t.join();

  EXPECT_FALSE(shared_twice.load());
  std::vector<int> seen(kItems, 0);
  int count = 0;
  // The bound on count ends the walk after at most 513 items even if a damaged chain loops.
  for (k_slist_item* i = ops.pop_all(&head); i != nullptr && count <= kItems; i = i->Next, ++count) {
    ++seen[reinterpret_cast<Item*>(i) - items.data()];
  }
  EXPECT_EQ(count, kItems);
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Layouts, SListStress, ::testing::Values(slist_layout::wide, slist_layout::compact),
                         LayoutName);

TEST(InterlockedCountersStress, IncAndMaxFromManyThreads) {
  uint64_t sum = 0;
  uint64_t high = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10000; ++i) {
        k_interlocked_inc(&sum, 3);
        k_interlocked_inc(&sum, -1);
        // The largest value offered is 7 * 100000 + 9999 = 709999, from the last thread's last
        // round.
        k_interlocked_max(&high, static_cast<uint64_t>(t) * 100000 + static_cast<uint64_t>(i));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(sum, uint64_t{kThreads} * 10000 * 2);
  EXPECT_EQ(high, uint64_t{kThreads - 1} * 100000 + 9999);
}

}  // namespace
