// The library-level start and release of logging: counting, the module table,
// re-creation, and the runtime's own lines reaching the log file.
#include <gtest/gtest.h>

#include <regex>

#include "LogTestUtil.h"
#include "RmErrRec.h"
#include "VekCS.h"
#include "VekErrCodes.h"

using logtest::Body;
using logtest::ReadFile;
using logtest::WriteFile;

namespace {

// Starts and releases logging through VantrelInit and VantrelRelease and checks what that leaves
// in g_VekLogModules and g_ILogManager. Most tests write s.ini, start from it, log through the
// table or the runtime, and read s.log after the last release, when the shutdown has written its
// closing line. The start count, the table and the manager belong to the whole process, so the
// fixture drains the count before and after each test. The last test works on the manager directly
// through CreateLogMan and CleanUpLogManager.
class StartTest : public ::testing::Test {
 protected:
  // The library may have started logging while it loaded; each test starts from zero.
  void SetUp() override {
    // A release returns 1 while there was a start to undo and 0 once none is left, which ends the
    // loop.
    while (VantrelRelease() != 0) {
    }
  }
  void TearDown() override {
    while (VantrelRelease() != 0) {
    }
  }
  static int Set() {
    int n = 0;
    // The comparison adds 1 for a filled entry and 0 for a null one.
    for (ILogModule* module : g_VekLogModules) n += module != nullptr;
    return n;
  }
};

// The module name and colon in front of each message let tests see which module wrote a line. The
// final newline matters: two tests append a loglevel setting to this text.
const char kAll[] =
    "logfilename = s.log messageformat = modulename \":\" message crnl autocreatemodules = on\n";

}  // namespace

TEST_F(StartTest, MissingConfigurationLeavesEveryModuleNull) {
  // A start without a configuration returns 0 but is still counted, so the two starts here need
  // two releases.
  EXPECT_EQ(0, VantrelInit("./missing.ini"));
  EXPECT_EQ(0, Set());
  EXPECT_NE(nullptr, g_ILogManager);  // the manager lives, unloaded
  EXPECT_EQ(0, VantrelInit("./missing.ini"));
  EXPECT_EQ(1, VantrelRelease());
  EXPECT_EQ(1, VantrelRelease());
  EXPECT_EQ(nullptr, g_ILogManager);
  EXPECT_EQ(0, VantrelRelease());
}

