// Memory entries of the record-file API: caller memory read in place, named
// memory files from creation to reopening, block growth, positions, views and
// blocks shared by several handles.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "recordfile/RecordFileTest.h"
#include "recordfile/VekfileTable.h"

using namespace rftest;

namespace {

std::string CallerName(const void* p, size_t n) {
  return "*" + std::to_string(reinterpret_cast<uintptr_t>(p)) + "," + std::to_string(n);
}

uint64_t CapacityOf(VEKHANDLE h) { return vek::rf::g_VekFileTable[h].capacity; }

const size_t kPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));

// Pages of anonymous memory, unmapped at the end of the test.
class Pages {
 public:
  explicit Pages(size_t count) : m_size(count * kPage) {
    m_base = static_cast<unsigned char*>(
        mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  }
  ~Pages() { munmap(m_base, m_size); }
  unsigned char* page(size_t i) const { return m_base + i * kPage; }

 private:
  unsigned char* m_base;
  size_t m_size;
};

using MemFileTest = RecordFileTest;

TEST_F(MemFileTest, CallerMemoryNameSyntax) {
  struct Case {
    int line;
    const char* name;
    bool ok;
    uint64_t address;
    uint32_t length;
  };
  const Case cases[] = {
      {__LINE__, "*4096,10", true, 4096, 10},
      {__LINE__, "*0004096,010", true, 4096, 10},
      {__LINE__, "*0,5", true, 0, 5},  // syntax only; no open accepts address 0
      {__LINE__, "*18446744073709551614,1", true, 18446744073709551614ull, 1},
      {__LINE__, "*1,4294967295", true, 1, 4294967295u},
      {__LINE__, "*,5", false, 0, 0},
      {__LINE__, "*12,", false, 0, 0},
      {__LINE__, "*12", false, 0, 0},
      {__LINE__, "*12,0", false, 0, 0},
      {__LINE__, "*12,5x", false, 0, 0},
      {__LINE__, "*12,5,6", false, 0, 0},
      {__LINE__, "*12x,5", false, 0, 0},
      {__LINE__, "*x12,5", false, 0, 0},
      {__LINE__, "*+12,5", false, 0, 0},
      {__LINE__, "*12,+5", false, 0, 0},
      {__LINE__, "*12,-5", false, 0, 0},
      {__LINE__, "* 12,5", false, 0, 0},
      {__LINE__, "*12, 5", false, 0, 0},
      {__LINE__, "*18446744073709551616,1", false, 0, 0},  // address overflows
      {__LINE__, "*18446744073709551615,1", false, 0, 0},  // range wraps
      {__LINE__, "*1,4294967296", false, 0, 0},            // length overflows
      {__LINE__, "12,5", false, 0, 0},
      {__LINE__, "", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    uint64_t address = 77;
    uint32_t length = 77;
    EXPECT_EQ(is_mem_file_name_for_read(&address, &length, c.name), c.ok);
    if (c.ok) {
      EXPECT_EQ(address, c.address);
      EXPECT_EQ(length, c.length);
    }
  }
  EXPECT_FALSE(is_mem_file_name_for_read(nullptr, nullptr, nullptr));
}

TEST_F(MemFileTest, CallerMemoryIsReadInPlaceAndNeverWritten) {
  Pages pages(1);
  unsigned char* data = pages.page(0);
  for (size_t i = 0; i < kPage; ++i) data[i] = static_cast<unsigned char>(i * 7);
  const std::vector<unsigned char> before(data, data + kPage);
  ASSERT_EQ(mprotect(data, kPage, PROT_READ), 0);  // any write would fault

  const std::string name = CallerName(data + 16, 1000);
  VEKHANDLE h = MustOpen(name, 2);
  EXPECT_EQ(kVekIsMemFile(h), 0u);
  EXPECT_EQ(SizeOf(h), 1000u);
  const std::string got = ReadRest(h, 333);
  EXPECT_EQ(got, std::string(reinterpret_cast<const char*>(data + 16), 1000));

  unsigned put = 1;
  EXPECT_EQ(kVekWrite(h, "x", 1, &put), FILE_WRITE_ERR);
  EXPECT_EQ(put, 0u);
  EXPECT_EQ(kVekSetFileSize(h, 1001), FILE_WRITE_ERR);  // never past the caller's range
  EXPECT_EQ(kVekSetFileSize(h, 10), 0u);               // a shorter view of it is fine
  unsigned char* block = nullptr;
  uint64_t length = 0;
  EXPECT_EQ(kVekGetMemFilePtr(h, &block, &length), 0u);
  EXPECT_EQ(block, data + 16);
  EXPECT_EQ(length, 10u);

  // A second handle by the same name shares the bytes; closing both frees nothing.
  VEKHANDLE second = MustOpen(name, 2);
  EXPECT_NE(second, h);
  EXPECT_EQ(ReadRest(second).size(), 10u);
  EXPECT_EQ(kVekClose(second), 0u);
  EXPECT_EQ(kVekClose(h), 0u);
  EXPECT_EQ(std::memcmp(data, before.data(), kPage), 0);

  // The entry is gone: the name means caller memory again, read from the start.
  h = MustOpen(name, 2);
  EXPECT_EQ(SizeOf(h), 1000u);
  EXPECT_EQ(kVekClose(h), 0u);
}

TEST_F(MemFileTest, CallerMemoryMustBeMappedAndReadable) {
  Pages pages(4);
  ASSERT_EQ(munmap(pages.page(1), kPage), 0);
  ASSERT_EQ(mprotect(pages.page(3), kPage, PROT_NONE), 0);
  struct Case {
    int line;
    const unsigned char* start;
    size_t length;
    bool opens;
  };
  const Case cases[] = {
      {__LINE__, pages.page(0), kPage, true},
      {__LINE__, pages.page(0) + kPage - 1, 1, true},
      {__LINE__, pages.page(0), kPage + 1, false},   // runs into the hole
      {__LINE__, pages.page(1) + 8, 8, false},       // inside the hole
      {__LINE__, pages.page(2), kPage, true},
      {__LINE__, pages.page(2) + 1, kPage, false},   // runs into the unreadable page
      {__LINE__, pages.page(3), 1, false},
      {__LINE__, nullptr, 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string name = CallerName(c.start, c.length);
    VEKHANDLE h = 99;
    const VEKERR code = kVekOpenU8(name.c_str(), 2, &h);
    if (c.opens) {
      EXPECT_EQ(code, 0u);
      EXPECT_EQ(kVekClose(h), 0u);
    } else {
      EXPECT_EQ(code, API_PARAMETER_ERR);
      EXPECT_EQ(h, 0u);
      EXPECT_EQ(LastRecorded(), API_PARAMETER_ERR);
      EXPECT_NE(RecordedText().find(name), std::string::npos);
    }
  }
}

TEST_F(MemFileTest, NamedFileLifecycle) {
  VEKHANDLE h = 0;
  // Without the create bit a missing memory file cannot be opened.
  EXPECT_EQ(kVekOpenU8("*life", 4, &h), FILE_OPEN_ERR);
  EXPECT_EQ(kVekOpenU8("*life", 6, &h), FILE_OPEN_ERR);
  EXPECT_EQ(kVekOpenU8("*life", 2, &h), API_PARAMETER_ERR);  // not caller memory either
  EXPECT_EQ(h, 0u);

  h = MustOpen("*life", 5);
  unsigned got = 7;
  char buf[16];
  EXPECT_EQ(kVekRead(h, buf, 10, &got), FILE_READ_ERR);  // mode 5 cannot read
  MustWrite(h, "hello world");
  // Open for writing: a second writer is refused, a reader gets its own handle.
  VEKHANDLE other = 0;
  EXPECT_EQ(kVekOpenU8("*life", 4, &other), FILE_OPEN_ERR);
  other = MustOpen("*life", 2);
  EXPECT_EQ(PositionOf(other), 0u);
  EXPECT_EQ(ReadRest(other), "hello world");
  EXPECT_EQ(kVekClose(other), 0u);
  EXPECT_EQ(kVekClose(h), 0u);

  // Closed, the file keeps its data; read-only reopening shrinks its capacity to its size.
  VEKHANDLE again = MustOpen("*life", 2);
  EXPECT_EQ(again, h);
  EXPECT_EQ(CapacityOf(again), 11u);
  EXPECT_EQ(ReadRest(again), "hello world");
  EXPECT_EQ(kVekClose(again), 0u);

  again = MustOpen("*life", 6);
  ASSERT_EQ(kVekSeek(again, 6, 0), 0u);
  MustWrite(again, "there, you");
  ASSERT_EQ(kVekSeek(again, 0, 0), 0u);
  EXPECT_EQ(ReadRest(again), "hello there, you");
  EXPECT_EQ(kVekClose(again), 0u);

  // Mode 5 empties it.
  again = MustOpen("*life", 5);
  EXPECT_EQ(SizeOf(again), 0u);
  EXPECT_EQ(kVekClose(again), 0u);
  again = MustOpen("*life", 2);
  EXPECT_EQ(ReadRest(again), "");
  EXPECT_EQ(kVekClose(again), 0u);
}

TEST_F(MemFileTest, ReadingAtAndPastTheEnd) {
  VEKHANDLE h = MustOpen("*ends", 7);
  char buf[64];
  unsigned got = 9;
  EXPECT_EQ(kVekRead(h, buf, 10, &got), 0u);
  EXPECT_EQ(got, 0u);
  MustWrite(h, std::string(100, 'a'));
  EXPECT_EQ(SizeOf(h), 100u);
  EXPECT_EQ(CapacityOf(h), 8192u);
  ASSERT_EQ(kVekSeek(h, 50, 0), 0u);
  MustWrite(h, std::string(10, 'b'));
  EXPECT_EQ(SizeOf(h), 100u);  // a write inside the data does not shrink it
  ASSERT_EQ(kVekSeek(h, 90, 0), 0u);
  EXPECT_EQ(kVekRead(h, buf, 64, &got), 0u);
  EXPECT_EQ(got, 10u);
  EXPECT_TRUE(VekEOF(h));
  ASSERT_EQ(kVekSeek(h, 99, 0), 0u);
  EXPECT_FALSE(VekEOF(h));
  EXPECT_TRUE(VekEOF(0));  // no position can be told
  EXPECT_EQ(kVekClose(h), 0u);
}

TEST_F(MemFileTest, GrowthFollowsTheSizeClasses) {
  struct Case {
    int line;
    size_t first;          // bytes written to a new file
    uint64_t capacity;     // its capacity then
    uint64_t afterOneMore;  // after one more byte at the end
  };
  const Case cases[] = {
      {__LINE__, 100, 8192, 8192},
      {__LINE__, 8191, 8192, 16384},  // a write ending exactly at the capacity grows it
      {__LINE__, 8192, 16384, 16384},
      {__LINE__, 122879, 122880, 131072},     // below 0x20000: one spare unit
      {__LINE__, 131071, 131072, 196608},     // from 0x20000: eight
      {__LINE__, 1048575, 1048576, 1572864},  // from 0x100000: sixty-four
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string name = "*grow" + std::to_string(c.line);
    VEKHANDLE h = MustOpen(name, 7);
    std::string data(c.first, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    MustWrite(h, data);
    EXPECT_EQ(CapacityOf(h), c.capacity);
    MustWrite(h, "!");
    EXPECT_EQ(CapacityOf(h), c.afterOneMore);
    ASSERT_EQ(kVekSeek(h, 0, 0), 0u);
    EXPECT_EQ(ReadRest(h, 65536), data + "!");
    EXPECT_EQ(kVekClose(h), 0u);
  }
}

TEST_F(MemFileTest, SeekClampsAndSaturates) {
  VEKHANDLE h = MustOpen("*seek", 7);
  MustWrite(h, std::string(20, 'x'));
  struct Case {
    int line;
    int64_t offset;
    int origin;
    uint64_t want;
  };
  const Case cases[] = {
      {__LINE__, 3, 0, 3},          {__LINE__, -5, 0, 0},
      {__LINE__, 5, 2, 20},         {__LINE__, -4, 2, 16},
      {__LINE__, -2, 1, 14},        {__LINE__, INT64_MAX, 1, 20},
      {__LINE__, INT64_MIN, 2, 0},  {__LINE__, INT64_MAX, 2, 20},
      {__LINE__, INT64_MIN, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(kVekSeek(h, c.offset, c.origin), 0u);
    EXPECT_EQ(PositionOf(h), c.want);
  }
  EXPECT_EQ(kVekSeek(h, 0, 3), FILE_SEEK_ERR);
  EXPECT_EQ(LastRecorded(), FILE_SEEK_ERR);
  EXPECT_EQ(kVekClose(h), 0u);
}

TEST_F(MemFileTest, SetFileSize) {
  VEKHANDLE h = MustOpen("*sized", 7);
  MustWrite(h, std::string(300, 'q'));
  const uint64_t capacity = CapacityOf(h);
  EXPECT_EQ(kVekSetFileSize(h, 0), 0u);
  EXPECT_EQ(SizeOf(h), 0u);
  EXPECT_EQ(CapacityOf(h), capacity);
  ASSERT_EQ(kVekSeek(h, 0, 0), 0u);
  EXPECT_EQ(ReadRest(h), "");

  // All ones means the position.
  MustWrite(h, "abcdef");
  ASSERT_EQ(kVekSeek(h, 4, 0), 0u);
  EXPECT_EQ(kVekSetFileSize(h, ~0ull), 0u);
  EXPECT_EQ(SizeOf(h), 4u);

  // Past the capacity an owned writable block grows; the new bytes read as zeros.
  EXPECT_EQ(kVekSetFileSize(h, 100000), 0u);
  EXPECT_GT(CapacityOf(h), 100000u);
  ASSERT_EQ(kVekSeek(h, 0, 0), 0u);
  const std::string all = ReadRest(h);
  ASSERT_EQ(all.size(), 100000u);
  EXPECT_EQ(all.substr(0, 4), "abcd");
  EXPECT_EQ(all.find_first_not_of('\0', 99000), std::string::npos);
  EXPECT_EQ(kVekClose(h), 0u);

  // A read-only handle cannot reach past its block.
  h = MustOpen("*sized", 2);
  EXPECT_EQ(kVekSetFileSize(h, 100001), FILE_WRITE_ERR);
  EXPECT_EQ(kVekSetFileSize(h, 10), 0u);
  EXPECT_EQ(kVekClose(h), 0u);
}

TEST_F(MemFileTest, HandlesSharingABlockFollowItWhenItGrows) {
  VEKHANDLE writer = MustOpen("*shared", 7);
  std::string start(100, '\0');
  for (size_t i = 0; i < start.size(); ++i) start[i] = static_cast<char>(i);
  MustWrite(writer, start);

  VEKHANDLE reader = MustOpen("*shared", 2);
  char buf[40];
  unsigned got = 0;
  ASSERT_EQ(kVekRead(reader, buf, 40, &got), 0u);
  VEKHANDLE view = 0;
  ASSERT_EQ(kVekOpenAtOffset(reader, 2, &view), 0u);
  EXPECT_EQ(PositionOf(view), 0u);

  // Many growths move the block; the other handles must follow it (ASan sees any
  // read of the old one).
  const std::string more(1 << 20, 'm');
  for (int i = 0; i < 4; ++i) MustWrite(writer, more);
  EXPECT_EQ(SizeOf(writer), 100u + 4 * more.size());

  EXPECT_EQ(ReadRest(reader), start.substr(40));
  EXPECT_EQ(ReadRest(view), start.substr(40));
  unsigned char* block = nullptr;
  uint64_t length = 0;
  ASSERT_EQ(kVekGetMemFilePtr(view, &block, &length), 0u);
  ASSERT_EQ(kVekGetMemFilePtr("*shared", &block, &length), 0u);
  EXPECT_EQ(length, 100u + 4 * more.size());
  EXPECT_EQ(std::memcmp(block, start.data(), 100), 0);

  EXPECT_EQ(kVekClose(writer), 0u);
  EXPECT_EQ(kVekClose(reader), 0u);
  EXPECT_EQ(ReadRest(view), "");
  EXPECT_EQ(kVekClose(view), 0u);
  // The created file lives on with all its data.
  writer = MustOpen("*shared", 2);
  EXPECT_EQ(SizeOf(writer), 100u + 4 * more.size());
  EXPECT_EQ(kVekClose(writer), 0u);
}

TEST_F(MemFileTest, ViewsStartAtTheirOffsetAndAreNeverFoundByName) {
  Pages pages(1);
  // A caller-memory handle holds the lowest free entry for a moment, so that the
  // view lands below the original.
  VEKHANDLE placeholder = MustOpen(CallerName(pages.page(0), 8), 2);
  VEKHANDLE original = MustOpen("*viewed", 7);
  MustWrite(original, "0123456789");
  ASSERT_EQ(kVekClose(original), 0u);
  ASSERT_EQ(kVekClose(placeholder), 0u);

  original = MustOpen("*viewed", 2);
  char buf[3];
  unsigned got = 0;
  ASSERT_EQ(kVekRead(original, buf, 3, &got), 0u);
  VEKHANDLE view = 0;
  EXPECT_EQ(kVekOpenAtOffset(original, 4, &view), FILE_NOT_IMPLEMENTED_ERR);
  ASSERT_EQ(kVekOpenAtOffset(original, 2, &view), 0u);
  EXPECT_LT(view, original);
  EXPECT_EQ(SizeOf(view), 7u);
  EXPECT_EQ(ReadRest(view), "3456789");
  ASSERT_EQ(kVekSeek(view, 2, 0), 0u);
  EXPECT_EQ(ReadRest(view), "56789");
  unsigned char* block = nullptr;
  uint64_t length = 0;
  ASSERT_EQ(kVekGetMemFilePtr(view, &block, &length), 0u);
  EXPECT_EQ(length, 10u);  // counted from the block start

  // Closed, the original is what the name finds, not the view.
  ASSERT_EQ(kVekClose(original), 0u);
  VEKHANDLE byName = MustOpen("*viewed", 2);
  EXPECT_EQ(byName, original);
  EXPECT_EQ(ReadRest(byName), "0123456789");
  EXPECT_EQ(kVekClose(byName), 0u);
  EXPECT_EQ(kVekClose(view), 0u);

  // A writable handle has no views.
  VEKHANDLE writable = MustOpen("*viewed", 6);
  EXPECT_EQ(kVekOpenAtOffset(writable, 2, &view), FILE_NOT_IMPLEMENTED_ERR);
  EXPECT_EQ(LastRecorded(), FILE_NOT_IMPLEMENTED_ERR);
  EXPECT_EQ(kVekClose(writable), 0u);
}

TEST_F(MemFileTest, ANamedFileThatLooksLikeCallerMemoryKeepsItsData) {
  char buffer[32] = "caller's own bytes";
  const std::string name = CallerName(buffer, sizeof buffer);
  VEKHANDLE h = MustOpen(name, 5);
  MustWrite(h, "file data");
  ASSERT_EQ(kVekClose(h), 0u);
  h = MustOpen(name, 2);
  EXPECT_EQ(ReadRest(h), "file data");
  EXPECT_EQ(kVekClose(h), 0u);
  EXPECT_STREQ(buffer, "caller's own bytes");
}

TEST_F(MemFileTest, TemporaryEntriesGoAtClose) {
  VEKHANDLE h = MustOpen("*temp", 5);
  MustWrite(h, "kept");
  EXPECT_EQ(kVekMakePermanent(h, 0), 0u);  // the create bit keeps it anyway
  ASSERT_EQ(kVekClose(h), 0u);
  h = MustOpen("*temp", 2);
  EXPECT_EQ(ReadRest(h), "kept");
  // Reopened without the create bit and marked temporary, it goes at close.
  EXPECT_EQ(kVekMakePermanent(h, 0), 0u);
  ASSERT_EQ(kVekClose(h), 0u);
  VEKHANDLE gone = 0;
  EXPECT_EQ(kVekOpenU8("*temp", 2, &gone), API_PARAMETER_ERR);
  unsigned char* block = nullptr;
  uint64_t length = 0;
  EXPECT_EQ(kVekGetMemFilePtr("*temp", &block, &length), FILE_ACCESS_ERR);

  // Only memory handles have the mark.
  EXPECT_EQ(kVekMakePermanent(0, 1), FILE_ERR);
  EXPECT_EQ(kVekIsMemFile(0), FILE_ERR);
  EXPECT_EQ(kVekIsMemFile(150), FILE_ERR);
}

TEST_F(MemFileTest, AClosedHandleIsRefusedWithoutUse) {
  VEKHANDLE h = MustOpen("*stale", 7);
  MustWrite(h, "abc");
  VEKHANDLE second = MustOpen("*stale", 2);
  ASSERT_EQ(kVekClose(second), 0u);
  ASSERT_EQ(kVekClose(h), 0u);
  char buf[4];
  unsigned got = 5;
  for (VEKHANDLE stale : {h, second}) {
    SCOPED_TRACE(stale);
    EXPECT_EQ(kVekRead(stale, buf, 3, &got), API_PARAMETER_ERR);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(kVekWrite(stale, "x", 1, &got), API_PARAMETER_ERR);
    EXPECT_EQ(kVekSeek(stale, 0, 0), API_PARAMETER_ERR);
    EXPECT_EQ(kVekClose(stale), API_PARAMETER_ERR);
  }
  // The closed file itself is untouched by those calls.
  h = MustOpen("*stale", 2);
  EXPECT_EQ(ReadRest(h), "abc");
  EXPECT_EQ(kVekClose(h), 0u);
}

TEST_F(MemFileTest, ParameterErrors) {
  VEKHANDLE h = 5;
  EXPECT_EQ(kVekOpenU8(nullptr, 2, &h), API_PARAMETER_ERR);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(kVekOpenU8("*p", 5, nullptr), API_PARAMETER_ERR);
  EXPECT_EQ(kVekOpenW(nullptr, 2, &h), API_PARAMETER_ERR);
  EXPECT_EQ(kVekOpenA(nullptr, 2, &h), API_PARAMETER_ERR);
  unsigned got;
  char buf[1];
  EXPECT_EQ(kVekRead(0, buf, 1, &got), API_PARAMETER_ERR);
  EXPECT_EQ(LastRecorded(), API_PARAMETER_ERR);
  EXPECT_EQ(kVekWrite(0, buf, 1, &got), API_PARAMETER_ERR);
  EXPECT_EQ(kVekSeek(0, 0, 0), API_PARAMETER_ERR);
  uint64_t value;
  EXPECT_EQ(kVekTell(0, &value), API_PARAMETER_ERR);
  EXPECT_EQ(kVekGetFileSize(0, &value), API_PARAMETER_ERR);
  EXPECT_EQ(kVekSetFileSize(0, 1), API_PARAMETER_ERR);
  EXPECT_EQ(kVekCommit(0), API_PARAMETER_ERR);
  EXPECT_EQ(kVekClose(0), 0u);
  EXPECT_EQ(kVekOpenAtOffset(0, 2, &h), API_PARAMETER_ERR);
  unsigned char* block;
  EXPECT_EQ(kVekGetMemFilePtr(static_cast<const char*>(nullptr), &block, &value), API_PARAMETER_ERR);
  EXPECT_EQ(kVekWriteString(0, nullptr), API_PARAMETER_ERR);
}

}  // namespace
