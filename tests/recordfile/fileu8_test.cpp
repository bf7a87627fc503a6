// The UTF-8 file wrappers: names on disk, the mode map, folder refusal,
// close-on-exec, permissions of created files and the current-folder keeper.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <set>
#include <string>

#include "VekfileU8.h"
#include "recordfile/RecordFileTest.h"

using rftest::FileContent;
using rftest::PutFile;

namespace {

// Runs the wrappers and judges their effect with plain system calls and the standard library, so
// that a wrapper's mistake cannot hide behind the same wrapper. PutFile prepares files,
// FileContent reads them back, and Listing compares a folder whole. Where errno is set to 0 before
// a call, that keeps an older value from passing for the new one. The tests use relative names, so
// one that changes the current folder has to return to where it began.
std::set<std::string> Listing(const char* folder) {
  std::set<std::string> names;
  DIR* d = opendir(folder);
  while (dirent* e = readdir(d)) names.insert(e->d_name);
  closedir(d);
  return names;
}

std::string Cwd() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) != nullptr ? buf : "";
}

// A name without a mode, then a mode without a name: both are refused with EINVAL. The access call
// at the end shows that "made.txt" was not created on the way to the refusal.
TEST(FopenU8, NullArgumentsTouchNothing) {
  errno = 0;
  EXPECT_EQ(fopenU8("made.txt", nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(fopenU8(nullptr, "w"), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(access("made.txt", F_OK), -1);
}

TEST(FopenU8, NamesReachTheDiskAsTheirBytes) {
  // Greek, a snowman, a 4-byte character and a byte that is no UTF-8 at all.
  const std::string names[] = {"\xCE\xB1\xCE\xB2\xCE\xB3.txt", "snow\xE2\x98\x83", "smile\xF0\x9F\x98\x80",
                               "raw\xFFname"};
  ASSERT_EQ(mkdir("names", 0700), 0);
  for (const std::string& n : names) {
    const std::string path = "names/" + n;
    FILE* f = fopenU8(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << n;
    std::fputs(n.c_str(), f);
    std::fclose(f);
    EXPECT_EQ(FileContent(path), n);  // opened by the same bytes through the plain runtime
  }
  // readdir also returns "." and "..", so they belong to the expected set. Comparing the whole set
  // catches a stray extra file as well as a name stored under other bytes.
  EXPECT_EQ(Listing("names"), (std::set<std::string>{".", "..", names[0], names[1], names[2], names[3]}));
}

TEST(FopenU8, ModeMap) {
  struct Case {
    int line;
    const char* mode;
    bool exists;       // the file exists before the open
    bool opens;        // the open succeeds
    int error;         // errno when it does not
    const char* after; // content after writing "XY" at the start (or reading)
    const char* read;  // what reading the whole file gives right after the open, or null
  };
  // The source line is both the trace label and part of the file name, so each row needs a line to
  // itself. Two rows on one line would share a file, and a row expecting no file could find the
  // other's.
  const Case cases[] = {
      {__LINE__, "r", true, true, 0, "abc", "abc"},
      {__LINE__, "rb", true, true, 0, "abc", "abc"},
      {__LINE__, "rt", true, true, 0, "abc", "abc"},
      {__LINE__, "r, ccs=UTF-8", true, true, 0, "abc", "abc"},
      {__LINE__, "r", false, false, ENOENT, nullptr, nullptr},
      {__LINE__, "r+", true, true, 0, "XYc", "abc"},
      {__LINE__, "rb+", true, true, 0, "XYc", "abc"},
      {__LINE__, "r+b", true, true, 0, "XYc", "abc"},
      {__LINE__, "r+", false, false, ENOENT, nullptr, nullptr},
      {__LINE__, "w", true, true, 0, "XY", nullptr},
      {__LINE__, "wb", false, true, 0, "XY", nullptr},
      {__LINE__, "w+", true, true, 0, "XY", ""},
      {__LINE__, "wb+", true, true, 0, "XY", ""},
      {__LINE__, "a", true, true, 0, "abcXY", nullptr},
      {__LINE__, "ab", false, true, 0, "XY", nullptr},
      {__LINE__, "a+", true, true, 0, "abcXY", "abc"},
      {__LINE__, "", true, false, EINVAL, "abc", nullptr},
      {__LINE__, "x", true, false, EINVAL, "abc", nullptr},
      {__LINE__, "rw", true, false, EINVAL, "abc", nullptr},
      {__LINE__, "r++", true, false, EINVAL, "abc", nullptr},
      {__LINE__, "+r", true, false, EINVAL, "abc", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string path = "mode" + std::to_string(c.line);
    if (c.exists) PutFile(path, "abc");
    errno = 0;
    FILE* f = fopenU8(path.c_str(), c.mode);
    if (!c.opens) {
      EXPECT_EQ(f, nullptr);
      EXPECT_EQ(errno, c.error);
      // A refused mode must leave old content alone: "rw" on a file holding "abc" gives EINVAL and
      // still "abc".
      if (c.exists) {
        EXPECT_EQ(FileContent(path), c.after);
      }
      continue;
    }
    ASSERT_NE(f, nullptr);
    EXPECT_NE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC, 0);
    if (c.read != nullptr) {
      char buf[16] = {};
      const size_t n = std::fread(buf, 1, sizeof buf, f);
      EXPECT_EQ(std::string(buf, n), c.read);
      // An update stream needs a reposition between reading and writing. With "r+" XY then
      // replaces the first two bytes, giving "XYc", while "a+" still appends and gives "abcXY".
      std::fseek(f, 0, SEEK_SET);
    }
    const bool writable = std::string(c.mode).find_first_of("wa+") != std::string::npos;
    if (writable) {
      EXPECT_EQ(std::fwrite("XY", 1, 2, f), 2u);
    }
    std::fclose(f);
    EXPECT_EQ(FileContent(path), c.after);
  }
}

TEST(FopenU8, FolderIsRefused) {
  ASSERT_EQ(mkdir("folder", 0700), 0);
  // The read modes matter here too: Linux itself lets a folder be opened read-only, so EISDIR has
  // to come from the wrapper.
  for (const char* mode : {"r", "rb", "r+", "w", "a"}) {
    SCOPED_TRACE(mode);
    errno = 0;
    EXPECT_EQ(fopenU8("folder", mode), nullptr);
    EXPECT_EQ(errno, EISDIR);
  }
  errno = 0;
  EXPECT_EQ(_openU8("folder", _O_RDONLY, 0), -1);
  EXPECT_EQ(errno, EISDIR);
}

TEST(OpenU8, CreatedPermissionsFollowTheWriteBit) {
  // A fixed mask makes the expected bits independent of the environment; the old one is put back
  // after the loop. With 022, 0666 becomes 0644 while 0444 stays as it is.
  const mode_t mask = umask(022);
  struct Case {
    int line;
    int pmode;
    mode_t want;
  };
  const Case cases[] = {
      {__LINE__, 0, 0444},
      {__LINE__, _S_IREAD, 0444},
      {__LINE__, _S_IWRITE, 0644},
      {__LINE__, _S_IREAD | _S_IWRITE, 0644},
      {__LINE__, 0600, 0644},  // the owner bits are the same bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string path = "perm" + std::to_string(c.line);
    const int fd = _openU8(path.c_str(), _O_CREAT | _O_WRONLY | _O_BINARY, c.pmode);
    ASSERT_GE(fd, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.want);
  }
  umask(mask);
  errno = 0;
  EXPECT_EQ(_openU8(nullptr, _O_RDONLY, 0), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(_openU8("missing", _O_RDONLY, 0), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(OpenU8, ExclusiveCreateRefusesAnExistingFile) {
  PutFile("there", "x");
  errno = 0;
  EXPECT_EQ(_openU8("there", _O_CREAT | _O_EXCL | _O_WRONLY, _S_IWRITE), -1);
  EXPECT_EQ(errno, EEXIST);
}

TEST(StatU8, SizeAndErrors) {
  PutFile("\xE2\x82\xAC-sized", std::string(1234, 'z'));
  struct stat st;
  ASSERT_EQ(_statU8("\xE2\x82\xAC-sized", &st), 0);
  EXPECT_EQ(st.st_size, 1234);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(_statU8(nullptr, &st), -1);
  EXPECT_EQ(_statU8("\xE2\x82\xAC-sized", nullptr), -1);
  errno = 0;
  EXPECT_EQ(_statU8("nothing here", &st), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(SaveCWD, RestoresTheFolderEvenAfterARename) {
  const std::string start = Cwd();
  ASSERT_EQ(mkdir("inner", 0700), 0);
  ASSERT_EQ(mkdir("kept", 0700), 0);
  ASSERT_EQ(chdir("kept"), 0);
  {
    // The destructor runs at the closing brace. By then "kept" has a new name, so going back by a
    // remembered path would fail.
    SaveCWD keep;
    ASSERT_EQ(chdir("../inner"), 0);
    ASSERT_EQ(rename("../kept", "../kept-renamed"), 0);
  }
  EXPECT_EQ(Cwd(), start + "/kept-renamed");
  // Later tests in this process use relative names, so the starting folder is restored.
  ASSERT_EQ(chdir(start.c_str()), 0);
}

}  // namespace
