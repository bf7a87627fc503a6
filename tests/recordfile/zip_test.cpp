// Zip archives: what the library writes is read by Info-ZIP unzip and Python's
// zipfile, what they write is read by the library through "zip:" names, and
// damaged archives and zip bombs are refused.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Vekfile.h"
#include "VekfileFind.h"
#include "buff_of.h"
#include "recordfile/ScratchTest.h"
#include "recordfile/ZipTools.h"

using namespace rftest;
namespace fs = std::filesystem;

namespace {

// The zip names of every entry of archive, in archive order.
std::vector<std::string> ZipNames(const std::string& archive) {
  std::vector<std::string> out;
  VekZipFindContext* f = nullptr;
  const char* name = nullptr;
  VEKERR code = kVekZipFindFirst(archive.c_str(), &f, &name);
  EXPECT_NE(f, nullptr) << archive;
  while (code == 0) {
    out.push_back(name);
    code = kVekZipFindNext(f, &name);
  }
  EXPECT_EQ(code, FILE_NOMORE_WARN);
  EXPECT_EQ(kVekZipFindNext(f, &name), FILE_NOMORE_WARN);
  EXPECT_EQ(kVekZipFindClose(f), 0u);
  return out;
}

// The entry name inside a zip name.
std::string EntryOf(const std::string& zipName) { return zipName.substr(zipName.find("/:/") + 3); }

// The whole entry behind a zip name, read through the record-file API.
std::string LoadEntry(const std::string& zipName) {
  VEKHANDLE h = MustOpen(zipName, 2);
  std::string data = ReadRest(h, 100000);
  EXPECT_EQ(kVekClose(h), 0u);
  return data;
}

// Python lines that print every entry of an archive as "name|method|size" after
// zipfile has checked every check sum.
std::string ListScript(const std::string& archive) {
  return "import zipfile\n"
         "z = zipfile.ZipFile('" + archive + "')\n"
         "assert z.testzip() is None\n"
         "for i in z.infolist():\n"
         "    print('%s|%d|%d' % (i.filename, i.compress_type, i.file_size))\n";
}

class ZipTest : public ScratchTest {};

TEST_F(ZipTest, AFolderWrittenByTheLibraryReadsBackInOtherTools) {
  fs::create_directories("src/sub/deeper");
  PutFile("src/a.txt", "alpha\n");
  PutFile("src/sub/b.bin", Noise(200000, 1));
  PutFile("src/sub/deeper/c.txt", std::string(50000, 'c'));
  PutFile("src/\xC3\xBC.txt", "umlaut");
  fs::create_directory_symlink("sub", "src/link");  // not entered
  ASSERT_EQ(mkfifo("src/pipe", 0600), 0);            // passed over, never opened

  ASSERT_EQ(kVekZipZipA("out.zip", "src", nullptr, 0, 6), 0u);
  EXPECT_EQ(RunCommand("unzip -tq out.zip >/dev/null"), 0);
  EXPECT_EQ(Python(ListScript("out.zip")),
            "a.txt|8|6\nsub/b.bin|8|200000\nsub/deeper/c.txt|8|50000\n\xC3\xBC.txt|8|6\n");
  std::string out;
  ASSERT_EQ(RunCommand("unzip -p out.zip sub/b.bin", &out), 0);
  EXPECT_TRUE(out == FileContent("src/sub/b.bin"));
  ASSERT_EQ(RunCommand("unzip -p out.zip sub/deeper/c.txt", &out), 0);
  EXPECT_EQ(out, FileContent("src/sub/deeper/c.txt"));

  // The library reads its own archive back byte for byte.
  const std::vector<std::string> names = ZipNames("out.zip");
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(EntryOf(names[0]), "a.txt");
  EXPECT_EQ(LoadEntry(names[0]), "alpha\n");
  EXPECT_TRUE(LoadEntry(names[1]) == FileContent("src/sub/b.bin"));
}

TEST_F(ZipTest, SingleFilesAppendWithTheirEntryNames) {
  fs::create_directories("dir/nested");
  PutFile("dir/nested/f.txt", "first");
  PutFile("dir/g.txt", std::string(10000, 'g'));
  const std::string absolute = fs::absolute("dir/g.txt").string();
  const std::string here = m_folder.filename().string();
  const std::string up = "../../" + m_home.filename().string() + "/" + here + "/dir//g.txt";
  struct Case {
    int line;
    const char* file;
    const char* fromPath;
    int path;
    int level;
  };
  const Case cases[] = {
      {__LINE__, "dir/nested/f.txt", nullptr, 1, 0},  // base name, stored
      {__LINE__, "dir/nested/f.txt", nullptr, 0, 9},  // the name as given
      {__LINE__, "dir/nested/f.txt", "dir", 0, 1},    // below fromPath
      {__LINE__, absolute.c_str(), nullptr, 0, 6},    // never an absolute entry name
      // Never a name that leads out of the extractor's folder.
      {__LINE__, "./dir/nested/../g.txt", nullptr, 0, 6},
      {__LINE__, up.c_str(), nullptr, 0, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kVekZipZipA("s.zip", c.file, c.fromPath, c.path, c.level), 0u) << "line " << c.line;
  }
  EXPECT_EQ(Python(ListScript("s.zip")), "f.txt|0|5\ndir/nested/f.txt|8|5\nnested/f.txt|8|5\n" +
                                             absolute.substr(1) + "|8|10000\ndir/g.txt|8|10000\n" +
                                             m_home.filename().string() + "/" + here + "/dir/g.txt|8|10000\n");
  EXPECT_EQ(RunCommand("unzip -tq s.zip >/dev/null"), 0);
}

TEST_F(ZipTest, WideNamesAndUtf8ArchiveNames) {
  PutFile("\xC3\xA9t\xC3\xA9.txt", "summer");
  ASSERT_EQ(kVekZipZipW(u"\u00E4rchiv.zip", u"\u00E9t\u00E9.txt", nullptr, 0, 6), 0u);
  ASSERT_TRUE(fs::exists("\xC3\xA4rchiv.zip"));
  EXPECT_EQ(Python(ListScript("\xC3\xA4rchiv.zip")), "\xC3\xA9t\xC3\xA9.txt|8|6\n");
  const std::vector<std::string> names = ZipNames("\xC3\xA4rchiv.zip");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].substr(0, 4), "zip:");
  EXPECT_NE(names[0].find("#11:\xC3\xA4rchiv.zip/:/\xC3\xA9t\xC3\xA9.txt"), std::string::npos) << names[0];
  EXPECT_EQ(LoadEntry(names[0]), "summer");
}

