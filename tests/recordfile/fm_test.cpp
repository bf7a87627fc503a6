// Record files while the file manager is started: file paths go to file-manager
// streams (the handle is the stream), memory names stay in the table, the name
// functions go to the file manager's utilities, and the calls record and trace as
// in standard-I/O mode.
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "VekfileOps.h"
#include "common/FakeLogModule.h"
#include "recordfile/RecordFileTest.h"

using namespace rftest;

namespace {

// Drives the record-file calls with the file manager running and checks the results on disk
// through the standard library. The fixture starts the manager before each test and stops it
// afterwards, and the value of a handle tells which side serves it: below 200 it is a table index,
// from 200 up a stream. Files are generally closed before their content is compared, because
// written data may still sit in a buffer. Failures are checked twice where it matters, in the
// returned code and in the state recorded on the thread.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// The base SetUp clears the thread's error state before the manager starts. TearDown runs after a
// failed test as well, so the next test does not inherit a running manager.
class FmFileTest : public RecordFileTest {
 protected:
  void SetUp() override {
    RecordFileTest::SetUp();
    ASSERT_EQ(InitFileManager(false), 0u);
  }
  void TearDown() override { QuitFileManager(); }
};

TEST_F(FmFileTest, HandlesAreStreamsAndRoundTripLargeData) {
  const std::string data = RandomBytes(3 << 20, 1);
  VEKHANDLE h = MustOpen("big.bin", 5);
  EXPECT_GE(h, 200u);  // not a table index
  EXPECT_EQ(kVekIsMemFile(h), FILE_ERR);
  MustWrite(h, data);
  ASSERT_EQ(kVekCommit(h), 0u);
  EXPECT_EQ(SizeOf(h), data.size());
  ASSERT_EQ(kVekClose(h), 0u);
  EXPECT_EQ(FileContent("big.bin"), data);

  h = MustOpen("big.bin", 2);
  // The buffer is 100 bytes longer than the file, so the read runs into the end. That is a success
  // with a short count, 3145728 bytes, and only a further read at the end gives a count of 0,
  // again without an error.
  std::string back(data.size() + 100, '\0');
  unsigned got = 0;
  EXPECT_EQ(kVekRead(h, back.data(), static_cast<unsigned>(back.size()), &got), 0u);
  ASSERT_EQ(got, data.size());
  back.resize(got);
  EXPECT_EQ(back, data);
  EXPECT_TRUE(VekEOF(h));
  EXPECT_EQ(kVekRead(h, back.data(), 10, &got), 0u);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(kVekClose(h), 0u);
}

TEST_F(FmFileTest, ModeMap) {
  struct Case {
    int line;
    int mode;
    bool exists;        // "abc" is there before the open
    VEKERR open;        // result of the open
    const char* read;   // what reading gives right after it (null: reading fails)
    const char* after;  // the file after writing "XY" at the start (null: writing fails)
  };
  // Every stream with write access may also read.
  const Case cases[] = {
      {__LINE__, 2, true, 0, "abc", nullptr},
      {__LINE__, 2, false, FILE_NOTFOUND_ERR, nullptr, nullptr},
      {__LINE__, 4, true, 0, "abc", "XYc"},
      {__LINE__, 4, false, FILE_NOTFOUND_ERR, nullptr, nullptr},
      {__LINE__, 5, true, 0, "", "XY"},
      {__LINE__, 5, false, 0, "", "XY"},
      {__LINE__, 6, true, 0, "abc", "XYc"},
      {__LINE__, 6, false, FILE_NOTFOUND_ERR, nullptr, nullptr},
      {__LINE__, 7, true, 0, "", "XY"},
      {__LINE__, 7, false, 0, "", "XY"},
      {__LINE__, 0, true, FILE_SYNTAX_ERR, nullptr, nullptr},
      {__LINE__, 1, true, FILE_SYNTAX_ERR, nullptr, nullptr},
      {__LINE__, 3, true, FILE_SYNTAX_ERR, nullptr, nullptr},
      {__LINE__, 8, true, FILE_SYNTAX_ERR, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string path = "mode" + std::to_string(c.line);
    if (c.exists) PutFile(path, "abc");
    // A value that is neither 0 nor a handle from this test, so the check for 0 after a failed
    // open proves that the call wrote it.
    VEKHANDLE h = 77;
    EXPECT_EQ(kVekOpenU8(path.c_str(), c.mode, &h), c.open);
    if (c.open != 0) {
      EXPECT_EQ(h, 0u);
      EXPECT_EQ(LastRecorded(), c.open);
      EXPECT_EQ(access(path.c_str(), F_OK) == 0, c.exists);  // nothing made
      if (c.exists) {
        EXPECT_EQ(FileContent(path), "abc");
      }
      continue;
    }
    char buf[8];
    unsigned got = 0;
    const VEKERR read = kVekRead(h, buf, sizeof buf, &got);
    if (c.read != nullptr) {
      EXPECT_EQ(read, 0u);
      EXPECT_EQ(std::string(buf, got), c.read);
    } else {
      EXPECT_NE(read, 0u);
    }
    // The read has moved the position, to 3 for "abc". Without going back, mode 4 would leave
    // "abcXY" instead of the expected "XYc".
    ASSERT_EQ(kVekSeek(h, 0, 0), 0u);
    unsigned put = 0;
    const VEKERR write = kVekWrite(h, "XY", 2, &put);
    // The write's result is kept and judged only after the close, so that the stream is closed on
    // both paths and FileContent sees flushed data.
    EXPECT_EQ(kVekClose(h), 0u);
    if (c.after != nullptr) {
      EXPECT_EQ(write, 0u);
      EXPECT_EQ(put, 2u);
      EXPECT_EQ(FileContent(path), c.after);
    } else {
      EXPECT_EQ(write, FILE_ACCESS_ERR);  // refused by the stream's open mode
      EXPECT_EQ(LastRecorded(), FILE_ACCESS_ERR);
      EXPECT_EQ(FileContent(path), "abc");
    }
  }
}

TEST_F(FmFileTest, NamesInEveryForm) {
  const std::string utf8 = "\xCE\xB1\xCE\xB2 \xE2\x82\xAC.txt";
  PutFile(utf8, "greek");
  VEKHANDLE h = MustOpen(utf8, 2);
  EXPECT_EQ(ReadRest(h), "greek");
  EXPECT_EQ(kVekClose(h), 0u);
  // The same name as the UTF-8 one above, now in UTF-16: U+03B1 is CE B1 and U+20AC is E2 82 AC,
  // so both forms must reach one file.
  ASSERT_EQ(kVekOpenW(u"\u03B1\u03B2 \u20AC.txt", 2, &h), 0u);
  EXPECT_EQ(ReadRest(h), "greek");
  EXPECT_EQ(kVekClose(h), 0u);

  // A name on disk that is not UTF-8 opens by the same bytes.
  PutFile("raw-\xFF.bin", "raw");
  h = MustOpen("raw-\xFF.bin", 2);
  EXPECT_EQ(ReadRest(h), "raw");
  EXPECT_EQ(kVekClose(h), 0u);

  // Backslashes separate, an absolute path works as a relative one.
  ASSERT_EQ(mkdir("sub", 0700), 0);
  PutFile("sub/inner.txt", "inner");
  h = MustOpen("sub\\inner.txt", 2);
  EXPECT_EQ(ReadRest(h), "inner");
  EXPECT_EQ(kVekClose(h), 0u);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  h = MustOpen(std::string(cwd) + "/sub/./../sub/inner.txt", 2);
  EXPECT_EQ(ReadRest(h), "inner");
  EXPECT_EQ(kVekClose(h), 0u);

  // A folder is no file.
  EXPECT_NE(kVekOpenU8("sub", 2, &h), 0u);
  EXPECT_EQ(h, 0u);
}

TEST_F(FmFileTest, SeekTellSizesAndOffsets) {
  VEKHANDLE h = MustOpen("digits.txt", 7);
  MustWrite(h, "0123456789");
  EXPECT_EQ(PositionOf(h), 10u);
  // The last argument picks the origin: 0 the start, 1 the current position, 2 the end. From the
  // end, 10 - 6 gives 4; two further on gives 6, so the rest is "6789".
  ASSERT_EQ(kVekSeek(h, -6, 2), 0u);
  EXPECT_EQ(PositionOf(h), 4u);
  ASSERT_EQ(kVekSeek(h, 2, 1), 0u);
  EXPECT_EQ(ReadRest(h), "6789");
  // This position becomes the view's origin, so it has to be set before kVekOpenAtOffset. Position
  // 1 in the view is then byte 5 of the file, and reading from there gives "56789".
  ASSERT_EQ(kVekSeek(h, 4, 0), 0u);

  // A second handle whose position 0 is the first one's position.
  VEKHANDLE view = 0;
  EXPECT_EQ(kVekOpenAtOffset(h, 3, &view), FILE_SYNTAX_ERR);
  EXPECT_EQ(view, 0u);
  ASSERT_EQ(kVekOpenAtOffset(h, 2, &view), 0u);
  EXPECT_EQ(PositionOf(view), 0u);
  EXPECT_EQ(ReadRest(view), "456789");
  ASSERT_EQ(kVekSeek(view, 1, 0), 0u);
  EXPECT_EQ(ReadRest(view), "56789");
  EXPECT_NE(kVekSeek(view, -1, 0), 0u);  // before the view's start
  EXPECT_EQ(kVekClose(view), 0u);

  // Set size: a number, and all ones for the position.
  ASSERT_EQ(kVekSeek(h, 3, 0), 0u);
  ASSERT_EQ(kVekSetFileSize(h, ~0ull), 0u);
  EXPECT_EQ(SizeOf(h), 3u);
  ASSERT_EQ(kVekSetFileSize(h, 8), 0u);
  EXPECT_EQ(SizeOf(h), 8u);
  EXPECT_EQ(kVekClose(h), 0u);
  EXPECT_EQ(FileContent("digits.txt"), std::string("012") + std::string(5, '\0'));
}

TEST_F(FmFileTest, FailingOpensAreRecordedWithTheName) {
  VEKHANDLE h = 5;
  EXPECT_EQ(kVekOpenU8("missing.txt", 2, &h), FILE_NOTFOUND_ERR);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(LastRecorded(), FILE_NOTFOUND_ERR);
  EXPECT_NE(RecordedText().find("missing.txt"), std::string::npos);
  // Clears the first failure, so that the code checked next can only come from the second open.
  // Mode 5 creates a missing file but not a missing folder, hence the same not-found code.
  kVekResetErrors();
  EXPECT_EQ(kVekOpenU8("no-folder/new.txt", 5, &h), FILE_NOTFOUND_ERR);
  EXPECT_EQ(LastRecorded(), FILE_NOTFOUND_ERR);
  EXPECT_EQ(kVekOpenU8(nullptr, 2, &h), API_PARAMETER_ERR);
}

TEST_F(FmFileTest, ReadOnlyFilesRefuseWriteOpens) {
  PutFile("ro.txt", "keep");
  ASSERT_EQ(chmod("ro.txt", 0444), 0);
  VEKHANDLE h = 0;
  EXPECT_EQ(kVekOpenU8("ro.txt", 6, &h), FILE_ACCESS_ERR);
  // Mode 7 empties an existing file when it opens one, so the content check below also shows that
  // the refusal came before any truncation.
  EXPECT_EQ(kVekOpenU8("ro.txt", 7, &h), FILE_ACCESS_ERR);
  EXPECT_EQ(FileContent("ro.txt"), "keep");
  h = MustOpen("ro.txt", 2);
  EXPECT_EQ(ReadRest(h), "keep");
  EXPECT_EQ(kVekClose(h), 0u);
}

TEST_F(FmFileTest, ValuesThatAreNoOpenStreamAreRefused) {
  char buf[4];
  unsigned got = 0;
  uint64_t value = 0;
  PutFile("f.txt", "f");
  const VEKHANDLE closed = MustOpen("f.txt", 2);
  ASSERT_EQ(kVekClose(closed), 0u);
  int local = 0;
  // The values lie on both sides of the limit of 200, and add a stream already closed and the
  // address of a local variable. The last two look like real handles, so a range test alone cannot
  // refuse them; nothing is opened in between that could reuse the closed one.
  for (VEKHANDLE bogus :
       {VEKHANDLE{150}, VEKHANDLE{199}, VEKHANDLE{200}, closed, reinterpret_cast<VEKHANDLE>(&local)}) {
    SCOPED_TRACE(bogus);
    EXPECT_EQ(kVekRead(bogus, buf, 4, &got), API_PARAMETER_ERR);
    EXPECT_EQ(kVekWrite(bogus, buf, 4, &got), API_PARAMETER_ERR);
    EXPECT_EQ(kVekSeek(bogus, 0, 0), API_PARAMETER_ERR);
    EXPECT_EQ(kVekTell(bogus, &value), API_PARAMETER_ERR);
    EXPECT_EQ(kVekGetFileSize(bogus, &value), API_PARAMETER_ERR);
    EXPECT_EQ(kVekSetFileSize(bogus, 0), API_PARAMETER_ERR);
    EXPECT_EQ(kVekCommit(bogus), API_PARAMETER_ERR);
    EXPECT_EQ(kVekClose(bogus), API_PARAMETER_ERR);
    EXPECT_EQ(kVekOpenAtOffset(bogus, 2, &value), API_PARAMETER_ERR);
  }
  // The variable whose address was passed as a handle must not have been written to.
  EXPECT_EQ(local, 0);
}

TEST_F(FmFileTest, MemoryNamesStayInTheTable) {
  VEKHANDLE h = MustOpen("*in-memory", 5);
  EXPECT_LT(h, 200u);
  EXPECT_EQ(kVekIsMemFile(h), 0u);
  MustWrite(h, "block");
  unsigned char* block = nullptr;
  uint64_t length = 0;
  ASSERT_EQ(kVekGetMemFilePtr(h, &block, &length), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), length), "block");
  EXPECT_EQ(kVekClose(h), 0u);

