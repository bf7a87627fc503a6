// The record-file functions on names: access modes, removal of memory files, zip
// entries and files, wildcard removal, folder creation, read-only marking (also
// refused to a user without rights), the kind of a name and the path tests.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "RmMemLeak.h"
#include "VekfileFind.h"
#include "VekfileOps.h"
#include "recordfile/ScratchTest.h"
#include "recordfile/ZipTools.h"

using namespace rftest;
namespace fs = std::filesystem;

namespace {

// Adds to the scratch folders a way to run code without root's rights, which file permissions
// would otherwise hardly restrict.
class NameOpsTest : public ScratchTest {
 protected:
  // Runs body in a child process as the user nobody; its result is the child's
  // exit status. The scratch folders are opened to others for it.
  int AsNobody(const std::function<int()>& body) {
    fs::permissions(m_home, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    fs::permissions(m_folder, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // The identity is changed in a child because a process that has given up root cannot take it
    // back, and the later tests still need it.
    const pid_t pid = fork();
    if (pid == 0) {
      // The group goes first, since after setuid the process may no longer change it. Status 99
      // keeps a failed switch apart from the results of body.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
      // _exit ends the child without running exit handlers or the destructors of the test objects
      // it copied from the parent.
      _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    fs::permissions(m_home, fs::perms::owner_all);
    // A child ended by a signal has no exit status, so a crash in body gives -1 and cannot pass
    // for a result of 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// Builds "*address,length" in decimal: 3 bytes at address 4096 give "*4096,3". The memory must
// outlive each handle opened by that name.
std::string CallerMemoryName(const void* p, size_t n) {
  return "*" + std::to_string(reinterpret_cast<uintptr_t>(p)) + "," + std::to_string(n);
}

TEST_F(NameOpsTest, AccessModes) {
  PutFile("rw.txt", "rw");
  PutFile("ro.txt", "ro");
  ASSERT_EQ(kVekSetReadOnlyU8("ro.txt"), 0u);
  fs::create_directory("folder");
  VEKHANDLE mem = MustOpen("*named", 5);
  const char bytes[4] = "abc";
  const std::string caller = CallerMemoryName(bytes, 3);
  ASSERT_EQ(kVekZipZipA("a.zip", "rw.txt", nullptr, 0, 6), 0u);
  struct Case {
    int line;
    std::string name;
    int acc;
    VEKERR want;
  };
  const Case cases[] = {
      {__LINE__, "rw.txt", 0, 0},
      {__LINE__, "rw.txt", 2, 0},
      {__LINE__, "rw.txt", 4, 0},
      {__LINE__, "rw.txt", 6, 0},
      {__LINE__, "rw.txt", 1, FILE_NOTFOUND_ERR},  // not an access mode
      {__LINE__, "ro.txt", 4, 0},
      {__LINE__, "ro.txt", 2, FILE_NOTFOUND_ERR},  // read-only refuses writing, also to root
      {__LINE__, "ro.txt", 6, FILE_NOTFOUND_ERR},
      {__LINE__, "folder", 0, 0},
      {__LINE__, "missing.txt", 0, FILE_NOTFOUND_ERR},
      // Memory names do not look at the mode.
      {__LINE__, "*named", 2, 0},
      {__LINE__, "*unknown", 0, FILE_NOTFOUND_ERR},
      {__LINE__, caller, 6, 0},
      // Zip names are readable, never writable, and the archive is not looked at.
      {__LINE__, "zip:0#5:a.zip", 4, 0},
      {__LINE__, "zip:0#5:a.zip", 2, FILE_ACCESS_ERR},
      {__LINE__, "zip:0#11:missing.zip", 0, 0},
      {__LINE__, "zip:0#99:short", 4, 0},  // the form alone decides
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kVekAccessU8(c.name.c_str(), c.acc), c.want) << "line " << c.line;
  }
  EXPECT_EQ(kVekAccessU8(nullptr, 2), 0u);
  EXPECT_EQ(kVekAccessW(u"rw.txt", 6), 0u);
  EXPECT_EQ(kVekAccessW(u"ro.txt", 2), FILE_NOTFOUND_ERR);
  EXPECT_EQ(kVekAccessA("rw.txt", 0), 0u);
  // Nothing of this is recorded.
  EXPECT_EQ(LastRecorded(), 0u);
  EXPECT_EQ(kVekClose(mem), 0u);
}

TEST_F(NameOpsTest, RemovingAMemoryFileFreesEveryEntryOnce) {
  VEKHANDLE h = MustOpen("*gone", 5);
  MustWrite(h, "memory data");
  ASSERT_EQ(kVekClose(h), 0u);
  // Both readers share one block. The removal has to drop both entries but free the block a single
  // time.
  VEKHANDLE reader = MustOpen("*gone", 2);
  VEKHANDLE second = MustOpen("*gone", 2);  // a second reader of the open file
  ASSERT_NE(reader, second);
  // With null for both results nothing is handed back, so the block is released by the call
  // itself.
  EXPECT_EQ(kVekRemoveU8("*gone", nullptr, nullptr), 0u);
  EXPECT_EQ(kVekAccessU8("*gone", 0), FILE_NOTFOUND_ERR);
  unsigned got = 0;
  char buf[4];
  EXPECT_EQ(kVekRead(reader, buf, 4, &got), API_PARAMETER_ERR);  // handles on it are invalid
  EXPECT_EQ(kVekRead(second, buf, 4, &got), API_PARAMETER_ERR);
  // Removing a name that does not exist counts as success, so callers need not test for it first.
  EXPECT_EQ(kVekRemoveU8("*gone", nullptr, nullptr), 0u);  // nothing left to remove
}

TEST_F(NameOpsTest, RemovingCanHandTheBlockOver) {
  VEKHANDLE h = MustOpen("*kept", 5);
  MustWrite(h, "handed over");
  ASSERT_EQ(kVekClose(h), 0u);
  // The handles are not kept, because the removal below makes them invalid and they must not be
  // closed afterwards.
  MustOpen("*kept", 2);
  MustOpen("*kept", 2);  // a second reader shares the block
  unsigned char* block = nullptr;
  uint64_t size = 0;
  // Passing the two pointers moves ownership of the block to the caller, who has to free it with
  // D_RmFree. Its length comes back in size, and the text is built from that, not from a
  // terminating zero.
  EXPECT_EQ(kVekRemoveU8("*kept", &block, &size), 0u);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), size), "handed over");
  D_RmFree(block);
  EXPECT_EQ(kVekAccessU8("*kept", 0), FILE_NOTFOUND_ERR);
  // Caller memory is handed back as it is, and never freed.
  char mine[6] = "mine!";
  const std::string caller = CallerMemoryName(mine, 5);
  MustOpen(caller, 2);
  EXPECT_EQ(kVekRemoveU8(caller.c_str(), &block, &size), 0u);
  EXPECT_EQ(block, reinterpret_cast<unsigned char*>(mine));
  EXPECT_EQ(size, 5u);
  // The removal dropped only the table entry. The same name opens the same bytes again, which
  // shows they were neither freed nor changed.
  VEKHANDLE again = MustOpen(caller, 2);
  EXPECT_EQ(ReadRest(again), "mine!");
  EXPECT_EQ(kVekClose(again), 0u);
}

TEST_F(NameOpsTest, RemovingAnOpenZipEntry) {
  PutFile("z.txt", "zipped");
  ASSERT_EQ(kVekZipZipA("z.zip", "z.txt", nullptr, 0, 6), 0u);
  VekZipFindContext* f = nullptr;
  const char* name = nullptr;
  ASSERT_EQ(kVekZipFindFirst("z.zip", &f, &name), 0u);
  // The name is copied while the search is still open, so that its use below does not depend on
  // the search context closed next.
  const std::string zipName = name;
  EXPECT_EQ(kVekZipFindClose(f), 0u);
  VEKHANDLE h = MustOpen(zipName, 2);
  unsigned char* block = nullptr;
  uint64_t size = 0;
  // The entry is still open here. Its unpacked data goes to the caller, and the handle h becomes
  // invalid, as the read below shows.
  EXPECT_EQ(kVekRemoveU8(zipName.c_str(), &block, &size), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), size), "zipped");
  D_RmFree(block);
  unsigned got = 0;
  char c;
  EXPECT_EQ(kVekRead(h, &c, 1, &got), API_PARAMETER_ERR);
  EXPECT_TRUE(fs::exists("z.zip"));  // the archive itself stays
}

