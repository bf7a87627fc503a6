// The public stream objects over plain files: the throwing form, the plain form
// with its last error, clones and "?" numbers, offsets, copies, names, traces and
// the paths that fail, locks and closes that fail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BackendUtil.h"
#include "Engine/Include/FMStorage.h"
#include "Engine/Include/FMStream.h"
#include "Engine/Include/FMUtil.h"
#include "FMFixture.h"
#include "StreamLog.h"
#include "common/ReportCapture.h"

namespace {

// The "?number" path of a stream number.
std::u16string NumberPath(int32_t number) {
  // Digits and the minus sign are ASCII, so widening the string char by char gives the right
  // UTF-16 text; 12 becomes "?12".
  const std::string digits = "?" + std::to_string(number);
  return std::u16string(digits.begin(), digits.end());
}

// Fixture of the tests that need a running file manager; tests of the stopped state use plain TEST
// instead.
class Stream : public FMFixture {
 protected:
  // Rewinds first and leaves the position after the bytes read. It makes a single Read, so the
  // result holds at most 8192 bytes, cut to the count Read returned.
  std::string ReadAll(CFMStreamExcp& s) {
    std::string out(8192, '\0');
    s.Seek(0, 0);
    out.resize(s.Read(out.data(), static_cast<uint32_t>(out.size())));
    return out;
  }
};

TEST(StreamStopped, OpensFailWhileTheFileManagerIsStopped) {
  CFMStreamExcp s;
  EXPECT_EQ(FILE_INIT_ERR, CodeOf([&] { s.Open(u"x", FM_READ); }));
  CFMStream plain;
  EXPECT_EQ(FILE_INIT_ERR, plain.Open(u"x", FM_READ));
  // The plain form returns the code and keeps it too, so the same failure can be read again here.
  EXPECT_EQ(FILE_INIT_ERR, plain.GetLastError());
}

TEST_F(Stream, ReadWriteSeekSizeAndClose) {
  CFMStreamExcp s;
  EXPECT_FALSE(s.IsOpen());
  s.Open(WPath("f").c_str(), FM_RDWR | FM_CREATE);
  ASSERT_TRUE(s.IsOpen());
  EXPECT_EQ(11u, s.Write("hello world", 11));
  EXPECT_EQ(11u, s.Tell());
  s.Commit();
  EXPECT_EQ(11u, s.GetStreamSize());
  uint32_t type = 0;
  s.GetStreamType(type);
  EXPECT_EQ(17u, type);
  char buf[16] = {};
  EXPECT_EQ(6u, s.Seek(6, 0));
  // A read past the end is no error: 16 bytes are asked for, 5 are left after offset 6, and the
  // count says 5.
  EXPECT_EQ(5u, s.Read(buf, 16));
  EXPECT_EQ("world", std::string(buf, 5));
  EXPECT_EQ(3u, s.Read(buf, 3, 2));  // at an offset
  EXPECT_EQ("llo", std::string(buf, 3));
  // The third argument is the absolute offset, here the second "l" of "hello"; with the cut to 5
  // bytes below, the file ends up as "helLo".
  EXPECT_EQ(1u, s.Write("L", 1, 3));
  s.SetStreamSize(5);
  EXPECT_EQ(5u, s.GetStreamSize());
  // Revert does not undo the write at offset 3 or the new size: the content checked after the
  // close still has both.
  s.Revert();
  s.Close();
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ("helLo", Content("f"));
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { s.Read(buf, 1); }));
  EXPECT_EQ(0u, CodeOf([&] { s.Close(); }));  // a closed stream closes to nothing
  CFMStreamExcp never;
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { never.Tell(); }));
}

