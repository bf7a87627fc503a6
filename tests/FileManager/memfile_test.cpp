// Memory files: creation by any open, names without case, exact block growth, the
// one-mapper rule, positions, sizes, removal, clones, copies through the utilities,
// and the refusals of everything a single stream has not.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BackendUtil.h"
#include "Engine/Include/FMStream.h"
#include "Engine/Include/FMUtil.h"
#include "FMFixture.h"
#include "FileManager/CManager.h"
#include "FileManager/CMemoryFile.h"
#include "FileManager/CPath.h"
#include "runtime/RmHeap.h"

namespace {

CMemoryFile& Memory() { return *static_cast<CMemoryFile*>(CFMManager::Instance()->Backend(kKindMemory)); }

CMemInformation* Entry(const std::u16string& name) { return CFMManager::Instance()->FindMemFile(name); }

// One memory-file handle of the back-end, closed and deleted at the end of its scope.
class CMemHeld {
 public:
  CMemHeld() = default;
  CMemHeld(const std::u16string& name, uint32_t mode) { EXPECT_EQ(0u, Open(name, mode)); }
  ~CMemHeld() { Reset(); }
  CMemHeld(const CMemHeld&) = delete;
  CMemHeld& operator=(const CMemHeld&) = delete;

  _FM_ERROR Open(const std::u16string& name, uint32_t mode) {
    Reset();
    return CodeOf([&] { Memory().Open(&m_h, name.c_str(), mode, nullptr); });
  }
  void Reset() {
    if (m_h == nullptr) return;
    try {
      Memory().Close(m_h);
    } catch (...) {
    }
    delete m_h;
    m_h = nullptr;
  }
  CFileHandle* get() const { return m_h; }
  CFileHandle** out() { return &m_h; }