TEST_F(ZipTest, AFolderArchiveNeverTakesItself) {
  fs::create_directory("src");
  PutFile("src/a.txt", "a");
  ASSERT_EQ(kVekZipZipA("src/self.zip", "src", nullptr, 0, 6), 0u);
  ASSERT_EQ(kVekZipZipA("src/self.zip", "src", nullptr, 0, 6), 0u);  // appends, self.zip inside src now
  EXPECT_EQ(Python(ListScript("src/self.zip")), "a.txt|8|1\na.txt|8|1\n");
}

TEST_F(ZipTest, WriterFailures) {
  PutFile("f.txt", "f");
  PutFile("notzip.zip", "this is no archive");
  EXPECT_EQ(kVekZipZipA("a.zip", nullptr, nullptr, 0, 6), API_PARAMETER_ERR);
  EXPECT_EQ(kVekZipZipA(nullptr, "f.txt", nullptr, 0, 6), API_PARAMETER_ERR);
  // A source that cannot be read leaves no archive behind.
  EXPECT_EQ(kVekZipZipA("a.zip", "missing.txt", nullptr, 0, 6), FILE_OPEN_ERR);
  EXPECT_FALSE(fs::exists("a.zip"));
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  EXPECT_EQ(kVekZipZipA("a.zip", "fifo", nullptr, 0, 6), FILE_OPEN_ERR);
  EXPECT_EQ(kVekZipZipA("nofolder/a.zip", "f.txt", nullptr, 0, 6), FILE_CREATE_ERR);
  EXPECT_EQ(kVekZipZipA("notzip.zip", "f.txt", nullptr, 0, 6), FILE_CREATE_ERR);
  // Nothing left of the name to call the entry: the archive is not touched.
  EXPECT_EQ(kVekZipZipA("a.zip", "f.txt", "f.txt", 0, 6), FILE_OPEN_ERR);
  EXPECT_FALSE(fs::exists("a.zip"));
  EXPECT_EQ(FileContent("notzip.zip"), "this is no archive");
}

