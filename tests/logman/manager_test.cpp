// The log manager: configuration loading, module creation, the log file (header,
// truncation, appending, indent) and the exit line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <regex>

#include "LogTestUtil.h"
#include "logman/LogModule.h"

using namespace vek::log;
using logtest::Body;
using logtest::ReadFile;
using logtest::WriteFile;

namespace {

// For tests that start from a loaded configuration. The ManagerLoad tests below create their own
// CLogManager instead, because they check what happens before, during or after a failed
// LoadConfig, and so they must release it themselves.
class ManagerTest : public logtest::ManagerFixture {};

// The format holds only the message text and a line end, so tests can compare the body of the log
// exactly. The closing newline lets a test append a further setting, as in kPlain + "appendfile =
// on".
const char kPlain[] = "logfilename = m.log messageformat = message crnl autocreatemodules = on\n";

}  // namespace

TEST_F(ManagerTest, HeaderAndFirstOpenTruncates) {
  WriteFile("m.log", "old content\n");
  Load(kPlain);
  std::string log = ReadFile("m.log");
  // regex_match has to cover the whole text, so any remainder of "old content" would fail it. No
  // module exists yet: loading alone must produce these lines. The day of the month may be padded
  // with a space, hence [ \d]\d.
  std::regex header(
      "Log file generated on \\w{3} \\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n"
      "Ini file: \\./test\\.ini\n"
      "-{80}\n"
      "<LOG_SYS> New process: /.+ \\(PID \\d+\\)\n");
  EXPECT_TRUE(std::regex_match(log, header)) << log;
  EXPECT_NE(std::string::npos, log.find("(PID " + std::to_string(getpid()) + ")"));
}

TEST_F(ManagerTest, AppendFileKeepsOldContent) {
  WriteFile("m.log", "old content\n");
  Load(std::string(kPlain) + "appendfile = on");
  // Position 0 proves both that the old text still starts the file and that the header follows it
  // directly.
  EXPECT_EQ(0u, ReadFile("m.log").find("old content\nLog file generated on "));
}

TEST_F(ManagerTest, CloseFileReopensForAppending) {
  Load(std::string(kPlain) + "closefile = on");
  ILogModule* m = Module("any");
  // The first open may truncate, but a later one must not: if it did, "one" would be lost when
  // "two" is written.
  m->Print(2, "f", 1, "one");
  m->Print(2, "f", 1, "two");
  EXPECT_EQ("one\ntwo\n", Body(ReadFile("m.log")));
}

TEST_F(ManagerTest, SetLogFileNameTruncatesAtOnceAndAdoptDoesNot) {
  Load(kPlain);
  WriteFile("other.log", "keep?\n");
  EXPECT_EQ(S_OK, m_manager->SetLogFileName("other.log"));
  // Checked before anything is printed, so the emptying comes from SetLogFileName itself, and no
  // header is written to the new file.
  EXPECT_EQ("", ReadFile("other.log"));
  ILogModule* m = Module("any");
  m->Print(2, "f", 1, "to other");
  WriteFile("served.log", "server's lines\n");
  EXPECT_EQ(S_OK, m_manager->AdoptLogFileName("served.log"));
  m->Print(2, "f", 1, "appended");
  EXPECT_EQ("to other\n", ReadFile("other.log"));
  EXPECT_EQ("server's lines\nappended\n", ReadFile("served.log"));
  EXPECT_EQ(E_FAIL, m_manager->SetLogFileName("no/such/folder/x.log"));
  EXPECT_EQ(E_FAIL, m_manager->SetLogFileName(nullptr));
  m->Print(2, "f", 1, "dropped");  // cannot be opened: dropped silently
}

