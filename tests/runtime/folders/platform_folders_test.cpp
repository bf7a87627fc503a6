// The platform folder layer: environment lookups, private folder levels and the
// removal that never follows a link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/Folders.h"
#include "runtime/folders/EnvScope.h"

namespace {

namespace vp = vek::platform;

// Each test gets an empty folder of its own inside the isolated scratch folder.
class PlatformFolders : public ::testing::Test {
 protected:
  // Checks the platform functions under the folder services directly, without the exported
  // getters. The lookup tests set environment variables and compare the returned strings. The
  // others build real trees below a directory of their own and inspect the disk afterwards, mostly
  // with lstat so that links are seen as links. Creation and removal are tried against links,
  // foreign owners and unsuitable names, where a refusal must leave the targets untouched.
  void SetUp() override {
    const char* scratch = std::getenv("VEK_TEST_SCRATCH");
    ASSERT_NE(scratch, nullptr);
    m_dir = std::string(scratch) + "/pf." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_EQ(::mkdir(m_dir.c_str(), 0700), 0);
  }
  static void Touch(const std::string& path) { std::ofstream(path) << "x"; }
  static bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
  }
  std::string m_dir;
};

TEST_F(PlatformFolders, TempFolderOrder) {
  struct Case {
    int line;
    const char* tmpdir;
    const char* temp;
    const char* tmp;
    std::string want;
  };
  // The order is TMPDIR, TEMP, TMP, then "/tmp". Empty and relative values are passed over, so
  // "rel" and "also/rel" end in "/tmp". Backslashes turn into '/', repeated slashes shrink to one
  // and a trailing one is dropped, except for the root itself.
  const Case cases[] = {
      {__LINE__, "/a/b", "/c", "/d", "/a/b"},        {__LINE__, nullptr, "/c/", "/d", "/c"},
      {__LINE__, "", "", "/d//e\\f\\", "/d/e/f"},    {__LINE__, "rel", "also/rel", nullptr, "/tmp"},
      {__LINE__, nullptr, nullptr, nullptr, "/tmp"}, {__LINE__, "/", nullptr, nullptr, "/"},
  };
  for (const Case& c : cases) {
    EnvScope env;
    // Each row sets all three variables, so neither the caller's environment nor the row before
    // can decide the result.
    env.Set("TMPDIR", c.tmpdir);
    env.Set("TEMP", c.temp);
    env.Set("TMP", c.tmp);
    EXPECT_EQ(vp::temp_folder(), c.want) << "line " << c.line;
  }
}

TEST_F(PlatformFolders, XdgFoldersAndFallbacks) {
  EnvScope env;
  env.Set("HOME", "/home/u");
  env.Set("XDG_CONFIG_HOME", "/x/config");
  env.Set("XDG_DATA_HOME", "/x/data");
  env.Set("XDG_PICTURES_DIR", "/x/pics");
  env.Set("VANTREL_COMMON_DIR", "/x/common");
  EXPECT_EQ(vp::user_config_folder(), "/x/config");
  EXPECT_EQ(vp::user_data_folder(), "/x/data");
  EXPECT_EQ(vp::user_pictures_folder(), "/x/pics");
  EXPECT_EQ(vp::common_data_folder(), "/x/common");

  // A relative value counts as unset, so the default below HOME is used.
  env.Set("XDG_CONFIG_HOME", "relative");
  env.Set("XDG_DATA_HOME", nullptr);
  env.Set("XDG_PICTURES_DIR", nullptr);
  env.Set("VANTREL_COMMON_DIR", nullptr);
  EXPECT_EQ(vp::user_config_folder(), "/home/u/.config");
  EXPECT_EQ(vp::user_data_folder(), "/home/u/.local/share");
  // This holds only while no user-dirs.dirs file under /home/u/.config names another folder.
  EXPECT_EQ(vp::user_pictures_folder(), "/home/u/Pictures");
  EXPECT_EQ(vp::common_data_folder(), "/var/lib/vantrel");

  // Without HOME the per-user folders have no default and come back empty.
  env.Set("HOME", nullptr);
  EXPECT_EQ(vp::user_config_folder(), "");
  EXPECT_EQ(vp::user_data_folder(), "");
  EXPECT_EQ(vp::user_pictures_folder(), "");
}