TEST_F(ZipTest, AFailureEndsTheWalkOfItsOwnFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // Sorted walk: a, sub/ (locked, z), z. An unreadable file ends the walk of the
  // folder it is in; in a subfolder that is not the result, at the top it is.
  for (const char* top : {"src", "flat"}) {
    fs::create_directories(std::string(top) + "/sub");
    for (const char* name : {"a", "sub/locked", "sub/z", "z"}) PutFile(std::string(top) + "/" + name, name);
  }
  PutFile("flat/locked", "locked");
  for (const char* locked : {"src/sub/locked", "flat/locked"}) fs::permissions(locked, fs::perms::none);
  fs::create_directory("out");
  fs::permissions("out", fs::perms::all);
  fs::permissions(m_home, fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(m_folder, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    const bool ok = kVekZipZipA("out/src.zip", "src", nullptr, 0, 6) == 0 &&
                    kVekZipZipA("out/flat.zip", "flat", nullptr, 0, 6) == FILE_OPEN_ERR;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  fs::permissions(m_home, fs::perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Python(ListScript("out/src.zip")), "a|8|1\nz|8|1\n");
  EXPECT_EQ(Python(ListScript("out/flat.zip")), "a|8|1\n");
}

TEST_F(ZipTest, ArchivesOfOtherWritersOpenEntryByEntry) {
  fs::create_directories("in/dir");
  PutFile("in/deflated.bin", Noise(300000, 7));
  PutFile("in/dir/text.txt", std::string(70000, 't'));
  PutFile("in/empty", "");
  Python(
      "import zipfile, os\n"
      "with zipfile.ZipFile('py.zip', 'w') as z:\n"
      "    z.write('in/deflated.bin', 'deflated.bin', zipfile.ZIP_DEFLATED)\n"
      "    z.write('in/dir/text.txt', 'stored/\\u00fc.txt', zipfile.ZIP_STORED)\n"
      "    z.write('in/empty', 'empty', zipfile.ZIP_DEFLATED)\n"
      "    z.writestr('n' * 300, b'long name', zipfile.ZIP_DEFLATED)\n");
  ASSERT_EQ(RunCommand("cd in && zip -qr ../info.zip . && cd .."), 0);

  const std::vector<std::string> py = ZipNames("py.zip");
  ASSERT_EQ(py.size(), 4u);
  EXPECT_EQ(EntryOf(py[1]), "stored/\xC3\xBC.txt");
  EXPECT_EQ(EntryOf(py[3]), std::string(300, 'n'));
  EXPECT_TRUE(LoadEntry(py[0]) == FileContent("in/deflated.bin"));
  EXPECT_TRUE(LoadEntry(py[1]) == FileContent("in/dir/text.txt"));
  EXPECT_EQ(LoadEntry(py[2]), "");
  EXPECT_EQ(LoadEntry(py[3]), "long name");

  // Info-ZIP lists the folder itself as an entry; every file comes back exact.
  int files = 0;
  for (const std::string& name : ZipNames("info.zip")) {
    const std::string entry = EntryOf(name);
    if (entry.empty() || entry.back() == '/') continue;
    EXPECT_TRUE(LoadEntry(name) == FileContent("in/" + entry)) << entry;
    ++files;
  }
  EXPECT_EQ(files, 3);
}

TEST_F(ZipTest, AppendsToArchivesOfOtherWriters) {
  PutFile("add.txt", "added by the library");
  PutFile("old.txt", std::string(5000, 'o'));
  // Info-ZIP with an archive comment, Python with zip64 records and a comment.
  ASSERT_EQ(RunCommand("zip -q info.zip old.txt && echo remark | zip -qz info.zip"), 0);
  Python(
      "import zipfile\n"
      "with zipfile.ZipFile('py.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.comment = b'remark'\n"
      "    with z.open('old.txt', 'w', force_zip64=True) as f: f.write(b'o' * 5000)\n");
  for (const char* archive : {"info.zip", "py.zip"}) {
    ASSERT_EQ(kVekZipZipA(archive, "add.txt", nullptr, 0, 6), 0u) << archive;
    EXPECT_EQ(RunCommand(std::string("unzip -tq ") + archive + " >/dev/null"), 0) << archive;
    EXPECT_EQ(Python(ListScript(archive)), "old.txt|8|5000\nadd.txt|8|20\n") << archive;
    const std::vector<std::string> names = ZipNames(archive);
    ASSERT_EQ(names.size(), 2u) << archive;
    EXPECT_EQ(LoadEntry(names[0]), std::string(5000, 'o')) << archive;
    EXPECT_EQ(LoadEntry(names[1]), "added by the library") << archive;
  }
}

TEST_F(ZipTest, EntryHandlesShareOneBlockUntilTheLastCloses) {
  PutFile("x.txt", "shared bytes");
  ASSERT_EQ(kVekZipZipA("x.zip", "x.txt", nullptr, 0, 6), 0u);
  const std::string name = ZipNames("x.zip").at(0);
  VEKHANDLE first = MustOpen(name, 2);
  VEKHANDLE second = MustOpen(name, 2);
  EXPECT_NE(first, second);
  unsigned char* a = nullptr;
  unsigned char* b = nullptr;
  uint64_t length = 0;
  ASSERT_EQ(kVekGetMemFilePtr(first, &a, &length), 0u);
  ASSERT_EQ(kVekGetMemFilePtr(second, &b, &length), 0u);
  EXPECT_EQ(a, b);
  unsigned written = 0;
  EXPECT_EQ(kVekWrite(first, "x", 1, &written), FILE_WRITE_ERR);
  EXPECT_EQ(kVekClose(first), 0u);
  EXPECT_EQ(ReadRest(second), "shared bytes");
  EXPECT_EQ(kVekClose(second), 0u);
  // Both gone: the entry is temporary.
  EXPECT_EQ(kVekGetMemFilePtr(name.c_str(), &a, &length), FILE_ACCESS_ERR);
  // A zip name opened for writing is a file path, and no such file exists.
  VEKHANDLE h = 0;
  EXPECT_EQ(kVekOpenU8(name.c_str(), 4, &h), FILE_NOTFOUND_ERR);
}

TEST_F(ZipTest, DamagedArchivesAreRefusedCleanly) {
  PutFile("garbage.zip", Noise(5000, 3));
  PutFile("data.bin", Noise(100000, 4));
  ASSERT_EQ(kVekZipZipA("good.zip", "data.bin", nullptr, 0, 6), 0u);
  const std::string good = FileContent("good.zip");
  PutFile("truncated.zip", good.substr(0, good.size() - 30));
  // Damage the middle of the compressed data; the directory stays intact.
  std::string damaged = good;
  for (size_t i = 40000; i < 40100; ++i) damaged[i] = static_cast<char>(~damaged[i]);
  PutFile("damaged.zip", damaged);

  for (const char* archive : {"garbage.zip", "truncated.zip", "missing.zip"}) {
    VekZipFindContext* f = reinterpret_cast<VekZipFindContext*>(1);
    const char* name = "x";
    EXPECT_EQ(kVekZipFindFirst(archive, &f, &name), FILE_OPEN_ERR) << archive;
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(name, nullptr);
  }
  const std::vector<std::string> names = ZipNames("damaged.zip");
  ASSERT_EQ(names.size(), 1u);
  VEKHANDLE h = 7;
  EXPECT_EQ(kVekOpenU8(names[0].c_str(), 2, &h), FILE_OPEN_ERR);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(LastRecorded(), FILE_OPEN_ERR);
  // An offset that points at no entry of the archive.
  const std::string name = ZipNames("good.zip").at(0);
  const std::string wrongOffset = "zip:17" + name.substr(name.find('#'));
  EXPECT_EQ(kVekOpenU8(wrongOffset.c_str(), 2, &h), FILE_OPEN_ERR);
  EXPECT_EQ(LoadEntry(name).size(), 100000u);
}

// Rewrites the uncompressed size of the first entry in its local header and in the
// central directory.
std::string PatchScript(const std::string& archive, uint64_t size) {
  return "import struct\n"
         "b = bytearray(open('" + archive + "', 'rb').read())\n"
         "local = b.find(b'PK\\x03\\x04')\n"
         "central = b.find(b'PK\\x01\\x02')\n"
         "struct.pack_into('<I', b, local + 22, " + std::to_string(size) + ")\n"
         "struct.pack_into('<I', b, central + 24, " + std::to_string(size) + ")\n"
         "open('" + archive + "', 'wb').write(b)\n";
}

TEST_F(ZipTest, ZipBombsAreNotLoaded) {
  // A gigabyte of zeros (a little more than the limit) deflates to a few megabytes;
  // ten megabytes whose entry then claims to hold only 1000 bytes.
  Python(
      "import zipfile\n"
      "with zipfile.ZipFile('big.zip', 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:\n"
      "    with z.open('zeros', 'w') as f:\n"
      "        for i in range(65): f.write(bytes(1 << 24))\n"
      "with zipfile.ZipFile('liar.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.writestr('zeros', bytes(10000000))\n");
  ASSERT_GT(65ull << 24, kVekZipEntryLimit);
  Python(PatchScript("liar.zip", 1000));

  for (const char* archive : {"big.zip", "liar.zip"}) {
    VekZipFindContext* f = nullptr;
    const char* name = nullptr;
    ASSERT_EQ(kVekZipFindFirst(archive, &f, &name), 0u) << archive;
    buff_of<char> content("kept");
    EXPECT_EQ(kVekZipLoadActFile(f, &content), FILE_READ_ERR) << archive;
    EXPECT_STREQ(content.str(), "kept");
    VEKHANDLE h = 0;
    EXPECT_EQ(kVekOpenU8(name, 2, &h), FILE_OPEN_ERR) << archive;
    EXPECT_EQ(kVekZipFindClose(f), 0u);
  }
}

TEST_F(ZipTest, EnumerationEdges) {
  PutFile("a", "1");
  PutFile("b", "22");
  PutFile("c", "333");
  for (const char* file : {"a", "b", "c"}) ASSERT_EQ(kVekZipZipA("abc.zip", file, nullptr, 0, 6), 0u);
  VekZipFindContext* f = nullptr;
  const char* name = nullptr;
  ASSERT_EQ(kVekZipFindFirst("abc.zip", &f, &name), 0u);
  // Loading appends to what the buffer holds, and the enumeration goes on after it.
  buff_of<char> content("x");
  EXPECT_EQ(kVekZipLoadActFile(f, &content), 0u);
  EXPECT_STREQ(content.str(), "x1");
  ASSERT_EQ(kVekZipFindNext(f, &name), 0u);
  EXPECT_EQ(EntryOf(name), "b");
  ASSERT_EQ(kVekZipFindNext(f, &name), 0u);
  EXPECT_EQ(kVekZipLoadActFile(f, &content), 0u);
  EXPECT_STREQ(content.str(), "x1333");
  EXPECT_EQ(kVekZipFindNext(f, &name), FILE_NOMORE_WARN);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(kVekZipFindClose(f), 0u);
  EXPECT_EQ(kVekZipFindClose(nullptr), FILE_NOMORE_WARN);
  EXPECT_EQ(kVekZipFindNext(nullptr, &name), FILE_NOMORE_WARN);
}

}  // namespace
