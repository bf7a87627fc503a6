// The per-thread record: creation on first need, release at thread end, deep
// copies of the error state, and the exit codes of the start-up failures.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Engine/Include/RmTls.h"
#include "platform/Thread.h"
#include "runtime/RmHeap.h"
#include "runtime/RmTlsSlot.h"

namespace {

// Checks the record that GetRmTLSData keeps for each thread: its fresh state, its release at
// thread end, deep copies of its error state, and the exit codes when it cannot be set up. The
// helpers build section chains from malloc blocks and hand them to an error object, which then
// owns and frees them. Several tests swap entries in the process-wide heap and thread-slot call
// tables. Those that run in this process restore the defaults after the work is done, or later
// tests would inherit the failing or counting functions.
char* Copy(const char* text) {
  if (text == nullptr) return nullptr;
  char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
  std::strcpy(copy, text);
  return copy;
}

// Opens sections named names[0] (outermost) .. names[n-1] (innermost) on error.
void OpenSections(APIERROR& error, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (error.m_Section.m_Level > 0) {
      // The innermost section lives inside the error object and the outer ones in heap nodes. The
      // struct copy moves the text and next pointers into the new node, and the lines below
      // overwrite them in the head, so each text keeps one owner.
      auto* outer = static_cast<ERRSECTION*>(std::malloc(sizeof(ERRSECTION)));
      *outer = error.m_Section;
      error.m_Section.m_Next = outer;
    }
    error.m_Section.m_Level += 1;
    // Levels 1, 2, 3 get the flags 1, 0, 1, so a copy that loses the flag or mixes up the levels
    // is noticed.
    error.m_Section.m_Open = static_cast<uint8_t>(error.m_Section.m_Level % 2);
    error.m_Section.m_Name = Copy(name);
    error.m_Section.m_Attributes = Copy(std::string("n=\"").append(name).append("\"").c_str());
  }
}

void ExpectSameSections(const ERRSECTION& a, const ERRSECTION& b) {
  const ERRSECTION* x = &a;
  const ERRSECTION* y = &b;
  for (; x != nullptr && y != nullptr; x = x->m_Next, y = y->m_Next) {
    EXPECT_EQ(x->m_Level, y->m_Level);
    EXPECT_EQ(x->m_Open, y->m_Open);
    // An error object with no open section still has a head, with a null name; there are no texts
    // to compare then.
    if (x->m_Name == nullptr) {
      EXPECT_EQ(y->m_Name, nullptr);
      continue;
    }
    ASSERT_NE(y->m_Name, nullptr);
    EXPECT_STREQ(x->m_Name, y->m_Name);
    EXPECT_STREQ(x->m_Attributes, y->m_Attributes);
    EXPECT_NE(x->m_Name, y->m_Name);  // owned copies, not shared texts
    EXPECT_NE(x->m_Attributes, y->m_Attributes);
  }
  // The loop stops at the end of the shorter chain, so a pointer that is still set here means the
  // lengths differ.
  EXPECT_EQ(x, nullptr);
  EXPECT_EQ(y, nullptr);
}

TEST(ThreadRecord, EachThreadGetsAFreshRecordOfItsOwn) {
  RMTLSDATA* mine = GetRmTLSData();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(GetRmTLSData(), mine);
  // Marks this thread's record first, so values shared between threads would show up in the other
  // one.
  mine->m_SID = 3;
  mine->m_Error.m_First = 0x8004C103;
  RMTLSDATA* theirs = nullptr;
  std::thread([&] {
    theirs = GetRmTLSData();
    EXPECT_EQ(theirs->m_SID, 0u);
    EXPECT_EQ(theirs->m_Error.m_First, 0u);
    EXPECT_EQ(theirs->m_Error.m_Last, 0u);
    EXPECT_EQ(theirs->m_Error.m_Ext, 0u);
    EXPECT_STREQ(theirs->m_Error.m_Text.str(), "");
    EXPECT_STREQ(theirs->m_Error.m_Xml.str(), "");
    EXPECT_EQ(theirs->m_Error.m_Section.m_Level, 0);
    EXPECT_EQ(theirs->m_Error.m_Fresh, 0);
    EXPECT_EQ(theirs->m_ApiLevel, 0);
    EXPECT_EQ(TLSRLogApiLevel(), &theirs->m_ApiLevel);
  }).join();
  // The other record went away with its thread, so only the addresses are compared. They must
  // differ, because this thread's record was alive the whole time.
  EXPECT_NE(theirs, mine);
  mine->m_SID = 0;
  mine->m_Error.m_First = 0;
}

