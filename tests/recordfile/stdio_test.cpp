// Standard-I/O record files: the mode map, transfers across chunks, 64-bit sizes
// and positions, second handles at an offset, full disks, and the trace and error
// state a call leaves.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>

#include "common/FakeLogModule.h"
#include "recordfile/RecordFileTest.h"

using namespace rftest;

namespace {

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

using StdioFileTest = RecordFileTest;

TEST_F(StdioFileTest, RoundTripAcrossTransferChunks) {
  const std::string data = RandomBytes(200000, 1);
  VEKHANDLE h = MustOpen("big.bin", 5);
  MustWrite(h, data);
  EXPECT_EQ(SizeOf(h), data.size());  // buffered bytes count before they are written
  ASSERT_EQ(kVekClose(h), 0u);
  EXPECT_EQ(FileContent("big.bin"), data);

  h = MustOpen("big.bin", 2);
  std::string back(1000000, '\0');
  unsigned got = 0;
  EXPECT_EQ(kVekRead(h, back.data(), static_cast<unsigned>(back.size()), &got), 0u);
  EXPECT_EQ(got, data.size());
  back.resize(got);
  EXPECT_EQ(back, data);
  EXPECT_TRUE(VekEOF(h));
  EXPECT_EQ(kVekRead(h, back.data(), 10, &got), 0u);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(kVekClose(h), 0u);
}

TEST_F(StdioFileTest, ModeMap) {
  struct Case {
    int line;
    int mode;
    bool exists;      // "abc" is there before the open
    VEKERR open;      // result of the open
    const char* read; // what reading gives right after it (null: reading fails)
    const char* after; // the file after writing "XY" at the start (null: writing fails)
  };
  const Case cases[] = {
      {__LINE__, 2, true, 0, "abc", nullptr},
      {__LINE__, 2, false, FILE_NOTFOUND_ERR, nullptr, nullptr},
      {__LINE__, 4, true, 0, "abc", "XYc"},
      {__LINE__, 4, false, FILE_NOTFOUND_ERR, nullptr, nullptr},
      {__LINE__, 5, true, 0, nullptr, "XY"},
      {__LINE__, 5, false, 0, nullptr, "XY"},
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
    VEKHANDLE h = 77;
    EXPECT_EQ(kVekOpenU8(path.c_str(), c.mode, &h), c.open);
    if (c.open != 0) {
      EXPECT_EQ(h, 0u);
      EXPECT_EQ(LastRecorded(), c.open);
      if (c.exists) {
        EXPECT_EQ(FileContent(path), "abc");  // a refused open changes nothing
      }
      continue;
    }
    EXPECT_EQ(kVekIsMemFile(h), FILE_ERR);
    char buf[8];
    unsigned got = 0;
    const VEKERR read = kVekRead(h, buf, sizeof buf, &got);
    if (c.read != nullptr) {
      EXPECT_EQ(read, 0u);
      EXPECT_EQ(std::string(buf, got), c.read);
    } else {
      EXPECT_EQ(read, FILE_READ_ERR);
    }
    ASSERT_EQ(kVekSeek(h, 0, 0), 0u);
    unsigned put = 0;
    const VEKERR write = kVekWrite(h, "XY", 2, &put);
    const VEKERR close = kVekClose(h);
    if (c.after != nullptr) {
      EXPECT_EQ(write, 0u);
      EXPECT_EQ(close, 0u);
      EXPECT_EQ(FileContent(path), c.after);
    } else {
      // Refused by the stream at once, or by the flush when the handle closes.
      EXPECT_TRUE(write == FILE_WRITE_ERR || close == FILE_WRITE_ERR) << write << " " << close;
      EXPECT_EQ(FileContent(path), "abc");
    }
  }
}

TEST_F(StdioFileTest, NamesInEveryForm) {
  const std::string utf8 = "\xCE\xB1\xCE\xB2 \xE2\x82\xAC.txt";
  PutFile(utf8, "greek");
  VEKHANDLE h = MustOpen(utf8, 2);
  EXPECT_EQ(ReadRest(h), "greek");
  EXPECT_EQ(kVekClose(h), 0u);
  ASSERT_EQ(kVekOpenW(u"\u03B1\u03B2 \u20AC.txt", 2, &h), 0u);
  EXPECT_EQ(ReadRest(h), "greek");
  EXPECT_EQ(kVekClose(h), 0u);
  ASSERT_EQ(kVekOpenX(utf8.c_str(), 2, &h), 0u);
  EXPECT_EQ(kVekClose(h), 0u);
  ASSERT_EQ(kVekOpenA("plain-ascii.txt", 5, &h), 0u);
  EXPECT_EQ(kVekWriteString(h, "via the code page"), 0u);
  EXPECT_EQ(kVekClose(h), 0u);
  EXPECT_EQ(FileContent("plain-ascii.txt"), "via the code page");

  // A folder is no file.
  ASSERT_EQ(mkdir("a-folder", 0700), 0);
  EXPECT_EQ(kVekOpenU8("a-folder", 2, &h), FILE_OPEN_ERR);
}

TEST_F(StdioFileTest, ZipFormedNamesOutsideReadModeAreFilePaths) {
  PutFile("zip:1#3:abc", "z");
  PutFile("zip:x", "y");
  VEKHANDLE h = MustOpen("zip:1#3:abc", 4);  // well-formed, but not mode 2
  EXPECT_EQ(ReadRest(h), "z");
  EXPECT_EQ(kVekClose(h), 0u);
  h = MustOpen("zip:x", 2);  // not well-formed
  EXPECT_EQ(ReadRest(h), "y");
  EXPECT_EQ(kVekClose(h), 0u);
  // Of the zip form in mode 2 but naming no entry (the archive name is shorter than
  // its length, the offset too large): refused, never the file of that name.
  for (const char* name : {"zip:1#9:abc", "zip:99999999999999999999#3:abc"}) {
    PutFile(name, "file");
    EXPECT_EQ(kVekOpenU8(name, 2, &h), FILE_OPEN_ERR) << name;
    EXPECT_EQ(LastRecorded(), FILE_OPEN_ERR);
  }
  // Well-formed in mode 2 it is a zip entry, and "abc" is no archive.
  EXPECT_EQ(kVekOpenU8("zip:1#3:abc/:/entry", 2, &h), FILE_OPEN_ERR);
}

TEST_F(StdioFileTest, SizesAndPositionsAre64Bit) {
  const uint64_t big = (5ull << 30) + 7;  // a sparse file past 4 GiB
  VEKHANDLE h = MustOpen("sparse.bin", 7);
  ASSERT_EQ(kVekSetFileSize(h, big), 0u);
  EXPECT_EQ(SizeOf(h), big);
  ASSERT_EQ(kVekSeek(h, -3, 2), 0u);
  EXPECT_EQ(PositionOf(h), big - 3);
  MustWrite(h, "end!");
  EXPECT_EQ(PositionOf(h), big + 1);
  EXPECT_EQ(SizeOf(h), big + 1);
  ASSERT_EQ(kVekSeek(h, static_cast<int64_t>(big) - 3, 0), 0u);
  EXPECT_EQ(ReadRest(h), "end!");
  EXPECT_EQ(kVekSeek(h, -1, 0), FILE_SEEK_ERR);
  EXPECT_EQ(LastRecorded(), FILE_SEEK_ERR);
  EXPECT_EQ(kVekSeek(h, INT64_MAX, 0), FILE_SEEK_ERR);
  EXPECT_EQ(kVekSeek(h, 0, 3), FILE_SEEK_ERR);
  ASSERT_EQ(kVekClose(h), 0u);
  struct stat st;
  ASSERT_EQ(stat("sparse.bin", &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), big + 1);
}

TEST_F(StdioFileTest, SetFileSizeFlushesFirstAndSizeIgnoresSeeksPastTheEnd) {
  VEKHANDLE h = MustOpen("cut.txt", 7);
  MustWrite(h, "hello world");  // still in the stream's buffer
  ASSERT_EQ(kVekSetFileSize(h, 5), 0u);
  EXPECT_EQ(SizeOf(h), 5u);
  ASSERT_EQ(kVekSeek(h, 3, 0), 0u);
  ASSERT_EQ(kVekSetFileSize(h, ~0ull), 0u);  // the position
  EXPECT_EQ(SizeOf(h), 3u);
  ASSERT_EQ(kVekSeek(h, 100, 0), 0u);
  EXPECT_EQ(SizeOf(h), 3u);  // a position past the end extends nothing
  MustWrite(h, "x");
  EXPECT_EQ(SizeOf(h), 101u);
  ASSERT_EQ(kVekClose(h), 0u);
  EXPECT_EQ(FileContent("cut.txt"), std::string("hel") + std::string(97, '\0') + "x");
}

TEST_F(StdioFileTest, ReadingGoesOnAfterTheFileGrew) {
  PutFile("growing.txt", "abc");
  VEKHANDLE reader = MustOpen("growing.txt", 2);
  EXPECT_EQ(ReadRest(reader), "abc");
  VEKHANDLE writer = MustOpen("growing.txt", 4);
  ASSERT_EQ(kVekSeek(writer, 0, 2), 0u);
  MustWrite(writer, "def");
  ASSERT_EQ(kVekCommit(writer), 0u);
  EXPECT_EQ(ReadRest(reader), "def");
  EXPECT_EQ(kVekClose(writer), 0u);
  EXPECT_EQ(kVekClose(reader), 0u);
}

TEST_F(StdioFileTest, OpenAtOffsetReopensWithoutTruncating) {
  PutFile("digits.txt", "0123456789");
  VEKHANDLE h = MustOpen("digits.txt", 6);
  char buf[4];
  unsigned got = 0;
  ASSERT_EQ(kVekRead(h, buf, 4, &got), 0u);
  // The file is removed: the second open still reaches it.
  ASSERT_EQ(rename("digits.txt", "moved.txt"), 0);

  VEKHANDLE view = 0;
  EXPECT_EQ(kVekOpenAtOffset(h, 3, &view), FILE_SYNTAX_ERR);
  EXPECT_EQ(view, 0u);
  ASSERT_EQ(kVekOpenAtOffset(h, 2, &view), 0u);
  EXPECT_EQ(PositionOf(view), 0u);
  EXPECT_EQ(SizeOf(view), 6u);
  EXPECT_EQ(ReadRest(view), "456789");
  ASSERT_EQ(kVekSeek(view, 2, 0), 0u);
  EXPECT_EQ(PositionOf(view), 2u);
  EXPECT_EQ(ReadRest(view), "6789");
  // A view begins at its offset: no origin reaches before it, and a refused
  // seek leaves the position where it was.
  ASSERT_EQ(kVekSeek(view, 1, 0), 0u);
  for (const auto& [offset, origin] : {std::pair{-1, 0}, std::pair{-2, 1}, std::pair{-7, 2}}) {
    EXPECT_EQ(kVekSeek(view, offset, origin), FILE_SEEK_ERR) << offset << " " << origin;
    EXPECT_EQ(PositionOf(view), 1u) << offset << " " << origin;
  }
  ASSERT_EQ(kVekSeek(view, -6, 2), 0u);
  EXPECT_EQ(PositionOf(view), 0u);
  EXPECT_EQ(kVekClose(view), 0u);

  // Mode 5 would create and empty the file on a first open; here it only writes.
  VEKHANDLE writer = 0;
  ASSERT_EQ(kVekOpenAtOffset(h, 5, &writer), 0u);
  MustWrite(writer, "AB");
  EXPECT_EQ(kVekClose(writer), 0u);
  EXPECT_EQ(kVekClose(h), 0u);
  EXPECT_EQ(FileContent("moved.txt"), "0123AB6789");
}

TEST_F(StdioFileTest, FullDiskSurfacesFromWriteCommitAndClose) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  VEKHANDLE h = MustOpen("/dev/full", 5);
  MustWrite(h, "buffered");
  EXPECT_EQ(kVekCommit(h), FILE_DISKFULL_ERR);
  kVekClose(h);