TEST_F(Stream, ARootMarkerBeforeAPlainPathNamesTheSameFile) {
  // The marker stands before a complete plain path, unlike the "|" that separates a compound file
  // from a stream inside it.
  const std::u16string marked = u"|" + WPath("m");
  {
    CFMStreamExcp s(marked.c_str(), FM_RDWR | FM_CREATE | FM_SHARE_EXCLUSIVE);
    ASSERT_TRUE(s.IsOpen());
    EXPECT_EQ(2u, s.Write("ab", 2));
    // The register counts both spellings as one file.
    EXPECT_EQ(FILE_SHARE_ERR, CodeOf([&] {
      CFMStreamExcp other;
      other.Open(WPath("m").c_str(), FM_READ);
    }));
  }
  EXPECT_EQ("ab", Content("m"));
  bool exists = false;
  EXPECT_EQ(0u, CFMUtil::IsExistingStream(marked.c_str(), exists));
  EXPECT_TRUE(exists);
  CFMStreamExcp again(marked.c_str(), FM_READ);
  EXPECT_TRUE(again.IsOpen());
  again.Close();
  // Nothing of the marker reaches the file system: the marker alone names no
  // folder, and no entry "|" appears.
  for (const uint32_t mode : {FM_RDWR | FM_CREATE, FM_RDWR | FM_OPEN_OR_CREATE}) {
    CFMStorageExcp root;
    EXPECT_EQ(FILE_NOTFOUND_ERR, CodeOf([&] { root.Open(u"|", mode); }));
    EXPECT_FALSE(root.IsOpen());
  }
  // The path is relative, so this looks in the working directory, where a file or folder made from
  // the bare marker would appear.
  EXPECT_FALSE(std::filesystem::exists("|"));
  EXPECT_EQ(0u, CFMUtil::RemoveStream(marked.c_str(), false));
  EXPECT_FALSE(Exists("m"));
}

TEST_F(Stream, ChecksOfTheOpenModeAndPathKind) {
  Make("f", "data");
  std::filesystem::create_directory(Path("d"));
  CFMStreamExcp reader(WPath("f").c_str(), FM_READ);
  ASSERT_TRUE(reader.IsOpen());
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { reader.Write("x", 1); }));
  // Opened while the reader is still open: without a share flag the two handles tolerate each
  // other. FM_WRITE does not empty the file either, as the "data" check at the end shows.
  CFMStreamExcp writer(WPath("f").c_str(), FM_WRITE);
  char c = 0;
  EXPECT_EQ(1u, writer.Read(&c, 1));  // a writer may read
  CFMStreamExcp folder;
  EXPECT_EQ(FILE_SYNTAX_ERR, CodeOf([&] { folder.Open(WPath("d/").c_str(), FM_READ); }));
  EXPECT_FALSE(folder.IsOpen());
  // Share modes hold between streams too.
  CFMStreamExcp exclusive(WPath("f").c_str(), FM_READ | FM_SHARE_EXCLUSIVE);
  // The path constructor of a stream does not raise the share failure; it leaves the object
  // closed, so IsOpen has to be asked after construction.
  EXPECT_FALSE(exclusive.IsOpen());
  reader.Close();
  writer.Close();
  // The same object can be opened later. The exclusive open succeeds now because both earlier
  // handles are closed.
  exclusive.Open(WPath("f").c_str(), FM_READ | FM_SHARE_EXCLUSIVE);
  EXPECT_TRUE(exclusive.IsOpen());
  EXPECT_EQ(FILE_SHARE_ERR, CodeOf([&] { reader.Open(WPath("f").c_str(), FM_READ); }));
  EXPECT_EQ("data", Content("f"));
}

