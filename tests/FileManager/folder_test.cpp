// The folder side of the plain-file back-end: enumeration of a folder's elements,
// the element test, the tree copy and the removals of files, elements and trees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "BackendUtil.h"
#include "Engine/Include/FMFlags.h"
#include "Engine/Include/FMStream.h"
#include "Engine/Include/FMUtil.h"
#include "FMFixture.h"
#include "StreamLog.h"

namespace {

namespace fs = std::filesystem;

using Listing = std::vector<std::pair<std::u16string, uint16_t>>;

class Folder : public FMFixture {
 protected:
  CNormalFile& be = PlainBackend();

  // Opens the test folder's subfolder name as a storage handle.
  void OpenFolder(CHeld& h, const std::string& name) {
    ASSERT_EQ(0u, h.Open(WPath(name) + u"/", FM_READ));
    ASSERT_TRUE(h.get()->IsStorage());
  }
  // Every element that an enumeration with pattern gives, in order.
  Listing List(CFileHandle* storage, const char16_t* pattern) {
    Listing out;
    char16_t name[256];
    uint16_t type = 0;
    bool found = false;
    for (be.FirstElement(storage, pattern, name, 256, type, found); found;
         be.NextElement(storage, name, 256, type, found))
      out.emplace_back(name, type);
    return out;
  }
  void MakeDirs(const std::string& name) const { fs::create_directories(Path(name)); }
  void ReadOnly(const std::string& name) const { chmod(Path(name).c_str(), 0444); }
};

// ---- Enumeration --------------------------------------------------------------------

TEST_F(Folder, EnumerationGivesOneElementPerCallWithItsType) {
  MakeDirs("d/sub");
  Make("d/b.txt", "b");
  Make("d/a", "a");
  MakeDirs("outside");
  fs::create_directory_symlink(Path("outside"), Path("d/link"));
  CHeld h;
  OpenFolder(h, "d");
  auto* folder = static_cast<CNormalFileHandle*>(h.get());

  EXPECT_EQ((Listing{{u"a", 16}, {u"b.txt", 16}, {u"link", 32}, {u"sub", 32}}), List(h.get(), u"*.*"));
  // The end of the enumeration gives the search up.
  EXPECT_EQ(nullptr, folder->m_search);
  EXPECT_EQ((Listing{{u"b.txt", 16}}), List(h.get(), u"*.txt"));

  // A new start begins again; closing the handle ends a search in progress.
  char16_t name[256];
  uint16_t type = 0;
  bool found = false;
  be.FirstElement(h.get(), u"*", name, 256, type, found);
  be.NextElement(h.get(), name, 256, type, found);
  EXPECT_EQ(u"b.txt", std::u16string(name));
  be.FirstElement(h.get(), u"*", name, 256, type, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(u"a", std::u16string(name));
  EXPECT_NE(nullptr, folder->m_search);
  be.Close(h.get());
  EXPECT_EQ(nullptr, folder->m_search);
}

TEST_F(Folder, EnumerationOfNothing) {
  MakeDirs("empty");
  Make("file", "x");
  CHeld h;
  OpenFolder(h, "empty");
  StreamLog log;
  char16_t name[16] = u"unchanged";
  uint16_t type = 0;
  bool found = true;
  // An empty folder holds only "." and "..", which are passed over: nothing to log.
  be.FirstElement(h.get(), u"*.*", name, 16, type, found);
  EXPECT_FALSE(found);
  EXPECT_EQ(nullptr, static_cast<CNormalFileHandle*>(h.get())->m_search);
  EXPECT_TRUE(log.TakeTexts().empty());
  EXPECT_EQ(u"unchanged", std::u16string(name));
  // A pattern that matches no entry at all is logged; nothing is raised.
  found = true;
  be.FirstElement(h.get(), u"*.none", name, 16, type, found);
  EXPECT_FALSE(found);
  const auto lines = log.Take();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(2, lines[0].level);
  EXPECT_EQ("CNormalFile::FirstElement" + std::to_string(static_cast<int>(FILE_IO_ERR)), lines[0].text);
  // A further call after the end finds nothing.
  be.NextElement(h.get(), name, 16, type, found);
  EXPECT_FALSE(found);
  // Neither "." nor ".." is ever an element, even when named.
  EXPECT_EQ(Listing{}, List(h.get(), u"."));
  EXPECT_EQ(Listing{}, List(h.get(), u".."));
}

TEST_F(Folder, NamesLongerThanTheBufferAreCut) {
  MakeDirs("d");
  Make("d/longer-name", "x");
  CHeld h;
  OpenFolder(h, "d");
  StreamLog log;
  char16_t name[5] = u"????";
  uint16_t type = 0;
  bool found = false;
  be.FirstElement(h.get(), u"*", name, 0, type, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(16, type);
  EXPECT_EQ(u"????", std::u16string(name));
  EXPECT_TRUE(log.TakeTexts().empty());
  be.FirstElement(h.get(), u"*", name, 5, type, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(u"long", std::u16string(name));
  EXPECT_EQ((std::vector<std::string>{"CopyIntoBuffer"}), log.TakeTexts());
}

TEST_F(Folder, NamesThatAreNotUtf8ComeBackAsTheSameBytes) {
  MakeDirs("d");
  Make("d/raw-\xC1", "x");
  CHeld h;
  OpenFolder(h, "d");
  const Listing found = List(h.get(), u"*");
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(u"raw-\uECC1", found[0].first);
  EXPECT_TRUE(be.IsExistingElement(h.get(), found[0].first.c_str()));
  be.RemoveElement(h.get(), found[0].first.c_str(), false);
  EXPECT_FALSE(Exists("d/raw-\xC1"));
}

TEST_F(Folder, IsExistingElement) {
  MakeDirs("d/sub");
  Make("d/a.txt", "a");
  CHeld h;
  OpenFolder(h, "d");
  struct Case {
    int line;
    const char16_t* name;
    bool exists;
  };
  const Case kCases[] = {
      {__LINE__, u"a.txt", true}, {__LINE__, u"sub", true},  {__LINE__, u"A.TXT", false},
      {__LINE__, u"*.txt", true}, {__LINE__, u"?.t?t", true}, {__LINE__, u"*.zip", false},
      {__LINE__, u"none", false}, {__LINE__, u".", false},    {__LINE__, u"", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.exists, be.IsExistingElement(h.get(), c.name)) << "line " << c.line;
  // The test keeps no search in the handle.
  EXPECT_EQ(nullptr, static_cast<CNormalFileHandle*>(h.get())->m_search);
}

// ---- Tree copy ----------------------------------------------------------------------

TEST_F(Folder, CopyToNeedsTheDestinationSubfolders) {
  MakeDirs("src/empty");
  MakeDirs("src/sub");
  Make("src/a", "new a");
  Make("src/sub/inner", "inner");
  MakeDirs("dst");
  Make("dst/a", "old a");
  CHeld src, dst;
  OpenFolder(src, "src");
  OpenFolder(dst, "dst");
  // Without dst/sub: the files before it are copied, then the copy fails.
  EXPECT_EQ(FILE_IO_ERR, CodeOf([&] { be.CopyTo(dst.get(), src.get()); }));
  EXPECT_EQ("new a", Content("dst/a"));
  EXPECT_FALSE(Exists("dst/empty"));
  EXPECT_FALSE(Exists("dst/sub"));

  MakeDirs("dst/sub");
  Make("src/a", "newer a");
  EXPECT_EQ(0u, CodeOf([&] { be.CopyTo(dst.get(), src.get()); }));
  EXPECT_EQ("newer a", Content("dst/a"));
  EXPECT_EQ("inner", Content("dst/sub/inner"));
  // An empty subfolder is not reproduced.
  EXPECT_FALSE(Exists("dst/empty"));
}

TEST_F(Folder, CopyToDoesNotEnterLinksToFolders) {
  MakeDirs("src");
  MakeDirs("dst/link");
  MakeDirs("elsewhere");
  Make("elsewhere/secret", "s");
  fs::create_directory_symlink(Path("elsewhere"), Path("src/link"));
  Make("src/f", "f");
  CHeld src, dst;
  OpenFolder(src, "src");
  OpenFolder(dst, "dst");
  EXPECT_EQ(0u, CodeOf([&] { be.CopyTo(dst.get(), src.get()); }));
  EXPECT_EQ("f", Content("dst/f"));
  EXPECT_FALSE(Exists("dst/link/secret"));
}

// ---- Removal ------------------------------------------------------------------------

TEST_F(Folder, RemoveFile) {
  Make("f", "x");
  Make("ro", "r");
  ReadOnly("ro");
  EXPECT_EQ(0u, CodeOf([&] { be.Remove(WPath("f").c_str(), nullptr, false); }));
  EXPECT_FALSE(Exists("f"));
  // Nothing there is removed already.
  EXPECT_EQ(0u, CodeOf([&] { be.Remove(WPath("f").c_str(), nullptr, false); }));
  EXPECT_EQ(0u, CodeOf([&] { be.Remove(WPath("none/f").c_str(), nullptr, false); }));
  // A read-only file goes only by force.
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { be.Remove(WPath("ro").c_str(), nullptr, false); }));
  EXPECT_TRUE(Exists("ro"));
  EXPECT_EQ(0u, CodeOf([&] { be.Remove(WPath("ro").c_str(), nullptr, true); }));
  EXPECT_FALSE(Exists("ro"));
  // A folder named as a file is not removed.
  MakeDirs("d");
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { be.Remove(WPath("d").c_str(), nullptr, true); }));
  EXPECT_TRUE(Exists("d"));
}

TEST_F(Folder, RemoveTree) {
  MakeDirs("t/a/b/c");
  Make("t/top", "1");
  Make("t/a/mid", "2");
  Make("t/a/b/c/deep", "3");
  Make("t/a/b/ro", "4");
  ReadOnly("t/a/b/ro");
  MakeDirs("kept");
  Make("kept/precious", "p");
  fs::create_directory_symlink(Path("kept"), Path("t/a/link"));

  // Without force the read-only file stops the removal; what went before stays gone.
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { be.Remove((WPath("t") + u"/").c_str(), nullptr, false); }));
  EXPECT_FALSE(Exists("t/a/b/c"));
  EXPECT_TRUE(Exists("t/a/b/ro"));
  EXPECT_TRUE(Exists("t/top"));

  // With force everything goes; the link goes as a link, its target stays.
  EXPECT_EQ(0u, CodeOf([&] { be.Remove((WPath("t") + u"\\").c_str(), nullptr, true); }));
  EXPECT_FALSE(Exists("t"));
  EXPECT_EQ("p", Content("kept/precious"));

  // A missing folder cannot be removed.
  EXPECT_EQ(FILE_NOTFOUND_ERR, CodeOf([&] { be.Remove((WPath("t") + u"/").c_str(), nullptr, false); }));
}

