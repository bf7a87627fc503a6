// Folder services through the shared library: every lookup with HOME, XDG and
// the temporary variables pointed at the scratch folder, the buffer rules, the
// names, and the per-process folder with its removal at unload.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "RmFolders.h"
#include "VekErrCodes.h"
#include "common/FakeLogModule.h"
#include "common/ReportCapture.h"
#include "runtime/folders/EnvScope.h"

namespace {

// Calls the exported folder getters and compares what they return with paths built from the
// environment of the test process. Each getter has a wide and a UTF-8 form; a table pairs them,
// and one helper calls both and expects the same code and text. The fixture gives each test its
// own directory and puts the company and app names back afterwards, because these are shared by
// the whole process and become parts of the paths. Cases about removal at process end run a helper
// program and then look at the disk.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// Uses lstat, so a symbolic link counts as existing even when its target is gone, and a check on a
// link never reports on its target.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The mask keeps the set-id and sticky bits as well as the permissions, so an unexpected extra bit
// fails a comparison. A missing path gives 0, which no expected mode equals.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Cuts each unit to one byte, so a non-ASCII path would not match its UTF-8 form. That is why the
// Names test calls the getters itself instead of going through Get.
std::string Narrow(const std::u16string& w) {
  std::string out;
  for (char16_t c : w) out.push_back(static_cast<char>(c));  // the test paths are ASCII
  return out;
}

// A wide and a UTF-8 getter of one folder.
struct Getter {
  const char* name;
  // The length counts char16_t units including the terminator, not bytes.
  VEKERR (*wide)(char16_t*, int);
  VEKERR (*utf8)(char*, int);
};

// The name is the key that G looks up. BufferRules walks the whole table, so an entry added here
// is put through the buffer checks as well.
const Getter kGetters[] = {
    {"WinSysPath", &RmGetWinSysPathW, &RmGetWinSysPath},
    {"ExePath", &RmGetExePathW, &RmGetExePath},
    {"DataPath", &RmGetDataPathW, &RmGetDataPath},
    {"DllPath", &RmGetDllPathW, &RmGetDllPath},
    {"MyPicturesPath", &RmGetMyPicturesPathW, &RmGetMyPicturesPath},
    {"SysTemp", &RmGetSysTempW, &RmGetSysTemp},
    {"ProcessTemp", &RmGetProcessTempW, &RmGetProcessTemp},
    {"UserRoamingAppPath", &RmGetUserRoamingAppPathW, &RmGetUserRoamingAppPath},
    {"UserAppPath", &RmGetUserAppPathW, &RmGetUserAppPath},
    {"AllUserAppPath", &RmGetAllUserAppPathW, &RmGetAllUserAppPath},
    {"VeltraAllUserAppPath", &RmGetVeltraAllUserAppPathW, &RmGetVeltraAllUserAppPath},
};

// Both forms of one getter, checked to agree on the code and the text.
struct Both {
  // The code comes from the wide form and the text from the UTF-8 form. After a mismatch the
  // expectations in Get have already failed, and the test goes on with these two.
  VEKERR code;
  std::string text;
};
Both Get(const Getter& g) {
  // The '?' shows up in the text if a getter returns without writing. With a zeroed buffer that
  // would look like a valid empty path.
  char16_t wide[4096] = {u'?'};
  char utf8[4096] = {'?'};
  VEKERR wcode = g.wide(wide, 4096);
  VEKERR ucode = g.utf8(utf8, 4096);
  EXPECT_EQ(wcode, ucode) << g.name;
  EXPECT_EQ(Narrow(wide), utf8) << g.name;
  return {wcode, utf8};
}
// A misspelt name ends the whole run here, since there is no getter to return a reference to.
const Getter& G(const char* name) {
  for (const Getter& g : kGetters)
    if (std::string(g.name) == name) return g;
  std::abort();
}

// The folder of libvantrel.so as the kernel's mapping table names it.
std::string LibraryFolder() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // The fields before the path in a mapping line hold no '/', so the first one starts the path.
    // A file "/opt/lib/libvantrel.so" then gives "/opt/lib/", with the slash kept because the
    // getters return it too.
    size_t at = line.find('/');
    if (at != std::string::npos && line.find("libvantrel.so") != std::string::npos) {
      std::string file = line.substr(at);
      return file.substr(0, file.rfind('/') + 1);
    }
  }
  // Reached when the library is not mapped; Lookups asserts on this before it compares anything.
  return "";
}