  uint32_t Write(const std::string& bytes) {
    return Memory().Write(m_h, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  std::string Read(uint32_t count) {
    std::string bytes(count, '\0');
    bytes.resize(Memory().Read(m_h, bytes.data(), count));
    return bytes;
  }

 private:
  CFileHandle* m_h = nullptr;
};

// Replaces the heap's realloc or calloc for its scope: failing ones, or a realloc
// that hands out a block whose new bytes are not zero (as a reused heap block may
// be), so that a missing zero fill shows.
class CHeapSwap {
 public:
  enum Which { kFailingRealloc, kFailingCalloc, kDirtyRealloc };
  explicit CHeapSwap(Which which) {
    if (which == kFailingRealloc) vek::heap_calls().realloc = [](void*, size_t) -> void* { return nullptr; };
    if (which == kFailingCalloc) vek::heap_calls().calloc = [](size_t, size_t) -> void* { return nullptr; };
    if (which == kDirtyRealloc) vek::heap_calls().realloc = &DirtyRealloc;
  }
  ~CHeapSwap() { vek::heap_calls() = vek::default_heap_calls(); }

 private:
  static void* DirtyRealloc(void* old, size_t size) {
    void* grown = std::malloc(size);
    if (grown == nullptr) return nullptr;
    std::memset(grown, 0xA5, size);
    std::memcpy(grown, old, std::min(size, malloc_usable_size(old)));
    std::free(old);
    return grown;
  }
};

class MemoryFile : public FMFixture {};

}  // namespace

TEST_F(MemoryFile, AnyOpenCreatesAMissingFile) {
  EXPECT_EQ(FILE_ACCESS_ERR, CFMUtil::CheckStreamAccess(u"*a", 0));
  bool exists = true;
  ASSERT_EQ(0u, CFMUtil::IsExistingStream(u"*a", exists));
  EXPECT_FALSE(exists);

  CFMStreamExcp reader(u"*a", FM_READ);
  ASSERT_TRUE(reader.IsOpen());
  char buffer[8];
  EXPECT_EQ(0u, reader.Read(buffer, sizeof buffer));
  EXPECT_EQ(0u, reader.GetStreamSize());
  uint32_t type = 0;
  reader.GetStreamType(type);
  EXPECT_EQ(20u, type);

  ASSERT_EQ(0u, CFMUtil::IsExistingStream(u"*a", exists));
  EXPECT_TRUE(exists);
  EXPECT_EQ(0u, CFMUtil::CheckStreamAccess(u"*a", 6));
  ASSERT_NE(nullptr, Entry(u"*a"));
  EXPECT_EQ(4096u, Entry(u"*a")->m_capacity);
}

TEST_F(MemoryFile, NamesIgnoreCaseForContentAndSharing) {
  {
    CFMStreamExcp writer(u"*Buffer", FM_RDWR | FM_SHARE_DENY_WRITE);
    writer.Write("shared", 6);
    // The file register keys memory names without case too.
    CFMStreamExcp other;
    EXPECT_EQ(FILE_SHARE_ERR, CodeOf([&] { other.Open(u"*BUFFER", FM_WRITE); }));
    CFMStreamExcp reader(u"*BUFFER", FM_READ);
    char got[6];
    ASSERT_EQ(6u, reader.Read(got, 6));
    EXPECT_EQ("shared", std::string(got, 6));
  }
  EXPECT_EQ(Entry(u"*buffer"), Entry(u"*BuFfEr"));
}

TEST_F(MemoryFile, BlockGrowsToExactlyTheEndNeeded) {
  CMemHeld h(u"*grow", FM_RDWR);
  const std::string big(5000, 'g');
  EXPECT_EQ(5000u, h.Write(big));
  EXPECT_EQ(5000u, Entry(u"*grow")->m_capacity);
  EXPECT_EQ(1u, h.Write("!"));
  EXPECT_EQ(5001u, Entry(u"*grow")->m_capacity);

  unsigned char* base = nullptr;
  uint64_t size = 0;
  Memory().GetMemFilePtr(h.get(), base, size);
  EXPECT_EQ(Entry(u"*grow")->m_block, base);
  ASSERT_EQ(5001u, size);
  EXPECT_EQ(big + "!", std::string(reinterpret_cast<char*>(base), size));

  // Writing inside the capacity does not reallocate.
  Memory().Seek(h.get(), 10, 0);
  EXPECT_EQ(3u, h.Write("abc"));
  unsigned char* again = nullptr;
  Memory().GetMemFilePtr(h.get(), again, size);
  EXPECT_EQ(base, again);
  EXPECT_EQ(5001u, size);
}

TEST_F(MemoryFile, TwoHandlesShareBytesButCannotGrow) {
  CMemHeld a(u"*two", FM_RDWR);
  CMemHeld b(u"*two", FM_RDWR);
  ASSERT_EQ(4u, a.Write("abcd"));
  EXPECT_EQ("abcd", b.Read(10));
  ASSERT_EQ(2u, b.Write("XY"));
  Memory().Seek(a.get(), 0, 0);
  EXPECT_EQ("abcdXY", a.Read(10));

  // Every change that needs a larger block fails and leaves everything as it was.
  unsigned char* base = nullptr;
  uint64_t size = 0;
  Memory().GetMemFilePtr(a.get(), base, size);
  const std::string big(5000, 'z');
  EXPECT_EQ(FILE_MEM_ERR, CodeOf([&] { a.Write(big); }));
  EXPECT_EQ(FILE_MEM_ERR, CodeOf([&] { Memory().Seek(a.get(), 4097, 0); }));
  EXPECT_EQ(FILE_MEM_ERR, CodeOf([&] { Memory().SetSize(b.get(), 8192); }));
  EXPECT_EQ(6u, Memory().GetSize(a.get()));
  EXPECT_EQ(6u, Memory().Tell(a.get()));
  EXPECT_EQ(6u, Memory().Tell(b.get()));
  unsigned char* after = nullptr;
  Memory().GetMemFilePtr(b.get(), after, size);
  EXPECT_EQ(base, after);
  EXPECT_EQ("abcdXY", std::string(reinterpret_cast<char*>(after), size));
  EXPECT_EQ(2, Entry(u"*two")->m_mapCount);

  // Alone again, the handle grows the block.
  b.Reset();
  EXPECT_EQ(5000u, a.Write(big));
  EXPECT_EQ(5006u, Memory().GetSize(a.get()));
}

TEST_F(MemoryFile, AppendWritesAtTheEnd) {
  CMemHeld writer(u"*log", FM_RDWR);
  writer.Write("0123456789");
  CMemHeld appender(u"*log", FM_RDWR | FM_APPEND);
  Memory().Seek(appender.get(), 2, 0);
  EXPECT_EQ(2u, appender.Write("AB"));
  EXPECT_EQ(12u, Memory().Tell(appender.get()));
  Memory().Seek(writer.get(), 0, 0);
  EXPECT_EQ("0123456789AB", writer.Read(20));
}

TEST_F(MemoryFile, SeekTargets) {
  struct Case {
    int line;
    int64_t offset;
    uint32_t origin;
    _FM_ERROR code;
    uint64_t position;  // after the seek
    uint64_t size;      // after the seek
  };
  // Every case starts from a file of 100 bytes with the position at 40.
  const Case kCases[] = {
      {__LINE__, 500, 2, 0, 600, 600},  // past the end: the file grows
      {__LINE__, -10, 2, 0, 90, 100},
      {__LINE__, 5, 1, 0, 45, 100},
      {__LINE__, -41, 1, FILE_MEM_ERR, 40, 100},  // before the start
      {__LINE__, -1, 0, FILE_MEM_ERR, 40, 100},
      {__LINE__, 77, 5, 0, 0, 100},        // unknown origin: 0, offset ignored
      {__LINE__, 4096, 0, 0, 4096, 4096},  // up to the capacity, no growth
  };
  int round = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const std::u16string name = u"*seek" + std::u16string(1, static_cast<char16_t>(u'a' + round++));
    CMemHeld h(name, FM_RDWR);
    h.Write(std::string(100, 'x'));
    Memory().Seek(h.get(), 40, 0);
    uint64_t got = 0;
    EXPECT_EQ(c.code, CodeOf([&] { got = Memory().Seek(h.get(), c.offset, c.origin); }));
    if (c.code == 0) {
      EXPECT_EQ(c.position, got);
    }
    EXPECT_EQ(c.position, Memory().Tell(h.get()));
    EXPECT_EQ(c.size, Memory().GetSize(h.get()));
  }

