// The allocator registry and the allocators' base class.
#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Include/RmMemAllocator.h"
#include "Engine/Include/VekErrCodes.h"
#include "runtime/mem/HeapSeam.h"

namespace {

// The tests watch the global registry through the names and counters it reports, and through this
// list, which collects the names of allocators asked to release memory. Constructing a named
// allocator enters it in the global registry, and its destructor takes it out, so each test must
// leave that registry empty for the next. One test builds a registry of its own, which is separate
// from the global one.
std::vector<std::string> g_released;

// An allocator with counters of its own; it can refuse to report.
class CountingAllocator : public CRmMemAllocator {
 public:
  CountingAllocator(const char* name, uint64_t first, bool reports = true)
      : CRmMemAllocator(name), m_first(first), m_reports(reports) {}
  // Leaves before its own members go: a statistics call on another thread may
  // otherwise reach the overrides of a half-destroyed object.
  ~CountingAllocator() override { RmGetGlobalMemAllocatorMng()->UnRegisterAllocator(this); }
  // A copy does not register, yet its destructor still calls UnRegisterAllocator; that call finds
  // no entry for the copy and leaves the others alone.
  CountingAllocator(const CountingAllocator&) = default;
  bool GetAllocatorInfo(CRmMemAllocatorInfo& info) override {
    if (!m_reports) return false;
    // The base call fills in the name; the counters are written after it so that they win. A first
    // value of 10 yields 10 to 14.
    CRmMemAllocator::GetAllocatorInfo(info);
    for (int i = 0; i < 5; ++i) info.m_Counters[i] = m_first + i;
    return true;
  }
  void TryToReleaseUnused() override { g_released.push_back(GetName()); }

 private:
  uint64_t m_first;
  bool m_reports;
};

std::vector<std::string> Names(const std::list<CRmMemAllocatorInfo>& stat) {
  std::vector<std::string> names;
  // Building a std::string from a null pointer is undefined, so a null name gets a printable
  // substitute.
  for (const CRmMemAllocatorInfo& i : stat) names.push_back(i.m_pName != nullptr ? i.m_pName : "(null)");
  return names;
}

std::list<CRmMemAllocatorInfo> GlobalStat(bool* any = nullptr) {
  std::list<CRmMemAllocatorInfo> stat;
  bool got = RmGetGlobalMemAllocatorMng()->GetAllocatorStat(stat);
  if (any != nullptr) *any = got;
  return stat;
}

TEST(AllocatorRegistry, ListsLiveAllocatorsInOrderOfRegistration) {
  ASSERT_NE(RmGetGlobalMemAllocatorMng(), nullptr);
  // Starts as true so that the false below can come only from the call.
  bool any = true;
  EXPECT_TRUE(GlobalStat(&any).empty());
  EXPECT_FALSE(any);

  CountingAllocator a("alpha", 10);
  CRmMemAllocator base;
  CountingAllocator silent("silent", 0, false);
  auto* gone = new CountingAllocator("gone", 20);
  CountingAllocator copy(a);  // a copy is never registered
  delete gone;
  std::list<CRmMemAllocatorInfo> stat = GlobalStat(&any);
  EXPECT_TRUE(any);
  // The silent allocator is skipped because its GetAllocatorInfo returns false, and the deleted
  // one has left. The second name is what an allocator built without a name reports.
  EXPECT_EQ(Names(stat), (std::vector<std::string>{"alpha", "RmMemLeak.h"}));
  EXPECT_EQ(stat.front().m_Counters[0], 10u);
  EXPECT_EQ(stat.front().m_Counters[4], 14u);
  EXPECT_EQ(stat.back().m_Counters[2], 0u);
  EXPECT_STREQ(copy.GetName(), "alpha");

  g_released.clear();
  RmGetGlobalMemAllocatorMng()->TryToReleaseUnused();
  // Refusing to report does not spare an allocator from the release call, so the silent one
  // appears here.
  EXPECT_EQ(g_released, (std::vector<std::string>{"alpha", "silent"}));
}

TEST(AllocatorRegistry, RegisteringTwiceKeepsOneEntry) {
  CountingAllocator a("twice", 1);
  EXPECT_FALSE(RmGetGlobalMemAllocatorMng()->RegisterAllocator(&a));
  EXPECT_EQ(Names(GlobalStat()), (std::vector<std::string>{"twice"}));
  EXPECT_TRUE(RmGetGlobalMemAllocatorMng()->UnRegisterAllocator(&a));
  EXPECT_TRUE(GlobalStat().empty());
  EXPECT_TRUE(RmGetGlobalMemAllocatorMng()->RegisterAllocator(&a));  // again, for its destructor
}

// The result tells whether the registry held anything when the call began, not whether the
// allocator was found. Removing the last entry therefore still returns true.
TEST(AllocatorRegistry, UnRegisterAnswersByEmptiness) {
  CRmMemAllocatorMng registry;
  CountingAllocator a("a", 0);
  EXPECT_FALSE(registry.UnRegisterAllocator(&a));
  EXPECT_TRUE(registry.RegisterAllocator(&a));
  CountingAllocator b("b", 0);
  EXPECT_TRUE(registry.UnRegisterAllocator(&b));  // not there, but the registry is not empty
  // The list starts with a stale record; it must be gone afterwards, which shows that the call
  // replaces the contents and does not append.
  std::list<CRmMemAllocatorInfo> stat = {CRmMemAllocatorInfo()};
  EXPECT_TRUE(registry.GetAllocatorStat(stat));
  EXPECT_EQ(Names(stat), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(registry.UnRegisterAllocator(&a));
  EXPECT_FALSE(registry.GetAllocatorStat(stat));
  EXPECT_TRUE(stat.empty());
}

TEST(AllocatorRegistry, ConstructionWithoutMemoryThrowsTheCode) {
  HeapSeam heap;
  heap.FailAll();
  try {
    CRmMemAllocatorMng registry;
    FAIL() << "no exception";
  } catch (VEKERR code) {
    // The constructor throws a plain error code, not a std::bad_alloc, so callers have to catch
    // VEKERR.
    EXPECT_EQ(code, MEM_NOTENOUGH_ERR);
  }
}

TEST(AllocatorRegistry, InfoStartsAndClearsToZero) {
  CRmMemAllocatorInfo info;
  EXPECT_EQ(info.m_pName, nullptr);
  info.m_pName = "x";
  info.m_Counters[3] = 7;
  info.Clear();
  EXPECT_EQ(info.m_pName, nullptr);
  for (uint64_t c : info.m_Counters) EXPECT_EQ(c, 0u);
}

TEST(AllocatorRegistryThreads, AllocatorsComeAndGoWhileStatisticsRun) {
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) {
      // The records name allocators that may be gone by now: only count them.
      std::list<CRmMemAllocatorInfo> stat;
      bool any = RmGetGlobalMemAllocatorMng()->GetAllocatorStat(stat);
      EXPECT_EQ(any, !stat.empty());
      // Each of the four workers has at most one registered allocator at a time, since the copies
      // are never entered.
      EXPECT_LE(stat.size(), 4u);
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 500; ++i) {
        CountingAllocator a("worker", 0);
        CountingAllocator b(a);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Set only after the workers have finished, so the reader keeps running through all the
  // registrations; it is joined before the captured flag goes out of scope.
  stop = true;
  reader.join();
  EXPECT_TRUE(GlobalStat().empty());
}

}  // namespace