class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    m_scratch = Env("VEK_TEST_SCRATCH");
    m_dir = m_scratch + "/f." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // mkdir fails on an existing directory, so the scratch folder must not hold one left by an
    // earlier run of the same test.
    ASSERT_EQ(::mkdir(m_dir.c_str(), 0700), 0);
  }
  void TearDown() override {
    // Other tests expect Veltra/ZentropePLIM19 in their paths, so a name set by one test must not
    // outlast it.
    RmSetCompanyName("Veltra");
    RmSetAppName("ZentropePLIM19");
  }
  std::string m_scratch, m_dir;
};

TEST_F(Folders, Lookups) {
  char exe[PATH_MAX];
  // The getter is expected to return the resolved path, so the name the program was started with
  // is resolved too, whether it was relative or went through a link.
  ASSERT_NE(::realpath(program_invocation_name, exe), nullptr);
  std::string exe_dir(exe);
  exe_dir.erase(exe_dir.rfind('/') + 1);
  const std::string lib_dir = LibraryFolder();
  ASSERT_FALSE(lib_dir.empty());
  const std::string co = "Veltra/ZentropePLIM19/";
  struct Case {
    // Printed on failure, so the table row at fault can be found although all rows share one pair
    // of expectations.
    int line;
    const char* getter;
    std::string want;
  };
  // WinSysPath succeeds with an empty text. MyPicturesPath is expected as the bare value of its
  // variable, while the other folders taken from a variable gain a '/' at the end. ProcessTemp is
  // left out because its path holds the process id; it has its own tests.
  const Case cases[] = {
      {__LINE__, "WinSysPath", ""},
      {__LINE__, "ExePath", exe_dir},
      {__LINE__, "DataPath", lib_dir},
      {__LINE__, "DllPath", lib_dir},
      {__LINE__, "MyPicturesPath", Env("XDG_PICTURES_DIR")},
      {__LINE__, "SysTemp", Env("TMPDIR") + "/"},
      {__LINE__, "UserRoamingAppPath", Env("XDG_CONFIG_HOME") + "/" + co},
      {__LINE__, "UserAppPath", Env("XDG_DATA_HOME") + "/" + co},
      {__LINE__, "AllUserAppPath", Env("VANTREL_COMMON_DIR") + "/" + co},
      {__LINE__, "VeltraAllUserAppPath", Env("VANTREL_COMMON_DIR") + "/" + co},
  };
  for (const Case& c : cases) {
    Both got = Get(G(c.getter));
    EXPECT_EQ(got.code, 0u) << "line " << c.line;
    EXPECT_EQ(got.text, c.want) << "line " << c.line;
  }
}

TEST_F(Folders, TemporaryFolderFallbacks) {
  // The order of the variables is the platform layer's (tested there); here the
  // folder gains its '/' and "C:" is no drive.
  EnvScope env;
  env.Set("TMPDIR", nullptr);
  env.Set("TEMP", "C:");
  env.Set("TMP", "/from\\tmp\\");
  EXPECT_EQ(Get(G("SysTemp")).text, "/from/tmp/");
  // TEMP still holds "C:", so the built-in fallback is reached only if that value is skipped
  // again.
  env.Set("TMP", nullptr);
  Both fallback = Get(G("SysTemp"));
  EXPECT_EQ(fallback.code, 0u);
  EXPECT_EQ(fallback.text, "/tmp/");
}