// Heap frees are watched for the record of one thread.
std::atomic<void*> g_watched{nullptr};
std::atomic<int> g_watchedFreed{0};
void WatchingFree(void* p) {
  // Counts only the watched block and passes every pointer on, so the rest of the process keeps
  // freeing normally. The counters are atomic because the hook runs on whichever thread frees.
  if (p != nullptr && p == g_watched.load()) g_watchedFreed.fetch_add(1);
  vek::default_heap_calls().free(p);
}

TEST(ThreadRecord, ARecordAndItsSectionsAreFreedWhenTheThreadEnds) {
  vek::heap_calls().free = &WatchingFree;
  std::thread([] {
    RMTLSDATA* record = GetRmTLSData();
    OpenSections(record->m_Error, {"a", "b", "c"});
    record->m_Error.m_Text.set(std::string(300, 'x').c_str());  // a heap block of its own
    g_watched = record;
  }).join();
  // The record is freed while its thread ends, so the hook may go only after the join. A count of
  // exactly 1 then rules out both a missed and a repeated free.
  vek::heap_calls() = vek::default_heap_calls();
  EXPECT_EQ(g_watchedFreed.load(), 1);  // the sections and text are checked by the leak checker
}

TEST(ThreadRecord, DeepCopyLeavesTheSourceIntact) {
  RMTLSDATA src;
  src.m_SID = 17;
  src.m_ApiLevel = 2;
  src.m_Reserved1 = 5;
  src.m_Reserved2 = 6;
  src.m_Error.m_First = 0x0004C11E;
  src.m_Error.m_Last = 0x8004C103;
  src.m_Error.m_Ext = 33;
  src.m_Error.m_Text.set("one; two");
  src.m_Error.m_Xml.set(std::string(200, 'x').c_str());
  src.m_Error.m_Fresh = 1;
  OpenSections(src.m_Error, {"job", "page", "zone"});

  RMTLSDATA dst;
  OpenSections(dst.m_Error, {"stale"});  // released by the copy (the leak checker sees it)
  FirstDataInheritsFromSecond(dst, src);
  EXPECT_EQ(dst.m_SID, 17u);
  EXPECT_EQ(dst.m_ApiLevel, 2);
  EXPECT_EQ(dst.m_Reserved1, 5u);
  EXPECT_EQ(dst.m_Reserved2, 6u);
  EXPECT_EQ(dst.m_Error.m_First, 0x0004C11Eu);
  EXPECT_EQ(dst.m_Error.m_Last, 0x8004C103u);
  EXPECT_EQ(dst.m_Error.m_Ext, 33u);
  EXPECT_STREQ(dst.m_Error.m_Text.str(), "one; two");
  EXPECT_NE(dst.m_Error.m_Text.str(), src.m_Error.m_Text.str());
  EXPECT_EQ(dst.m_Error.m_Xml.size(), 200u);
  EXPECT_EQ(dst.m_Error.m_Fresh, 1);
  ExpectSameSections(dst.m_Error.m_Section, src.m_Error.m_Section);

  // Closing every section of the copy leaves the source's chain as it was.
  FirstErrorInheritsFromSecond(dst.m_Error, APIERROR());
  EXPECT_EQ(dst.m_Error.m_Section.m_Level, 0);
  ASSERT_EQ(src.m_Error.m_Section.m_Level, 3);
  EXPECT_STREQ(src.m_Error.m_Section.m_Name, "zone");
  EXPECT_STREQ(src.m_Error.m_Section.m_Next->m_Name, "page");
  EXPECT_STREQ(src.m_Error.m_Section.m_Next->m_Next->m_Name, "job");

  APIERROR saved(src.m_Error);  // the copy constructor is the same deep copy
  ExpectSameSections(saved.m_Section, src.m_Error.m_Section);
  // A copy that released its target before reading the source would destroy its own texts here.
  FirstErrorInheritsFromSecond(saved, saved);  // onto itself: unchanged
  ExpectSameSections(saved.m_Section, src.m_Error.m_Section);
  FirstDataInheritsFromSecond(src, src);
  EXPECT_EQ(src.m_SID, 17u);
  EXPECT_STREQ(src.m_Error.m_Text.str(), "one; two");
}

