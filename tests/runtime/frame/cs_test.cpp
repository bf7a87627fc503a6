// Critical sections: null and deleted sections, recursion, try-enter from another
// thread, the scope guards, and the lock traces.
#include <gtest/gtest.h>

#include <future>
#include <new>
#include <thread>
#include <type_traits>

#include "Engine/Include/VekCS.h"
#include "SectionProbe.h"
#include "common/FakeLogModule.h"

namespace {

// Checks the lock functions and the guards built on them. Since a section is recursive, its owner
// can always enter again, so the question whether it is held is put to a second thread through
// FreeForOthers. The fixture supplies a live section and deletes it afterwards, so each test must
// have left it as often as it entered. Where tracing matters, a fake log module collects the lines
// written in between.
class Section : public ::testing::Test {
 protected:
  void SetUp() override { kVekInitCS(&m_cs); }
  void TearDown() override { kVekDeleteCS(&m_cs); }
  CRITICAL_SECTION m_cs;
};

TEST_F(Section, RecursiveForTheOwnerAndExclusiveForOthers) {
  kVekEnterCS(&m_cs);
  kVekEnterCS(&m_cs);
  // A successful try adds a level like a normal enter, so three leaves are needed before another
  // thread gets in.
  EXPECT_EQ(kVekTryEnterCS(&m_cs), 1);  // the owner enters again without waiting
  EXPECT_FALSE(FreeForOthers(&m_cs));
  kVekLeaveCS(&m_cs);
  kVekLeaveCS(&m_cs);
  EXPECT_FALSE(FreeForOthers(&m_cs));  // one level still held
  kVekLeaveCS(&m_cs);
  EXPECT_TRUE(FreeForOthers(&m_cs));
}

TEST_F(Section, LeavingASectionOwnedByAnotherThreadChangesNothing) {
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
  GTEST_SKIP() << "ThreadSanitizer stops at the misuse this test makes on purpose";
#endif
#endif
  kVekEnterCS(&m_cs);
  // Joined at once, so the foreign leave is over before the check. The owner's level must still be
  // there.
  std::thread([this] { kVekLeaveCS(&m_cs); }).join();
  EXPECT_FALSE(FreeForOthers(&m_cs));
  kVekLeaveCS(&m_cs);
  EXPECT_TRUE(FreeForOthers(&m_cs));
}

TEST(SectionState, NullAndDeletedSectionsDoNothing) {
  FakeLogModule log(VEKMOD_MEMORY);
  kVekEnterCS(nullptr);
  kVekLeaveCS(nullptr);
  kVekDeleteCS(nullptr);
  // A null section reports success although nothing was entered, so a caller cannot take 1 as
  // proof that it holds a lock.
  EXPECT_EQ(kVekTryEnterCS(nullptr), 1);

  CRITICAL_SECTION cs;
  kVekInitCS(&cs);
  EXPECT_EQ(cs.m_Live, kVekCsLive);
  kVekDeleteCS(&cs);
  EXPECT_EQ(cs.m_Live, 0u);
  // Deletion sets m_Live to 0, and from then on the calls return without locking or tracing.
  kVekEnterCS(&cs);
  kVekLeaveCS(&cs);
  kVekDeleteCS(&cs);  // a second delete is harmless
  EXPECT_EQ(kVekTryEnterCS(&cs), 1);
  EXPECT_TRUE(log.Take().empty());
}

TEST(SectionState, ConstantInitialisedSectionIsLive) {
  // Usable without a call to kVekInitCS, which suits a static section that may be needed before
  // any code could set it up.
  static CRITICAL_SECTION s_cs = VEK_CRITICAL_SECTION_INIT;
  kVekEnterCS(&s_cs);
  EXPECT_FALSE(FreeForOthers(&s_cs));
  kVekLeaveCS(&s_cs);
  EXPECT_TRUE(FreeForOthers(&s_cs));
}

TEST(SectionTrace, EnterAndLeaveAreTracedTryEnterIsNot) {
  FakeLogModule log(VEKMOD_MEMORY);
  CRITICAL_SECTION cs;
  kVekInitCS(&cs);
  char want[64];
  kVekEnterCS(&cs);
  ASSERT_EQ(kVekTryEnterCS(&cs), 1);
  kVekLeaveCS(&cs);
  kVekLeaveCS(&cs);
  kVekDeleteCS(&cs);

  const auto lines = log.Take();
  ASSERT_EQ(lines.size(), 3u);
  // The trace holds only the low 32 bits of the address, so the expected text is cut the same way.
  const unsigned low = static_cast<unsigned>(reinterpret_cast<uintptr_t>(&cs));
  std::snprintf(want, sizeof want, "CRITSEC Enter:%x", low);
  EXPECT_EQ(lines[0].text, want);
  EXPECT_EQ(lines[0].level, llTrace);
  EXPECT_EQ(lines[0].file, "RmMem");
  EXPECT_EQ(lines[0].line, 2474);
  std::snprintf(want, sizeof want, "CRITSEC Leave:%x", low);
  // Two leaves against one enter: the leave that ends the try is traced, though the try itself is
  // not.
  for (int i : {1, 2}) {
    EXPECT_EQ(lines[i].text, want);
    EXPECT_EQ(lines[i].line, 2490);
  }
}

// The expression is ill-formed when operator new of T cannot be used, which makes the concept
// false and not a compile error.
template <class T>
concept HeapAllocatable = requires {
  new T(nullptr);
};

static_assert(!HeapAllocatable<ENTER_CRITICAL_SECTION>, "guards never live on the heap");
static_assert(!std::is_copy_constructible_v<ENTER_CRITICAL_SECTION> &&
                  !std::is_copy_assignable_v<ENTER_CRITICAL_SECTION> &&
                  !std::is_copy_constructible_v<ENTER_CRITICAL_SECTION_IF> &&
                  !std::is_copy_constructible_v<TRY_ENTER_CRITICAL_SECTION>,
              "a copied guard would leave its section twice");

TEST_F(Section, GuardsHoldTheirSectionForTheirScope) {
  {
    ENTER_CRITICAL_SECTION guard(&m_cs);
    EXPECT_FALSE(FreeForOthers(&m_cs));
  }
  EXPECT_TRUE(FreeForOthers(&m_cs));
  {
    ENTER_CRITICAL_SECTION_IF skipped(&m_cs, false);
    // The false condition left the section alone, so the next guard is the first to enter it.
    EXPECT_TRUE(FreeForOthers(&m_cs));
    ENTER_CRITICAL_SECTION_IF taken(&m_cs, true);
    EXPECT_FALSE(FreeForOthers(&m_cs));
  }
  EXPECT_TRUE(FreeForOthers(&m_cs));
  {
    TRY_ENTER_CRITICAL_SECTION attempt(&m_cs);
    EXPECT_TRUE(attempt.entered());
    EXPECT_FALSE(FreeForOthers(&m_cs));
  }
  EXPECT_TRUE(FreeForOthers(&m_cs));
}

TEST_F(Section, NullGuardsHoldNothingAndWriteNothing) {
  FakeLogModule log(VEKMOD_MEMORY);
  {
    ENTER_CRITICAL_SECTION plain(nullptr);
    ENTER_CRITICAL_SECTION_IF conditional(nullptr, true);
    TRY_ENTER_CRITICAL_SECTION attempt(nullptr);
    // The guard differs from kVekTryEnterCS here: the function returns 1 for null, but the guard
    // reports that it holds nothing.
    EXPECT_FALSE(attempt.entered());
    EXPECT_FALSE(static_cast<bool>(attempt));
  }
  EXPECT_TRUE(log.Take().empty());
}

TEST_F(Section, TryGuardOnASectionOwnedElsewhereFailsAtOnceAndLeavesNothing) {
  FakeLogModule log(VEKMOD_MEMORY);
  std::promise<void> held, release;
  std::thread owner([&] {
    kVekEnterCS(&m_cs);
    held.set_value();
    release.get_future().wait();
    kVekLeaveCS(&m_cs);
  });
  // Waits until the owner is inside; otherwise the attempt could win the section.
  held.get_future().wait();
  // Drops the owner's Enter line, so that the check below sees only what the guard writes.
  log.Take();
  {
    TRY_ENTER_CRITICAL_SECTION attempt(&m_cs);
    EXPECT_FALSE(attempt.entered());
  }
  EXPECT_TRUE(log.Take().empty());  // neither the attempt nor its end is traced
  release.set_value();
  owner.join();
  EXPECT_TRUE(FreeForOthers(&m_cs));
}

TEST_F(Section, MovedGuardsLeaveOnce) {
  CRITICAL_SECTION other;
  kVekInitCS(&other);
  {
    ENTER_CRITICAL_SECTION a(&m_cs);
    // Ownership moves without leaving and entering again, and the emptied guard does nothing when
    // it ends.
    ENTER_CRITICAL_SECTION b(std::move(a));
    ENTER_CRITICAL_SECTION c(&other);
    EXPECT_FALSE(FreeForOthers(&other));
    c = std::move(b);  // leaves other, takes over m_cs
    EXPECT_TRUE(FreeForOthers(&other));
    EXPECT_FALSE(FreeForOthers(&m_cs));
  }
  EXPECT_TRUE(FreeForOthers(&m_cs));

  FakeLogModule log(VEKMOD_MEMORY);
  {
    ENTER_CRITICAL_SECTION a(&m_cs);
    ENTER_CRITICAL_SECTION b(std::move(a));
    ENTER_CRITICAL_SECTION c(&other);
    c = std::move(b);
    ENTER_CRITICAL_SECTION_IF d(&m_cs, true);
    ENTER_CRITICAL_SECTION_IF e(std::move(d));
    TRY_ENTER_CRITICAL_SECTION f(&m_cs);
    TRY_ENTER_CRITICAL_SECTION g(std::move(f));
    EXPECT_TRUE(g.entered());
    EXPECT_FALSE(f.entered());
  }
  int enters = 0, leaves = 0;
  for (const auto& line : log.Take()) (line.text.rfind("CRITSEC Enter:", 0) == 0 ? enters : leaves)++;
  // a, c and d enter. The four leaves are the one for other when c is assigned, then those of g, e
  // and c at the end of the scope; the emptied a, b, d and f add none.
  EXPECT_EQ(enters, 3);  // the try guard's attempt is not traced
  EXPECT_EQ(leaves, 4);
  EXPECT_TRUE(FreeForOthers(&m_cs));
  kVekDeleteCS(&other);
}

TEST(OwnedSection, ConvertsToItsLiveSection) {
  VEK_CRITICAL_SECTION owned;
  // The conversion gives a pointer to the section inside the object, so it must not be used after
  // owned is gone.
  CRITICAL_SECTION* cs = owned;
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(cs->m_Live, kVekCsLive);
  {
    ENTER_CRITICAL_SECTION guard(owned);
    EXPECT_FALSE(FreeForOthers(cs));
  }
  EXPECT_TRUE(FreeForOthers(cs));
}

}  // namespace