TEST_F(Folder, RemoveTreeOfAReadOnlyFolder) {
  MakeDirs("t/ro");
  Make("t/ro/f", "x");
  chmod(Path("t/ro").c_str(), 0555);
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { be.Remove((WPath("t") + u"/").c_str(), nullptr, false); }));
  EXPECT_TRUE(Exists("t/ro"));
  EXPECT_EQ(0u, CodeOf([&] { be.Remove((WPath("t") + u"/").c_str(), nullptr, true); }));
  EXPECT_FALSE(Exists("t"));
}

// The permissions of a folder bind an ordinary user: force must make a read-only
// folder writable before its content can go. The child works in a folder of its
// own, reached by relative names, so the folders above need no access for it.
TEST_F(Folder, ForcedRemovalOfAReadOnlyFolderAsAnOrdinaryUser) {
  MakeDirs("u");
  if (geteuid() == 0) {
    ASSERT_EQ(0, chown(Path("u").c_str(), 65534, 65534));
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      if (chdir(Path("u").c_str()) != 0) _exit(2);
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
      if (mkdir("t", 0700) != 0 || mkdir("t/ro", 0700) != 0) _exit(3);
      std::ofstream("t/ro/f") << "x";
      chmod("t/ro", 0555);
      if (CodeOf([&] { be.Remove(u"t/", nullptr, false); }) != FILE_ACCESS_ERR) _exit(4);
      if (access("t/ro/f", F_OK) != 0) _exit(5);
      if (CodeOf([&] { be.Remove(u"t/", nullptr, true); }) != 0) _exit(6);
      _exit(access("t", F_OK) == 0 ? 7 : 0);
    } catch (...) {
      _exit(8);
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST_F(Folder, RemoveTreeNeverFollowsTheFolderItNamesWhenItIsALink) {
  MakeDirs("kept");
  Make("kept/precious", "p");
  fs::create_directory_symlink(Path("kept"), Path("link"));
  EXPECT_NE(0u, CodeOf([&] { be.Remove((WPath("link") + u"/").c_str(), nullptr, true); }));
  EXPECT_EQ("p", Content("kept/precious"));
}

TEST_F(Folder, RemoveTreeStopsAtAnElementThatIsOpen) {
  MakeDirs("t/b");
  Make("t/a", "a");
  Make("t/b/open", "o");
  Make("t/c", "c");
  {
    CFMStreamExcp s(WPath("t/b/open").c_str(), FM_READ);
    EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { be.Remove((WPath("t") + u"/").c_str(), nullptr, true); }));
  }
  EXPECT_FALSE(Exists("t/a"));
  EXPECT_TRUE(Exists("t/b/open"));
  EXPECT_TRUE(Exists("t/c"));
  {
    // A subfolder that a handle holds is an open element too.
    CHeld sub;
    OpenFolder(sub, "t/b");
    CFMManager::Instance()->AddHandle(sub.get()->Name(), sub.get());
    EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { be.Remove((WPath("t") + u"/").c_str(), nullptr, true); }));
    CFMManager::Instance()->RemoveHandle(sub.get()->Name(), sub.get());
  }
  EXPECT_TRUE(Exists("t/b/open"));
  EXPECT_EQ(0u, CodeOf([&] { be.Remove((WPath("t") + u"/").c_str(), nullptr, true); }));
  EXPECT_FALSE(Exists("t"));
}