TEST_F(StartTest, ThreeStartsThreeReleases) {
  WriteFile("s.ini", kAll);
  EXPECT_EQ(1, VantrelInit("./s.ini"));
  EXPECT_EQ(VEK_LOG_MODULE_COUNT, Set());
  EXPECT_EQ(0, VantrelInit("./s.ini"));
  // A null path is accepted while logging runs and counts as the third start.
  EXPECT_EQ(0, VantrelInit(nullptr));
  EXPECT_EQ(1, VantrelRelease());
  EXPECT_EQ(1, VantrelRelease());
  // With one start still open, the table must be untouched.
  EXPECT_EQ(VEK_LOG_MODULE_COUNT, Set());
  EXPECT_EQ(1, VantrelRelease());
  EXPECT_EQ(0, Set());
  EXPECT_EQ(nullptr, g_ILogManager);
  EXPECT_EQ(0, VantrelRelease());
  std::vector<std::string> lines = logtest::Lines(ReadFile("s.log"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(0u, lines.back().find("<LOG_SYS> Process exit: "));
}

TEST_F(StartTest, OnlyDefinedModulesExistAndInactiveOnesAreNull) {
  // Without autocreatemodules a module needs a definition. Of the three defined here, the inactive
  // one stays null and the sleeping one is created, which gives two.
  WriteFile("s.ini",
            "logfilename = s.log\n"
            "begin_moduledef name = Memory end_moduledef\n"
            "begin_moduledef name = kernelapi state = inactive end_moduledef\n"
            "begin_moduledef name = settings state = sleep end_moduledef\n");
  EXPECT_EQ(0, VantrelInit("./s.ini"));  // no definition for module 0
  EXPECT_EQ(2, Set());
  EXPECT_NE(nullptr, g_VekLogModules[VEKMOD_MEMORY]);
  EXPECT_NE(nullptr, g_VekLogModules[VEKMOD_SETTINGS_LOAD]);
  EXPECT_EQ(nullptr, g_VekLogModules[VEKMOD_KERNEL_API]);
}

TEST_F(StartTest, RecreatedModulesReleaseWhatTheyReplace) {
  WriteFile("s.ini", kAll);
  ASSERT_EQ(1, VantrelInit("./s.ini"));
  ILogModule* before = g_VekLogModules[3];
  VantrelCreateModule(3);
  VantrelCreateModule(3);
  EXPECT_EQ(before, g_VekLogModules[3]);  // same name, same module
  // The first index on either side of the table must be ignored.
  VantrelCreateModule(-1);
  VantrelCreateModule(VEK_LOG_MODULE_COUNT);
  ASSERT_EQ(1, VantrelRelease());
  // Nothing kept a reference: the last release ran the shutdown.
  std::vector<std::string> lines = logtest::Lines(ReadFile("s.log"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(0u, lines.back().find("<LOG_SYS> Process exit: "));
}

TEST_F(StartTest, LPrintAllAssertWritesThroughTheTable) {
  WriteFile("s.ini", kAll);
  ASSERT_EQ(1, VantrelInit("./s.ini"));
  LPrintAllAssert(VEKMOD_FILES, llError, "f.c", 3, "n=%d s=%s", 7, "x");
  LPrintAllAssert(static_cast<tagVEKMODULES>(VEK_LOG_MODULE_COUNT), llError, "f.c", 3, "ignored");
  LPrintAllAssert(static_cast<tagVEKMODULES>(-1), llError, "f.c", 3, "ignored");
  ASSERT_EQ(1, VantrelRelease());
  // VEKMOD_FILES appears under its configured name, filemanager, and its line is the first of the
  // body.
  EXPECT_EQ(0u, Body(ReadFile("s.log")).find("filemanager:n=7 s=x\n"));
}

TEST_F(StartTest, RuntimeLockTracesReachTheLog) {
  WriteFile("s.ini", std::string(kAll) + "loglevel = trace\n");
  ASSERT_EQ(1, VantrelInit("./s.ini"));
  CRITICAL_SECTION cs;
  kVekInitCS(&cs);
  kVekEnterCS(&cs);
  kVekLeaveCS(&cs);
  kVekDeleteCS(&cs);
  ASSERT_EQ(1, VantrelRelease());
  std::string body = Body(ReadFile("s.log"));
  // The pattern wants the Leave line directly after the Enter line.
  EXPECT_TRUE(std::regex_search(body, std::regex("memory:CRITSEC Enter:[0-9a-f]+\nmemory:CRITSEC Leave:")))
      << body;
}

TEST_F(StartTest, RuntimeErrorAndApiTraceLinesReachTheLog) {
  WriteFile("s.ini", std::string(kAll) + "loglevel = trace\n");
  ASSERT_EQ(1, VantrelInit("./s.ini"));
  _kVekSetError(FILE_NOTFOUND_ERR, 0, "no such record file", 0, "caller.cpp", 77);
  EXPECT_EQ(0, kVekEnterCriticalSection(3));
  EXPECT_EQ(0, kVekLeaveCriticalSection(3));
  ASSERT_EQ(1, VantrelRelease());
  std::string body = Body(ReadFile("s.log"));
  EXPECT_TRUE(std::regex_search(body, std::regex("kernelapi:[^\n]*no such record file"))) << body;
  EXPECT_TRUE(
      std::regex_search(body, std::regex("memory:\\[\\d+\\] kVekEnterCriticalSection:Try ECS\\(3\\)")))
      << body;
  // The test never calls kVekGetErrorInfo, so this trace comes from inside the runtime.
  EXPECT_TRUE(std::regex_search(body, std::regex("kernelapi:\\[\\d+\\] kVekGetErrorInfo Return 0x"))) << body;
}

TEST_F(StartTest, SingletonAndCleanUp) {
  ILogMan* a = nullptr;
  ILogMan* b = nullptr;
  // Both calls hand out the same manager, each with a reference of its own, hence the two releases
  // below.
  CreateLogMan(&a);
  CreateLogMan(&b);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a, b);
  WriteFile("s.ini", kAll);
  ASSERT_EQ(S_OK, a->LoadConfig("./s.ini"));
  ILogModule* kept = nullptr;
  ASSERT_EQ(S_OK, a->CreateModule("kept", &kept));
  a->Release();
  b->Release();
  // The module still holds the manager: clean-up shuts it down and silences it.
  CleanUpLogManager(nullptr);
  // A silenced module still reports success; only the missing text in the log shows that nothing
  // was written.
  EXPECT_EQ(S_OK, kept->Print(1, "f", 1, "after clean-up"));
  ILogMan* fresh = nullptr;
  // A manager can be had again after clean-up, even while a module of the old one is still held.
  CreateLogMan(&fresh);
  EXPECT_NE(nullptr, fresh);
  fresh->Release();
  kept->Release();
  std::string log = ReadFile("s.log");
  EXPECT_EQ(std::string::npos, log.find("after clean-up"));
  std::vector<std::string> lines = logtest::Lines(log);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(0u, lines.back().find("<LOG_SYS> Process exit: "));
  CreateLogMan(nullptr);  // no crash
}