TEST_F(Folders, SysTempIsTraced) {
  FakeLogModule log(VEKMOD_MEMORY);
  char16_t buffer[1024];
  // Calls one form directly, because Get makes two calls and the test counts exactly one trace
  // line.
  RmGetSysTempW(buffer, 1024);
  std::vector<FakeLogModule::Line> lines = log.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "Vantrel temp path: " + Env("TMPDIR") + "/");
  EXPECT_EQ(lines[0].level, llTrace);
  EXPECT_EQ(lines[0].file, "TempAndPath");
}

TEST_F(Folders, ApplicationFoldersAreCreated) {
  EnvScope env;
  const std::string data = m_dir + "/fresh/share";  // the XDG base is missing too
  env.Set("XDG_DATA_HOME", data.c_str());
  // The lookup itself makes the folders, including the two missing levels of the base. The mode
  // checks below cover the company and app levels, which must be closed to other users.
  Both local = Get(G("UserAppPath"));
  ASSERT_EQ(local.code, 0u);
  EXPECT_EQ(local.text, data + "/Veltra/ZentropePLIM19/");
  EXPECT_EQ(ModeOf(data + "/Veltra"), 0700u);
  EXPECT_EQ(ModeOf(data + "/Veltra/ZentropePLIM19"), 0700u);

  // The all-users base belongs to the system: nothing is made while it is missing.
  const std::string common = m_dir + "/common";
  env.Set("VANTREL_COMMON_DIR", common.c_str());
  // A missing base is no error: the call still returns 0, it just creates nothing.
  EXPECT_EQ(Get(G("AllUserAppPath")).code, 0u);
  EXPECT_FALSE(Exists(common));
  ASSERT_EQ(::mkdir(common.c_str(), 0755), 0);
  // Only AllUserAppPath follows the company name. VeltraAllUserAppPath must still end in
  // Veltra/ZentropePLIM19 while "Acme" is set.
  RmSetCompanyName("Acme");
  EXPECT_EQ(Get(G("AllUserAppPath")).text, common + "/Acme/ZentropePLIM19/");
  // Folders under the all-users base are readable by everyone, unlike the 0700 ones under the
  // user's own base.
  EXPECT_EQ(ModeOf(common + "/Acme/ZentropePLIM19"), 0755u);
  EXPECT_EQ(Get(G("VeltraAllUserAppPath")).text, common + "/Veltra/ZentropePLIM19/");
  EXPECT_TRUE(Exists(common + "/Veltra/ZentropePLIM19"));

  // With HOME and the specific variables all unset there is nothing to derive a path from, so the
  // getters must report an error and leave an empty text instead of a path relative to nothing.
  env.Set("HOME", nullptr);
  env.Set("XDG_CONFIG_HOME", nullptr);
  env.Set("XDG_PICTURES_DIR", nullptr);
  for (const char* name : {"UserRoamingAppPath", "MyPicturesPath"}) {
    Both none = Get(G(name));
    EXPECT_EQ(none.code, API_ERROR_ERR) << name;
    EXPECT_EQ(none.text, "") << name;
  }
}