TEST_F(PlatformFolders, PicturesFromUserDirsFile) {
  EnvScope env;
  env.Set("HOME", "/home/u");
  // The pictures lookup reads user-dirs.dirs from the config folder, so this points it at the file
  // written below.
  env.Set("XDG_CONFIG_HOME", m_dir.c_str());
  env.Set("XDG_PICTURES_DIR", nullptr);
  struct Case {
    int line;
    const char* file;
    const char* want;
  };
  // The first three rows are accepted: $HOME is expanded, leading blanks are skipped and escaped
  // quotes are unescaped. A relative path, a missing closing quote and a key that merely begins
  // with the right name each fall back to HOME/Pictures.
  const Case cases[] = {
      {__LINE__, "# comment\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/u/Bilder"},
      {__LINE__, "XDG_DESKTOP_DIR=\"$HOME/D\"\n  XDG_PICTURES_DIR=\"/srv/p \\\"q\\\"\"\n", "/srv/p \"q\""},
      {__LINE__, "XDG_PICTURES_DIR=\"$HOME\"\n", "/home/u"},
      {__LINE__, "XDG_PICTURES_DIR=\"relative/p\"\n", "/home/u/Pictures"},
      {__LINE__, "XDG_PICTURES_DIR=\"/unterminated\n", "/home/u/Pictures"},
      {__LINE__, "XDG_PICTURES_DIRX=\"/other\"\n", "/home/u/Pictures"},
  };
  for (const Case& c : cases) {
    // The stream is a temporary that closes at the end of this statement, so the whole text is on
    // disk before the lookup opens the file.
    std::ofstream(m_dir + "/user-dirs.dirs", std::ios::trunc) << c.file;
    EXPECT_EQ(vp::user_pictures_folder(), c.want) << "line " << c.line;
  }
}

TEST_F(PlatformFolders, ExecutableAndModuleFiles) {
  char resolved[PATH_MAX];
  ASSERT_NE(::realpath(program_invocation_name, resolved), nullptr);
  EXPECT_EQ(vp::executable_file(), resolved);
  // This test links the library statically, so its code lies in the executable.
  EXPECT_EQ(vp::module_file(reinterpret_cast<const void*>(&vp::module_file)), resolved);
  // getpid lies in the C library, so its address must lead to a different file than the
  // executable.
  std::string libc = vp::module_file(reinterpret_cast<const void*>(&::getpid));
  EXPECT_EQ(libc[0], '/');
  EXPECT_NE(libc.find("libc.so"), std::string::npos) << libc;
}

