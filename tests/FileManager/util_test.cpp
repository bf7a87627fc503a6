// The file-manager utilities: path parts, full and relative paths, temporary
// names, the path tests, copies and moves by path, removals, and the UTF-8 forms.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Engine/Include/FMStream.h"
#include "Engine/Include/FMUtil.h"
#include "FMFixture.h"
#include "StreamLog.h"
#include "platform/Folders.h"

namespace {

// Drives the static calls of CFMUtil and checks the returned code together with what is left in
// the output buffer or on disk. The UtilParts and UtilPaths cases work on path text, while the
// Util cases create files through the fixture and then reach them by path. Tables of cases carry
// __LINE__, which SCOPED_TRACE prints so that a failure names its row. Outputs are often preset to
// a wrong value, so a call that returns 0 without writing is noticed. W and N convert character by
// character without decoding, so they fit ASCII text only.
std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string N(const std::u16string& s) { return std::string(s.begin(), s.end()); }

class Util : public FMFixture {};

// ---- Parts -------------------------------------------------------------------------

TEST(UtilParts, SplitPathAndMakePathGiveThePathBack) {
  // The seven parts are compared by position: part 1 is the folder with its closing slash, 2 and 3
  // the file's name and extension, 4 the path inside a compound file with its bars, 5 and 6 the
  // name and extension of the inner stream. Part 0 stays empty in these rows.
  struct Case {
    int line;
    const char16_t* path;
    const char16_t* parts[7];
  };
  // An extension begins at the last dot, so "f.tar.gz" gives "f.tar" and ".gz". A closing bar
  // means there is no inner stream name: "/x.cmp|st|" puts "|st|" in part 4 and leaves parts 5 and
  // 6 empty.
  const Case cases[] = {
      {__LINE__, u"/data/a.cmp|s1|s2|doc.txt", {u"", u"/data/", u"a", u".cmp", u"|s1|s2|", u"doc", u".txt"}},
      {__LINE__, u"/data/sub/", {u"", u"/data/sub/", u"", u"", u"", u"", u""}},
      {__LINE__, u"rel/f.tar.gz", {u"", u"rel/", u"f.tar", u".gz", u"", u"", u""}},
      {__LINE__, u"/x.cmp|", {u"", u"/", u"x", u".cmp", u"|", u"", u""}},
      {__LINE__, u"/x.cmp|st|", {u"", u"/", u"x", u".cmp", u"|st|", u"", u""}},
      {__LINE__, u"*mem|a|b.bin", {u"", u"", u"", u"", u"mem|a|", u"b", u".bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    char16_t buffers[7][64];
    char16_t* parts[7];
    int sizes[7];
    for (int k = 0; k < 7; ++k) {
      parts[k] = buffers[k];
      sizes[k] = 64;
      // A part that SplitPath did not touch would still begin with '#' and fail the comparison, so
      // empty parts have to be written as empty strings too.
      buffers[k][0] = u'#';
    }
    ASSERT_EQ(0u, CFMUtil::SplitPath(c.path, parts, sizes));
    for (int k = 0; k < 7; ++k) EXPECT_EQ(std::u16string(c.parts[k]), buffers[k]) << "part " << k;
    // The very buffers that SplitPath filled go into MakePath, so the two calls must agree on what
    // each position holds.
    const char16_t* joined[7];
    for (int k = 0; k < 7; ++k) joined[k] = buffers[k];
    char16_t back[128];
    ASSERT_EQ(0u, CFMUtil::MakePath(back, 128, joined));
    if (c.path[0] != u'*') {
      EXPECT_EQ(std::u16string(c.path), back);
    } else {
      // For "*mem|a|b.bin" the parts are "mem|a|", "b" and ".bin", which join to "mem|a|b.bin",
      // the path from its second character on.
      EXPECT_EQ(std::u16string(c.path + 1), back);  // the memory root is in no part
    }
  }
}

TEST(UtilParts, SplitPathInto3ByKind) {
  struct Case {
    int line;
    const char16_t* path;
    const char16_t* parts[3];
  };
  // Here everything before the last name is one part, whether it is a folder or a path into a
  // compound file. A memory path loses its asterisk, and a "?number" path has no parts, so all
  // three come back empty.
  const Case cases[] = {
      {__LINE__, u"/d/e/f.txt", {u"/d/e/", u"f", u".txt"}},
      {__LINE__, u"/d/a.cmp|s|doc.txt", {u"/d/a.cmp|s|", u"doc", u".txt"}},
      {__LINE__, u"*buffer.bin", {u"", u"buffer", u".bin"}},
      {__LINE__, u"*dir|buffer", {u"dir|", u"buffer", u""}},
      {__LINE__, u"?12", {u"", u"", u""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    char16_t b[3][64] = {{u'#'}, {u'#'}, {u'#'}};
    char16_t* parts[3] = {b[0], b[1], b[2]};
    int sizes[3] = {64, 64, 64};
    ASSERT_EQ(0u, CFMUtil::SplitPathInto3(c.path, parts, sizes));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(std::u16string(c.parts[k]), b[k]) << "part " << k;
    const char16_t* joined[3] = {b[0], b[1], b[2]};
    char16_t back[128];
    ASSERT_EQ(0u, CFMUtil::MakePathFrom3(back, 128, joined));
    // The result is compared with the joined parts and not with c.path, because "*dir|buffer"
    // comes back as "dir|buffer" and "?12" as an empty string.
    EXPECT_EQ(std::u16string(b[0]) + b[1] + b[2], back);
  }
}

TEST(UtilParts, SkippedPartsAndResultsThatDoNotFit) {
  StreamLog log;
  char16_t folder[8] = u"#";
  char16_t name[3] = u"#";
  // A null pointer with size 0 marks a part the caller does not want. Sizes count the terminator:
  // "cd" exactly fills the three units of name, and "/ab/" takes five of the eight in folder.
  char16_t* parts[7] = {nullptr, folder, name, nullptr, nullptr, nullptr, nullptr};
  int sizes[7] = {0, 8, 3, 0, 0, 0, 0};
  EXPECT_EQ(0u, CFMUtil::SplitPath(u"/ab/cd.x", parts, sizes));
  EXPECT_EQ(u"/ab/", std::u16string(folder));
  EXPECT_EQ(u"cd", std::u16string(name));

  // A part too long for its buffer is never cut: the call fails, that part is left
  // empty and the others are not written.
  log.Take();
  name[0] = u'#';
  // "/abcdefgh/" has ten characters and needs eleven units, but folder has eight. The name "cd"
  // would fit, yet it has to keep its '#' because a part before it failed.
  EXPECT_EQ(FILE_TOOLARGE_ERR, CFMUtil::SplitPath(u"/abcdefgh/cd.x", parts, sizes));
  EXPECT_EQ(u"", std::u16string(folder));
  EXPECT_EQ(u'#', name[0]);
  auto lines = log.Take();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(llError, lines[0].level);
  // The logged text names CFMStorageExcp although the call is made on CFMUtil, and the decimal
  // code follows the name with no space between them.
  EXPECT_EQ("CFMStorageExcp::SplitPath" + std::to_string(static_cast<int>(FILE_TOOLARGE_ERR)), lines[0].text);

  // The parts join to "/a/bcdef.g", ten characters for a buffer of eight. The preset "keep" shows
  // that the failed call empties the buffer instead of leaving the old text.
  const char16_t* joined[7] = {u"", u"/a/", u"bcdef", u".g", u"", u"", u""};
  char16_t small[8] = u"keep";
  EXPECT_EQ(FILE_TOOLARGE_ERR, CFMUtil::MakePath(small, 8, joined));
  EXPECT_EQ(u"", std::u16string(small));  // no shorter path is left behind
  EXPECT_EQ(FILE_TOOLARGE_ERR, CFMUtil::MakePath(static_cast<char16_t*>(nullptr), 8, joined));
  const char16_t* three[3] = {u"a", u"b", u"c"};
  // A size of 0 is reported as a result that does not fit, even though the buffer pointer is
  // valid.
  EXPECT_EQ(FILE_TOOLARGE_ERR, CFMUtil::MakePathFrom3(small, 0, three));
  // A null input part is a syntax error, unlike a null output part in SplitPath, which only means
  // that the part is skipped.
  three[1] = nullptr;
  EXPECT_EQ(FILE_SYNTAX_ERR, CFMUtil::MakePathFrom3(small, 8, three));
}

// ---- Full and relative paths ----------------------------------------------------------

TEST(UtilPaths, FullPaths) {
  // Relative paths are completed with the working directory of the process, so the expected text
  // has to be built at run time.
  std::u16string cwd;
  {
    const std::string c = std::filesystem::current_path().string();
    cwd = W(c);
  }
  char16_t out[512];
  // The "." is dropped and ".." takes "b" away, which leaves "a/c.txt" below the working
  // directory. Neither folder has to exist for this.
  ASSERT_EQ(0u, CFMUtil::GetFullPathFromRelative(u"a/./b/../c.txt", out, 512));
  EXPECT_EQ(cwd + u"/a/c.txt", out);
  // Backslashes become slashes, and the part after the first bar is carried over unchanged.
  ASSERT_EQ(0u, CFMUtil::GetFullPathFromRelative(u"\\x\\y.cmp|s|t", out, 512));
  EXPECT_EQ(u"/x/y.cmp|s|t", std::u16string(out));
  ASSERT_EQ(0u, CFMUtil::GetFullPathFromRelative(u"*mem", out, 512));
  EXPECT_EQ(u"*mem", std::u16string(out));
  EXPECT_EQ(FILE_TOOLARGE_ERR, CFMUtil::GetFullPathFromRelative(u"a", static_cast<char16_t*>(nullptr), 512));
  // "/abcdef" needs eight units with its terminator and gets four. The "*mem" left in out by the
  // call before must be gone afterwards.
  EXPECT_EQ(FILE_TOOLARGE_ERR, CFMUtil::GetFullPathFromRelative(u"/abcdef", out, 4));
  EXPECT_EQ(u"", std::u16string(out));

  struct Case {
    int line;
    const char16_t* base;
    const char16_t* relative;
    const char16_t* want;
  };
  // The last name of the base is dropped before the relative path is applied: "/d/x.txt" with
  // "../y.txt" starts at "/d/", goes up to "/" and gives "/y.txt". A base that ends in a slash is
  // kept whole, and an empty relative path gives back the base with its file name. An absolute or
  // memory path replaces the base, but a memory base wins over a plain name. Inside a compound
  // file the bar plays the part of the slash.
  const Case cases[] = {
      {__LINE__, u"/d/x.txt", u"../y.txt", u"/y.txt"},
      {__LINE__, u"/d/x.txt", u"y.txt", u"/d/y.txt"},
      {__LINE__, u"/d/e/", u"f/g.txt", u"/d/e/f/g.txt"},
      {__LINE__, u"/d/e/", u"./../g.txt", u"/d/g.txt"},
      {__LINE__, u"/d/x.txt", u"", u"/d/x.txt"},
      {__LINE__, u"/d/x.txt", u"/abs/z.txt", u"/abs/z.txt"},
      {__LINE__, u"/d/x.txt", u"*memory", u"*memory"},
      {__LINE__, u"/d/a.cmp|s1|x.txt", u"..|s2|y.txt", u"/d/a.cmp|s2|y.txt"},
      {__LINE__, u"*mem", u"other", u"*mem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(0u, CFMUtil::GetFullPathFromRelative(c.base, c.relative, out, 512));
    EXPECT_EQ(std::u16string(c.want), out);
  }
}

TEST(UtilPaths, RelativePaths) {
  struct Case {
    int line;
    const char16_t* base;
    const char16_t* target;
    const char16_t* want;
  };
  // The last name of the base does not count as a level: from "/a/b/f.txt" only "b" has to be left
  // to reach "/a/c/g.txt", hence one "..". Equal paths give an empty string. Backslashes, "." and
  // ".." are resolved before comparing, so "/a/./b/x/../g.txt" lies in the same folder as
  // "\\a\\b\\f.txt".
  const Case cases[] = {
      {__LINE__, u"/a/b/f.txt", u"/a/c/g.txt", u"../c/g.txt"},
      {__LINE__, u"/a/b/c/f.txt", u"/a/g.txt", u"../../g.txt"},
      {__LINE__, u"/a/f.txt", u"/a/sub/g.txt", u"sub/g.txt"},
      {__LINE__, u"/a/b/f.txt", u"/a/b/f.txt", u""},
      {__LINE__, u"\\a\\b\\f.txt", u"/a/./b/x/../g.txt", u"g.txt"},
      // File-system names keep their case; names inside compound files do not.
      {__LINE__, u"/a/B/f.txt", u"/a/b/g.txt", u"../b/g.txt"},
      {__LINE__, u"/d/a.cmp|S1|x", u"/d/a.cmp|s1|y", u"y"},
      {__LINE__, u"/d/a.cmp|s1|s2|x", u"/d/a.cmp|s1|y", u"..|y"},
      {__LINE__, u"/x", u"/y", u"y"},
  };
  char16_t out[256];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(0u, CFMUtil::GetRelativePath(c.base, c.target, out, 256));
    EXPECT_EQ(std::u16string(c.want), out);
  }
  EXPECT_EQ(FILE_TOOLARGE_ERR, CFMUtil::GetRelativePath(u"/a", u"/b", static_cast<char16_t*>(nullptr), 10));
  // The result would be "../c/ggggggg", twelve characters and a terminator, for a buffer said to
  // hold five.
  EXPECT_EQ(FILE_TOOLARGE_ERR, CFMUtil::GetRelativePath(u"/a/b/f", u"/a/c/ggggggg", out, 5));
}

// ---- Temporary names -----------------------------------------------------------------

TEST(UtilTemp, TempStreamNamesAreNewPrivateFilesInTheTemporaryFolder) {
  // The folder comes without a closing slash, since it is compared with parent_path(); the names
  // built from it further down add the slash themselves.
  const std::string tmp = vek::platform::temp_folder();
  char16_t first[512], second[512];
  ASSERT_EQ(0u, CFMUtil::GetTempStreamName(first, 512));
  ASSERT_EQ(0u, CFMUtil::GetTempStreamName(second, 512));
  // The first file still exists while the second name is made, so the names have to differ.
  EXPECT_NE(std::u16string(first), std::u16string(second));
  for (const char16_t* name : {first, second}) {
    const std::filesystem::path p(N(name));
    EXPECT_EQ(tmp, p.parent_path().string());
    // Searching backwards from position 0 can only match at the start, which makes this a test for
    // the prefix "Temp".
    EXPECT_EQ(0u, p.filename().string().rfind("Temp", 0)) << p;
    struct stat st;
    // The call does more than invent a name: it leaves an empty regular file that only its owner
    // can read and write. That reserves the name, and the caller has to remove the file, as done
    // below.
    ASSERT_EQ(0, stat(p.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0, st.st_size);
    EXPECT_EQ(0600u, st.st_mode & 0777);
    std::filesystem::remove(p);
  }
  // A buffer too small leaves no file behind.
  const auto count = [&] {
    // The count covers the whole temporary folder, so nothing else may add or remove entries there
    // between the two counts.
    return std::distance(std::filesystem::directory_iterator(tmp), std::filesystem::directory_iterator());
  };
  const auto before = count();
  char16_t tiny[4];
  // Four units cannot even hold "Temp" with its terminator, so this size fails whatever the
  // temporary folder is called.
  EXPECT_EQ(FILE_TOOLARGE_ERR, CFMUtil::GetTempStreamName(tiny, 4));
  EXPECT_EQ(FILE_TOOLARGE_ERR, CFMUtil::GetTempStreamName(static_cast<char16_t*>(nullptr), 0));
  EXPECT_EQ(before, count());

  char16_t folder[512];
  ASSERT_EQ(0u, CFMUtil::GetTempStorageName(folder, 512));
  // The storage name is the temporary folder itself with a closing slash and no new name in it.
  // The char form below must give the same text.
  EXPECT_EQ(W(tmp) + u"/", folder);
  EXPECT_EQ(FILE_TOOLARGE_ERR, CFMUtil::GetTempStorageName(tiny, 4));
  char narrow[512];
  ASSERT_EQ(0u, CFMUtil::GetTempStorageName(narrow, 512));
  EXPECT_EQ(tmp + "/", narrow);
}

// ---- Path tests ------------------------------------------------------------------------

TEST_F(Util, ExistenceAndKindTests) {
  Make("f.txt", "x");
  std::filesystem::create_directory(Path("d"));
  struct Case {
    int line;
    std::u16string path;
    bool stream;
    bool storage;
  };
  // The closing slash decides what a path is taken for: with it the path can only name a folder,
  // without it only a file. So "f.txt/" and a plain "d" are neither, although both names exist on
  // disk.
  const Case cases[] = {
      {__LINE__, WPath("f.txt"), true, false},
      {__LINE__, WPath("f.txt") + u"/", false, false},
      {__LINE__, WPath("d") + u"/", false, true},
      {__LINE__, WPath("d"), false, false},  // a file path that names a folder
      {__LINE__, WPath("missing"), false, false},
      {__LINE__, u"?1", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The flag starts as the opposite of the expected answer, so it has to be written in every
    // row, also where the answer is false. A missing path is an answer and not an error, hence the
    // code 0.
    bool exists = !c.stream;
    EXPECT_EQ(0u, CFMUtil::IsExistingStream(c.path.c_str(), exists));
    EXPECT_EQ(c.stream, exists);
    exists = !c.storage;
    EXPECT_EQ(0u, CFMUtil::IsExistingStorage(c.path.c_str(), exists));
    EXPECT_EQ(c.storage, exists);
  }
  bool result = true;
  EXPECT_EQ(0u, CFMUtil::IsItCompoundStream(u"/a.cmp|s|t", result));
  EXPECT_TRUE(result);
  // A compound stream needs a name after the last bar. "/a.cmp|s|" ends at a storage and "/a.cmp"
  // has no inner path; memory and number paths do not count either.
  for (const char16_t* other : {u"/a.cmp|s|", u"/a.cmp", u"*mem", u"?3"}) {
    EXPECT_EQ(0u, CFMUtil::IsItCompoundStream(other, result));
    EXPECT_FALSE(result) << N(other);
  }
}

TEST_F(Util, InUseAndAccess) {
  Make("f.txt", "x");
  bool inUse = true;
  EXPECT_EQ(0u, CFMUtil::IsStreamInUse(WPath("f.txt").c_str(), inUse));
  EXPECT_FALSE(inUse);
  {
    // The file counts as in use for as long as s lives. The end of this block closes the stream,
    // and the check after it relies on that.
    CFMStreamExcp s(WPath("f.txt").c_str(), FM_READ);
    ASSERT_TRUE(s.IsOpen());
    EXPECT_EQ(0u, CFMUtil::IsStreamInUse(WPath("f.txt").c_str(), inUse));
    EXPECT_TRUE(inUse);
    // A relative spelling of the same file is the same file.
    const std::string relative = std::filesystem::relative(Path("f.txt")).string();
    EXPECT_EQ(0u, CFMUtil::IsStreamInUse(relative.c_str(), inUse));
    EXPECT_TRUE(inUse);
  }
  EXPECT_EQ(0u, CFMUtil::IsStreamInUse(WPath("f.txt").c_str(), inUse));
  EXPECT_FALSE(inUse);

  Make("ro.txt", "r");
  // With mode 0444 the file can be read but not written, which is what sets access 4 apart from
  // access 2 in the rows below.
  ASSERT_EQ(0, chmod(Path("ro.txt").c_str(), 0444));
  std::filesystem::create_directory(Path("d"));
  struct Case {
    int line;
    std::u16string path;
    int access;
    _FM_ERROR want;
  };
  // Access 0 passes for the read-only file and fails for the missing one, so it asks for no more
  // than existence. A folder path is refused as a wrong parameter before any question of rights.
  const Case cases[] = {
      {__LINE__, WPath("f.txt"), 0, 0},
      {__LINE__, WPath("f.txt"), 6, 0},
      {__LINE__, WPath("ro.txt"), 4, 0},
      {__LINE__, WPath("ro.txt"), 2, FILE_ACCESS_ERR},
      {__LINE__, WPath("ro.txt"), 0, 0},
      {__LINE__, WPath("missing"), 0, FILE_NOTFOUND_ERR},
      {__LINE__, WPath("d") + u"/", 0, FILE_INVALIDPARAMETER_ERR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.want, CFMUtil::CheckStreamAccess(c.path.c_str(), c.access));
  }
}

// ---- Copies, moves and removals ------------------------------------------------------------

TEST_F(Util, CopyStreamReplacesOrAppends) {
  Make("src", "source");
  Make("dst", "old content");
  // The target comes first and the source second. The new text of six characters replaces eleven
  // old ones, so the comparison also shows that no tail of "old content" remains.
  ASSERT_EQ(0u, CFMUtil::CopyStream(WPath("dst").c_str(), WPath("src").c_str(), 0, false));
  EXPECT_EQ("source", Content("dst"));
  ASSERT_EQ(0u, CFMUtil::CopyStream(WPath("dst").c_str(), WPath("src").c_str(), 0, true));
  EXPECT_EQ("sourcesource", Content("dst"));
  // Appending to a target that does not exist creates it, with the same result as a plain copy.
  ASSERT_EQ(0u, CFMUtil::CopyStream(WPath("new").c_str(), WPath("src").c_str(), 0, true));
  EXPECT_EQ("source", Content("new"));
  EXPECT_EQ("source", Content("src"));
  bool inUse = true;
  EXPECT_EQ(0u, CFMUtil::IsStreamInUse(WPath("src").c_str(), inUse));
  EXPECT_FALSE(inUse);  // the copy's own stream is closed
}

TEST_F(Util, TransfersThatAreRefused) {
  Make("src", "source");
  std::filesystem::create_directory(Path("d"));
  struct Case {
    int line;
    std::u16string target;
    std::u16string source;
    _FM_ERROR want;
  };
  // Both paths are made full before they are compared, so "d/../src" is still the source itself.
  // Folder paths are refused on either side with the code used for a copy onto itself, while a
  // missing source has its own code.
  const Case cases[] = {
      {__LINE__, WPath("src"), WPath("src"), FILE_ACCESS_ERR},
      {__LINE__, WPath("src"), WPath("d/../src"), FILE_ACCESS_ERR},  // the same full path
      {__LINE__, WPath("d") + u"/", WPath("src"), FILE_ACCESS_ERR},
      {__LINE__, WPath("x"), WPath("d") + u"/", FILE_ACCESS_ERR},
      {__LINE__, WPath("x"), WPath("missing"), FILE_NOTFOUND_ERR},
      {__LINE__, WPath("src/x"), WPath("src"), FILE_ALREADYEXIST_ERR},  // a file where a folder must be
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Copy and move share one expected code per row. The source must survive each row, because the
    // following rows use it again.
    EXPECT_EQ(c.want, CFMUtil::CopyStream(c.target.c_str(), c.source.c_str(), 0, false));
    EXPECT_EQ(c.want, CFMUtil::MoveStream(c.target.c_str(), c.source.c_str()));
    EXPECT_EQ("source", Content("src"));  // a failed move leaves the source
  }
  // An open source, or a destination open in the process.
  {
    // The stream denies nothing to others, yet both transfers are refused: being open in this
    // process is enough, whatever the share mode.
    CFMStreamExcp s(WPath("src").c_str(), FM_READ | FM_SHARE_DENY_NONE);
    EXPECT_EQ(FILE_ACCESS_ERR, CFMUtil::CopyStream(WPath("x").c_str(), WPath("src").c_str(), 0, false));
    EXPECT_EQ(FILE_ACCESS_ERR, CFMUtil::MoveStream(WPath("x").c_str(), WPath("src").c_str()));
  }
  Make("busy", "b");
  {
    CFMStreamExcp s(WPath("busy").c_str(), FM_READ | FM_SHARE_DENY_NONE);
    EXPECT_EQ(FILE_ACCESS_ERR, CFMUtil::CopyStream(WPath("busy").c_str(), WPath("src").c_str(), 0, false));
  }
  EXPECT_EQ("b", Content("busy"));
  // Several refused transfers above had "x" as their target, so this shows that the target is not
  // created before the source has been checked.
  EXPECT_FALSE(Exists("x"));
}

TEST_F(Util, RemovalsRefuseFoldersForStreamsOpenFilesAndEmptyPaths) {
  Make("f.txt", "x");
  std::filesystem::create_directory(Path("d"));
  Make("d/inner", "i");
  // The closing slash makes this a folder path, which RemoveStream does not take. An empty path is
  // a wrong parameter for RemoveStream but a syntax error for RemoveStorage.
  EXPECT_EQ(FILE_INVALIDPARAMETER_ERR, CFMUtil::RemoveStream((WPath("d") + u"/").c_str(), false));
  EXPECT_EQ(FILE_INVALIDPARAMETER_ERR, CFMUtil::RemoveStream(u"", false));
  EXPECT_EQ(FILE_SYNTAX_ERR, CFMUtil::RemoveStorage(u"", false));
  EXPECT_EQ(FILE_SYNTAX_ERR, CFMUtil::RemoveStorage(static_cast<const char16_t*>(nullptr), false));
  {
    // An open file is refused under its full path and under a relative one, so both spellings must
    // lead to the same open stream.
    CFMStreamExcp s(WPath("f.txt").c_str(), FM_READ);
    EXPECT_EQ(FILE_ACCESS_ERR, CFMUtil::RemoveStream(WPath("f.txt").c_str(), false));
    EXPECT_EQ(FILE_ACCESS_ERR,
              CFMUtil::RemoveStream(std::filesystem::relative(Path("f.txt")).c_str(), false));
  }
  EXPECT_TRUE(Exists("f.txt"));
  // The inner file shows that the refused call did not start to empty the folder.
  EXPECT_TRUE(Exists("d/inner"));
}

// ---- UTF-8 forms ----------------------------------------------------------------------

TEST_F(Util, Utf8Forms) {
  bool result = true;
  // The cast picks the char form; a bare nullptr would fit the char16_t form just as well. In the
  // CopyStream call below the literal "x" does that job.
  EXPECT_EQ(FILE_SYNTAX_ERR, CFMUtil::IsExistingStream(static_cast<const char*>(nullptr), result));
  EXPECT_EQ(FILE_SYNTAX_ERR, CFMUtil::CheckStreamAccess(static_cast<const char*>(nullptr), 0));
  EXPECT_EQ(FILE_SYNTAX_ERR, CFMUtil::CopyStream("x", nullptr, 0, false));

  // A name that is not UTF-8 on disk goes in and comes out as the same bytes.
  const std::string raw = Path("raw-\xC1.bin");
  // The byte 0xC1 cannot occur in valid UTF-8, so the name only survives if the way to 16-bit text
  // and back keeps such bytes apart.
  Make("raw-\xC1.bin", "r");
  EXPECT_EQ(0u, CFMUtil::IsExistingStream(raw.c_str(), result));
  EXPECT_TRUE(result);
  char full[512];
  ASSERT_EQ(0u, CFMUtil::GetFullPathFromRelative(raw.c_str(), full, 512));
  EXPECT_EQ(raw, full);
  char* parts[7];
  char b[7][128];
  int sizes[7];
  for (int k = 0; k < 7; ++k) {
    parts[k] = b[k];
    // Part 1 receives the whole folder of the test file, so that folder's path has to stay below
    // 128 bytes, or the split fails as too large.
    sizes[k] = 128;
  }
  ASSERT_EQ(0u, CFMUtil::SplitPath(raw.c_str(), parts, sizes));
  EXPECT_EQ("raw-\xC1", std::string(b[2]));
  // U+EC41 is an ordinary character and stays three bytes.
  ASSERT_EQ(0u, CFMUtil::SplitPath("/d/x\xEE\xB1\x81.t", parts, sizes));
  EXPECT_EQ("x\xEE\xB1\x81", std::string(b[2]));

  // Output only on success: a result too long leaves the buffer as it was.
  char small[8] = "keep";
  // "../c/gggggg" needs twelve bytes and the buffer has eight. The 16-bit MakePath and
  // GetFullPathFromRelative leave an empty string in this case, while the char form does not touch
  // the buffer.
  EXPECT_EQ(FILE_TOOLARGE_ERR, CFMUtil::GetRelativePath("/a/b/f", "/a/c/gggggg", small, 8));
  EXPECT_STREQ("keep", small);
  EXPECT_EQ(FILE_TOOLARGE_ERR, CFMUtil::GetRelativePath("/a/b/f", "/a/c/g", nullptr, 8));
  // "../c/g" takes seven bytes with its terminator, so the same buffer is now large enough.
  ASSERT_EQ(0u, CFMUtil::GetRelativePath("/a/b/f", "/a/c/g", small, 8));
  EXPECT_STREQ("../c/g", small);
  const char* three[3] = {"/d/", "f", ".x"};
  char joined[16];
  ASSERT_EQ(0u, CFMUtil::MakePathFrom3(joined, 16, three));
  EXPECT_STREQ("/d/f.x", joined);
  three[1] = nullptr;
  EXPECT_EQ(FILE_SYNTAX_ERR, CFMUtil::MakePathFrom3(joined, 16, three));

  ASSERT_EQ(0u, CFMUtil::CopyStream(Path("copy").c_str(), raw.c_str(), 0, false));
  EXPECT_EQ("r", Content("copy"));
}

}  // namespace