TEST_F(Folders, BufferRules) {
  for (const Getter& g : kGetters) {
    // These calls come before the capture is opened, so any report they make does not enter the
    // counts below.
    EXPECT_EQ(g.wide(nullptr, 100), API_PARAMETER_ERR) << g.name;
    EXPECT_EQ(g.utf8(nullptr, 100), API_PARAMETER_ERR) << g.name;
    const std::string full = Get(g).text;
    ReportCapture reports;
    // With no room even for a terminator nothing may be written, so the '?' has to survive. Two
    // reports are expected in each round, one from each form.
    for (int length : {0, -1}) {
      char16_t wide[4] = {u'?', 0};
      char utf8[4] = {'?', 0};
      EXPECT_EQ(g.wide(wide, length), API_PARAMETER_ERR) << g.name;
      EXPECT_EQ(g.utf8(utf8, length), API_PARAMETER_ERR) << g.name;
      EXPECT_EQ(wide[0], u'?') << g.name;
      EXPECT_EQ(utf8[0], '?') << g.name;
      EXPECT_EQ(reports.Take(), (std::vector<std::string>{"cpy_r params", "cpy_r params"})) << g.name;
    }
    const int n = static_cast<int>(full.size());
    // An empty path, as WinSysPath returns, has no length that is one short: n would be 0, the
    // case already covered above.
    if (n == 0) continue;
    std::vector<char16_t> wide(n + 1, u'?');
    std::vector<char> utf8(n + 1, '?');
    EXPECT_EQ(g.wide(wide.data(), n), FILE_TOOLARGE_ERR) << g.name;  // one short: never a cut path
    EXPECT_EQ(g.utf8(utf8.data(), n), FILE_TOOLARGE_ERR) << g.name;
    // A failed copy leaves an empty string, so a caller that ignores the code does not go on with
    // part of a path.
    EXPECT_EQ(wide[0], 0) << g.name;
    EXPECT_EQ(utf8[0], 0) << g.name;
    EXPECT_EQ(reports.Take(), (std::vector<std::string>{"cpy_r small", "cpy_r small"})) << g.name;
    // The exact fit is n characters plus the terminator. For "/tmp/" n is 5, so a length of 5
    // fails and 6 succeeds without a report.
    EXPECT_EQ(g.wide(wide.data(), n + 1), 0u) << g.name;
    EXPECT_EQ(g.utf8(utf8.data(), n + 1), 0u) << g.name;
    EXPECT_EQ(std::string(utf8.data()), full) << g.name;
    EXPECT_TRUE(reports.Take().empty()) << g.name;
  }
}

TEST_F(Folders, Names) {
  char name[64];
  // An empty or null name is ignored and the name in force stays.
  RmSetCompanyName("");
  RmSetCompanyName(nullptr);
  ASSERT_EQ(RmGetCompanyName(name, 64), 0u);
  EXPECT_STREQ(name, "Veltra");

  ReportCapture reports;
  // The setter shortens a long name where the getters refuse: 100 characters become 63 plus a
  // terminator, with one report.
  RmSetAppName(std::string(100, 'a').c_str());
  EXPECT_EQ(reports.Take(), std::vector<std::string>{"cpy_r small"});
  ASSERT_EQ(RmGetAppName(name, 64), 0u);
  EXPECT_EQ(std::string(name), std::string(63, 'a'));

  // A cut never splits a character: 62 bytes and a 2-byte character keep 62.
  RmSetAppName((std::string(62, 'b') + "\xC3\xA9").c_str());
  ASSERT_EQ(RmGetAppName(name, 64), 0u);
  EXPECT_EQ(std::string(name), std::string(62, 'b'));

  // Non-ASCII names travel into both forms of the folders.
  RmSetAppName("Caf\xC3\xA9");
  char16_t wide[1024];
  char utf8[1024];
  ASSERT_EQ(RmGetUserAppPathW(wide, 1024), 0u);
  ASSERT_EQ(RmGetUserAppPath(utf8, 1024), 0u);
  // Five units are compared because the accented letter is one char16_t, while the UTF-8 text
  // below needs two bytes for it.
  EXPECT_EQ(std::u16string(wide).substr(std::u16string(wide).size() - 5), u"Caf\u00E9/");
  EXPECT_EQ(std::string(utf8), Env("XDG_DATA_HOME") + "/Veltra/Caf\xC3\xA9/");
  EXPECT_TRUE(Exists(Env("XDG_DATA_HOME") + "/Veltra/Caf\xC3\xA9"));

  EXPECT_EQ(RmGetAppName(nullptr, 64), API_PARAMETER_ERR);
  // The name is 5 bytes long and needs 6 with its terminator, so 4 is too small and the old
  // content of the buffer is cleared.
  EXPECT_EQ(RmGetAppName(name, 4), FILE_TOOLARGE_ERR);
  EXPECT_STREQ(name, "");
  reports.Take();
}

