// Log modules: levels and manipulators, thresholds, the stream, the module lock
// (re-entry, forgetting and ending threads, failed waits), timers and pointers.
#include <gtest/gtest.h>

#include "RmPrintf.h"

#include <chrono>
#include <future>
#include <thread>

#include "LogTestUtil.h"
#include "RmMemLeak.h"
#include "logman/LogCalls.h"
#include "logman/PointerFormat.h"

using namespace vek::log;
using logtest::Body;
using logtest::ReadFile;

namespace {

// With this format, Print(5, "a.c", 2, "kept") reads "Warning kept|a.c:2". Module names without a
// moduledef, such as "anything", are made on request and take the general trace level.
const char kConfig[] =
    "logfilename = test.log\n"
    "messageformat = level \" \" message \"|\" filename \":\" line crnl\n"
    "loglevel = trace\n"
    "begin_moduledef name = core loglevel = warning end_moduledef\n"
    "begin_moduledef name = quiet state = sleep end_moduledef\n"
    "begin_moduledef name = gone state = inactive end_moduledef\n"
    "begin_moduledef name = noassert assert = off end_moduledef\n"
    "autocreatemodules = on\n";

class ModuleTest : public logtest::ManagerFixture {
 protected:
  void SetUp() override { Load(kConfig); }
  void TearDown() override {
    // Tests replace entries of this shared table with lambdas or FakeTick, so the defaults go back
    // before the base fixture tears down and before the next test runs.
    log_calls() = default_log_calls();
    ManagerFixture::TearDown();
  }
  // Tests compare this text whole, so an unexpected extra line fails them just as a missing one
  // does.
  std::string Log() { return Body(ReadFile("test.log")); }
};

// Runs fn on a thread of its own; joined on destruction.
class OtherThread {
 public:
  template <typename Fn>
  explicit OtherThread(Fn fn)
      : m_thread([this, fn] {
          // The promise is set after fn has returned, so a ready future means that the whole of fn
          // has run, including any wait for a module lock.
          fn();
          m_done.set_value();
        }) {}
  // Joining blocks for as long as fn does. Whatever fn waits for must be given back before this
  // object goes out of scope.
  ~OtherThread() { m_thread.join(); }
  // Waiting does not consume the future, so a test can first expect false after a short wait and
  // later expect true on the same object.
  bool FinishedWithin(std::chrono::milliseconds wait) {
    return m_future.wait_for(wait) == std::future_status::ready;
  }

 private:
  // The order of these members matters: the thread starts during construction and uses the
  // promise, so promise and future must be built before it. Destruction happens after the join.
  std::promise<void> m_done;
  std::future<void> m_future = m_done.get_future();
  std::thread m_thread;
};

// Runs fn on another thread; false when it does not finish within 10 s (it is
// still joined, so a hang shows as a failure followed by the test's time-out).
template <typename Fn>
bool FinishesOnOtherThread(Fn fn) {
  OtherThread other(fn);
  // The answer is fixed before the destructor joins, so a late finish still gives false.
  return other.FinishedWithin(std::chrono::seconds(10));
}

// Stands in for the clock once FakeTick is put into log_calls().tick; a test moves time by
// assigning to it, so elapsed ticks are exact.
uint32_t g_fakeTick = 0;
uint32_t FakeTick() noexcept { return g_fakeTick; }

}  // namespace

// Numbers outside the known levels, here 9 and -3, are neither refused nor dropped: they are
// written as Trace, like 0 and 6.
TEST_F(ModuleTest, PrintLevelsMapThroughTheirManipulators) {
  ILogModule* m = Module("anything");
  struct Case {
    int level;
    const char* want;
  };
  const Case kCases[] = {{0, "Trace"}, {1, "<FATAL_ERROR> Fatal error"},
                         {2, "Error"}, {3, "Assert"},
                         {4, "Event"}, {5, "Warning"},
                         {6, "Trace"}, {9, "Trace"},
                         {-3, "Trace"}};
  std::string want;
  for (const Case& c : kCases) {
    EXPECT_EQ(S_OK, m->Print(c.level, "f.cpp", 1, "x"));
    want += std::string(c.want) + " x|f.cpp:1\n";
  }
  EXPECT_EQ(want, Log());
}