TEST_F(NameOpsTest, RemovingFiles) {
  fs::create_directories("dir/sub.tmp");
  // B.TMP checks that the pattern ignores case, and the folder sub.tmp matches it by name but has
  // to survive together with its contents.
  for (const char* name : {"dir/a.tmp", "dir/B.TMP", "dir/keep.txt", "dir/sub.tmp/inner.tmp", "single.txt"}) {
    PutFile(name, "x");
  }
  EXPECT_EQ(kVekRemoveU8("dir/*.tmp", nullptr, nullptr), 0u);
  EXPECT_FALSE(fs::exists("dir/a.tmp"));
  EXPECT_FALSE(fs::exists("dir/B.TMP"));
  EXPECT_TRUE(fs::exists("dir/keep.txt"));
  EXPECT_TRUE(fs::exists("dir/sub.tmp/inner.tmp"));  // folders are never removed
  // A pattern without any match is a success too, like a single name that is already gone.
  EXPECT_EQ(kVekRemoveU8("dir/*.none", nullptr, nullptr), 0u);
  EXPECT_EQ(kVekRemoveU8("single.txt", nullptr, nullptr), 0u);
  EXPECT_FALSE(fs::exists("single.txt"));
  EXPECT_EQ(kVekRemoveU8("single.txt", nullptr, nullptr), 0u);  // already gone
  EXPECT_EQ(kVekRemoveW(u"dir/keep.txt", nullptr, nullptr), 0u);
  EXPECT_FALSE(fs::exists("dir/keep.txt"));
  // A null name is an error here, whereas kVekDeleteU8 below takes null as nothing to do and
  // returns 0.
  EXPECT_EQ(kVekRemoveU8(nullptr, nullptr, nullptr), API_PARAMETER_ERR);
  // A folder cannot be deleted as a file.
  EXPECT_EQ(kVekDeleteU8("dir/sub.tmp"), FILE_ACCESS_ERR);
  // A missing file counts as deleted; only something that is there and cannot be deleted gives an
  // error.
  EXPECT_EQ(kVekDeleteW(u"dir/none"), 0u);
  EXPECT_EQ(kVekDeleteU8(nullptr), 0u);
}

