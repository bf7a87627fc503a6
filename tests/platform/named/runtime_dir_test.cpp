// The runtime folder and the object file names: escaping, hashing of long names,
// the folder's creation, and the refusal of links, foreign owners and folders that
// others may enter.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "NamedFixture.h"
#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "platform/SharedMemory.h"

using namespace vek::platform;

namespace {

// Checks how an object's kind and name become a file name, how the runtime folder is chosen and
// created, and what is refused there. The tests steer the folder through environment variables and
// then call open_runtime_dir directly or reach it by creating an object. A refusal has to show as
// -1 or a null handle, mostly with a given errno, and what a planted link points to must remain
// unchanged.
class RuntimeDirTest : public NamedFixture {};

TEST(ObjectFileName, EscapesEveryByteOutsideTheSafeSet) {
  struct Case {
    int line;
    // A std::string, since one row contains a null byte; that row passes the length 3, as the text
    // would otherwise end at the null.
    std::string name;
    const char* want;
  };
  // Bytes outside the safe set become '%' and two upper-case hex digits, so '/' turns into "%2F".
  // '%' is escaped as well, or the names "a/b" and "a%2Fb" would share a file. '~' is escaped
  // because it marks a shortened name. The name ".." is harmless behind the "mutex." prefix.
  const Case kCases[] = {
      {__LINE__, "LogMapFile_mutex", "mutex.LogMapFile_mutex"},
      {__LINE__, "DB_CE00007", "mutex.DB_CE00007"},
      {__LINE__, "a/b", "mutex.a%2Fb"},
      {__LINE__, "..", "mutex..."},
      {__LINE__, "C:@data@a.txt", "mutex.C%3A%40data%40a.txt"},
      {__LINE__, "50%~", "mutex.50%25%7E"},
      {__LINE__, "x y\n", "mutex.x%20y%0A"},
      {__LINE__, std::string("\xff\x00z", 3), "mutex.%FF%00z"},
      {__LINE__, "/home/u/\xc3\xa9.log", "mutex.%2Fhome%2Fu%2F%C3%A9.log"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, object_file_name("mutex", c.name)) << "line " << c.line;
  // Upper and lower case are kept apart, and the kind is part of the file name, so an event and a
  // mutex may bear the same name.
  EXPECT_NE(object_file_name("event", "Ab"), object_file_name("event", "ab"));
  EXPECT_NE(object_file_name("event", "n"), object_file_name("mutex", "n"));
}

TEST(ObjectFileName, LongNamesAreCutAtWholeEscapesAndHashed) {
  // Escaping triples these to 900 characters, far more than a file name can have.
  const std::string slashes(300, '/');
  std::set<std::string> seen;
  // The first three names share a long beginning, so only the hash can tell them apart. The fourth
  // escapes to 199 + 3 = 202 characters and is expected to be cut too, near the limit and with an
  // escape at its end.
  for (const std::string& name :
       {slashes, slashes + "a", slashes + "b", std::string(199, 'x') + "/", std::string(500, 'y')}) {
    const std::string file = object_file_name("shm", name);
    EXPECT_LE(file.size(), 255u) << name;
    const size_t tilde = file.find('~');
    ASSERT_NE(std::string::npos, tilde) << file;
    // The name ends in '~' and 16 hex digits, which makes 17 characters from the tilde on.
    EXPECT_EQ(tilde + 17, file.size()) << file;
    EXPECT_EQ(std::string::npos, file.find_first_not_of("0123456789ABCDEF", tilde + 1)) << file;
    EXPECT_TRUE(seen.insert(file).second) << "two names gave " << file;
  }
  // The kept prefix of the slashes is made of whole "%2F" escapes.
  const std::string file = object_file_name("shm", slashes);
  // Skips the four characters of "shm." and stops before the tilde.
  const std::string prefix = file.substr(4, file.find('~') - 4);
  // Each slash takes three characters, so a remainder would mean that the cut had split an escape.
  EXPECT_EQ(0u, prefix.size() % 3) << prefix;
  // A name whose escaped form just fits keeps its plain form.
  EXPECT_EQ("shm." + std::string(kMaxEscapedName, 'k'),
            object_file_name("shm", std::string(kMaxEscapedName, 'k')));
}

TEST_F(RuntimeDirTest, PathFollowsTheVariables) {
  EXPECT_EQ(Dir(), runtime_dir_path());
  ::setenv("VANTREL_RUNTIME_DIR", "relative/dir", 1);
  ::setenv("XDG_RUNTIME_DIR", "/run/user/77/", 1);
  // The relative path is passed over in favour of the next variable, whose trailing slash must not
  // be doubled.
  EXPECT_EQ("/run/user/77/vantrel", runtime_dir_path());
  ::unsetenv("VANTREL_RUNTIME_DIR");
  ::unsetenv("XDG_RUNTIME_DIR");
  // With neither variable set, the user id in the name gives each user a separate folder under
  // /tmp.
  EXPECT_EQ("/tmp/vantrel-" + std::to_string(::geteuid()), runtime_dir_path());
  ::setenv("VANTREL_RUNTIME_DIR", Dir().c_str(), 1);
}

TEST_F(RuntimeDirTest, FolderIsCreatedPrivateWithMissingLevels) {
  // None of these levels exists yet, not even Dir() itself, so the call has to create them all.
  const std::string deep = Dir() + "/a/b/rt";
  ::setenv("VANTREL_RUNTIME_DIR", deep.c_str(), 1);
  const int fd = open_runtime_dir();
  ASSERT_GE(fd, 0) << errno;
  ::close(fd);
  struct stat st;
  // lstat does not follow links, so a link in place of the folder would fail the S_ISDIR check.
  ASSERT_EQ(0, ::lstat(deep.c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  EXPECT_EQ(::geteuid(), st.st_uid);
}

TEST_F(RuntimeDirTest, RefusesLinksOpenFoldersAndFiles) {
  ASSERT_EQ(0, ::mkdir(Dir().c_str(), 0700));
  const std::string real = Dir() + "/real";
  ASSERT_EQ(0, ::mkdir(real.c_str(), 0700));

  // A link planted where the folder should be is not followed, even to a private folder.
  const std::string link = Dir() + "/link";
  ASSERT_EQ(0, ::symlink(real.c_str(), link.c_str()));
  ::setenv("VANTREL_RUNTIME_DIR", link.c_str(), 1);
  errno = 0;
  EXPECT_EQ(-1, open_runtime_dir());
  EXPECT_EQ(ELOOP, errno);
  bool existed = true;
  // Creating an object goes through the same check of the folder and passes its errno on.
  EXPECT_EQ(nullptr, named_mutex_create(Unique("m"), &existed));
  EXPECT_EQ(ELOOP, errno);
  struct stat st;
  // Looks in the link's target: a file there would mean that the link had been followed.
  EXPECT_NE(0, ::lstat((real + "/" + object_file_name("mutex", Unique("m"))).c_str(), &st));

  const std::string open_dir = Dir() + "/open";
  ASSERT_EQ(0, ::mkdir(open_dir.c_str(), 0700));
  // chmod sets exactly these bits, whereas mkdir is subject to the umask. Access for the group
  // alone is enough for a refusal.
  ASSERT_EQ(0, ::chmod(open_dir.c_str(), 0750));
  ::setenv("VANTREL_RUNTIME_DIR", open_dir.c_str(), 1);
  EXPECT_EQ(-1, open_runtime_dir());
  EXPECT_EQ(EACCES, errno);
  EXPECT_EQ(nullptr, named_event_create(Unique("e"), true, false, &existed));

  const std::string file = Dir() + "/file";
  const int made = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(made, 0);
  ::close(made);
  ::setenv("VANTREL_RUNTIME_DIR", file.c_str(), 1);
  EXPECT_EQ(-1, open_runtime_dir());
  EXPECT_EQ(ENOTDIR, errno);
}

TEST_F(RuntimeDirTest, RefusesForeignOwners) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  ASSERT_EQ(0, ::mkdir(Dir().c_str(), 0700));
  const std::string foreign = Dir() + "/foreign";
  ASSERT_EQ(0, ::mkdir(foreign.c_str(), 0700));
  // The test runs as user 0 from here on, so this id is a foreign owner.
  ASSERT_EQ(0, ::chown(foreign.c_str(), 65534, 65534));
  ::setenv("VANTREL_RUNTIME_DIR", foreign.c_str(), 1);
  EXPECT_EQ(-1, open_runtime_dir());
  EXPECT_EQ(EPERM, errno);

  // An object file of another user inside an own folder is refused too.
  ::setenv("VANTREL_RUNTIME_DIR", Dir().c_str(), 1);
  const std::string name = Unique("area");
  const std::string path = FileOf("shm", name);
  const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // Mode and size suit the request for 64 bytes below, which leaves the owner as the reason for
  // the refusal.
  ASSERT_EQ(0, ::ftruncate(fd, 64));
  ::close(fd);
  ASSERT_EQ(0, ::chown(path.c_str(), 65534, 65534));
  bool created = false;
  EXPECT_EQ(nullptr, shared_memory_create(name, 64, nullptr, nullptr, &created));
  EXPECT_EQ(EPERM, errno);
}

TEST_F(RuntimeDirTest, RefusesPlantedObjectFiles) {
  // Called only to have the folder created; the descriptor itself is not needed.
  const int dir = open_runtime_dir();
  ASSERT_GE(dir, 0);
  ::close(dir);
  // A link in place of an object file is not followed: its target stays untouched.
  const std::string target = Dir() + "/target";
  const int fd = ::open(target.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(3, ::write(fd, "abc", 3));
  ::close(fd);
  const std::string name = Unique("planted");
  // The kind is part of the file name, so each kind needs its own link although the object name is
  // the same.
  for (const char* kind : {"mutex", "event", "shm"}) {
    ASSERT_EQ(0, ::symlink(target.c_str(), FileOf(kind, name).c_str())) << kind;
  }
  bool flag = false;
  EXPECT_EQ(nullptr, named_mutex_create(name, &flag));
  EXPECT_EQ(ELOOP, errno);
  EXPECT_EQ(nullptr, named_event_create(name, false, false, &flag));
  EXPECT_EQ(ELOOP, errno);
  EXPECT_EQ(nullptr, shared_memory_create(name, 4096, nullptr, nullptr, &flag));
  EXPECT_EQ(ELOOP, errno);
  struct stat st;
  ASSERT_EQ(0, ::stat(target.c_str(), &st));
  // Still the three bytes of "abc": a create that followed the link would have sized the target
  // for its 4096 bytes.
  EXPECT_EQ(3, st.st_size);

  // Something else than a regular file under an object's name is no object.
  const std::string folder_name = Unique("folder");
  ASSERT_EQ(0, ::mkdir(FileOf("mutex", folder_name).c_str(), 0700));
  EXPECT_EQ(nullptr, named_mutex_create(folder_name, &flag));
  // Can share folder_name with the directory above, because the kind "event" leads to another
  // file.
  ASSERT_EQ(0, ::mkfifo(FileOf("event", folder_name).c_str(), 0600));
  EXPECT_EQ(nullptr, named_event_create(folder_name, false, false, &flag));
  EXPECT_EQ(EINVAL, errno);
}

}  // namespace