  // The bytes a seek adds read as zero, inside the first block and past it.
  CHeapSwap dirty(CHeapSwap::kDirtyRealloc);
  CMemHeld h(u"*zeros", FM_RDWR);
  h.Write(std::string(100, 'x'));
  Memory().Seek(h.get(), 9900, 2);
  EXPECT_EQ(10000u, Entry(u"*zeros")->m_capacity);
  Memory().Seek(h.get(), 100, 0);
  EXPECT_EQ(std::string(9900, '\0'), h.Read(20000));
}

TEST_F(MemoryFile, SizeChangesZeroWhatTheyCut) {
  CMemHeld h(u"*size", FM_RDWR);
  CMemHeld other(u"*size", FM_READ);
  h.Write(std::string(100, 'x'));
  Memory().Seek(other.get(), 50, 0);
  Memory().SetSize(h.get(), 10);
  EXPECT_EQ(10u, Memory().Tell(h.get()));
  // The other handle's position is past the new end: it moves there, reads nothing.
  EXPECT_EQ(10u, Memory().Tell(other.get()));
  EXPECT_EQ("", other.Read(5));
  Memory().SetSize(h.get(), 100);
  EXPECT_EQ(10u, Memory().Tell(h.get()));
  Memory().Seek(h.get(), 0, 0);
  EXPECT_EQ(std::string(10, 'x') + std::string(90, '\0'), h.Read(200));
}

TEST_F(MemoryFile, ContentOutlivesHandlesUntilRemoved) {
  {
    CMemHeld h(u"*life", FM_RDWR);
    h.Write("kept");
  }
  {
    CMemHeld h(u"*life", FM_READ);
    EXPECT_EQ("kept", h.Read(10));
  }
  for (const uint32_t mode : {FM_RDWR | FM_CREATE, FM_RDWR | FM_OPEN_OR_CREATE}) {
    {
      CMemHeld h(u"*life", FM_RDWR);
      h.Write("again");
    }
    CMemHeld h(u"*life", mode);
    EXPECT_EQ(0u, Memory().GetSize(h.get()));
    EXPECT_EQ("", h.Read(10));
  }

  CMemHeld open(u"*life", FM_READ);
  EXPECT_EQ(FILE_MEM_ERR, CodeOf([&] { Memory().Remove(u"*life", nullptr, false); }));
  EXPECT_NE(nullptr, Entry(u"*life"));
  open.Reset();
  {
    CMemHeld h(u"*life", FM_RDWR);
    h.Write("old");
  }
  EXPECT_EQ(0u, CodeOf([&] { Memory().Remove(u"*LIFE", nullptr, false); }));
  EXPECT_EQ(nullptr, Entry(u"*life"));
  EXPECT_EQ(FILE_NOTFOUND_ERR, CodeOf([&] { Memory().Remove(u"*life", nullptr, false); }));
  CMemHeld fresh(u"*life", FM_READ);
  EXPECT_EQ(0u, Memory().GetSize(fresh.get()));
}

TEST_F(MemoryFile, RemovalThroughTheUtilities) {
  CFMStreamExcp s(u"*util", FM_RDWR);
  s.Write("x", 1);
  // The checked stream is registered: the utility refuses before the back-end.
  EXPECT_EQ(FILE_ACCESS_ERR, CFMUtil::RemoveStream(u"*util", false));
  s.Close();
  EXPECT_EQ(0u, CFMUtil::RemoveStream(u"*util", false));
  EXPECT_EQ(FILE_NOTFOUND_ERR, CFMUtil::RemoveStream(u"*util", false));

  // An unchecked stream is not registered; the back-end's own map count refuses.
  CFMStreamExcp unchecked(u"*util", FM_RDWR, FM_INTERNAL);
  EXPECT_EQ(FILE_MEM_ERR, CFMUtil::RemoveStream(u"*util", false));
}

TEST_F(MemoryFile, ClonesReadTheSameBytesAtTheirOwnPosition) {
  CFMStreamExcp s(u"*clone", FM_RDWR | FM_SHARE_DENY_NONE);
  s.Write("0123456789", 10);
  s.Seek(4, 0);
  CFMStreamExcp copy;
  s.Clone(copy);
  EXPECT_EQ(2, Entry(u"*clone")->m_mapCount);
  EXPECT_EQ(4u, copy.Tell());
  char got[3];
  ASSERT_EQ(3u, copy.Read(got, 3));
  EXPECT_EQ("456", std::string(got, 3));
  EXPECT_EQ(4u, s.Tell());
  s.Write("ab", 2);
  copy.Seek(0, 0);
  char all[10];
  ASSERT_EQ(10u, copy.Read(all, 10));
  EXPECT_EQ("0123ab6789", std::string(all, 10));
  copy.Close();
  EXPECT_EQ(1, Entry(u"*clone")->m_mapCount);
}

TEST_F(MemoryFile, MemPtrOfTheStream) {
  CFMStreamExcp s(u"*ptr", FM_RDWR);
  s.Write("block", 5);
  unsigned char* base = nullptr;
  uint64_t size = 0;
  ASSERT_EQ(0u, s.GetMemFilePtr(base, size));
  EXPECT_EQ(Entry(u"*ptr")->m_block, base);
  EXPECT_EQ("block", std::string(reinterpret_cast<char*>(base), size));
}

TEST_F(MemoryFile, CopiesAndMovesBetweenKinds) {
  Make("plain", "from disk");
  ASSERT_EQ(0u, CFMUtil::CopyStream(u"*copy", WPath("plain").c_str(), 0, false));
  {
    CFMStreamExcp s(u"*copy", FM_READ);
    char got[9];
    ASSERT_EQ(9u, s.Read(got, 9));
    EXPECT_EQ("from disk", std::string(got, 9));
  }
  ASSERT_EQ(0u, CFMUtil::CopyStream(WPath("back").c_str(), u"*copy", 0, false));
  EXPECT_EQ("from disk", Content("back"));

  ASSERT_EQ(0u, CFMUtil::MoveStream(u"*moved", u"*copy"));
  bool exists = true;
  ASSERT_EQ(0u, CFMUtil::IsExistingStream(u"*copy", exists));
  EXPECT_FALSE(exists);
  CMemHeld moved(u"*moved", FM_READ);
  EXPECT_EQ("from disk", moved.Read(20));

  // The back-end's base copy by paths.
  Memory().Copy(u"*copy2", u"*moved");
  CMemHeld copy2(u"*copy2", FM_READ);
  EXPECT_EQ("from disk", copy2.Read(20));
  // A copy onto the same file under another case is refused, not emptied.
  EXPECT_EQ(FILE_ACCESS_ERR, CFMUtil::CopyStream(u"*COPY2", u"*copy2", 0, false));
  EXPECT_EQ(9u, Memory().GetSize(copy2.get()));
}

TEST_F(MemoryFile, AllocationFailures) {
  {
    CHeapSwap failing(CHeapSwap::kFailingCalloc);
    CMemHeld h;
    EXPECT_EQ(FILE_MEM_ERR, h.Open(u"*nomem", FM_RDWR));
  }
  EXPECT_EQ(nullptr, Entry(u"*nomem"));

  CMemHeld h(u"*nomem", FM_RDWR);
  h.Write("abc");
  {
    CHeapSwap failing(CHeapSwap::kFailingRealloc);
    EXPECT_EQ(FILE_MEM_ERR, CodeOf([&] { h.Write(std::string(5000, 'q')); }));
    EXPECT_EQ(FILE_MEM_ERR, CodeOf([&] { Memory().SetSize(h.get(), 4097); }));
  }
  EXPECT_EQ(3u, Memory().GetSize(h.get()));
  EXPECT_EQ(3u, Memory().Tell(h.get()));
  EXPECT_EQ(4096u, Entry(u"*nomem")->m_capacity);
  EXPECT_EQ(1, Entry(u"*nomem")->m_mapCount);
  // The handle still works once the heap serves again.
  EXPECT_EQ(5000u, h.Write(std::string(5000, 'q')));
}

TEST_F(MemoryFile, WhatASingleStreamHasNotIsRefused) {
  CMemHeld h(u"*solo", FM_RDWR);
  CFileHandle* m = h.get();
  CFileHandle* out = nullptr;
  std::u16string text;
  char16_t name[16];
  uint16_t type = 0;
  bool found = false;
  CPath path(u"*solo");
  CMemoryFile& b = Memory();
  const std::vector<std::function<void()>> refused = {
      [&] { b.Move(u"*x", u"*solo"); },
      [&] { b.CopyTo(m, m); },
      [&] { b.IsExistingStorage(path); },
      [&] { b.OpenStream(m, u"s", FM_READ, &out, nullptr); },
      [&] { b.OpenStorage(m, u"s", FM_READ, &out, nullptr); },
      [&] { b.MoveElementTo(m, u"a", m, u"b"); },
      [&] { b.CopyElementTo(m, u"a", m, u"b"); },
      [&] { b.RemoveElement(m, u"a", false); },
      [&] { b.RenameElement(m, u"a", u"b"); },
      [&] { b.FirstElement(m, u"*", name, 16, type, found); },
      [&] { b.NextElement(m, name, 16, type, found); },
      [&] { b.IsExistingElement(m, u"a"); },
      [&] { b.GetRootName(path, text); },
      [&] { b.JoinStorageName(m, u"a", text); },
      [&] { b.JoinStreamName(m, u"a", text); },
      [&] { b.MakeStorageName(m, u"a", text); },
      [&] { b.MakeStreamName(m, u"a", text); },
      [&] { b.OpenRoot(path, &out, FM_READ, nullptr); },
      [&] { b.OpenPath(path, nullptr, &out, FM_READ, nullptr); },
      [&] { b.CopyStorageTo(m, m); },
  };
  for (size_t i = 0; i < refused.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(FILE_ACCESS_ERR, CodeOf(refused[i]));
  }
  EXPECT_EQ(nullptr, out);

  // A memory path naming nothing.
  CMemHeld bare;
  EXPECT_EQ(FILE_SYNTAX_ERR, bare.Open(u"*", FM_READ));

  // Closing a handle that has no view any more.
  CFileHandle* second = nullptr;
  b.Open(&second, u"*solo", FM_READ, nullptr);
  b.Close(second);
  EXPECT_EQ(FILE_SYNTAX_ERR, CodeOf([&] { b.Close(second); }));
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { b.Read(second, name, 4); }));
  delete second;
  EXPECT_EQ(1, Entry(u"*solo")->m_mapCount);
}