TEST_F(Stream, StreamNames) {
  ReportCapture reports;
  CFMStreamExcp s(WPath("name.txt").c_str(), FM_RDWR | FM_CREATE);
  const std::u16string name = WPath("name.txt");
  char16_t wide[512];
  // GetStreamName returns its codes even in the throwing form, which is why these calls are not
  // wrapped in CodeOf.
  EXPECT_EQ(FILE_TOOLARGE_ERR, s.GetStreamName(static_cast<char16_t*>(nullptr), 10));
  EXPECT_EQ(FILE_TOOLARGE_ERR, s.GetStreamName(wide, 0));
  EXPECT_EQ(0u, s.GetStreamName(wide, 512));
  EXPECT_EQ(name, std::u16string(wide));
  char narrow[512];
  EXPECT_EQ(0u, s.GetStreamName(narrow, 512));
  EXPECT_EQ(Path("name.txt"), narrow);
  char small[5] = "????";
  // A UTF-8 name that does not fit is cut and still returns 0: five bytes take four characters and
  // the terminator. The one report expected below comes from this cut; the refused wide calls add
  // none.
  EXPECT_EQ(0u, s.GetStreamName(small, 5));
  EXPECT_EQ(Path("name.txt").substr(0, 4), small);
  EXPECT_EQ((std::vector<std::string>{"cpy_r small"}), reports.Take());
  s.Close();
  EXPECT_EQ(FILE_ACCESS_ERR, s.GetStreamName(wide, 512));
  // Marks the buffer to show that a failing call leaves the caller's text alone.
  std::strcpy(narrow, "kept");
  EXPECT_EQ(FILE_ACCESS_ERR, s.GetStreamName(narrow, 512));
  EXPECT_STREQ("kept", narrow);
}

TEST_F(Stream, Utf8PathsKeepEveryByte) {
  // "é" and a byte that is not UTF-8 at all: both reach the disk as they were given.
  const std::string name = Path("caf\xC3\xA9-\xFF.bin");
  CFMStream s(name.c_str(), FM_RDWR | FM_CREATE);
  ASSERT_TRUE(s.IsOpen());
  EXPECT_TRUE(std::filesystem::exists(name));
  char back[512];
  EXPECT_EQ(0u, s.GetStreamName(back, 512));
  EXPECT_EQ(name, back);
  CFMStreamExcp null;
  // What is thrown for a null UTF-8 path is a bare _FM_ERROR, not a CFMError. Callers that catch
  // just CFMError miss it, and the plain form turns it into its default code.
  EXPECT_THROW(null.Open(static_cast<const char*>(nullptr), FM_READ), _FM_ERROR);
}

TEST_F(Stream, MemoryBlockPointer) {
  Make("f", "x");
  // Marker values that no real result would match, so the last two checks can tell whether the
  // call wrote to its output arguments.
  unsigned char* base = reinterpret_cast<unsigned char*>(1);
  uint64_t size = 77;
  CFMStreamExcp checked(WPath("f").c_str(), FM_READ);
  EXPECT_EQ(FILE_IO_ERR, checked.GetMemFilePtr(base, size));
  CFMStreamExcp unchecked(WPath("f").c_str(), FM_READ | FM_SHARE_DENY_NONE, FM_INTERNAL);
  ASSERT_TRUE(unchecked.IsOpen());
  // For a stream opened with FM_INTERNAL a result of 0 does not mean that a block was handed over:
  // pointer and size keep the caller's values.
  EXPECT_EQ(0u, unchecked.GetMemFilePtr(base, size));
  EXPECT_EQ(reinterpret_cast<unsigned char*>(1), base);
  EXPECT_EQ(77u, size);
}

TEST_F(Stream, CopyToAnotherStream) {
  CFMStreamExcp a(WPath("a").c_str(), FM_RDWR | FM_CREATE);
  CFMStreamExcp b(WPath("b").c_str(), FM_RDWR | FM_CREATE);
  a.Write("0123456789", 10);
  a.Seek(2, 0);
  // Copying a stream onto itself moves nothing and returns 0, with the position still at 2.
  EXPECT_EQ(0u, a.CopyTo(a, 5));
  EXPECT_EQ(2u, a.Tell());
  // Copies run from the current position of both streams: bytes 2 to 6 go first, which leaves a at
  // 7. The next call asks for 100, gets the 3 that remain, and they land behind the first five in
  // b.
  EXPECT_EQ(5u, a.CopyTo(b, 5));
  EXPECT_EQ(7u, a.Tell());
  EXPECT_EQ(3u, a.CopyTo(b, 100));
  EXPECT_EQ("23456789", ReadAll(b));
  CFMStreamExcp closed;
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { a.CopyTo(closed, 1); }));
}

