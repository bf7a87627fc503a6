// The read-only stream over record-file handles, checked against std::ifstream on
// the same bytes: lines across buffer refills, putting back, seeking, views and
// 64-bit positions.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ifstream_r.h"
#include "recordfile/RecordFileTest.h"

using namespace rftest;
using vek::filebuf_r;
using vek::ifstream_r;

namespace {

// Lines of many lengths, so that some cross the 4096 and 8191 byte marks.
std::string Text(size_t size) {
  std::string s;
  for (int i = 0; s.size() < size; ++i) {
    s += "line " + std::to_string(i) + ' ' + std::string(static_cast<size_t>(i * 37 % 300), 'a' + i % 26);
    s += '\n';
  }
  // The loop stops at or beyond the wanted size, so the text is cut to exactly size bytes. The
  // last line may therefore end without a newline.
  s.resize(size);
  return s;
}

void PutMemoryFile(const std::string& name, const std::string& data) {
  // Mode 5 creates the file or empties an existing one. It is closed again because the data stays
  // under the name, and the streams then open it for reading.
  VEKHANDLE h = MustOpen(name, 5);
  MustWrite(h, data);
  ASSERT_EQ(kVekClose(h), 0u);
}

std::vector<std::string> Lines(std::istream& in) {
  std::vector<std::string> out;
  // getline also delivers a last line that has no newline, so a cut text yields its remainder as
  // one more entry. The loop ends with eofbit and failbit set on the stream.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

using StreamTest = RecordFileTest;

// The same 10000 bytes are read from a disk file and a memory file, and both must split into the
// lines std::ifstream finds in the disk file.
TEST_F(StreamTest, LinesMatchTheStandardStream) {
  const std::string text = Text(10000);
  PutFile("lines.txt", text);
  PutMemoryFile("*lines", text);
  std::ifstream reference("lines.txt", std::ios::binary);
  const std::vector<std::string> want = Lines(reference);
  // Guards the comparison: if the reference failed to open, both sides could be empty and still
  // match.
  ASSERT_GT(want.size(), 20u);
  for (const char* name : {"lines.txt", "*lines"}) {
    SCOPED_TRACE(name);
    ifstream_r in(name, std::ios::in | std::ios::binary);
    ASSERT_TRUE(in.is_open());
    EXPECT_EQ(Lines(in), want);
    EXPECT_TRUE(in.eof());
  }
}

TEST_F(StreamTest, PuttingBackAcrossARefill) {
  const std::string text = Text(10000);
  PutFile("putback.txt", text);
  ifstream_r in("putback.txt");
  std::ifstream reference("putback.txt", std::ios::binary);
  // The casts give both list elements one type, so the same steps run on the stream under test and
  // on the standard one.
  for (std::istream* s : {static_cast<std::istream*>(&in), static_cast<std::istream*>(&reference)}) {
    std::string first(4096, '\0');
    ASSERT_TRUE(s->read(first.data(), 4096));
    EXPECT_EQ(s->get(), text[4096]);  // the refill
    // Position 4097 goes back to 4096, and the second unget goes to 4095, a byte that belonged to
    // the previous buffer contents. That works only if a refill keeps some of the old bytes.
    ASSERT_TRUE(s->unget());
    ASSERT_TRUE(s->unget());  // the byte kept from before the refill
    EXPECT_EQ(s->get(), text[4095]);
    // The get above moved the position from 4095 to 4096, so the remainder starts there. It also
    // shows that stepping back neither lost nor repeated a byte.
    std::string rest(std::istreambuf_iterator<char>(*s), {});
    EXPECT_EQ(rest, text.substr(4096));
  }
}

TEST_F(StreamTest, SeekingInFilesAndMemory) {
  const std::string text = Text(10000);
  PutFile("seek.txt", text);
  PutMemoryFile("*seek", text);
  for (const char* name : {"seek.txt", "*seek"}) {
    SCOPED_TRACE(name);
    ifstream_r in(name);
    ASSERT_TRUE(in.is_open());
    // The size idiom: to the end, tell, back.
    in.seekg(0, std::ios::end);
    EXPECT_EQ(in.tellg(), std::streampos(10000));
    EXPECT_EQ(in.get(), EOF);
    // The failed get set eofbit and failbit. seekg drops only eofbit by itself, and with failbit
    // left it would do nothing.
    in.clear();
    in.seekg(5000);
    EXPECT_EQ(in.tellg(), std::streampos(5000));
    std::string chunk(100, '\0');
    ASSERT_TRUE(in.read(chunk.data(), 100));
    EXPECT_EQ(chunk, text.substr(5000, 100));
    // The read ended at 5100, so 200 back is 4900, which is before the start of the chunk just
    // read.
    in.seekg(-200, std::ios::cur);  // back to an earlier position
    ASSERT_TRUE(in.read(chunk.data(), 100));
    EXPECT_EQ(chunk, text.substr(4900, 100));
    in.seekg(10);
    ASSERT_TRUE(in.read(chunk.data(), 100));
    EXPECT_EQ(chunk, text.substr(10, 100));
    in.seekg(0, std::ios::end);
    in.seekg(-1, std::ios::cur);
    EXPECT_EQ(in.get(), text.back());
    // An absolute position below zero has to fail; it must not be clamped to the start.
    in.seekg(-1);
    EXPECT_TRUE(in.fail());
  }
  ifstream_r in("*seek");
  // The handle functions clamp a seek in a memory file to its size and report success, so the
  // stream itself has to turn 10001 of 10000 into a failure.
  in.seekg(10001);  // past the end of a memory file
  EXPECT_TRUE(in.fail());
}

TEST_F(StreamTest, AViewStartsAtItsOwnOffset) {
  const std::string text = Text(6000);
  PutMemoryFile("*view", text);
  PutFile("view.txt", text);
  for (const char* name : {"*view", "view.txt"}) {
    SCOPED_TRACE(name);
    VEKHANDLE h = MustOpen(name, 2);
    // The view takes the handle's current position as its own zero, so this seek decides where it
    // starts. Its end is then at 6000 - 1234 = 4766.
    ASSERT_EQ(kVekSeek(h, 1234, 0), 0u);
    VEKHANDLE view = 0;
    ASSERT_EQ(kVekOpenAtOffset(h, 2, &view), 0u);
    filebuf_r buf;
    buf.attachHandle(view);
    std::istream in(&buf);
    EXPECT_EQ(in.tellg(), std::streampos(0));
    std::string all(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(all, text.substr(1234));
    in.clear();
    in.seekg(0, std::ios::end);
    EXPECT_EQ(in.tellg(), std::streampos(6000 - 1234));
    // The handle is taken back from the buffer before it is closed by hand, so the buffer no
    // longer refers to it.
    EXPECT_EQ(buf.detachHandle(), view);
    EXPECT_EQ(kVekClose(view), 0u);
    EXPECT_EQ(kVekClose(h), 0u);
  }
}

TEST_F(StreamTest, CallerMemoryIsReadInPlace) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* p = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  // 6 bytes for "first\n" and 7 for "second\n" make 13; the terminating zero is left out, and the
  // length in the name says the same.
  std::memcpy(p, "first\nsecond\n", 13);
  // From here on a write into the page would fault, so the test also proves that the stream only
  // reads it.
  ASSERT_EQ(mprotect(p, page, PROT_READ), 0);
  const std::string name = "*" + std::to_string(reinterpret_cast<uintptr_t>(p)) + ",13";
  {
    // The inner block ends the stream before munmap takes the page away from under it.
    ifstream_r in(name.c_str());
    ASSERT_TRUE(in.is_open());
    EXPECT_EQ(Lines(in), (std::vector<std::string>{"first", "second"}));
  }
  munmap(p, page);
}

TEST_F(StreamTest, OpenAndCloseMisuse) {
  PutFile("misuse.txt", "x");
  ifstream_r in;
  EXPECT_FALSE(in.is_open());
  in.close();  // nothing open
  EXPECT_TRUE(in.fail());
  in.clear();
  // Opening needs the in flag, and the ate flag tried below is refused as well, although the file
  // exists in both cases.
  in.open("misuse.txt", std::ios::out);
  EXPECT_TRUE(in.fail());
  EXPECT_FALSE(in.is_open());
  in.clear();
  in.open("misuse.txt", std::ios::in | std::ios::ate);
  EXPECT_FALSE(in.is_open());
  in.clear();
  in.open(nullptr);
  EXPECT_TRUE(in.fail());
  EXPECT_EQ(LastRecorded(), API_PARAMETER_ERR);
  in.open("no-such-file.txt");
  EXPECT_TRUE(in.fail());
  EXPECT_FALSE(in.is_open());

  in.open("misuse.txt");
  EXPECT_TRUE(in.is_open());
  EXPECT_TRUE(in.good());  // a good open clears the earlier failures
  EXPECT_EQ(in.get(), 'x');
  // The second open fails without disturbing the first: the stream gets failbit but keeps its
  // file.
  in.open("misuse.txt");  // already open
  EXPECT_TRUE(in.fail());
  EXPECT_TRUE(in.is_open());
  in.close();
  EXPECT_FALSE(in.is_open());
  // failbit is still set from the refused open. The successful one clears it, and reading starts
  // at the first byte again.
  in.open("misuse.txt");
  EXPECT_EQ(in.get(), 'x');
}

TEST_F(StreamTest, PositionsPast4GiB) {
  // 5 GiB + 3 = 5368709123. Cut to 32 bits it would be 1073741827, so a narrowed size or position
  // shows up at once.
  const uint64_t big = (5ull << 30) + 3;
  VEKHANDLE h = MustOpen("huge.bin", 7);
  ASSERT_EQ(kVekSetFileSize(h, big - 3), 0u);
  // Origin 2 counts from the end, so the three bytes land right behind the 5 GiB and bring the
  // file to exactly big bytes.
  ASSERT_EQ(kVekSeek(h, 0, 2), 0u);
  MustWrite(h, "end");
  ASSERT_EQ(kVekClose(h), 0u);
  ifstream_r in("huge.bin");
  in.seekg(0, std::ios::end);
  EXPECT_EQ(static_cast<uint64_t>(in.tellg()), big);
  in.seekg(static_cast<std::streamoff>(big - 3));
  // Only a start at exactly 5 GiB gives these three bytes and nothing else.
  std::string tail(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(tail, "end");
}

}  // namespace