// A name set before loading gives way to the configured one, and early.log stays empty. The log is
// read after the last Release, which adds the exit line, so the message is only expected at the
// start of the body.
TEST(ManagerLoad, ConfiguredNameReplacesAFileOpenedBeforeLoading) {
  CLogManager* manager = new CLogManager();
  ASSERT_EQ(S_OK, manager->SetLogFileName("early.log"));
  WriteFile("late.ini", "logfilename = late.log messageformat = message crnl autocreatemodules = on");
  ASSERT_EQ(S_OK, manager->LoadConfig("./late.ini"));
  ILogModule* m = nullptr;
  ASSERT_EQ(S_OK, manager->CreateModule("any", &m));
  m->Print(2, "f", 1, "configured");
  m->Release();
  manager->Release();
  EXPECT_EQ("", ReadFile("early.log"));
  EXPECT_EQ(0u, Body(ReadFile("late.log")).find("configured\n"));
}

TEST_F(ManagerTest, IndentPrefixesEveryLineOfAText) {
  Load(kPlain);
  ILogModule* m = Module("any");
  // One level is four spaces, so two levels put eight before "a" and also before "b", which
  // follows a newline inside the same text.
  m_manager->AddIndent(2);
  m->Print(2, "f", 1, "a\nb");
  // Level 2 + 60 = 62 would need 248 spaces, so the limit cuts in.
  m_manager->AddIndent(60);  // at most 199 spaces
  m->Print(2, "f", 1, "deep");
  m_manager->AddIndent(-100);  // never below 0
  m->Print(2, "f", 1, "flat");
  EXPECT_EQ("        a\n        b\n" + std::string(199, ' ') + "deep\nflat\n", Body(ReadFile("m.log")));
}

TEST_F(ManagerTest, ModulesByNameAndDefinition) {
  Load(
      "logfilename = m.log messageformat = modulename crnl\n"
      "begin_moduledef name = Core end_moduledef\n"
      "begin_moduledef name = off state = inactive end_moduledef\n");
  ILogModule* a = Module("core");
  ILogModule* b = Module("CORE");
  EXPECT_EQ(a, b);
  // A non-null start value shows that CreateModule clears the pointer. An inactive module yields
  // S_OK with a null pointer, so callers must test the pointer as well as the result.
  ILogModule* none = reinterpret_cast<ILogModule*>(1);
  EXPECT_EQ(S_OK, m_manager->CreateModule("Off", &none));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(E_FAIL, m_manager->CreateModule("undefined", &none));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(E_FAIL, m_manager->CreateModule(nullptr, &none));
  EXPECT_EQ(E_FAIL, m_manager->CreateModule("core", nullptr));
  a->Print(2, "f", 1, "x");
  EXPECT_EQ("core\n", Body(ReadFile("m.log")));  // the definition's spelling
}

TEST_F(ManagerTest, AutoCreatedModuleKeepsItsFirstSpelling) {
  Load("logfilename = m.log messageformat = modulename crnl autocreatemodules = on");
  ILogModule* a = Module("MixedCase");
  ILogModule* b = Module("mixedcase");
  EXPECT_EQ(a, b);
  EXPECT_EQ(1u, m_manager->ModuleIds().size());
  b->Print(2, "f", 1, "x");
  EXPECT_EQ("MixedCase\n", Body(ReadFile("m.log")));
}

// CreateModule is called directly so that the test holds the only reference and Release reaches 0.
// If the map kept its entry, the second request would return a dangling pointer.
TEST_F(ManagerTest, ReleasedModuleLeavesTheMap) {
  Load(kPlain);
  ILogModule* first = nullptr;
  ASSERT_EQ(S_OK, m_manager->CreateModule("temp", &first));
  EXPECT_EQ(0u, first->Release());
  ILogModule* second = Module("temp");  // a new module, not the freed one
  ASSERT_NE(nullptr, second);
  second->Print(2, "f", 1, "alive");
  EXPECT_EQ("alive\n", Body(ReadFile("m.log")));
}