TEST_F(Stream, ClonesAndNumbers) {
  CFMStreamExcp s(WPath("c").c_str(), FM_RDWR | FM_CREATE | FM_SHARE_DENY_NONE);
  s.Write("abcdefgh", 8);
  s.Seek(3, 0);
  CFMStreamExcp target(WPath("other").c_str(), FM_RDWR | FM_CREATE);
  s.Clone(target);  // closes what the target held
  EXPECT_EQ(3u, target.Tell());
  char c = 0;
  // Moves the clone to 4 while s stays at 3, since each has its own position. The assignment from
  // target further down therefore starts at 4.
  target.Read(&c, 1);
  EXPECT_EQ('d', c);
  EXPECT_EQ(3u, s.Tell());
  // Cloning closes the target first in the case above; when target and source are the same object,
  // the stream has to survive with its position.
  s.Clone(s);
  EXPECT_EQ(3u, s.Tell());

  CFMStreamExcp copy(s);
  EXPECT_EQ(3u, copy.Tell());
  CFMStreamExcp assigned;
  assigned = target;
  EXPECT_EQ(4u, assigned.Tell());

  // "?number" names a live stream object and opens it again at its position.
  EXPECT_GT(s.GetStreamNumber(), 0);
  EXPECT_NE(s.GetStreamNumber(), target.GetStreamNumber());
  CFMStreamExcp byNumber;
  byNumber.Open(NumberPath(s.GetStreamNumber()).c_str(), FM_READ);
  ASSERT_TRUE(byNumber.IsOpen());
  EXPECT_EQ(3u, byNumber.Tell());
  CFMStreamExcp none;
  EXPECT_EQ(FILE_NOTFOUND_ERR, CodeOf([&] { none.Open(u"?2147483000", FM_READ); }));
  // "-1" still parses as a number, so the answer is not found, whereas "abc" is no number and
  // gives a syntax error.
  EXPECT_EQ(FILE_NOTFOUND_ERR, CodeOf([&] { none.Open(u"?-1", FM_READ); }));
  CFMStreamExcp closed;
  // A closed object has a stream number as well, but it cannot be opened through it.
  EXPECT_EQ(FILE_NOTFOUND_ERR, CodeOf([&] { none.Open(NumberPath(closed.GetStreamNumber()).c_str(), FM_READ); }));
  EXPECT_EQ(FILE_SYNTAX_ERR, CodeOf([&] { none.Open(u"?abc", FM_READ); }));
  EXPECT_FALSE(none.IsOpen());
}

TEST_F(Stream, OpenAtOffset) {
  std::string data(300, '\0');
  // Each byte holds its own index (modulo 256), so a byte read back tells which offset it came
  // from.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i);
  Make("o", data);
  CFMStreamExcp s(WPath("o").c_str(), FM_READ | FM_SHARE_DENY_NONE);
  s.Seek(100, 0);
  CFMStreamExcp view;
  // The view counts positions from where s stands, so its 0 is byte 100 of the file.
  s.OpenAtOffset(view);
  EXPECT_EQ(0u, view.Tell());
  EXPECT_EQ(0u, view.Seek(0, 0));
  unsigned char c = 0;
  view.Read(&c, 1);
  EXPECT_EQ(100, c);
  // The size is that of the whole file, not of the view. Seeking to the end gives 300 - 100 = 200,
  // so the size must not be used as a position in the view.
  EXPECT_EQ(300u, view.GetStreamSize());
  EXPECT_EQ(10u, view.Seek(10, 0));
  EXPECT_EQ(200u, view.Seek(0, 2));
  view.Seek(0, 0);
  // Byte 99 exists in the file, but it lies before the start of the view, so the seek is refused.
  EXPECT_EQ(FILE_IO_ERR, CodeOf([&] { view.Seek(-1, 1); }));
}