// Fails every heap allocation after the first n.
std::atomic<int> g_allowed{0};
void* LimitedMalloc(size_t size) {
  // fetch_sub returns the value before the subtraction: with 4 allowed, the calls see 4, 3, 2, 1
  // and succeed, the fifth sees 0 and fails, and so does each one after it.
  return g_allowed.fetch_sub(1) > 0 ? vek::default_heap_calls().malloc(size) : nullptr;
}

TEST(ThreadRecord, ACopyThatRunsOutOfMemoryKeepsTheInnerLevels) {
  APIERROR src;
  OpenSections(src, {"a", "b", "c"});
  g_allowed = 4;  // names and attributes of the innermost level, one node and one name
  vek::heap_calls().malloc = &LimitedMalloc;
  APIERROR copy(src);
  vek::heap_calls() = vek::default_heap_calls();
  // The copy works from the innermost level outwards. The fifth request, the attributes of "b", is
  // refused, so "b" keeps its name with null attributes and "a" is missing. The level still says 3
  // with two entries left, so a walk over the chain has to follow m_Next and not count levels.
  EXPECT_EQ(copy.m_Section.m_Level, 3);
  EXPECT_STREQ(copy.m_Section.m_Name, "c");
  ASSERT_NE(copy.m_Section.m_Next, nullptr);
  EXPECT_EQ(copy.m_Section.m_Next->m_Level, 2);
  EXPECT_STREQ(copy.m_Section.m_Next->m_Name, "b");
  EXPECT_EQ(copy.m_Section.m_Next->m_Attributes, nullptr);
  EXPECT_EQ(copy.m_Section.m_Next->m_Next, nullptr);
}

// The stubs return 11 and 12, while the process must exit with 101 and 103: the exit code names
// the step that failed and does not pass the platform's error on.
int FailingCreate(vek::platform::tls_key*, void (*)(void*)) { return 11; }
int FailingSet(vek::platform::tls_key, const void*) { return 12; }
void* NoCalloc(size_t, size_t) { return nullptr; }

using ThreadRecordDeathTest = ::testing::Test;

TEST_F(ThreadRecordDeathTest, StartUpFailuresEndTheProcessWithTheirCodes) {
  // In this style the child process starts the test program anew instead of continuing from a bare
  // fork, which matters in a program that uses threads. The replaced calls stay in the child, so
  // nothing is restored.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        vek::platform::tls_calls().create = &FailingCreate;
        vek::tls_create_slot();
      },
      ::testing::ExitedWithCode(101), "");
  EXPECT_EXIT(
      {
        vek::platform::tls_calls().set = &FailingSet;
        std::thread([] { GetRmTLSData(); }).join();
      },
      ::testing::ExitedWithCode(103), "");
  // The request comes from a new thread because the current one may already own a record and would
  // then not need to allocate. Failing to allocate the record and failing to store it share the
  // code 103.
  EXPECT_EXIT(
      {
        vek::heap_calls().calloc = &NoCalloc;
        std::thread([] { GetRmTLSData(); }).join();
      },
      ::testing::ExitedWithCode(103), "");
}

}  // namespace
