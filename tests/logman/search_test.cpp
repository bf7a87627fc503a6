// Where the library finds its log configuration at load: the library's folder,
// then the executable's, then the per-user application folder, else the
// all-users one; files that another user could change are passed over. A copy of
// the library and of a helper program run from scratch folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "LogTestUtil.h"

namespace fs = std::filesystem;

namespace {

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = fs::current_path();
    m_lib = m_root / "lib";
    m_bin = m_root / "bin";
    m_user = fs::path(std::getenv("XDG_DATA_HOME")) / "Veltra" / "ZentropePLIM19";
    m_all = fs::path(std::getenv("VANTREL_COMMON_DIR")) / "Veltra" / "ZentropePLIM19";
    for (const fs::path& dir : {m_lib, m_bin, m_user, m_all}) {
      fs::create_directories(dir);
      fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    }
    fs::copy_file(VEK_LIBRARY_FILE, m_lib / "libvantrel.so", fs::copy_options::overwrite_existing);
    fs::copy_file(VEK_HELPER_FILE, m_bin / "helper", fs::copy_options::overwrite_existing);
  }
  // Places a configuration that logs next to itself.
  void Place(const fs::path& dir) {
    logtest::WriteFile(
        (dir / "vantrel_log.ini").string(),
        "logfilename = ini_path found.log messageformat = message crnl autocreatemodules = on");
  }
  // Runs the helper; the folder whose found.log got the line, or "" when none did.
  std::string Run() {
    for (const fs::path& dir : {m_lib, m_bin, m_user, m_all}) fs::remove(dir / "found.log");
    std::string command =
        "'" + (m_bin / "helper").string() + "' '" + (m_lib / "libvantrel.so").string() + "'";
    int rc = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(rc));
    for (const fs::path& dir : {m_lib, m_bin, m_user, m_all}) {
      std::string log = logtest::ReadFile((dir / "found.log").string());
      if (log.find("\nfound\n") != std::string::npos) {
        EXPECT_EQ(0, WEXITSTATUS(rc));
        return dir.string();
      }
    }
    EXPECT_EQ(3, WEXITSTATUS(rc));
    return std::string();
  }

  fs::path m_root, m_lib, m_bin, m_user, m_all;
};

}  // namespace

TEST_F(SearchTest, FoldersAreSearchedInOrder) {
  Place(m_lib);
  Place(m_bin);
  Place(m_user);
  Place(m_all);
  EXPECT_EQ(m_lib.string(), Run());
  fs::remove(m_lib / "vantrel_log.ini");
  EXPECT_EQ(m_bin.string(), Run());
  fs::remove(m_bin / "vantrel_log.ini");
  EXPECT_EQ(m_user.string(), Run());
  fs::remove(m_user / "vantrel_log.ini");
  EXPECT_EQ(m_all.string(), Run());
  fs::remove(m_all / "vantrel_log.ini");
  EXPECT_EQ("", Run());
}

TEST_F(SearchTest, FilesAndFoldersOthersCanWriteArePassedOver) {
  Place(m_lib);
  Place(m_bin);
  ASSERT_EQ(0, chmod((m_lib / "vantrel_log.ini").c_str(), 0646));
  EXPECT_EQ(m_bin.string(), Run());
  ASSERT_EQ(0, chmod((m_lib / "vantrel_log.ini").c_str(), 0644));
  ASSERT_EQ(0, chmod(m_lib.c_str(), 0777));
  EXPECT_EQ(m_bin.string(), Run());
  ASSERT_EQ(0, chmod(m_lib.c_str(), 0755));
  EXPECT_EQ(m_lib.string(), Run());
}