TEST_F(ModuleTest, LevelManipulators) {
  ILogModule* m = Module("anything");
  const std::pair<ELogManip, const char*> kCases[] = {{lmFatalError, "<FATAL_ERROR> Fatal error"},
                                                      {lmError, "Error"},
                                                      {lmEvent, "Event"},
                                                      {lmWarning, "Warning"},
                                                      {lmAssert, "Assert"},
                                                      {lmTrace, "Trace"}};
  std::string want;
  for (auto& [manip, name] : kCases) {
    *m << lmBegin << "x" << manip << lmEnd;
    want += std::string(name) + " x|:0\n";
  }
  *m << lmBegin << "y" << static_cast<ELogManip>(50) << static_cast<ELogManip>(0) << lmEnd;  // ignored values
  // Neither 50 nor 0 changes the level, so the record keeps the Trace it began with.
  want += "Trace y|:0\n";
  EXPECT_EQ(want, Log());
}

// A higher number is less severe: core's threshold is warning, 5, so level 6 is dropped and 5 is
// kept. A dropped line still returns S_OK, so callers cannot tell from the result.
TEST_F(ModuleTest, ThresholdDecidesWhatIsWritten) {
  ILogModule* core = Module("core");
  EXPECT_EQ(S_OK, core->Print(6, "a.c", 1, "dropped"));
  EXPECT_EQ(S_OK, core->Print(5, "a.c", 2, "kept"));
  EXPECT_EQ(S_OK, core->LogLine(6, "a.c", 3, "dropped"));
  // The new threshold counts from the next call on; the level 6 lines dropped before are not
  // written later.
  EXPECT_EQ(S_OK, core->SetLogLevel(6));
  EXPECT_EQ(S_OK, core->Print(6, "a.c", 4, "now kept"));
  EXPECT_EQ("Warning kept|a.c:2\nTrace now kept|a.c:4\n", Log());
}

TEST_F(ModuleTest, SleepingModuleWritesNothingAndInactiveOneIsNotCreated) {
  ILogModule* quiet = Module("quiet");
  ASSERT_NE(nullptr, quiet);
  EXPECT_EQ(S_OK, quiet->Print(1, "a.c", 1, "nothing"));
  *quiet << lmBegin << "nothing" << lmEnd;
  // Format hands out no block for a sleeping module, so its callers must be ready for null.
  EXPECT_EQ(nullptr, quiet->Format("x"));
  // A non-null start value, never dereferenced, proves that CreateModule itself stores null while
  // returning S_OK. The upper-case name still finds the definition of "gone"; otherwise
  // autocreatemodules would have made a new module.
  ILogModule* gone = reinterpret_cast<ILogModule*>(1);
  EXPECT_EQ(S_OK, m_manager->CreateModule("GONE", &gone));
  EXPECT_EQ(nullptr, gone);
  EXPECT_EQ("", Log());
}

TEST_F(ModuleTest, StreamBuildsOneLine) {
  ILogModule* m = Module("anything");
  *m << lmBegin << 'a' << 5 << lmSource << "x.src" << 42 << lmWarning << lmEnd;
  // A double never sets the source line; an int after the file does.
  *m << lmBegin << lmSource << "f.c" << 2.5 << 7 << lmEnd;
  *m << lmBegin << true << static_cast<unsigned char>(200) << 7u << static_cast<size_t>(1) << -3L
     << u"w\u00e9" << static_cast<const char*>(nullptr) << static_cast<const char16_t*>(nullptr) << lmEnd;
  // After lmSource the string becomes the file and the next int its line, so 42 is missing from
  // the message. In the third line a char type decides the form: unsigned char 200 is written as
  // digits, while 'a' above is a character. UTF-16 text comes out as UTF-8, and null strings as
  // "null".
  EXPECT_EQ("Warning a5|x.src:42\nTrace 2.500000|f.c:7\nTrace true20071-3w\xc3\xa9nullnull|:0\n", Log());
}

