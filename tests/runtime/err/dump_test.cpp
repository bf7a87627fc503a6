// The error dump file: where it goes, what each line holds, the files it refuses
// to write, and whole lines from several processes at once.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "RmErrRec.h"
#include "runtime/err/DumpSettings.h"

// The tests record errors while DumpSettings points the dump at a chosen file, then compare that
// file's contents with the expected lines. Each test gets a scratch folder of its own, and error
// state is reset before and after it. The last test spawns two helper processes that append to one
// file, passing them the environment declared here.
extern char** environ;

namespace {

// Widens byte by byte, which is right only for ASCII paths.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link would count as existing too.
  return ::lstat(path.c_str(), &st) == 0;
}

class Dump : public ::testing::Test {
 protected:
  void SetUp() override {
    kVekResetErrorsAndLevels();
    // Both variables must be set: assigning a null getenv result to a std::string is undefined.
    m_scratch = std::getenv("VEK_TEST_SCRATCH");
    m_temp = std::getenv("TMPDIR");
    m_dir = m_scratch + "/dump." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // mkdir fails on an existing folder, so a second run needs a fresh scratch folder.
    ASSERT_EQ(::mkdir(m_dir.c_str(), 0700), 0);
  }
  void TearDown() override { kVekResetErrorsAndLevels(); }
  std::string m_scratch, m_temp, m_dir;
};

TEST_F(Dump, DefaultNameIsInTheTemporaryFolder) {
  const std::string file = m_temp + "/VekErr.log";
  ::unlink(file.c_str());
  // A bare name without a folder is placed in TMPDIR.
  DumpSettings dump(true, u"VekErr.log");
  _kVekSetError(FILE_NOTFOUND_ERR, 0, "first", 0, "Vekfile", 12);
  _kVekSetError(API_CRYPT_MISS_WARN, 0, nullptr, 0, nullptr, 3);  // warnings are dumped too
  _kVekSetError(FILE_OPEN_ERR, 0, "silent", kVekErrSilent, "Vekfile", 13);
  // The silent record leaves no line, and a null source name or text prints as nothing.
  EXPECT_EQ(Read(file),
            "Vekfile(12):error code = 0X8004C104 (FILE_NOTFOUND_ERR) \"first\"\n"
            "(3):error code = 0X4C41C (API_CRYPT_MISS_WARN) \"\"\n");
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::unlink(file.c_str());
}

TEST_F(Dump, NamedFileAndSwitchingOff) {
  const std::string file = m_dir + "/errors.txt";
  DumpSettings dump(true, Wide(file));
  _kVekSetError(FILE_NOTFOUND_ERR, 0, "one", 0, "s", 1);
  // The settings are consulted again for each record, so switching off works without installing
  // the table anew.
  dump.Set(false, Wide(file));
  _kVekSetError(FILE_OPEN_ERR, 0, "two", 0, "s", 2);
  EXPECT_EQ(Read(file), "s(1):error code = 0X8004C104 (FILE_NOTFOUND_ERR) \"one\"\n");
}

TEST_F(Dump, OverlongNameSkipsTheLine) {
  // Folders of 200-character names, then a file name that crosses the limit of
  // 1023 units: the whole name is too long, and its first 1023 units name a
  // different file that must not be created either.
  std::string path = m_dir;
  while (path.size() < 800) {
    path += "/" + std::string(200, 'd');
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  }
  // The loop stops with a path of 800 to 1000 characters if it started below 800. The slash and
  // filler bring the name to 1031, and the cut at 1023 falls inside the last component, in a
  // folder that exists, so a truncated name could really be created.
  const std::string whole = path + "/" + std::string(1030 - path.size(), 'f');
  ASSERT_GT(whole.size(), 1023u);
  const std::string cut = whole.substr(0, 1023);
  DumpSettings dump(true, Wide(whole));
  _kVekSetError(FILE_NOTFOUND_ERR, 0, "x", 0, "s", 1);
  EXPECT_FALSE(Exists(whole));
  EXPECT_FALSE(Exists(cut));
}

TEST_F(Dump, RefusesLinksFifosAndForeignFiles) {
  const std::string victim = m_dir + "/victim";
  std::ofstream(victim) << "precious\n";
  const std::string link = m_dir + "/link.log";
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  const std::string fifo = m_dir + "/fifo.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  DumpSettings dump(true, Wide(link));
  _kVekSetError(FILE_NOTFOUND_ERR, 0, "x", 0, "s", 1);
  EXPECT_EQ(Read(victim), "precious\n");
  dump.Set(true, Wide(fifo));  // a FIFO nobody reads must not block the recorder
  _kVekSetError(FILE_OPEN_ERR, 0, "y", 0, "s", 1);
  // The link and FIFO checks have already run at this point; only the ownership check is skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another user needs root to make";
  const std::string foreign = m_dir + "/foreign.log";
  std::ofstream(foreign) << "theirs\n";
  ASSERT_EQ(::chown(foreign.c_str(), 4242, 4242), 0);
  dump.Set(true, Wide(foreign));
  _kVekSetError(FILE_READ_ERR, 0, "z", 0, "s", 1);
  // Root is not stopped by permission bits, so the unchanged content shows that the recorder
  // itself looks at the owner.
  EXPECT_EQ(Read(foreign), "theirs\n");
}

TEST_F(Dump, TwoProcessesWriteWholeLines) {
  const std::string file = m_dir + "/shared.log";
  constexpr int kCount = 3000;
  struct Child {
    pid_t pid;
    int go;
  };
  std::vector<Child> children;
  for (const char* tag : {"alpha", "beta"}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads its start byte from the pipe as standard input and blocks until it arrives.
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::string count = std::to_string(kCount);
    char* argv[] = {const_cast<char*>(VEK_DUMP_WRITER), const_cast<char*>(file.c_str()), count.data(),
                    const_cast<char*>(tag), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, VEK_DUMP_WRITER, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    children.push_back({pid, fds[1]});
  }
  // Both children exist before either is released, so that their writes overlap.
  for (const Child& c : children) ASSERT_EQ(::write(c.go, "g", 1), 1);
  for (const Child& c : children) {
    ::close(c.go);
    int status = 0;
    ASSERT_EQ(::waitpid(c.pid, &status, 0), c.pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::map<std::string, int> seen;
  std::istringstream lines(Read(file));
  std::string line;
  const std::string head = "w(7):error code = 0X8004C104 (FILE_NOTFOUND_ERR) \"";
  int total = 0;
  while (std::getline(lines, line)) {
    ++total;
    ASSERT_EQ(line.rfind(head, 0), 0u) << line;
    ASSERT_EQ(line.back(), '"') << line;
    // The key is the text between the fixed head and the closing quote, such as "alpha 17". 6000
    // lines with 6000 different keys mean that none was lost, doubled or mixed.
    ++seen[line.substr(head.size(), line.size() - head.size() - 1)];
  }
  EXPECT_EQ(total, 2 * kCount);
  EXPECT_EQ(seen.size(), static_cast<size_t>(2 * kCount));  // every line once, none mixed
}

}  // namespace