TEST_F(PlatformFolders, MakeFoldersCreatesEveryLevel) {
  std::string deep = m_dir + "/a/b/c";
  EXPECT_TRUE(vp::make_folders(deep, 0700));
  struct stat st;
  ASSERT_EQ(::stat(deep.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(vp::make_folders(deep, 0700));  // existing levels are fine
  Touch(m_dir + "/file");
  // A regular file in the middle of the path cannot hold a folder, so the call must fail and not
  // report success for the levels it got through.
  EXPECT_FALSE(vp::make_folders(m_dir + "/file/sub", 0700));
  EXPECT_FALSE(vp::make_folders("relative/x", 0700));
}

TEST_F(PlatformFolders, PrivateFolderCreatedThenReused) {
  int parent = ::open(m_dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(parent, 0);
  bool created = false;
  // The name is looked up relative to the open parent, and the caller has to close the returned
  // descriptor.
  int fd = vp::open_private_folder(parent, "p", &created);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(created);
  struct stat st;
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::close(fd);
  // The second call opens the same folder and must set the flag back to false, as it still holds
  // true from the first.
  fd = vp::open_private_folder(parent, "p", &created);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(created);
  ::close(fd);
  ::close(parent);
}

TEST_F(PlatformFolders, PrivateFolderRefusals) {
  int parent = ::open(m_dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(parent, 0);
  ASSERT_EQ(::mkdir((m_dir + "/victim").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((m_dir + "/victim").c_str(), (m_dir + "/link").c_str()), 0);
  Touch(m_dir + "/file");
  // Starts as true, so the checks below pass only if a refused call clears it.
  bool created = true;
  struct Case {
    int line;
    const char* name;
  };
  // Besides the link and the plain file, the name must be one plain path component: a slash, ".."
  // and an empty name could each lead somewhere other than a direct child of the parent.
  for (const Case& c : {Case{__LINE__, "link"}, Case{__LINE__, "file"}, Case{__LINE__, "victim/x"},
                        Case{__LINE__, ".."}, Case{__LINE__, ""}}) {
    // Cleared first, so an old value cannot pass for the reason of this refusal.
    errno = 0;
    EXPECT_EQ(vp::open_private_folder(parent, c.name, &created), -1) << "line " << c.line;
    EXPECT_NE(errno, 0) << "line " << c.line;
    EXPECT_FALSE(created) << "line " << c.line;
  }
  EXPECT_FALSE(Exists(m_dir + "/victim/x"));
  ::close(parent);
}

TEST_F(PlatformFolders, PrivateFolderRefusesForeignOwner) {
  int parent = -1;
  const char* name = nullptr;
  if (::geteuid() == 0) {
    // As root, a folder handed to another user stands for one an attacker made.
    std::string foreign = m_dir + "/foreign";
    ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(::chown(foreign.c_str(), 4242, 4242), 0);
    parent = ::open(m_dir.c_str(), O_RDONLY | O_DIRECTORY);
    name = "foreign";
  } else {
    // Otherwise a folder the system owns serves.
    parent = ::open("/", O_RDONLY | O_DIRECTORY);
    name = "usr";
  }
  ASSERT_GE(parent, 0);
  bool created = true;
  errno = 0;
  EXPECT_EQ(vp::open_private_folder(parent, name, &created), -1);
  // EPERM marks the owner check. An ordinary access failure would give EACCES, and root would not
  // meet one at all.
  EXPECT_EQ(errno, EPERM);
  EXPECT_FALSE(created);
  ::close(parent);
}

TEST_F(PlatformFolders, EmptyFolderNeverFollowsLinks) {
  std::string victim = m_dir + "/victim";
  ASSERT_EQ(::mkdir(victim.c_str(), 0700), 0);
  Touch(victim + "/keep");
  std::string root = m_dir + "/root";
  // Creates root together with the two levels below it.
  ASSERT_TRUE(vp::make_folders(root + "/sub/subsub", 0700));
  Touch(root + "/f1");
  Touch(root + "/sub/f2");
  Touch(root + "/sub/subsub/f3");
  Touch(root + "/.hidden");
  ASSERT_EQ(::symlink(victim.c_str(), (root + "/dirlink").c_str()), 0);
  ASSERT_EQ(::symlink((victim + "/keep").c_str(), (root + "/sub/filelink").c_str()), 0);

  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // A dot entry left in place does not count as a failure.
  EXPECT_TRUE(vp::empty_folder(fd, vp::kMaxRemoveDepth));
  ::close(fd);
  // A folder can be removed only when empty, so the missing /sub also proves that its file, its
  // link and its subfolder went first.
  for (const char* gone : {"/f1", "/sub", "/dirlink"}) EXPECT_FALSE(Exists(root + gone)) << gone;
  EXPECT_TRUE(Exists(root + "/.hidden"));
  EXPECT_TRUE(Exists(victim + "/keep"));
}

TEST_F(PlatformFolders, EmptyFolderDepthIsBounded) {
  std::string root = m_dir + "/root";
  ASSERT_TRUE(vp::make_folders(root + "/1/2/3", 0700));
  Touch(root + "/1/2/3/f");
  Touch(root + "/1/f");
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(vp::empty_folder(fd, 2));  // may look into 1 but not into 1/2
  // Running out of depth does not stop the rest: the file within reach is deleted although the
  // call returns false.
  EXPECT_FALSE(Exists(root + "/1/f"));
  EXPECT_TRUE(Exists(root + "/1/2/3/f"));
  // Four levels cover root, 1, 1/2 and 1/2/3. The descriptor was already read by the first call,
  // so the function has to start again from the beginning of the folder.
  EXPECT_TRUE(vp::empty_folder(fd, 4));
  EXPECT_FALSE(Exists(root + "/1"));
  ::close(fd);
}

}  // namespace

namespace {

TEST_F(PlatformFolders, PrivatePathMadeAndRemoved) {
  const char* levels[] = {"Co", "App", "000042"};
  bool created = false;
  ASSERT_TRUE(vp::make_private_path(m_dir.c_str(), levels, 3, &created));
  EXPECT_TRUE(created);
  // An existing path is accepted as long as its levels pass the checks, and the flag then reports
  // false.
  ASSERT_TRUE(vp::make_private_path(m_dir.c_str(), levels, 3, &created));
  EXPECT_FALSE(created);
  std::string leaf = m_dir + "/Co/App/000042";
  ASSERT_TRUE(vp::make_folders(leaf + "/sub", 0700));
  Touch(leaf + "/sub/f");
  // Removes the last level with its contents and leaves Co and App, which other processes may
  // share.
  vp::remove_private_path(m_dir.c_str(), levels, 3);
  EXPECT_FALSE(Exists(leaf));
  EXPECT_TRUE(Exists(m_dir + "/Co/App"));
}

TEST_F(PlatformFolders, PrivatePathRefusesPlantedLinks) {
  // The victim holds what the levels would hold, so following the link would
  // both accept it and empty it.
  std::string victim = m_dir + "/victim";
  ASSERT_TRUE(vp::make_folders(victim + "/App/000042", 0700));
  Touch(victim + "/App/000042/precious");
  ASSERT_EQ(::symlink(victim.c_str(), (m_dir + "/Co").c_str()), 0);
  const char* levels[] = {"Co", "App", "000042"};
  bool created = true;
  EXPECT_FALSE(vp::make_private_path(m_dir.c_str(), levels, 3, &created));
  EXPECT_FALSE(created);
  vp::remove_private_path(m_dir.c_str(), levels, 3);
  EXPECT_TRUE(Exists(victim + "/App/000042/precious"));

  // A level swapped for a link after it was made is refused at removal too.
  ASSERT_EQ(::unlink((m_dir + "/Co").c_str()), 0);
  ASSERT_TRUE(vp::make_private_path(m_dir.c_str(), levels, 3, &created));
  // The real level is moved aside and a link takes its name. It leads to a folder that also holds
  // 000042, so a removal going by path alone would find it and empty it.
  ASSERT_EQ(::rename((m_dir + "/Co/App").c_str(), (m_dir + "/Co/App.old").c_str()), 0);
  ASSERT_EQ(::symlink((victim + "/App").c_str(), (m_dir + "/Co/App").c_str()), 0);
  vp::remove_private_path(m_dir.c_str(), levels, 3);
  EXPECT_TRUE(Exists(victim + "/App/000042/precious"));
}

TEST_F(PlatformFolders, EmptyFolderPathLeavesTheFolder) {
  std::string root = m_dir + "/root";
  ASSERT_TRUE(vp::make_folders(root + "/a", 0700));
  Touch(root + "/a/f");
  // The function returns nothing, so the result can be read only from the disk.
  vp::empty_folder_path(root.c_str());
  EXPECT_TRUE(Exists(root));
  EXPECT_FALSE(Exists(root + "/a"));
  vp::empty_folder_path((m_dir + "/missing").c_str());  // nothing to do, no crash
  EXPECT_TRUE(vp::is_folder(root.c_str()));
  EXPECT_FALSE(vp::is_folder((m_dir + "/missing").c_str()));
}

}  // namespace
