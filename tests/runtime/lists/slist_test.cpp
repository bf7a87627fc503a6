// Lock-free lists in both head layouts (run on heads of their own through the
// layout tables), the public entry points, and the interlocked counters.
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Engine/Include/RmSList.h"
#include "runtime/RmSListOps.h"

namespace {

using vek::slist_layout;

// Each list operation is checked single-threaded through the table of either layout, on a head and
// items owned by the fixture, so that expected orders and return values are exact. A scripted
// random run then compares the traces of the two layouts with each other. The last two tests go
// through the public functions instead, which use the one layout selected for the process, and pin
// down what the interlocked add and maximum return. Tests of the wide layout are skipped where the
// processor lacks the instruction for it.
std::string LayoutName(const ::testing::TestParamInfo<slist_layout>& param) {
  return param.param == slist_layout::wide ? "wide" : "compact";
}

// id_of casts a list pointer back to Item, which works only while link is the first member.
struct alignas(16) Item {
  k_slist_item link;
  int id;
};

k_slist_item* as_item(Item& i) { return &i.link; }
// Null maps to -1, which no item uses as its id, so an empty result can be compared and traced
// like any other.
int id_of(k_slist_item* i) { return i == nullptr ? -1 : reinterpret_cast<Item*>(i)->id; }

class SListLayoutTest : public ::testing::TestWithParam<slist_layout> {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the wide operations are not
    // reached on a processor without support.
    if (GetParam() == slist_layout::wide && !vek::slist_wide_supported()) GTEST_SKIP() << "no cmpxchg16b";
    k_initialize_slist(&m_head);
    for (int i = 0; i < 8; ++i) m_items[i].id = i;
  }
  const vek::SListOps& ops() const { return vek::slist_ops(GetParam()); }

  // Links items[from..to] in that order and returns the last.
  k_slist_item* Link(int from, int to) {
    // The Next of items[to] is left alone, since push joins the tail to whatever was first on the
    // list.
    for (int i = from; i < to; ++i) m_items[i].link.Next = as_item(m_items[i + 1]);
    return as_item(m_items[to]);
  }

  k_slist_header m_head;
  Item m_items[8];
};

TEST_P(SListLayoutTest, EmptyListPopsNullAndStaysUnchanged) {
  k_slist_header before = m_head;
  EXPECT_EQ(ops().pop(&m_head), nullptr);
  EXPECT_EQ(ops().pop_all(&m_head), nullptr);
  EXPECT_EQ(ops().first(&m_head), nullptr);
  EXPECT_EQ(std::memcmp(&before, &m_head, sizeof before), 0);
  // An empty pop may not even advance a change counter: the head has to keep the all-zero bytes
  // that initialization gave it.
  const k_slist_header zero{};
  EXPECT_EQ(std::memcmp(&zero, &m_head, sizeof zero), 0);
}

TEST_P(SListLayoutTest, ChainPushPopsInChainOrder) {
  // Link runs while the arguments are evaluated, so the chain is complete before push is entered.
  EXPECT_EQ(ops().push(&m_head, as_item(m_items[0]), 3, Link(0, 2)), nullptr);
  EXPECT_EQ(ops().depth(&m_head), 3u);
  EXPECT_EQ(id_of(ops().first(&m_head)), 0);
  EXPECT_EQ(id_of(ops().pop(&m_head)), 0);
  EXPECT_EQ(id_of(ops().pop(&m_head)), 1);
  EXPECT_EQ(id_of(ops().pop(&m_head)), 2);
  EXPECT_EQ(ops().pop(&m_head), nullptr);
  EXPECT_EQ(ops().depth(&m_head), 0u);
}

TEST_P(SListLayoutTest, PushReturnsThePreviousFirst) {
  EXPECT_EQ(ops().push(&m_head, as_item(m_items[0]), 1, nullptr), nullptr);
  EXPECT_EQ(id_of(ops().push(&m_head, as_item(m_items[1]), 1, nullptr)), 0);
  EXPECT_EQ(id_of(ops().push(&m_head, as_item(m_items[2]), 2, Link(2, 3))), 1);
  // 3 was linked behind 2 and now continues into 1.
  std::vector<int> order;
  while (k_slist_item* i = ops().pop(&m_head)) order.push_back(id_of(i));
  EXPECT_EQ(order, (std::vector<int>{2, 3, 1, 0}));
}