  // A plain file's stream has no block.
  PutFile("plain.txt", "p");
  // A stream handle given to the memory-file calls yields an error code instead of a block.
  h = MustOpen("plain.txt", 2);
  EXPECT_EQ(kVekGetMemFilePtr(h, &block, &length), FILE_IO_ERR);
  EXPECT_EQ(kVekMakePermanent(h, 1), FILE_ERR);
  EXPECT_EQ(kVekClose(h), 0u);
}

TEST_F(FmFileTest, FullDiskSurfacesFromCommitAndClose) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  VEKHANDLE h = MustOpen("/dev/full", 4);
  // /dev/full fails every write with a no-space error, yet this call succeeds because the bytes
  // only reach the stream's buffer. The error appears when commit or close flushes them.
  MustWrite(h, "buffered");
  EXPECT_EQ(kVekCommit(h), FILE_DISKFULL_ERR);
  EXPECT_EQ(LastRecorded(), 0u);  // commit returns its code without recording it
  kVekClose(h);

  h = MustOpen("/dev/full", 4);
  MustWrite(h, "buffered");
  EXPECT_EQ(kVekClose(h), FILE_DISKFULL_ERR);
  // A close that reports a full disk still ends the handle, so a caller must not try to close it
  // again.
  EXPECT_EQ(kVekClose(h), API_PARAMETER_ERR);  // the stream went with the failed close
}