TEST_F(Stream, CopyToAPath) {
  Make("dst", "old-");
  CFMStreamExcp s(WPath("src").c_str(), FM_RDWR | FM_CREATE);
  s.Write("payload", 7);
  s.Seek(3, 0);
  // Copy takes the whole stream whatever its position, 7 bytes although s stands at 3, and puts
  // the position back afterwards. The last argument chooses between appending (true) and replacing
  // (false).
  EXPECT_EQ(7u, s.Copy(WPath("dst").c_str(), 0, true));
  EXPECT_EQ("old-payload", Content("dst"));
  EXPECT_EQ(3u, s.Tell());
  EXPECT_EQ(7u, s.Copy(WPath("dst").c_str(), 0, false));
  EXPECT_EQ("payload", Content("dst"));
  EXPECT_EQ(7u, s.Copy(Path("new/dir/copy").c_str(), 0, true));  // UTF-8 form; folders are made
  EXPECT_EQ("payload", Content("new/dir/copy"));
  // The refusal must come before the destination is emptied, or the source would lose its own
  // data; the next check covers that.
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { s.Copy(WPath("src").c_str(), 0, false); }));
  EXPECT_EQ("payload", Content("src"));
  CFMStreamExcp closed;
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { closed.Copy(WPath("dst").c_str(), 0, false); }));
}

TEST_F(Stream, LocksWithoutMutexAreRefused) {
  Make("l", "data");
  CFMStreamExcp unchecked(WPath("l").c_str(), FM_RDWR | FM_SHARE_DENY_NONE, FM_INTERNAL);
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { unchecked.Lock(100); }));
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { unchecked.Unlock(); }));  // no lock was taken
  CFMStreamExcp checked(WPath("l").c_str(), FM_RDWR | FM_SHARE_DENY_NONE);
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { checked.Unlock(); }));  // no lock record
}

TEST_F(Stream, ALockThatCannotBeRecordedIsUndone) {
  Make("l", "data");
  CFMStreamExcp s(WPath("l").c_str(), FM_RDWR | FM_SHARE_DENY_NONE);
  ASSERT_TRUE(s.IsOpen());
  // A restart gives a new register that knows nothing of the open stream.
  ASSERT_EQ(0u, StopFileManager());
  ASSERT_EQ(0u, StartFileManager());
  EXPECT_EQ(FILE_ERR, CodeOf([&] { s.Lock(0); }));
  // The file's byte-range lock went with the refusal, so the next try meets the
  // same refusal rather than a lock it holds itself.
  EXPECT_EQ(FILE_ERR, CodeOf([&] { s.Lock(0); }));
  // Opened after the restart, so the new register knows this stream. Its lock with a zero time-out
  // also shows that s left no byte-range lock behind.
  CFMStreamExcp other(WPath("l").c_str(), FM_RDWR | FM_SHARE_DENY_NONE);
  ASSERT_TRUE(other.IsOpen());
  EXPECT_EQ(0u, CodeOf([&] { other.Lock(0); }));
  EXPECT_EQ(0u, CodeOf([&] { other.Unlock(); }));
}

TEST_F(Stream, CompoundPathsOverPlainFilesAndNullAttachFail) {
  Make("f", "x");
  CFMStreamExcp s;
  // "|stream" reaches the compound kind: a plain file there is not a compound
  // file, one that is missing is not found.
  EXPECT_EQ(FILE_ALREADYEXIST_ERR, CodeOf([&] { s.Open((WPath("f") + u"|stream").c_str(), FM_READ); }));
  EXPECT_EQ(FILE_NOTFOUND_ERR, CodeOf([&] { s.Open((WPath("none") + u"|stream").c_str(), FM_READ); }));
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ("x", Content("f"));
  s.Open(WPath("f").c_str(), FM_RDWR | FM_SHARE_DENY_NONE);
  // A null stream is refused by return code, and the stream that is already open stays open.
  EXPECT_EQ(FILE_INVALIDPOINTER_ERR, s.Attach(nullptr));
  EXPECT_TRUE(s.IsOpen());
}