TEST_F(ManagerTest, QueryInterface) {
  Load(kPlain);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(S_OK, m_manager->QueryInterface(IID_ILogMan, &out));
  EXPECT_EQ(static_cast<ILogMan*>(m_manager), out);
  // Gives back the reference that the successful QueryInterface added.
  m_manager->Release();
  EXPECT_EQ(E_NOINTERFACE, m_manager->QueryInterface(IID_ILogModule, &out));
  EXPECT_EQ(nullptr, out);
  ILogModule* m = Module("any");
  EXPECT_EQ(S_OK, m->QueryInterface(IID_IUnknown, &out));
  EXPECT_EQ(static_cast<IUnknown*>(m), out);
  m->Release();
  EXPECT_EQ(E_NOINTERFACE, m->QueryInterface(IID_ILogMan, &out));
  ILogMan* manager = nullptr;
  EXPECT_EQ(S_OK, m->GetLogManager(&manager));
  EXPECT_EQ(static_cast<ILogMan*>(m_manager), manager);
}

TEST_F(ManagerTest, LogDirectoryIsFixedOnFirstUse) {
  Load("logfilename = logs/sub/m.log autocreatemodules = on");
  ILogModule* m = Module("any");
  EXPECT_STREQ("logs/sub/", m->GetLogDirectory());
  EXPECT_EQ(E_FAIL, m_manager->SetLogFileName("elsewhere/n.log"));
  EXPECT_STREQ("logs/sub/", m->GetLogDirectory());
}

TEST_F(ManagerTest, LastReleaseWritesTheExitLine) {
  Load(kPlain);
  m_manager->Release();
  // The reference is gone, so the fixture must not be left with a dangling pointer.
  m_manager = nullptr;
  std::vector<std::string> lines = logtest::Lines(ReadFile("m.log"));
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(std::regex_match(lines.back(), std::regex("<LOG_SYS> Process exit: /.+ \\(PID \\d+\\)")))
      << lines.back();
}

TEST(ManagerLoad, BrokenFileAppliesNothingAndLoadingLaterStillWorks) {
  CLogManager* manager = new CLogManager();
  EXPECT_EQ(E_FAIL, manager->LoadConfig(nullptr));
  EXPECT_EQ(E_FAIL, manager->LoadConfig("./missing.ini"));
  // The first line is well formed and the second lacks its equals sign, so a loader that applied
  // settings while reading would already have taken the file name and autocreatemodules.
  WriteFile("broken.ini", "logfilename = broken.log autocreatemodules = on\nloglevel trace\n");
  EXPECT_EQ(E_FAIL, manager->LoadConfig("./broken.ini"));
  ILogModule* m = nullptr;
  EXPECT_EQ(E_FAIL, manager->CreateModule("any", &m));
  EXPECT_EQ("", manager->LogFileName());  // nothing of the broken file was applied
  // Leaves out logfilename so that the default name shows below, and defines "any" because modules
  // are not created automatically here.
  WriteFile("good.ini", "messageformat = message crnl begin_moduledef name = any end_moduledef");
  EXPECT_EQ(S_OK, manager->LoadConfig("./good.ini"));
  EXPECT_EQ(S_OK, manager->LoadConfig("./broken.ini"));  // loaded once: later calls do nothing
  EXPECT_EQ("logfile.log", manager->LogFileName());
  ASSERT_EQ(S_OK, manager->CreateModule("any", &m));
  m->Print(2, "f", 1, "x");
  m->Release();
  manager->Release();
  EXPECT_EQ(0u, Body(ReadFile("logfile.log")).find("x\n"));
  EXPECT_EQ(access("broken.log", F_OK), -1);
}

TEST(ManagerLoad, FilesOthersCanWriteAreIgnored) {
  WriteFile("open.ini", "autocreatemodules = on");
  // An explicit chmod is needed because the umask can strip write bits when a file is created.
  // With 0644 only the owner may write, and the same manager then loads the file, so the earlier
  // refusal does not stick.
  ASSERT_EQ(0, chmod("open.ini", 0666));
  CLogManager* manager = new CLogManager();
  EXPECT_EQ(E_FAIL, manager->LoadConfig("./open.ini"));
  ASSERT_EQ(0, chmod("open.ini", 0644));
  EXPECT_EQ(S_OK, manager->LoadConfig("./open.ini"));
  manager->Release();
}
