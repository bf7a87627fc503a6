// The numbered process-wide sections: bad indices, exclusion between threads, the
// guard by index, and their trace lines.
#include <gtest/gtest.h>

#include "Engine/Include/VekCS.h"
#include "SectionProbe.h"
#include "common/FakeLogModule.h"
#include "runtime/RmNumberedCS.h"

namespace {

// Checks the process-wide sections that are reached by number, both through the enter and leave
// calls and through the ENTER_CRITICAL_SECTION guard. This helper turns an index into its section
// for FreeForOthers, which must answer false while the calling thread holds it. The sections are
// shared by the whole process, so each successful enter in a test is paired with a leave.
bool NumberedFreeForOthers(int index) { return FreeForOthers(vek::numbered_section(index)); }

TEST(NumberedSections, IndicesOutsideTheTableEnterAndLeaveNothing) {
  FakeLogModule log(VEKMOD_MEMORY);
  for (int index : {13, -1, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(kVekEnterCriticalSection(index), 1);
    EXPECT_EQ(kVekLeaveCriticalSection(index), 1);
  }
  const auto lines = log.Take();
  ASSERT_EQ(lines.size(), 9u);  // per index: try line and failed exit; failed exit
  EXPECT_EQ(lines[0].text, "[0] kVekEnterCriticalSection:Try ECS(13)...");
  EXPECT_EQ(lines[1].text, "[0] kVekEnterCriticalSection Return 0x1");
  EXPECT_EQ(lines[1].level, llFatalError);
  EXPECT_EQ(lines[2].text, "[0] kVekLeaveCriticalSection Return 0x1");
  EXPECT_EQ(lines[2].level, llFatalError);
  EXPECT_EQ(lines[3].text, "[0] kVekEnterCriticalSection:Try ECS(-1)...");

  int thrown = -1;
  // The guard has no return value, so it reports a bad index by throwing the int 1. C++ runs no
  // destructor for an object whose constructor threw, so no leave follows and only two lines are
  // logged.
  try {
    ENTER_CRITICAL_SECTION guard(13);
  } catch (int value) {
    thrown = value;
  }
  EXPECT_EQ(thrown, 1);
  const auto guardLines = log.Take();
  ASSERT_EQ(guardLines.size(), 2u);
  EXPECT_EQ(guardLines[0].text, "[0]>ENTER_CRITICAL_SECTION(idx=13);");
  EXPECT_EQ(guardLines[1].text, "[0] ENTER_CRITICAL_SECTION Return 0x1");
  EXPECT_EQ(guardLines[1].level, llFatalError);
}

TEST(NumberedSections, EnterIsTracedAroundTheLockTrace) {
  FakeLogModule log(VEKMOD_MEMORY);
  ASSERT_EQ(kVekEnterCriticalSection(CS_SETTINGS_VALUES), 0);
  ASSERT_EQ(kVekLeaveCriticalSection(CS_SETTINGS_VALUES), 0);
  const auto texts = log.TakeTexts();
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_EQ(texts[0], "[0] kVekEnterCriticalSection:Try ECS(5)...");
  EXPECT_EQ(texts[1].rfind("CRITSEC Enter:", 0), 0u);
  EXPECT_EQ(texts[2], "[0] kVekEnterCriticalSection:ECS(5)");
  EXPECT_EQ(texts[3], "[0] kVekEnterCriticalSection Return 0x0");
  EXPECT_EQ(texts[4].rfind("CRITSEC Leave:", 0), 0u);
  EXPECT_EQ(texts[5], "[0] kVekLeaveCriticalSection:LCS(5)");
  EXPECT_EQ(texts[6], "[0] kVekLeaveCriticalSection Return 0x0");
  // Both prefixes are 14 characters long, so the comparison covers just what follows them.
  EXPECT_EQ(texts[1].substr(14), texts[4].substr(14));  // one section, one address
}

TEST(NumberedSections, ExcludeOtherThreadsAndNestForTheOwner) {
  ASSERT_EQ(kVekEnterCriticalSection(CS_RECORD_FILES), 0);
  {
    ENTER_CRITICAL_SECTION again(CS_RECORD_FILES);  // recursive for the owner
    EXPECT_FALSE(NumberedFreeForOthers(CS_RECORD_FILES));
    EXPECT_TRUE(NumberedFreeForOthers(CS_SETTINGS_TREE));
  }
  // The guard gave back only its own level; the first enter still holds the section until the
  // leave below.
  EXPECT_FALSE(NumberedFreeForOthers(CS_RECORD_FILES));
  ASSERT_EQ(kVekLeaveCriticalSection(CS_RECORD_FILES), 0);
  EXPECT_TRUE(NumberedFreeForOthers(CS_RECORD_FILES));
}

}  // namespace