TEST_F(Folders, ProcessTempIsMadeOnceAndPrivate) {
  char path[1024];
  ASSERT_EQ(RmGetProcessTemp(path, 1024), 0u);
  char pid[16];
  // The id is padded to six digits, so 42 becomes "000042"; a longer id is not cut.
  std::snprintf(pid, sizeof pid, "%06d", static_cast<int>(::getpid()));
  const std::string want = Env("TMPDIR") + "/Veltra/ZentropePLIM19/" + pid + "/";
  EXPECT_EQ(std::string(path), want);
  for (const std::string& level : {Env("TMPDIR") + "/Veltra", Env("TMPDIR") + "/Veltra/ZentropePLIM19", want})
    EXPECT_EQ(ModeOf(level), 0700u) << level;
  struct stat first;
  ASSERT_EQ(::stat(want.c_str(), &first), 0);
  // The marker file and the inode number together show that the second call reuses the folder. An
  // inode number alone could be given out again after a removal.
  std::ofstream(want + "kept") << "x";
  char again[1024];
  ASSERT_EQ(RmGetProcessTemp(again, 1024), 0u);
  EXPECT_STREQ(again, path);
  struct stat second;
  ASSERT_EQ(::stat(want.c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_TRUE(Exists(want + "kept"));
}

TEST_F(Folders, ProcessTempRefusesForeignLevels) {
  EnvScope env;
  // An earlier test in the same process may already have made a folder under the former TMPDIR.
  // The refusal expected here therefore needs the variable to be read on this call.
  env.Set("TMPDIR", m_dir.c_str());
  const std::string victim = m_dir + "/victim";
  ASSERT_EQ(::mkdir(victim.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(victim.c_str(), (m_dir + "/Veltra").c_str()), 0);
  char path[1024] = "?";
  EXPECT_EQ(RmGetProcessTemp(path, 1024), FILE_NOTFOUND_ERR);
  EXPECT_STREQ(path, "");
  // The refusal has to come before anything is created, otherwise the app level would appear
  // behind the link.
  EXPECT_FALSE(Exists(victim + "/ZentropePLIM19"));

  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
  ASSERT_EQ(::unlink((m_dir + "/Veltra").c_str()), 0);
  // The mode is already 0700, so the owner is the only thing wrong with this level.
  ASSERT_EQ(::mkdir((m_dir + "/Veltra").c_str(), 0700), 0);
  ASSERT_EQ(::chown((m_dir + "/Veltra").c_str(), 4242, 4242), 0);
  EXPECT_EQ(RmGetProcessTemp(path, 1024), FILE_NOTFOUND_ERR);
  EXPECT_STREQ(path, "");
}

TEST_F(Folders, ProcessTempThatDoesNotFitIsAnError) {
  EnvScope env;
  // Each round adds 101 characters, so the loop stops between 1000 and 1100. The full path would
  // fit the 2048 units passed below, so the error does not come from the caller's buffer. The deep
  // folder is never created.
  std::string deep = m_dir;
  while (deep.size() < 1000) deep += "/" + std::string(100, 'd');
  env.Set("TMPDIR", deep.c_str());
  char16_t path[2048] = {u'?'};
  EXPECT_EQ(RmGetProcessTempW(path, 2048), FILE_TOOLARGE_ERR);
  EXPECT_EQ(path[0], 0);
}

TEST_F(Folders, DelFolderKeepsTheFolderAndDotEntries) {
  const std::string root = m_dir + "/root";
  ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((root + "/sub").c_str(), 0700), 0);
  std::ofstream(root + "/a") << "1";
  std::ofstream(root + "/sub/b") << "2";
  std::ofstream(root + "/.dot") << "3";
  std::u16string wide;
  for (char c : root) wide.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));  // '\' is a separator
  EXPECT_EQ(RmDelFolderW(wide.c_str()), 0u);
  // Only the contents go: the folder named in the call stays, and so does an entry whose name
  // starts with a dot.
  EXPECT_TRUE(Exists(root));
  EXPECT_TRUE(Exists(root + "/.dot"));
  EXPECT_FALSE(Exists(root + "/a"));
  EXPECT_FALSE(Exists(root + "/sub"));
  EXPECT_EQ(RmDelFolderW(nullptr), 0u);
  EXPECT_EQ(RmDelFolderW(u""), 0u);
}