TEST_P(SListLayoutTest, PopAllDetachesTheWholeChain) {
  for (int i = 0; i < 5; ++i) ops().push(&m_head, as_item(m_items[i]), 1, nullptr);
  k_slist_item* chain = ops().pop_all(&m_head);
  std::vector<int> order;
  for (k_slist_item* i = chain; i != nullptr; i = i->Next) order.push_back(id_of(i));
  EXPECT_EQ(order, (std::vector<int>{4, 3, 2, 1, 0}));
  EXPECT_EQ(ops().first(&m_head), nullptr);
  EXPECT_EQ(ops().pop(&m_head), nullptr);
  // A push after the detach shows that the stored depth was reset too: it must read 1, not 6.
  ops().push(&m_head, as_item(m_items[7]), 1, nullptr);
  EXPECT_EQ(ops().depth(&m_head), 1u);
  EXPECT_EQ(id_of(ops().pop(&m_head)), 7);
  EXPECT_EQ(ops().pop(&m_head), nullptr);
}

// Items anywhere in the user address space: heap blocks and mappings of a 64-bit
// process lie far above 2^43.
TEST_P(SListLayoutTest, ItemsAtHighAddressesRoundTrip) {
  void* map = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  // With an 8-byte item, index 511 is the last slot of the page, at offset 4088, so this address
  // is a multiple of 8 but not of 16. A layout that packs pointers must keep that bit.
  std::vector<k_slist_item*> items = {static_cast<k_slist_item*>(map), static_cast<k_slist_item*>(map) + 511,
                                      new k_slist_item, as_item(m_items[0])};
  EXPECT_GT(reinterpret_cast<uintptr_t>(items[0]), uintptr_t{1} << 43);
  for (k_slist_item* i : items) ops().push(&m_head, i, 1, nullptr);
  // The test k-- > 0 compares before it decrements, so k runs 3, 2, 1, 0 without wrapping; items
  // come back in the reverse of the push order.
  for (size_t k = items.size(); k-- > 0;) EXPECT_EQ(ops().pop(&m_head), items[k]);
  EXPECT_EQ(ops().pop(&m_head), nullptr);
  // Memory is released only after the list is empty, because a pop reads the Next field of the
  // item it removes.
  delete items[2];
  munmap(map, 4096);
}

