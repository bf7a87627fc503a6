// Textual full paths: normalisation, the current folder joined in, and a current
// folder that is gone or has a name that is not UTF-8.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/FileName.h"
#include "platform/FullPath.h"

using vek::platform::current_folder;
using vek::platform::full_path;

namespace {

// Seeds the result with a marker, so if full_path fails without writing, the caller's comparison
// fails too. EXPECT_TRUE lets the test go on after that failure.
std::u16string Full(const std::u16string& path) {
  std::u16string out = u"untouched";
  EXPECT_TRUE(full_path(path, out)) << std::string(path.begin(), path.end());
  return out;
}

std::u16string Cwd() {
  std::u16string cwd;
  EXPECT_TRUE(current_folder(cwd));
  return cwd;
}

// Runs in a scratch subfolder and goes back to where it started.
class FullPathTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(getcwd(m_start, sizeof m_start), nullptr); }
  // The working folder belongs to the whole process, so a test that leaves it changed would affect
  // the next one. The saved path is absolute and works even from a removed folder.
  void TearDown() override { ASSERT_EQ(chdir(m_start), 0); }
  char m_start[4096];
};

TEST_F(FullPathTest, Normalises) {
  struct Case {
    int line;
    std::u16string path;
    std::u16string want;
  };
  // A trailing separator survives, but a final "." leaves none: "/a/./b/." gives "/a/b". A ".." at
  // the root stays there, "..." is an ordinary name, and "C:" is just another component.
  const Case cases[] = {
      {__LINE__, u"/", u"/"},
      {__LINE__, u"\\", u"/"},
      {__LINE__, u"/a/b", u"/a/b"},
      {__LINE__, u"\\a\\b\\", u"/a/b/"},
      {__LINE__, u"//a///b", u"/a/b"},
      {__LINE__, u"/a/./b/.", u"/a/b"},
      {__LINE__, u"/a/b/../c", u"/a/c"},
      {__LINE__, u"/..", u"/"},
      {__LINE__, u"/../../a/..", u"/"},
      {__LINE__, u"/a/../../b", u"/b"},
      {__LINE__, u"/a/...", u"/a/..."},
      {__LINE__, u"/C:/x", u"/C:/x"},
      {__LINE__, u"/a b/\u00E9/", u"/a b/\u00E9/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Full(c.path), c.want);
  }
  std::u16string out = u"untouched";
  EXPECT_FALSE(full_path(u"", out));
  EXPECT_EQ(out, u"untouched");
}

TEST_F(FullPathTest, JoinsTheCurrentFolder) {
  std::u16string cwd = Cwd();
  ASSERT_FALSE(cwd.empty());
  EXPECT_EQ(cwd[0], u'/');
  // Appending "/x" assumes the test does not start in the root, where this would expect "//x".
  EXPECT_EQ(Full(u"x"), cwd + u"/x");
  EXPECT_EQ(Full(u"C:\\x"), cwd + u"/C:/x");
  EXPECT_EQ(Full(u"."), cwd);
  EXPECT_EQ(Full(u"a/"), cwd + u"/a/");
  // For "/a" the last slash is at index 0, so the parent comes out empty and stands for "/".
  std::u16string parent = cwd.substr(0, cwd.rfind(u'/'));
  EXPECT_EQ(Full(u".."), parent.empty() ? u"/" : parent);
  std::u16string many = u"..";
  // Makes 65 ".." components in total, enough to climb past the root from any shallower folder.
  for (int i = 0; i < 64; ++i) many += u"/..";
  EXPECT_EQ(Full(many), u"/");
}

TEST_F(FullPathTest, CurrentFolderWithRawBytesAndLongName) {
  // A folder name that is not UTF-8 comes back as U+EC00 + byte.
  ASSERT_EQ(mkdir("raw\xFF", 0700), 0);
  ASSERT_EQ(chdir("raw\xFF"), 0);
  std::u16string cwd = Cwd();
  EXPECT_EQ(cwd.substr(cwd.size() - 4), u"raw\uECFF");
  EXPECT_EQ(vek::platform::os_name(Full(u"f")).substr(vek::platform::os_name(cwd).size()), "/f");

  // Longer than any first guess at the buffer size.
  std::string part(200, 'd');
  // Each level adds a slash and 200 letters, so six add 1206 units, over the 1200 checked below
  // wherever the test starts.
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(mkdir(part.c_str(), 0700), 0);
    ASSERT_EQ(chdir(part.c_str()), 0);
  }
  std::u16string deep = Cwd();
  EXPECT_GT(deep.size(), 1200u);
  EXPECT_EQ(deep.substr(0, cwd.size()), cwd);
}

TEST_F(FullPathTest, RemovedCurrentFolder) {
  ASSERT_EQ(mkdir("gone", 0700), 0);
  ASSERT_EQ(chdir("gone"), 0);
  // The process still stands in the folder it removes, leaving it without a current path.
  ASSERT_EQ(rmdir("../gone"), 0);
  std::u16string out = u"untouched";
  EXPECT_FALSE(current_folder(out));
  EXPECT_FALSE(full_path(u"x", out));
  EXPECT_EQ(out, u"untouched");
  // An absolute path never needs the current folder, so it still succeeds.
  EXPECT_TRUE(full_path(u"/abs", out));
  EXPECT_EQ(out, u"/abs");
}

}  // namespace