TEST_F(ModuleTest, ValuesWithoutAnOpenRecordAreDropped) {
  ILogModule* m = Module("anything");
  *m << "lost" << 5 << lmEnd;
  EXPECT_EQ("", Log());
  // An end from a thread without a line releases nothing: this thread's line
  // stays whole, and the third thread's line waits for it.
  *m << lmBegin << "open";
  ASSERT_TRUE(FinishesOnOtherThread([m] { *m << lmEnd; }));
  {
    // The inner scope joins this thread before the log is read. The open line has to end inside
    // the scope too, or the join would wait on the lock this thread holds.
    OtherThread third([m] { m->Print(2, "b.c", 1, "third"); });
    // Here a false result is the success: the third thread must still be waiting, because the
    // other thread's lmEnd did not release this thread's lock.
    EXPECT_FALSE(third.FinishedWithin(std::chrono::milliseconds(300)));
    *m << " line" << lmEnd;
    EXPECT_TRUE(third.FinishedWithin(std::chrono::seconds(10)));
  }
  EXPECT_EQ("Trace open line|:0\nError third|b.c:1\n", Log());
}

TEST_F(ModuleTest, LineOpenWhenTheManagerIsDisabledStillEnds) {
  // The end of a line begun before Disable writes nothing but gives the module
  // lock back, so other threads' lines do not wait for it forever.
  ILogModule* m = Module("anything");
  // Both ways of ending a line are tried, the manipulator and EndLine. The lambdas capture
  // nothing, so they convert to plain function pointers.
  const struct {
    int line;
    void (*end)(ILogModule*);
  } kEnds[] = {
      {__LINE__, [](ILogModule* mod) { *mod << lmEnd; }},
      {__LINE__, [](ILogModule* mod) { mod->EndLine(2, "e.c", 1); }},
  };
  for (const auto& c : kEnds) {
    SCOPED_TRACE(c.line);
    // BeginLine takes the module lock while the manager is still enabled; the end then runs in the
    // disabled state and has to give it back.
    EXPECT_EQ(S_OK, m->BeginLine("begun"));
    EXPECT_EQ(S_OK, m_manager->Disable());
    c.end(m);
    EXPECT_EQ(S_OK, m_manager->Enable());
    EXPECT_TRUE(FinishesOnOtherThread([m] { m->Print(2, "b.c", 1, "other"); }));
  }
  // One line per round from the other thread, and no trace of "begun", which was discarded by its
  // end.
  EXPECT_EQ("Error other|b.c:1\nError other|b.c:1\n", Log());
}

// A missing file name is tolerated and written as "null", but a missing message fails with E_FAIL
// and leaves no line.
TEST_F(ModuleTest, NullSourceFileIsWrittenAsNull) {
  ILogModule* m = Module("anything");
  EXPECT_EQ(S_OK, m->LogLine(2, nullptr, 1, "a"));
  EXPECT_EQ(S_OK, m->Print(2, nullptr, 2, "b"));
  EXPECT_EQ(S_OK, m->EndLine(2, nullptr, 3));  // no line open: nothing
  EXPECT_EQ(E_FAIL, m->LogLine(2, "f", 1, nullptr));
  EXPECT_EQ(E_FAIL, m->Print(2, "f", 1, nullptr));
  EXPECT_EQ("Error a|null:1\nError b|null:2\n", Log());
}