  h = MustOpen("/dev/full", 5);
  MustWrite(h, "buffered");
  EXPECT_EQ(kVekClose(h), FILE_DISKFULL_ERR);
  EXPECT_EQ(kVekClose(h), API_PARAMETER_ERR);  // the entry went with the failed close

  h = MustOpen("/dev/full", 5);
  const std::string big(1 << 20, 'f');
  unsigned put = 0;
  EXPECT_EQ(kVekWrite(h, big.data(), static_cast<unsigned>(big.size()), &put), FILE_DISKFULL_ERR);
  EXPECT_LT(put, big.size());
  EXPECT_EQ(LastRecorded(), FILE_DISKFULL_ERR);
  kVekClose(h);
}

TEST_F(StdioFileTest, ValuesThatAreNoHandleAreRefusedBare) {
  char buf[4];
  unsigned got = 0;
  uint64_t value = 0;
  for (VEKHANDLE bogus : {VEKHANDLE{150}, VEKHANDLE{199}, VEKHANDLE{200}, VEKHANDLE{0x7fff12345678}}) {
    SCOPED_TRACE(bogus);
    kVekResetErrors();
    EXPECT_EQ(kVekRead(bogus, buf, 4, &got), API_PARAMETER_ERR);
    EXPECT_EQ(kVekWrite(bogus, buf, 4, &got), API_PARAMETER_ERR);
    EXPECT_EQ(kVekSeek(bogus, 0, 0), API_PARAMETER_ERR);
    EXPECT_EQ(kVekTell(bogus, &value), API_PARAMETER_ERR);
    EXPECT_EQ(kVekGetFileSize(bogus, &value), API_PARAMETER_ERR);
    EXPECT_EQ(kVekSetFileSize(bogus, 0), API_PARAMETER_ERR);
    EXPECT_EQ(kVekCommit(bogus), API_PARAMETER_ERR);
    EXPECT_EQ(kVekClose(bogus), API_PARAMETER_ERR);
    EXPECT_EQ(kVekOpenAtOffset(bogus, 2, &value), API_PARAMETER_ERR);
    EXPECT_EQ(LastRecorded(), 0u);
  }
}