TEST_F(Stream, TraceLines) {
  Make("t", "abc");
  // The log has to exist before the stream is opened, and the inner scope has to end before Take,
  // so that the lines of the open and of the destructor's close are both caught.
  StreamLog log;
  {
    CFMStreamExcp s(WPath("t").c_str(), FM_READ);
    char buf[8];
    // The trace carries the count asked for, 5, not the 3 bytes the file can give.
    s.Read(buf, 5);
    s.GetStreamSize();
  }
  const std::string name = Path("t");
  std::vector<std::string> streamed;
  for (const auto& l : log.Take()) {
    if (l.file != "..\\..\\FileManager\\CFMStream") continue;
    EXPECT_EQ(6, l.level);
    streamed.push_back(l.text);
  }
  EXPECT_EQ((std::vector<std::string>{"CFMStream::Open \t<<" + name + ">>, mode: FM_READ,",
                                      "CFMStream::Read \t<<" + name + ">>, cb = 5",
                                      "CFMStream::GetStreamSize \t<<" + name + ">>",
                                      "CFMStream::GetStreamSize returns: 3", "CFMStream::0Close \t<<" + name + ">>"}),
            streamed);
}

TEST_F(Stream, PlainFormKeepsTheFirstError) {
  Make("f", "data");
  CFMStream s;
  uint32_t n = 99;
  char buf[4];
  EXPECT_EQ(FILE_ACCESS_ERR, s.Read(buf, 4, n));
  // A failed read leaves the count as it was, so the caller must look at the code before using it.
  EXPECT_EQ(99u, n);
  EXPECT_EQ(FILE_NOTFOUND_ERR, s.Open(WPath("missing").c_str(), FM_READ));
  // Read failed first with the access error and Open second with not found; the second does not
  // displace the first. Reading the error clears it, as the next line shows.
  EXPECT_EQ(FILE_ACCESS_ERR, s.GetLastError());  // the first one
  EXPECT_EQ(0u, s.GetLastError());
  // Anything that is not a CFMError becomes the operation's default code.
  EXPECT_EQ(FILE_OPEN_ERR, s.Open(static_cast<const char*>(nullptr), FM_READ));
  EXPECT_EQ(FILE_OPEN_ERR, s.GetLastError());
  EXPECT_EQ(0u, s.Open(WPath("f").c_str(), FM_RDWR));
  bool open = false;
  EXPECT_EQ(0u, s.IsOpen(open));
  EXPECT_TRUE(open);
  uint64_t pos = 0, size = 0;
  EXPECT_EQ(0u, s.Seek(2, 0, pos));
  EXPECT_EQ(2u, pos);
  EXPECT_EQ(0u, s.Read(buf, 4, n));
  EXPECT_EQ(2u, n);
  // A write at an offset moves the position too: it ends at 0 + 1 = 1. From there CopyTo finds 3
  // of the 4 bytes, while Copy below still takes all 4.
  EXPECT_EQ(0u, s.Write("!", 1, 0, n));
  EXPECT_EQ(0u, s.Commit());
  EXPECT_EQ(0u, s.GetStreamSize(size));
  EXPECT_EQ(4u, size);
  EXPECT_EQ(0u, s.Tell(pos));
  EXPECT_EQ(1u, pos);
  CFMStream copy;
  EXPECT_EQ(0u, s.Clone(copy));
  uint64_t copied = 0;
  CFMStream other(WPath("g").c_str(), FM_RDWR | FM_CREATE);
  EXPECT_EQ(0u, s.CopyTo(other, 10, copied));
  EXPECT_EQ(3u, copied);
  uint32_t bytes = 0;
  EXPECT_EQ(0u, s.Copy(WPath("h").c_str(), bytes, 0, false));
  EXPECT_EQ(4u, bytes);
  EXPECT_EQ("!ata", Content("h"));
  EXPECT_EQ(0u, s.Close());
  EXPECT_EQ(0u, s.GetLastError());
  // The path constructor keeps its failure; the throwing one records nothing.
  CFMStream failed(WPath("missing").c_str(), FM_READ);
  EXPECT_EQ(FILE_NOTFOUND_ERR, failed.GetLastError());
  CFMStreamExcp quiet(WPath("missing").c_str(), FM_READ);
  EXPECT_EQ(0u, quiet.GetLastError());
}