TEST_F(ModuleTest, PrintfFamily) {
  ILogModule* m = Module("anything");
  // The line is put together over three calls; its level and source are given by EndLine, so level
  // 4 makes the whole text an Event.
  EXPECT_EQ(S_OK, m->BeginLine("n=%d", 4));
  EXPECT_EQ(S_OK, m->AppendFormat(" s=%s", "t"));
  EXPECT_EQ(S_OK, m->EndLine(4, "p.c", 9));
  // The three values for the format come before level, file and line: 3, "fn" and 0x8004 fill the
  // text, 6 is the level.
  EXPECT_EQ(S_OK, m->PrintFormat3("[%i] %s Return 0x%x", 3, "fn", 0x8004u, 6, "q.c", 10));
  char* block = m->Format("%d-%s", 12, "ab");
  ASSERT_NE(nullptr, block);
  EXPECT_STREQ("12-ab", block);
  // Format returns a block that the caller owns and must give back through D_RmFree.
  D_RmFree(block);
  EXPECT_EQ(nullptr, m->Format(nullptr));
  EXPECT_EQ("Event n=4 s=t|p.c:9\nTrace [3] fn Return 0x8004|q.c:10\n", Log());
}

TEST_F(ModuleTest, HexDumpFollowsItsLine) {
  ILogModule* m = Module("anything");
  const char data[2] = {'h', 'i'};
  EXPECT_EQ(S_OK, m->LogHexDump(2, "h.c", 1, "dump", data, 2));
  // With a size of zero the heading line is left out along with the dump, yet the call succeeds.
  EXPECT_EQ(S_OK, m->LogHexDump(2, "h.c", 1, "none", data, 0));
  std::string log = Log();
  // The address after "Ptr:" differs from run to run, so the text is checked in pieces around it.
  // The bytes 68 69 are 'h' and 'i'.
  EXPECT_EQ(0u, log.find("Error dump|h.c:1\nHexdump: Ptr:")) << log;
  EXPECT_NE(std::string::npos, log.find(" Size:2\n0000: 68 69 ")) << log;
  EXPECT_EQ(std::string::npos, log.find("none"));
}

// Asserts are on unless the moduledef turns them off: core does not mention them, noassert does.
TEST_F(ModuleTest, AssertState) {
  EXPECT_TRUE(Module("core")->IsAssertOn());
  EXPECT_FALSE(Module("noassert")->IsAssertOn());
}

// Disabling silences existing modules without making Print fail, and the same module pointer
// writes again after Enable.
TEST_F(ModuleTest, DisabledManagerWritesNothing) {
  ILogModule* m = Module("anything");
  EXPECT_EQ(S_OK, m_manager->Disable());
  EXPECT_EQ(S_OK, m->Print(1, "a.c", 1, "off"));
  EXPECT_EQ(nullptr, m->Format("off"));
  EXPECT_EQ(S_OK, m_manager->Enable());
  EXPECT_EQ(S_OK, m->Print(1, "a.c", 2, "on"));
  EXPECT_EQ("<FATAL_ERROR> Fatal error on|a.c:2\n", Log());
}

TEST_F(ModuleTest, BeginningAgainRestartsTheOwnLine) {
  ILogModule* m = Module("anything");
  *m << lmBegin << "first";
  *m << lmBegin << "second" << lmEnd;
  // No line is open here, so the setter has to get the lock by itself; it would hang if the two
  // begins above had left it held.
  EXPECT_EQ(S_OK, m->SetLogLevel(6));  // inside nothing: must not wait either
  *m << lmBegin << "third";
  EXPECT_EQ(S_OK, m->SetOutputFlags(1));  // inside its own line: must not wait on itself
  *m << lmEnd;
  // Succeeds only if a single lmEnd frees the lock, even after lmBegin ran twice on the same
  // thread.
  ASSERT_TRUE(FinishesOnOtherThread([m] { m->Print(2, "o.c", 1, "other"); }));
  EXPECT_EQ("Trace second|:0\nTrace third|:0\nError other|o.c:1\n", Log());
}

TEST_F(ModuleTest, ForgetThreadMidLineReleasesTheLock) {
  ILogModule* m = Module("anything");
  *m << lmBegin << "partial";
  // Forgetting discards the half-built line and gives back the lock together with the thread's
  // record, so "partial" never reaches the file.
  EXPECT_EQ(S_OK, m->ForgetThread());
  ASSERT_TRUE(FinishesOnOtherThread([m] { m->Print(2, "o.c", 1, "other"); }));
  *m << "dropped" << lmEnd;  // the record is gone
  EXPECT_EQ("Error other|o.c:1\n", Log());
}