TEST_F(MemoryFile, ThreadsOnTheirOwnFilesAndReadersOfOneFile) {
  // The register serialises finding and creating names; each thread's own file and
  // the readers of one shared file need nothing more.
  const std::string shared(10000, 's');
  {
    CFMStreamExcp s(u"*shared", FM_RDWR | FM_SHARE_DENY_NONE);
    s.Write(shared.data(), static_cast<uint32_t>(shared.size()));
  }
  constexpr int kThreads = 4;
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &shared, &failures] {
      try {
        const std::u16string own = u"*own" + std::u16string(1, static_cast<char16_t>(u'0' + t));
        CFMStreamExcp mine(own.c_str(), FM_RDWR);
        const std::string chunk(1024, static_cast<char>('a' + t));
        for (int i = 0; i < 64; ++i) mine.Write(chunk.data(), 1024);
        CFMStreamExcp reader(u"*shared", FM_READ | FM_SHARE_DENY_NONE);
        std::string got(shared.size(), '\0');
        if (reader.Read(got.data(), static_cast<uint32_t>(got.size())) != got.size() || got != shared)
          failures[t] = "shared content";
        mine.Seek(0, 0);
        std::string back(64 * 1024, '\0');
        if (mine.Read(back.data(), static_cast<uint32_t>(back.size())) != back.size() ||
            back != std::string(64 * 1024, chunk[0]))
          failures[t] = "own content";
      } catch (const CFMError& e) {
        failures[t] = "raised " + std::to_string(e.get_m_Id());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ("", failures[t]) << "thread " << t;
    const std::u16string own = u"*own" + std::u16string(1, static_cast<char16_t>(u'0' + t));
    EXPECT_EQ(0u, CFMUtil::RemoveStream(own.c_str(), false));
  }
  EXPECT_EQ(0, Entry(u"*shared")->m_mapCount);
}