TEST_F(Stream, AStopLeavesOpenStreamsUsable) {
  // Exclusive on purpose: the reopening at the end can succeed only if the close made after the
  // stop really released the file.
  CFMStreamExcp s(WPath("f").c_str(), FM_RDWR | FM_CREATE | FM_SHARE_EXCLUSIVE);
  ASSERT_EQ(0u, StopFileManager());
  EXPECT_EQ(3u, s.Write("abc", 3));
  // The temporary's constructor swallows its own failure, so the code caught here comes from the
  // explicit Open.
  EXPECT_EQ(FILE_INIT_ERR, CodeOf([&] { CFMStreamExcp(u"x", FM_READ).Open(u"x", FM_READ); }));
  s.Close();
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ("abc", Content("f"));
  ASSERT_EQ(0u, StartFileManager());
  CFMStreamExcp again(WPath("f").c_str(), FM_RDWR | FM_SHARE_EXCLUSIVE);
  EXPECT_TRUE(again.IsOpen());  // the closed stream let go of the file
}

TEST_F(Stream, AFailedCloseStillLetsGoOfTheFile) {
  // The device /dev/full accepts an open but fails writes for lack of space, which brings the
  // error out when the buffer is flushed at the close.
  CFMStreamExcp s(u"/dev/full", FM_WRITE | FM_SHARE_DENY_NONE);
  ASSERT_TRUE(s.IsOpen());
  EXPECT_EQ(10u, s.Write("0123456789", 10));  // held in the runtime stream's buffer
  EXPECT_EQ(FILE_DISKFULL_ERR, CodeOf([&] { s.Close(); }));
  EXPECT_FALSE(s.IsOpen());
  bool inUse = true;
  EXPECT_EQ(0u, CFMUtil::IsStreamInUse(u"/dev/full", inUse));
  EXPECT_FALSE(inUse);
  // An exclusive open would be refused if the register still listed the stream whose close failed.
  CFMStreamExcp again(u"/dev/full", FM_WRITE | FM_SHARE_EXCLUSIVE);
  EXPECT_TRUE(again.IsOpen());
}

TEST_F(Stream, AFailedCloseOfANamedStreamStillLetsGoOfTheFile) {
  CFMNamedStream s(u"/dev/full", FM_WRITE | FM_SHARE_DENY_NONE);
  // Constructing a named stream from a plain path does not open it; zero arguments here mean the
  // mode given at construction.
  ASSERT_EQ(0u, s.Open(0u, 0u));
  uint32_t written = 0;
  EXPECT_EQ(0u, s.Write("0123456789", 10, written));  // held in the runtime stream's buffer
  EXPECT_EQ(FILE_DISKFULL_ERR, s.Close());
  bool inUse = true;
  EXPECT_EQ(0u, CFMUtil::IsStreamInUse(u"/dev/full", inUse));
  EXPECT_FALSE(inUse);
  CFMStreamExcp again(u"/dev/full", FM_WRITE | FM_SHARE_EXCLUSIVE);
  EXPECT_TRUE(again.IsOpen());
}

TEST_F(Stream, DestructionClosesAndUnlists) {
  int32_t number = 0;
  {
    CFMStreamExcp s(WPath("d").c_str(), FM_RDWR | FM_CREATE | FM_SHARE_EXCLUSIVE);
    ASSERT_TRUE(s.IsOpen());
    // Taken while the object lives, because the number is needed after its destruction.
    number = s.GetStreamNumber();
  }
  CFMStreamExcp again(WPath("d").c_str(), FM_RDWR | FM_SHARE_EXCLUSIVE);
  EXPECT_TRUE(again.IsOpen());
  // Another stream is open on the same file by now, so this also shows that it did not take over
  // the old number.
  EXPECT_EQ(nullptr, CFMManager::Instance()->FindStream(number));
}

}  // namespace