TEST_F(ModuleTest, ARecreatedModuleStartsWithoutTheThreadsRecord) {
  // The old module's record of this thread dies with it, even when the new
  // module object takes the old one's place in memory.
  for (int round = 0; round < 3; ++round) {
    ILogModule* m = nullptr;
    // The module is made directly instead of through Module(), so the Release at the end of the
    // round drops the test's reference and the next round gets a new one.
    ASSERT_EQ(S_OK, m_manager->CreateModule("fresh", &m));
    unsigned ticks = 7;
    // E_FAIL shows that the thread has no record on the new module. Print below makes one, after
    // which the same call returns S_OK.
    EXPECT_EQ(E_FAIL, m->GetThreadTimer(&ticks)) << round;
    *m << "stale" << lmEnd;  // no record: nothing is written
    m->Print(2, "r.c", round, "round");
    EXPECT_EQ(S_OK, m->GetThreadTimer(&ticks)) << round;
    m->Release();
  }
  EXPECT_EQ("Error round|r.c:0\nError round|r.c:1\nError round|r.c:2\n", Log());
}

TEST_F(ModuleTest, ThreadEndingMidLineReleasesTheLock) {
  ILogModule* m = Module("anything");
  // The join makes sure that the thread has fully ended, with its line still open, before another
  // thread asks for the lock.
  std::thread([m] { *m << lmBegin << "abandoned"; }).join();
  ASSERT_TRUE(FinishesOnOtherThread([m] { m->Print(2, "o.c", 1, "after"); }));
  EXPECT_EQ("Error after|o.c:1\n", Log());
}

TEST_F(ModuleTest, FailedWaitWritesTheSynchronizationLineAndGoesOn) {
  ILogModule* m = Module("anything");
  // Makes each attempt to take the lock fail outright, unlike a time-out, after which the module
  // tries again. The line is then written without the lock, after the synchronization message.
  log_calls().acquire_for = [](CModuleLock&, uint64_t, uint32_t) { return LockWait::kFailed; };
  EXPECT_EQ(S_OK, m->Print(2, "s.c", 1, "unlocked"));
  log_calls() = default_log_calls();
  // With the real calls back, this shows that the print without the lock left the lock usable for
  // other threads.
  ASSERT_TRUE(FinishesOnOtherThread([m] { m->Print(2, "s.c", 2, "locked"); }));
  EXPECT_EQ("<LOG_SYS> Synchronization error!!!\nError unlocked|s.c:1\nError locked|s.c:2\n", Log());
}

TEST_F(ModuleTest, TimedOutWaitsKeepWaiting) {
  ILogModule* m = Module("anything");
  // Static because a lambda that becomes a plain function pointer cannot capture a local. It is
  // reset separately so that a repeated run of the test starts from 0.
  static int timeouts;
  timeouts = 0;
  log_calls().acquire_for = [](CModuleLock& lock, uint64_t owner, uint32_t ms) {
    // The post-increment lets the calls that see 0, 1 and 2 time out; the fourth sees 3 and takes
    // the real lock, leaving the count at 4.
    if (timeouts++ < 3) return LockWait::kTimeout;
    return default_log_calls().acquire_for(lock, owner, ms);
  };
  EXPECT_EQ(S_OK, m->Print(2, "t.c", 1, "late"));
  EXPECT_EQ(4, timeouts);
  EXPECT_EQ("Error late|t.c:1\n", Log());
}