TEST_F(NameOpsTest, FoldersAndKinds) {
  EXPECT_EQ(kVekMkdirU8("made"), 0u);
  // The result is 2 for a folder, 1 for a file and 0 when nothing is there or the name is null.
  EXPECT_EQ(kVekIsFileOrDirU8("made"), 2);
  // An existing folder is an error and not a silent success, and missing parents are not created
  // along the way.
  EXPECT_EQ(kVekMkdirU8("made"), FILE_CREATE_ERR);
  EXPECT_EQ(kVekMkdirU8("no/parent"), FILE_CREATE_ERR);
  EXPECT_EQ(kVekMkdirU8(nullptr), 0u);
  PutFile("made/f", "f");
  EXPECT_EQ(kVekIsFileOrDirU8("made/f"), 1);
  EXPECT_EQ(kVekIsFileOrDirW(u"made/f"), 1);
  EXPECT_EQ(kVekIsFileOrDirU8("made/none"), 0);
  EXPECT_EQ(kVekIsFileOrDirU8(nullptr), 0);
  // The byte FF never occurs in valid UTF-8, so the name has to reach the file system byte for
  // byte, without a conversion that would reject or replace it.
  EXPECT_EQ(kVekMkdirU8("\xC3\xB6\xFF"), 0u);  // a name with a raw byte
  EXPECT_TRUE(fs::is_directory("\xC3\xB6\xFF"));
}