TEST_F(StdioFileTest, MemoryPointerOfAFileIsRefused) {
  PutFile("plain.txt", "p");
  VEKHANDLE h = MustOpen("plain.txt", 2);
  unsigned char* block = nullptr;
  uint64_t length = 0;
  EXPECT_EQ(kVekGetMemFilePtr(h, &block, &length), FILE_ACCESS_ERR);
  EXPECT_EQ(kVekMakePermanent(h, 1), FILE_ERR);
  EXPECT_EQ(kVekClose(h), 0u);
}

TEST_F(StdioFileTest, StoppingTheFileManagerWithoutAStartKeepsStandardIo) {
  QuitFileManager();  // without a start: nothing happens
  PutFile("still-stdio.txt", "s");
  VEKHANDLE h = MustOpen("still-stdio.txt", 2);
  EXPECT_LT(h, 200u);
  EXPECT_EQ(ReadRest(h), "s");
  EXPECT_EQ(kVekClose(h), 0u);
}

// One failing and one good open, as a caller sees them in the trace and the error state.
TEST_F(StdioFileTest, TraceLinesAndRecordedErrors) {
  FakeLogModule files(VEKMOD_FILES);
  VEKHANDLE h = 0;
  EXPECT_EQ(kVekOpenU8("missing.txt", 2, &h), FILE_NOTFOUND_ERR);
  EXPECT_EQ(LastRecorded(), FILE_NOTFOUND_ERR);
  EXPECT_NE(RecordedText().find("missing.txt"), std::string::npos);
  std::vector<FakeLogModule::Line> lines = files.Take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, llTrace);
  EXPECT_EQ(lines[0].file, "Vekfile");
  EXPECT_EQ(lines[0].text.rfind("[0]>kVekOpen(szFilename=missing.txt, dwMode=2, phLog=", 0), 0u) << lines[0].text;
  EXPECT_EQ(lines[1].level, llTrace);  // a code from the runtime below
  EXPECT_EQ(lines[1].text, "[0] kVekOpen Return 0x8004c104");

  EXPECT_EQ(kVekOpenU8("*not-there", 4, &h), FILE_OPEN_ERR);
  lines = files.Take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].level, llFatalError);  // a code the function decides itself
  EXPECT_EQ(lines[1].text, "[0] kVekOpen Return 0x8004c103");

  PutFile("there.txt", "t");
  h = MustOpen("there.txt", 2);
  char c;
  unsigned got;
  EXPECT_EQ(kVekRead(h, &c, 1, &got), 0u);
  EXPECT_EQ(kVekClose(h), 0u);
  lines = files.Take();
  ASSERT_EQ(lines.size(), 4u);  // open in and out, close in and out; the read writes nothing
  EXPECT_EQ(lines[1].text, "[0] kVekOpen Return 0x0");
  EXPECT_EQ(lines[2].text.rfind("[0]>kVekClose(hLog=", 0), 0u);
  EXPECT_EQ(lines[3].text, "[0] kVekClose Return 0x0");

  h = MustOpen("there.txt", 4);
  files.Take();
  EXPECT_EQ(kVekSetFileSize(h, 5000000000ull), 0u);
  lines = files.Take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].text.find(", pSize=5000000000);"), std::string::npos) << lines[0].text;
  EXPECT_EQ(lines[1].text, "[0] kVekSetFileSize Return 0x0");
  EXPECT_EQ(kVekClose(h), 0u);

  // With lock tracing on, the table's section shows as numbered section 10.
  FakeLogModule locks(VEKMOD_MEMORY);
  h = MustOpen("*traced-lock", 5);
  EXPECT_EQ(kVekClose(h), 0u);
  const std::vector<std::string> texts = locks.TakeTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "[0] kVekEnterCriticalSection:ECS(10)"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "[0] kVekLeaveCriticalSection:LCS(10)"), texts.end());
}

}  // namespace