// Runs the helper and returns what it printed.
std::string RunHelper(const std::string& args) {
  std::string out;
  // The command passes through a shell without quoting, so the arguments must not hold blanks or
  // shell characters. The helper inherits the environment, which is how a TMPDIR set by a test
  // reaches it.
  FILE* p = ::popen((std::string(VEK_FOLDERS_HELPER) + " " + args).c_str(), "r");
  if (p == nullptr) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  // pclose waits for the helper to end, so its cleanup at exit is over before the caller looks at
  // the disk.
  EXPECT_EQ(::pclose(p), 0) << args;
  return out;
}

TEST_F(Folders, SecondProcessFolderIsGoneAfterItEnds) {
  const std::string victim = m_dir + "/victim";
  ASSERT_EQ(::mkdir(victim.c_str(), 0700), 0);
  std::ofstream(victim + "/precious") << "p";
  std::string out = RunHelper("make " + victim);
  ASSERT_FALSE(out.empty());
  const std::string dir = out.substr(0, out.find('\n'));
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(dir.rfind(Env("TMPDIR") + "/Veltra/ZentropePLIM19/", 0), 0u) << dir;
  EXPECT_FALSE(Exists(dir));
  // The helper's folder held a link to this directory, so the removal must have deleted the link
  // and not what it points to.
  EXPECT_TRUE(Exists(victim + "/precious"));
  EXPECT_TRUE(Exists(Env("TMPDIR") + "/Veltra/ZentropePLIM19"));  // the levels above stay
}

TEST_F(Folders, ForkedChildLeavesTheFolderAlone) {
  std::string out = RunHelper("fork");
  const std::string dir = out.substr(0, out.find('\n'));
  // The second line is the helper's own check, made after the child had exited but while the
  // parent still ran.
  EXPECT_EQ(out.substr(out.find('\n') + 1), "kept\n");
  EXPECT_FALSE(Exists(dir));  // removed when the parent ended
}

TEST_F(Folders, DotFileKeepsTheFolderAtUnload) {
  std::string out = RunHelper("dotfile");
  const std::string dir = out.substr(0, out.find('\n'));
  // The dot file is not deleted, and a folder that is not empty cannot be removed, so both are
  // left behind.
  EXPECT_TRUE(Exists(dir + ".keep"));
}

TEST_F(Folders, PlantedLinkInSecondProcessLeavesTheVictim) {
  EnvScope env;
  env.Set("TMPDIR", m_dir.c_str());
  const std::string victim = m_dir + "/victim";
  ASSERT_EQ(::mkdir(victim.c_str(), 0700), 0);
  // The app level exists with the right owner and mode, so the link above it is the only reason to
  // refuse.
  ASSERT_EQ(::mkdir((victim + "/ZentropePLIM19").c_str(), 0700), 0);
  std::ofstream(victim + "/ZentropePLIM19/precious") << "p";
  ASSERT_EQ(::symlink(victim.c_str(), (m_dir + "/Veltra").c_str()), 0);
  // The helper prints the code, a blank and then the path. The path is empty after a failure, so
  // the blank comes right before the newline.
  EXPECT_EQ(RunHelper("planted"), "0x8004c104 \n");
  EXPECT_TRUE(Exists(victim + "/ZentropePLIM19/precious"));
}

}  // namespace