// Each push changes the head even when it puts back the same first item, so an
// exchange prepared against the old head fails.
TEST_P(SListLayoutTest, PopAndPushBackChangesTheHead) {
  ops().push(&m_head, as_item(m_items[0]), 1, nullptr);
  ops().push(&m_head, as_item(m_items[1]), 1, nullptr);
  // This copy plays the part of a thread that read the head and was then delayed.
  k_slist_header seen = m_head;
  k_slist_item* top = ops().pop(&m_head);
  ops().push(&m_head, top, 1, nullptr);
  // The first item is the same in both heads, so a compare of the item pointer alone would not
  // notice the pop and push in between. The bytes that differ are what makes a stale exchange
  // fail.
  EXPECT_EQ(ops().first(&m_head), ops().first(&seen));
  EXPECT_NE(std::memcmp(&seen, &m_head, sizeof seen), 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SListLayoutTest,
                         ::testing::Values(slist_layout::wide, slist_layout::compact), LayoutName);

// A random script of operations gives the same results in both layouts.
TEST(SListLayouts, SameResultsForOneScript) {
  if (!vek::slist_wide_supported()) GTEST_SKIP() << "no cmpxchg16b";
  // Runs the script on a fresh head and returns every observed id in order. outside works as a
  // stack of the ids that are not on the list, so an item is never pushed twice.
  auto run = [](const vek::SListOps& ops) {
    std::vector<Item> items(64);
    for (int i = 0; i < 64; ++i) items[i].id = i;
    std::vector<int> outside(64);
    for (int i = 0; i < 64; ++i) outside[i] = i;
    k_slist_header head;
    k_initialize_slist(&head);
    // The fixed seed gives both runs the same draws. How many numbers a step takes does not depend
    // on what the list returned, so the scripts stay in step even if the results differ.
    std::mt19937 rng(1234);
    std::vector<int> trace;
    for (int step = 0; step < 5000; ++step) {
      switch (rng() % 4) {
        case 0:
        case 1: {  // push a chain of up to three items that are not on the list
          // The chain length is capped by what is left outside: a draw of 3 with two ids left
          // gives 2. With none left n is 0, and the step ends before back() is called on an empty
          // vector.
          int n = std::min<int>(1 + static_cast<int>(rng() % 3), static_cast<int>(outside.size()));
          if (n == 0) break;
          k_slist_item* first = as_item(items[outside.back()]);
          k_slist_item* last = first;
          outside.pop_back();
          for (int k = 1; k < n; ++k) {
            last->Next = as_item(items[outside.back()]);
            last = last->Next;
            outside.pop_back();
          }
          // push returns the item that was first before, so the trace also records the old top, or
          // -1 for an empty list.
          trace.push_back(id_of(ops.push(&head, first, n, n > 1 ? last : nullptr)));
          break;
        }
        case 2:
          if (k_slist_item* i = ops.pop(&head)) {
            outside.push_back(id_of(i));
            trace.push_back(id_of(i));
          } else {
            trace.push_back(-1);
          }
          break;
        default:
          // Only one in eight of these steps detaches everything, about 1 in 32 overall, which
          // lets the list grow between detaches.
          if (rng() % 8 == 0) {
            for (k_slist_item* i = ops.pop_all(&head); i != nullptr; i = i->Next) {
              outside.push_back(id_of(i));
              trace.push_back(id_of(i));
            }
          }
          trace.push_back(id_of(ops.first(&head)));
      }
    }
    return trace;
  };
  EXPECT_EQ(run(vek::slist_ops(slist_layout::wide)), run(vek::slist_ops(slist_layout::compact)));
}

TEST(SListPublic, UsesTheLayoutChosenForTheProcess) {
  const slist_layout chosen = vek::slist_current_layout();
  EXPECT_EQ(chosen, vek::slist_wide_supported() ? slist_layout::wide : slist_layout::compact);
  // Selecting the layout already in use succeeds, while a switch to the other one is refused.
  EXPECT_TRUE(vek::slist_select_layout(chosen));
  EXPECT_FALSE(
      vek::slist_select_layout(chosen == slist_layout::wide ? slist_layout::compact : slist_layout::wide));

  k_slist_header head;
  k_initialize_slist(&head);
  Item a{{nullptr}, 1}, b{{nullptr}, 2};
  EXPECT_EQ(k_interlocked_push_items_slist(&head, as_item(a), 1, nullptr), nullptr);
  EXPECT_EQ(k_interlocked_push_items_slist(&head, as_item(b), 1, nullptr), as_item(a));
  // Reading the first item does not remove it, as the depth of 2 and the pop below confirm.
  EXPECT_EQ(VEK_SLIST_FIRST_ITEM(&head), as_item(b));
  // The head reads the same through the table of the chosen layout.
  EXPECT_EQ(vek::slist_ops(chosen).depth(&head), 2u);
  EXPECT_EQ(k_interlocked_pop_item_slist(&head), as_item(b));
  EXPECT_EQ(k_interlocked_pop_all_slist(&head), as_item(a));
  EXPECT_EQ(k_interlocked_pop_all_slist(&head), nullptr);
}

// The two functions report differently: the add returns the value before the change, the maximum
// returns the value that results. Raising 14 to UINT64_MAX therefore returns UINT64_MAX, not 14.
TEST(InterlockedCounters, IncAndMax) {
  uint64_t cell = 10;
  EXPECT_EQ(k_interlocked_inc(&cell, 5), 10u);
  // The first add left 15, which is returned here, and adding -1 leaves 14.
  EXPECT_EQ(k_interlocked_inc(&cell, -1), 15u);
  EXPECT_EQ(cell, 14u);
  EXPECT_EQ(k_interlocked_max(&cell, 3), 14u);
  EXPECT_EQ(cell, 14u);
  EXPECT_EQ(k_interlocked_max(&cell, 14), 14u);
  EXPECT_EQ(k_interlocked_max(&cell, UINT64_MAX), UINT64_MAX);  // unsigned comparison
  EXPECT_EQ(cell, UINT64_MAX);
  EXPECT_EQ(k_interlocked_inc(&cell, 1), UINT64_MAX);  // wraps
  EXPECT_EQ(cell, 0u);
}

}  // namespace