TEST_F(FmFileTest, ModeSwitches) {
  PutFile("f.txt", "fm");
  VEKHANDLE h = MustOpen("f.txt", 2);
  EXPECT_GE(h, 200u);
  EXPECT_EQ(kVekClose(h), 0u);
  // A second start keeps the file manager; one stop returns to standard I/O.
  EXPECT_EQ(InitFileManager(true), 0u);
  QuitFileManager();
  h = MustOpen("f.txt", 2);
  EXPECT_LT(h, 200u);
  EXPECT_EQ(ReadRest(h), "fm");
  EXPECT_EQ(kVekClose(h), 0u);
  QuitFileManager();  // a second stop does nothing
  // Starting again after a stop has to work in the same process, and new handles are streams once
  // more.
  ASSERT_EQ(InitFileManager(false), 0u);
  h = MustOpen("f.txt", 2);
  EXPECT_GE(h, 200u);
  EXPECT_EQ(kVekClose(h), 0u);
}

TEST_F(FmFileTest, AccessTestGoesToTheFileManager) {
  PutFile("rw.txt", "x");
  PutFile("ro.txt", "x");
  ASSERT_EQ(chmod("ro.txt", 0444), 0);
  ASSERT_EQ(mkdir("dir", 0700), 0);
  struct Case {
    int line;
    const char* name;
    int access;
    VEKERR want;
  };
  // The access values are those of the C runtime: 0 for existence, 2 for writing, 4 for reading, 6
  // for both. "dir/" exists, but a name ending in a separator is refused as a parameter and not
  // reported as missing.
  const Case cases[] = {
      {__LINE__, "rw.txt", 6, 0},
      {__LINE__, "ro.txt", 4, 0},
      {__LINE__, "ro.txt", 2, FILE_ACCESS_ERR},  // standard I/O says "not found" here
      {__LINE__, "missing.txt", 0, FILE_NOTFOUND_ERR},
      {__LINE__, "dir/", 0, FILE_INVALIDPARAMETER_ERR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(kVekAccessU8(c.name, c.access), c.want);
  }
}

TEST_F(FmFileTest, RemovingAnOpenFileIsRefused) {
  PutFile("open.txt", "x");
  VEKHANDLE h = MustOpen("open.txt", 2);
  // POSIX would let an open file be unlinked, so this refusal comes from the library, and the file
  // must still be there with its content.
  EXPECT_EQ(kVekRemoveU8("open.txt", nullptr, nullptr), FILE_ACCESS_ERR);
  EXPECT_EQ(FileContent("open.txt"), "x");
  EXPECT_EQ(kVekClose(h), 0u);
}

TEST_F(FmFileTest, TraceLinesAndRecordedCodes) {
  FakeLogModule files(VEKMOD_FILES);
  VEKHANDLE h = 0;
  EXPECT_EQ(kVekOpenU8("missing.txt", 2, &h), FILE_NOTFOUND_ERR);
  std::vector<std::string> texts = files.TakeTexts();
  ASSERT_FALSE(texts.empty());
  // rfind with position 0 tests for a prefix. The text stops at "phLog=" because the pointer value
  // after it changes from run to run.
  EXPECT_EQ(texts.front().rfind("[0]>kVekOpen(szFilename=missing.txt, dwMode=2, phLog=", 0), 0u)
      << texts.front();
  EXPECT_EQ(texts.back(), "[0] kVekOpen Return 0x8004c104");

  EXPECT_EQ(kVekOpenU8("mode.txt", 3, &h), FILE_SYNTAX_ERR);
  std::vector<FakeLogModule::Line> lines = files.Take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().level, llFatalError);  // the mode is the function's own refusal
  EXPECT_EQ(lines.back().text, "[0] kVekOpen Return 0x8004c102");

  PutFile("ro.txt", "r");
  h = MustOpen("ro.txt", 2);
  files.Take();
  // Drops the codes left by the two failed opens above, so that the access error checked next
  // comes from the write.
  kVekResetErrors();
  unsigned put = 0;
  EXPECT_EQ(kVekWrite(h, "x", 1, &put), FILE_ACCESS_ERR);
  EXPECT_EQ(LastRecorded(), FILE_ACCESS_ERR);
  EXPECT_EQ(kVekClose(h), 0u);
}

}  // namespace
