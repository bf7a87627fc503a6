// Flat and recursive directory searches over small trees in the scratch folder:
// the wildcard rules, folders on and off, sorted order, links to folders, and
// names that are not valid UTF-8.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "VekfileFind.h"
#include "recordfile/ScratchTest.h"

using namespace rftest;
namespace fs = std::filesystem;

namespace {

struct Found {
  std::string path;
  int dir;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Found& f) { return os << f.path << "(" << f.dir << ")"; }

// Everything a flat search of pattern gives; *opened tells whether a handle came.
std::vector<Found> FlatSearch(const std::string& pattern, bool folders, bool* opened = nullptr) {
  std::vector<Found> out;
  VekFindContext* f = nullptr;
  const char* path = nullptr;
  int dir = -1;
  int* pbDir = folders ? &dir : nullptr;
  VEKERR code = kVekFindFirst(pattern.c_str(), &f, &path, pbDir);
  if (opened != nullptr) *opened = f != nullptr;
  while (code == 0) {
    out.push_back({path, folders ? dir : -1});
    code = kVekFindNext(f, &path, pbDir);
  }
  EXPECT_EQ(code, FILE_NOMORE_WARN) << pattern;
  EXPECT_EQ(path, nullptr);
  if (f != nullptr) {
    EXPECT_EQ(kVekFindClose(f), 0u);
  }
  return out;
}

std::vector<Found> RecursiveSearch(const std::string& pattern, bool folders) {
  std::vector<Found> out;
  VekFindExContext* f = nullptr;
  const char* path = nullptr;
  int dir = -1;
  int* pbDir = folders ? &dir : nullptr;
  VEKERR code = kVekFindFirstEx(pattern.c_str(), &f, &path, pbDir);
  EXPECT_NE(f, nullptr);
  while (code == 0) {
    out.push_back({path, folders ? dir : -1});
    code = kVekFindNextEx(f, &path, pbDir);
  }
  EXPECT_EQ(code, FILE_NOMORE_WARN) << pattern;
  EXPECT_EQ(kVekFindNextEx(f, &path, pbDir), FILE_NOMORE_WARN);  // and again
  EXPECT_EQ(kVekFindCloseEx(f), 0u);
  return out;
}

class FindTest : public ScratchTest {
 protected:
  // flat/: a.txt b.txtx C.TXT noext <0xFF>.txt sub/ link -> sub
  void SetUp() override {
    ScratchTest::SetUp();
    fs::create_directories("flat/sub");
    for (const char* name : {"a.txt", "b.txtx", "C.TXT", "noext", "\xFF.txt", "sub/inner.txt"}) {
      PutFile(std::string("flat/") + name, std::string("content of ") + name);
    }
    fs::create_directory_symlink("sub", "flat/link");
  }
};

TEST_F(FindTest, FlatPatterns) {
  struct Case {
    int line;
    const char* pattern;
    bool folders;
    std::vector<Found> want;
  };
  const Case cases[] = {
      // Sorted by bytes; letters of the pattern fold; longer extensions stay out.
      {__LINE__, "flat/*.txt", false, {{"flat/C.TXT", -1}, {"flat/a.txt", -1}, {"flat/\xFF.txt", -1}}},
      {__LINE__,
       "flat/*",
       false,
       {{"flat/C.TXT", -1}, {"flat/a.txt", -1}, {"flat/b.txtx", -1}, {"flat/noext", -1}, {"flat/\xFF.txt", -1}}},
      // Folders (and the link to one) on request, never "." or "..".
      {__LINE__,
       "flat/*.*",
       true,
       {{"flat/C.TXT", 0},
        {"flat/a.txt", 0},
        {"flat/b.txtx", 0},
        {"flat/link", 16},
        {"flat/noext", 0},
        {"flat/sub", 16},
        {"flat/\xFF.txt", 0}}},
      {__LINE__, "flat/*.", true, {{"flat/link", 16}, {"flat/noext", 0}, {"flat/sub", 16}}},
      {__LINE__, "flat/?.txt", false, {{"flat/C.TXT", -1}, {"flat/a.txt", -1}, {"flat/\xFF.txt", -1}}},
      {__LINE__, "flat/s*", true, {{"flat/sub", 16}}},
      // A name without wildcards is one entry, matched exactly.
      {__LINE__, "flat/a.txt", false, {{"flat/a.txt", -1}}},
      {__LINE__, "flat/sub", true, {{"flat/sub", 16}}},
      {__LINE__, "flat/sub", false, {}},
      {__LINE__, "flat/A.TXT", false, {}},
      // The folder part comes back as written.
      {__LINE__, "flat\\*.txt", false, {{"flat\\C.TXT", -1}, {"flat\\a.txt", -1}, {"flat\\\xFF.txt", -1}}},
      {__LINE__, "./flat/sub/*", false, {{"./flat/sub/inner.txt", -1}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FlatSearch(c.pattern, c.folders), c.want) << "line " << c.line;
  }
}

TEST_F(FindTest, NothingToListGivesNoHandle) {
  for (const char* pattern : {"flat/*.zzz", "missing/*", "flat/", "flat/nothing"}) {
    bool opened = true;
    EXPECT_TRUE(FlatSearch(pattern, true, &opened).empty()) << pattern;
    EXPECT_FALSE(opened) << pattern;
  }
  // Only "." and ".." match: a handle, and no result.
  bool opened = false;
  EXPECT_TRUE(FlatSearch("flat/sub/.*", false, &opened).empty());
  EXPECT_TRUE(opened);
  EXPECT_EQ(kVekFindClose(nullptr), FILE_NOMORE_WARN);
  const char16_t* path = u"x";
  EXPECT_EQ(kVekFindNextW(nullptr, &path, nullptr), FILE_NOMORE_WARN);
  EXPECT_EQ(path, nullptr);
}

TEST_F(FindTest, WideFormsGiveTheSamePaths) {
  VekFindContext* f = nullptr;
  const char16_t* path = nullptr;
  int dir = -1;
  ASSERT_EQ(kVekFindFirstW(u"flat/s*", &f, &path, &dir), 0u);
  EXPECT_EQ(std::u16string(path), u"flat/sub");
  EXPECT_EQ(dir, 16);
  EXPECT_EQ(kVekFindNextW(f, &path, &dir), FILE_NOMORE_WARN);
  EXPECT_EQ(kVekFindClose(f), 0u);
  // A raw byte of a name is U+EC00 + byte, in patterns and in results.
  ASSERT_EQ(kVekFindFirstW(u"flat/\uECFF.txt", &f, &path, nullptr), 0u);
  EXPECT_EQ(std::u16string(path), u"flat/\uECFF.txt");
  EXPECT_EQ(kVekFindClose(f), 0u);
  ASSERT_EQ(kVekFindFirstW(u"flat/\uECFF*", &f, &path, nullptr), 0u);
  EXPECT_EQ(std::u16string(path), u"flat/\uECFF.txt");
  EXPECT_EQ(kVekFindClose(f), 0u);
}

TEST_F(FindTest, EveryListedNameOpensAgain) {
  const std::vector<Found> found = FlatSearch("flat/*", false);
  ASSERT_EQ(found.size(), 5u);
  for (const Found& f : found) {
    VEKHANDLE h = MustOpen(f.path, 2);
    EXPECT_EQ(ReadRest(h), "content of " + f.path.substr(5)) << f.path;
    EXPECT_EQ(kVekClose(h), 0u);
  }
}

class RecursiveFindTest : public ScratchTest {
 protected:
  // tree/: x.txt s/y.txt s/deep/z.txt s/deep/z.dat link -> s
  void SetUp() override {
    ScratchTest::SetUp();
    fs::create_directories("tree/s/deep");
    for (const char* name : {"x.txt", "s/y.txt", "s/deep/z.txt", "s/deep/z.dat"}) {
      PutFile(std::string("tree/") + name, name);
    }
    fs::create_directory_symlink("s", "tree/link");
  }
};

TEST_F(RecursiveFindTest, Patterns) {
  struct Case {
    int line;
    const char* pattern;
    bool folders;
    std::vector<Found> want;
  };
  const Case cases[] = {
      // Below "**" the subfolders' matches come before the folder's own files;
      // the link to a folder is not entered.
      {__LINE__,
       "tree/**/*.txt",
       false,
       {{"tree/s/deep/z.txt", -1}, {"tree/s/y.txt", -1}, {"tree/x.txt", -1}}},
      {__LINE__, "tree/**/z.*", true, {{"tree/s/deep/z.dat", 0}, {"tree/s/deep/z.txt", 0}}},
      // A separator and '*' after "**": files at every depth, no folders.
      {__LINE__,
       "tree/**/*",
       true,
       {{"tree/s/deep/z.dat", 0}, {"tree/s/deep/z.txt", 0}, {"tree/s/y.txt", 0}, {"tree/x.txt", 0}}},
      // Ending in "**" with folders wanted: each folder before its content, the
      // link reported but not entered, "." and ".." as results.
      {__LINE__,
       "tree/**",
       true,
       {{"tree/.", 1},
        {"tree/..", 1},
        {"tree/link", 1},
        {"tree/s", 1},
        {"tree/s/.", 1},
        {"tree/s/..", 1},
        {"tree/s/deep", 1},
        {"tree/s/deep/.", 1},
        {"tree/s/deep/..", 1},
        {"tree/s/deep/z.dat", 0},
        {"tree/s/deep/z.txt", 0},
        {"tree/s/y.txt", 0},
        {"tree/x.txt", 0}}},
      // Without folders they are searched but not reported.
      {__LINE__,
       "tree/**",
       false,
       {{"tree/s/deep/z.dat", -1}, {"tree/s/deep/z.txt", -1}, {"tree/s/y.txt", -1}, {"tree/x.txt", -1}}},
      // Wildcards at a folder level, and a folder level named exactly.
      {__LINE__, "tree/*/y.txt", false, {{"tree/s/y.txt", -1}}},
      {__LINE__, "tree/s/*/*.txt", false, {{"tree/s/deep/z.txt", -1}}},
      {__LINE__, "tree/s?", true, {{"tree/s", 1}}},  // a trailing '?' may match nothing
      {__LINE__, "tree/?", true, {{"tree/s", 1}}},
      // The rest after a wildcard segment is a separator and '*': the segment's
      // own files come too.
      {__LINE__, "tree/*/*", false, {{"tree/s/y.txt", -1}, {"tree/x.txt", -1}}},
      // A pattern without wildcards names one file or folder.
      {__LINE__, "tree/s/y.txt", false, {{"tree/s/y.txt", -1}}},
      {__LINE__, "tree/s/", true, {{"tree/s", 1}}},
      // A trailing separator after a wildcard asks for folders only.
      {__LINE__, "tree/*/", true, {{"tree/.", 1}, {"tree/..", 1}, {"tree/link", 1}, {"tree/s", 1}}},
      {__LINE__, "tree/*/", false, {}},
      {__LINE__,
       "tree/**/",
       true,
       {{"tree/.", 1},
        {"tree/..", 1},
        {"tree/link", 1},
        {"tree/s", 1},
        {"tree/s/.", 1},
        {"tree/s/..", 1},
        {"tree/s/deep", 1},
        {"tree/s/deep/.", 1},
        {"tree/s/deep/..", 1}}},
      {__LINE__, "tree/**/nothing", false, {}},
      {__LINE__, "missing/**", true, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecursiveSearch(c.pattern, c.folders), c.want) << "line " << c.line;
  }
}

TEST_F(RecursiveFindTest, StarStarAtTheRootMatchesNoFolderToo) {
  ASSERT_EQ(chdir("tree"), 0);
  const std::vector<Found> found = RecursiveSearch("**/*.txt", false);
  ASSERT_EQ(chdir(".."), 0);
  EXPECT_EQ(found, (std::vector<Found>{{"s/deep/z.txt", -1}, {"s/y.txt", -1}, {"x.txt", -1}}));
}

TEST_F(RecursiveFindTest, ASearchStopsAnywhereAndCloses) {
  VekFindExContext* f = nullptr;
  const char* path = nullptr;
  ASSERT_EQ(kVekFindFirstEx("tree/**/*.txt", &f, &path, nullptr), 0u);
  EXPECT_STREQ(path, "tree/s/deep/z.txt");
  EXPECT_EQ(kVekFindCloseEx(f), 0u);  // with open levels below the root
  EXPECT_EQ(kVekFindCloseEx(nullptr), 0u);
  EXPECT_EQ(kVekFindNextEx(nullptr, &path, nullptr), FILE_NOMORE_WARN);
}

}  // namespace