TEST_F(ModuleTest, Timers) {
  ILogModule* m = Module("anything");
  log_calls().tick = &FakeTick;
  unsigned ticks = 99;
  g_fakeTick = 100;
  EXPECT_EQ(S_OK, m->StopTimer());  // without a start: adds nothing
  EXPECT_EQ(S_OK, m->GetTimer(&ticks));
  EXPECT_EQ(0u, ticks);
  EXPECT_EQ(S_OK, m->StartTimer());
  g_fakeTick = 130;
  EXPECT_EQ(S_OK, m->StopTimer());
  // A second stop without a start adds nothing. The total is (130 - 100) + (135 - 130) = 35.
  EXPECT_EQ(S_OK, m->StopTimer());
  EXPECT_EQ(S_OK, m->StartTimer());
  g_fakeTick = 135;
  EXPECT_EQ(S_OK, m->StopTimer());
  EXPECT_EQ(S_OK, m->GetTimer(&ticks));
  EXPECT_EQ(35u, ticks);
  EXPECT_EQ(S_OK, m->ResetTimer());
  EXPECT_EQ(S_OK, m->GetTimer(&ticks));
  EXPECT_EQ(0u, ticks);
  EXPECT_EQ(E_FAIL, m->GetTimer(nullptr));

  // Unlike the module's timer, the thread timer needs a record of the calling thread. Nothing has
  // been logged yet, so there is none until StartThreadTimer makes it.
  EXPECT_EQ(E_FAIL, m->StopThreadTimer());
  EXPECT_EQ(E_FAIL, m->GetThreadTimer(&ticks));
  EXPECT_EQ(0u, ticks);
  EXPECT_EQ(S_OK, m->StartThreadTimer());
  g_fakeTick = 200;
  EXPECT_EQ(S_OK, m->StopThreadTimer());
  EXPECT_EQ(S_OK, m->StopThreadTimer());
  EXPECT_EQ(S_OK, m->GetThreadTimer(&ticks));
  // Started at 135 and stopped at 200, which gives 65; the repeated stop adds nothing.
  EXPECT_EQ(65u, ticks);
  EXPECT_EQ(S_OK, m->ResetThreadTimer());
  EXPECT_EQ(S_OK, m->GetThreadTimer(&ticks));
  EXPECT_EQ(0u, ticks);
  // Another thread has no record of its own.
  std::thread([m] {
    // Starting from 7 shows that the failing call still sets the output to 0.
    unsigned other = 7;
    EXPECT_EQ(E_FAIL, m->GetThreadTimer(&other));
    EXPECT_EQ(0u, other);
  }).join();
}

TEST_F(ModuleTest, ThreadNamesAreSharedAndNumberedInOrderOfUse) {
  m_manager->Release();  // a manager of its own: thread names start afresh
  m_manager = nullptr;
  Load("logfilename = names.log messageformat = threadname \":\" message crnl autocreatemodules = on",
       "n.ini");
  ILogModule* a = Module("a");
  ILogModule* b = Module("b");
  a->Print(2, "f", 1, "one");
  std::thread([b] { b->Print(2, "f", 1, "two"); }).join();
  std::thread([a, b] {
    // The name is set through module a but appears on a line of module b, so it belongs to the
    // thread under the manager and not to one module.
    EXPECT_EQ(S_OK, a->SetThreadName("worker"));
    b->Print(2, "f", 1, "three");
  }).join();
  b->Print(2, "f", 1, "four");
  EXPECT_EQ("TH_0:one\nTH_1:two\nworker:three\nTH_0:four\n", Body(ReadFile("names.log")));
}