TEST_F(NameOpsTest, ReadOnlyMarking) {
  PutFile("f.txt", "f");
  // The mode is set explicitly so that the umask has no influence. Marking then takes the write
  // bits from owner and group: 0664 becomes 0444.
  fs::permissions("f.txt", fs::perms(0664));
  EXPECT_EQ(kVekSetReadOnlyU8("f.txt"), 0u);
  EXPECT_EQ(fs::status("f.txt").permissions(), fs::perms(0444));
  EXPECT_EQ(kVekSetReadOnlyU8("missing"), FILE_NOTFOUND_ERR);
  EXPECT_EQ(kVekSetReadOnlyU8(nullptr), FILE_NOTFOUND_ERR);
}

TEST_F(NameOpsTest, RefusedToAUserWithoutRights) {
  // Only root may switch to another user, so without it the child could not set up the case.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  PutFile("owned.txt", "root's");
  fs::permissions("owned.txt", fs::perms(0644));
  // A failed expectation in the child would not reach the parent's test result, so the checks are
  // folded into one exit status, 0 when all of them hold.
  const int code = AsNobody([] {
    // Changing the mode needs the owner, and deleting or creating needs write permission on the
    // folder, which others do not get. Reading the 0644 file stays allowed, so the refusals do not
    // come from an unreachable path.
    const bool refused = kVekSetReadOnlyU8("owned.txt") == FILE_NOTFOUND_ERR &&
                         kVekDeleteU8("owned.txt") == FILE_ACCESS_ERR &&
                         kVekAccessU8("owned.txt", 2) == FILE_NOTFOUND_ERR && kVekAccessU8("owned.txt", 4) == 0 &&
                         kVekMkdirU8("newfolder") == FILE_CREATE_ERR;
    return refused ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  // The parent looks for itself that the file is still there with its old mode, independent of the
  // codes the child saw.
  EXPECT_EQ(fs::status("owned.txt").permissions(), fs::perms(0644));
  EXPECT_FALSE(fs::exists("newfolder"));
}

TEST_F(NameOpsTest, PathTests) {
  struct Case {
    int line;
    const char* path;
    bool relative;
    bool absolute;
  };
  // The empty name, memory names and zip names are neither relative nor absolute, so one test is
  // not the negation of the other. "zi" is shorter than the "zip:" prefix and has to count as an
  // ordinary name.
  const Case cases[] = {
      {__LINE__, "", false, false},
      {__LINE__, "name.txt", true, false},
      {__LINE__, "dir/name", true, false},
      {__LINE__, "/abs/name", false, true},
      {__LINE__, "\\abs\\name", false, true},
      {__LINE__, "C:\\dir", true, false},  // no drive letters: an ordinary name
      {__LINE__, "*memory", false, false},
      {__LINE__, "zip:0#1:a", false, false},
      {__LINE__, "zi", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isRelativePath(c.path), c.relative) << "line " << c.line;
    EXPECT_EQ(isAbsolutePath(c.path), c.absolute) << "line " << c.line;
    // Copying char by char into 16-bit units is a correct conversion here because all the paths
    // are plain ASCII.
    const std::u16string wide(c.path, c.path + std::char_traits<char>::length(c.path));
    EXPECT_EQ(isRelativePath(wide.c_str()), c.relative) << "line " << c.line;
    EXPECT_EQ(isAbsolutePath(wide.c_str()), c.absolute) << "line " << c.line;
  }
  // The cast picks the char overload; a bare nullptr would fit the 16-bit one equally well and not
  // compile.
  EXPECT_FALSE(isRelativePath(static_cast<const char*>(nullptr)));
  EXPECT_EQ(kVekSetPagesToSaveArray(nullptr), API_NOT_AVAILABLE_ERR);
}

}  // namespace