TEST_F(Folder, TheUtilityRemovesAFolderTree) {
  MakeDirs("t/sub");
  Make("t/sub/f", "x");
  EXPECT_EQ(0u, CFMUtil::RemoveStorage((WPath("t") + u"/").c_str(), false));
  EXPECT_FALSE(Exists("t"));
}

TEST_F(Folder, RemoveElement) {
  MakeDirs("d/sub/inner");
  Make("d/sub/inner/f", "x");
  Make("d/a", "a");
  Make("d/b", "b");
  Make("d/ro", "r");
  ReadOnly("d/ro");
  CHeld h;
  OpenFolder(h, "d");

  // An enumeration in progress goes on across removals through the same storage.
  char16_t name[256];
  uint16_t type = 0;
  bool found = false;
  be.FirstElement(h.get(), u"*", name, 256, type, found);
  ASSERT_EQ(u"a", std::u16string(name));
  be.RemoveElement(h.get(), u"a", false);
  be.NextElement(h.get(), name, 256, type, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(u"b", std::u16string(name));
  EXPECT_FALSE(Exists("d/a"));

  // A folder goes with everything it holds.
  be.RemoveElement(h.get(), u"sub", false);
  EXPECT_FALSE(Exists("d/sub"));
  struct Case {
    int line;
    const char16_t* name;
    bool force;
    _FM_ERROR code;
  };
  const Case kCases[] = {
      {__LINE__, u"none", false, FILE_IO_ERR},  // nothing matches: not FILE_NOTFOUND_ERR
      {__LINE__, u"ro", false, FILE_IO_ERR},    // read-only without force
      {__LINE__, u"b*", false, FILE_IO_ERR},    // a pattern names no file to remove
      {__LINE__, u"ro", true, 0},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.code, CodeOf([&] { be.RemoveElement(h.get(), c.name, c.force); })) << "line " << c.line;
  EXPECT_TRUE(Exists("d/b"));
  EXPECT_FALSE(Exists("d/ro"));
}

TEST_F(Folder, MoveElementOntoAnExistingNameKeepsBoth) {
  MakeDirs("d");
  Make("d/a", "a");
  Make("d/b", "b");
  CHeld h;
  OpenFolder(h, "d");
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { be.RenameElement(h.get(), u"a", u"b"); }));
  EXPECT_EQ("a", Content("d/a"));
  EXPECT_EQ("b", Content("d/b"));
  EXPECT_EQ(0u, CodeOf([&] { be.RenameElement(h.get(), u"a", u"c"); }));
  EXPECT_EQ("a", Content("d/c"));
}

}  // namespace