TEST(PointerFormat, MarkPointers) {
  struct Case {
    int line;
    const char* fmt;
    const char* want;
  };
  // A conversion is read from left to right as one piece: "%%%p" is a literal "%%" followed by a
  // real "%p", and in "%I64dp" the conversion ends at d, leaving p as text.
  const Case kCases[] = {
      {__LINE__, "%p", "[ptr %p]"},
      {__LINE__, "%%p", "%%p"},
      {__LINE__, "%%%p", "%%[ptr %p]"},
      {__LINE__, "a=%-12p b=%d", "a=[ptr %-12p] b=%d"},
      {__LINE__, "%s%p%S", "%s[ptr %p]%S"},
      {__LINE__, "%I64dp", "%I64dp"},
      {__LINE__, "%/p", "%/p"},
      {__LINE__, "tail %", "tail %"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, MarkPointers(c.fmt)) << "line " << c.line;
}

TEST(PointerFormat, MarkingCutsAtAWholePiece) {
  // 1990 bytes of text, then "%d" fits (1992), "%p" would need 8 more (2000 > 1999).
  std::string fmt = std::string(1990, 'a') + "%d%p%d";
  // Once a piece does not fit, copying stops for good: the last "%d" is left out although 1992 + 2
  // would fit.
  EXPECT_EQ(std::string(1990, 'a') + "%d", MarkPointers(fmt.c_str()));
  std::string exact = std::string(1991, 'a') + "%p";  // 1991 + 8 = 1999: fits
  EXPECT_EQ(std::string(1991, 'a') + "[ptr %p]", MarkPointers(exact.c_str()));
  std::string long_text = std::string(2500, 'b');
  // Plain text has no pieces to keep whole, so it is cut exactly at the limit.
  EXPECT_EQ(1999u, MarkPointers(long_text.c_str()).size());
}

TEST(PointerFormat, MaskPointers) {
  struct Case {
    int line;
    const char* text;
    const char* want;
  };
  // The digits decide the result: zeros alone give "[ptr0]", any other digit or no digits at all
  // gives "[ptr]". The space and the 0x are optional, and a mark without its closing bracket is
  // closed.
  const Case kCases[] = {
      {__LINE__, "at [ptr 0x7ffd1234] now", "at [ptr] now"},
      {__LINE__, "[ptr 0000000000000000]", "[ptr0]"},
      {__LINE__, "[ptr 0x0]", "[ptr0]"},
      {__LINE__, "[ptr 0x00007FFD00000000]", "[ptr]"},
      {__LINE__, "[ptr 0x]", "[ptr]"},
      {__LINE__, "[ptr000]", "[ptr0]"},
      {__LINE__, "[ptr]", "[ptr]"},
      {__LINE__, "[ptr 12", "[ptr]"},
      {__LINE__, "a[ptr 1]b[ptr 0]c", "a[ptr]b[ptr0]c"},
      {__LINE__, "no pointer", "no pointer"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, MaskPointers(c.text)) << "line " << c.line;
}

class PointerDumpTest : public logtest::ManagerFixture {};

TEST_F(PointerDumpTest, PointersAreMaskedWhenPointerDumpIsOff) {
  Load("logfilename = p.log messageformat = message crnl autocreatemodules = on pointerdump = off");
  ILogModule* m = Module("p");
  int x = 0;
  m->Print(2, "f", 1, "%p and %%p and %d", static_cast<void*>(&x), 5);
  m->Print(2, "f", 1, "null %p", static_cast<void*>(nullptr));
  *m << lmBegin << static_cast<const void*>(&x) << " " << static_cast<const void*>(nullptr) << lmEnd;
  // An escaped "%%p" stays a literal "%p". A null pointer is told apart in both ways of logging:
  // "[ptr0]" from a format, "(null)" from the stream.
  EXPECT_EQ("[ptr] and %p and 5\nnull [ptr0]\n[ptr] (null)\n", Body(ReadFile("p.log")));
}

TEST_F(PointerDumpTest, PointersAreMarkedWhenPointerDumpIsOn) {
  Load("logfilename = p.log messageformat = message crnl autocreatemodules = on");
  ILogModule* m = Module("p");
  int x = 0;
  m->Print(2, "f", 1, "%p", static_cast<void*>(&x));
  char want[64];
  // The expected text is made with the same formatter, so the test does not depend on how the
  // platform writes an address. Leaving pointerdump out of the configuration means on.
  sprintf_r(want, sizeof(want), "[ptr %p]\n", static_cast<void*>(&x));  // the engine's pointer form
  EXPECT_EQ(want, Body(ReadFile("p.log")));
}
