// Buffered streams: the window's back-end calls counted through a recording plain
// back-end, its edge positions, its write-out lines, and random transfer sequences
// that must agree call for call with an unbuffered stream.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "BackendUtil.h"
#include "Engine/Include/FMFlags.h"
#include "Engine/Include/FMStream.h"
#include "FMFixture.h"
#include "FileManager/CBuffer.h"
#include "FileManager/CFMFileBuffered.h"
#include "FileManager/FMRaise.h"
#include "StreamLog.h"

namespace {

// A plain back-end that records the transfer calls made on it.
class SpyFile : public CNormalFile {
 public:
  struct Call {
    char op;  // 'r' read, 'w' write, 's' seek, 't' tell, 'z' size, 'c' commit, 'x' set size
    uint64_t value;  // bytes asked for, or the seek offset
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  bool failWrites = false;
  int closes = 0;

  uint32_t Read(CFileHandle* h, void* buffer, uint32_t count) override {
    calls.push_back({'r', count});
    return CNormalFile::Read(h, buffer, count);
  }
  uint32_t Write(CFileHandle* h, const void* buffer, uint32_t count) override {
    calls.push_back({'w', count});
    if (failWrites) vek::fm::Raise(FILE_WRITE_ERR, "spy", __LINE__);
    return CNormalFile::Write(h, buffer, count);
  }
  uint64_t Seek(CFileHandle* h, int64_t offset, uint32_t origin) override {
    calls.push_back({'s', static_cast<uint64_t>(offset)});
    return CNormalFile::Seek(h, offset, origin);
  }
  uint64_t Tell(CFileHandle* h) override {
    calls.push_back({'t', 0});
    return CNormalFile::Tell(h);
  }
  uint64_t GetSize(CFileHandle* h) override {
    calls.push_back({'z', 0});
    return CNormalFile::GetSize(h);
  }
  void Commit(CFileHandle* h, CFileHandle* parent) override {
    calls.push_back({'c', 0});
    CNormalFile::Commit(h, parent);
  }
  void SetSize(CFileHandle* h, uint64_t size) override {
    calls.push_back({'x', size});
    CNormalFile::SetSize(h, size);
  }
  void Close(CFileHandle* h) override {
    ++closes;
    CNormalFile::Close(h);
  }

  size_t Count(char op) const {
    size_t n = 0;
    for (const Call& c : calls) n += c.op == op ? 1 : 0;
    return n;
  }
};

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

class Buffered : public FMFixture {
 protected:
  void TearDown() override {
    Close();
    FMFixture::TearDown();
  }

  // Opens name through a binding over the spy; the spy's record starts empty.
  void Open(const std::string& name, uint32_t mode) {
    m_binding = std::make_unique<CFMFileBuffered>(&m_spy);
    m_binding->Open(&m_h, WPath(name).c_str(), mode, nullptr);
    m_spy.calls.clear();
  }
  void Close() {
    if (m_h == nullptr) return;
    try {
      m_binding->Close(m_h);
    } catch (...) {
    }
    delete m_h;
    m_h = nullptr;
  }
  uint32_t Write(const std::string& data) {
    return m_binding->Write(m_h, data.data(), static_cast<uint32_t>(data.size()));
  }
  std::string Read(uint32_t count) {
    std::string out(count, '\0');
    out.resize(m_binding->Read(m_h, out.data(), count));
    return out;
  }
  uint64_t Seek(int64_t offset, uint32_t origin) { return m_binding->Seek(m_h, offset, origin); }
  uint64_t Tell() { return m_binding->Tell(m_h); }

  SpyFile m_spy;
  std::unique_ptr<CFMFileBuffered> m_binding;
  CFileHandle* m_h = nullptr;
};

constexpr uint32_t kNew = FM_RDWR | FM_CREATE | FM_BUFFERED;
constexpr uint32_t kOld = FM_RDWR | FM_BUFFERED;

TEST_F(Buffered, SmallWritesReachTheBackEndAsOneWriteAtCommit) {
  Open("f", kNew);
  const std::string data = Pattern(1000);
  ASSERT_EQ(100u, Write(data.substr(0, 100)));
  EXPECT_EQ(0u, m_spy.Count('w'));
  const size_t afterFirst = m_spy.calls.size();
  for (size_t i = 1; i < 10; ++i) ASSERT_EQ(100u, Write(data.substr(i * 100, 100)));
  EXPECT_EQ(1000u, Tell());
  EXPECT_EQ(afterFirst, m_spy.calls.size()) << "writes inside the window made back-end calls";
  EXPECT_EQ(0u, std::filesystem::file_size(Path("f")));

  m_binding->Commit(m_h, nullptr);
  ASSERT_EQ(1u, m_spy.Count('w'));
  for (const SpyFile::Call& c : m_spy.calls) {
    if (c.op == 'w') {
      EXPECT_EQ(1000u, c.value);
    }
  }
  EXPECT_EQ(1000u, m_spy.GetSize(m_h));
  EXPECT_EQ(data, Content("f"));
}

TEST_F(Buffered, ReadsAndSeeksInsideTheWindowMakeNoBackEndCall) {
  const std::string data = Pattern(10000);
  Make("f", data);
  Open("f", kOld);
  EXPECT_EQ(data.substr(0, 10), Read(10));
  m_spy.calls.clear();
  EXPECT_EQ(100u, Seek(100, 0));
  EXPECT_EQ(data.substr(100, 50), Read(50));
  EXPECT_EQ(130u, Seek(-20, 1));
  EXPECT_EQ(data.substr(130, 20), Read(20));
  EXPECT_EQ(4000u, Seek(4000, 0));
  EXPECT_EQ(data.substr(4000, 96), Read(96));
  EXPECT_EQ(4096u, Tell());
  EXPECT_TRUE(m_spy.calls.empty());
  // The next byte lies beyond the window: one load from there.
  EXPECT_EQ(data.substr(4096, 4), Read(4));
  EXPECT_EQ(1u, m_spy.Count('r'));
}

TEST_F(Buffered, SeekingBackInADirtyWindowThenCommittingKeepsThePosition) {
  Open("f", kNew);
  std::string data = Pattern(1000);
  Write(data);
  EXPECT_EQ(200u, Seek(200, 0));
  m_binding->Commit(m_h, nullptr);
  EXPECT_EQ(200u, Tell());
  Write("XYZ");
  m_binding->Commit(m_h, nullptr);
  data.replace(200, 3, "XYZ");
  EXPECT_EQ(data, Content("f"));
  EXPECT_EQ(203u, Tell());
}

TEST_F(Buffered, TheEndCountsBytesStillInTheWindow) {
  Make("f", Pattern(300));
  Open("f", kOld);
  Seek(300, 0);
  Write(Pattern(700));
  EXPECT_EQ(300u, std::filesystem::file_size(Path("f")));
  EXPECT_EQ(1000u, Seek(0, 2));
  EXPECT_EQ(990u, Seek(-10, 2));
  // Out of the window: written out first, then the back-end's own end.
  EXPECT_EQ(1100u, Seek(100, 2));
  EXPECT_EQ(1000u, std::filesystem::file_size(Path("f")));
  // A read there loads an empty window past the end; it makes the stream no longer.
  EXPECT_EQ("", Read(10));
  EXPECT_EQ(1000u, Seek(0, 2));
  // After a large write the back-end may still hold its tail: the end is its seek's.
  Seek(1100, 0);
  Write(Pattern(5000));
  EXPECT_EQ(6100u, Seek(0, 2));
}

TEST_F(Buffered, LargeTransfersBypassTheWindowAfterWritingItOut) {
  std::string data = Pattern(12000);
  Make("f", data);
  Open("f", kOld);
  Seek(100, 0);
  Write("abc");
  data.replace(100, 3, "abc");
  m_spy.calls.clear();
  EXPECT_EQ(data.substr(103, 5000), Read(5000));
  ASSERT_EQ(1u, m_spy.Count('w'));
  ASSERT_EQ(1u, m_spy.Count('r'));
  EXPECT_EQ((SpyFile::Call{'w', 4096}), m_spy.calls[1]);
  EXPECT_EQ((SpyFile::Call{'r', 5000}), m_spy.calls.back());
  EXPECT_EQ(data.substr(0, 200), Content("f").substr(0, 200));
  EXPECT_EQ(5103u, Tell());

  // A clean window: the back-end is moved back from where the load left it.
  EXPECT_EQ(data.substr(5103, 10), Read(10));
  m_spy.calls.clear();
  const std::string big = Pattern(4097);
  EXPECT_EQ(4097u, Write(big));
  EXPECT_EQ(0u, m_spy.Count('r'));
  EXPECT_EQ((SpyFile::Call{'s', 5113}), m_spy.calls[m_spy.calls.size() - 2]);
  data.replace(5113, 4097, big);
  m_binding->Commit(m_h, nullptr);
  EXPECT_EQ(data, Content("f"));
}

TEST_F(Buffered, ReadsStopAtTheEndAndAtTheWindowsValidBytes) {
  const std::string data = Pattern(100);
  Make("f", data);
  Open("f", kOld);
  EXPECT_EQ(90u, Seek(90, 0));
  EXPECT_EQ(data.substr(90), Read(50));
  EXPECT_EQ("", Read(50));
  EXPECT_EQ(100u, Seek(0, 2));
  EXPECT_EQ("", Read(1));
  // A window that holds only what was written: a read from inside it gives no more.
  Open("g", kNew);
  Write("0123456789");
  Seek(4, 0);
  EXPECT_EQ("456789", Read(100));
}

TEST_F(Buffered, OnlyStreamsOpenedWithTheBitGetAWindow) {
  Make("f", "x");
  std::filesystem::create_directories(Path("d"));
  struct Case {
    int line;
    std::string name;
    uint32_t mode;
    bool window;
  };
  const Case cases[] = {
      {__LINE__, "f", FM_READ | FM_BUFFERED, true},
      {__LINE__, "f", FM_READ, false},
      {__LINE__, "d/", FM_READ | FM_BUFFERED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Open(c.name, c.mode);
    EXPECT_EQ(c.window, m_binding->Window() != nullptr);
    Close();
  }
}

TEST_F(Buffered, RelativeSeekAfterALoadCountsFromTheLogicalPosition) {
  const std::string data = Pattern(10000);
  Make("f", data);
  Open("f", kOld);
  EXPECT_EQ(data.substr(0, 10), Read(10));  // the load left the back-end at 4096
  EXPECT_EQ(5010u, Seek(5000, 1));
  EXPECT_EQ(5010u, Tell());
  EXPECT_EQ(data.substr(5010, 4), Read(4));
}

TEST_F(Buffered, ASizeChangeLeavesNoOldBytesInTheWindow) {
  Make("f", Pattern(100));
  Open("f", kOld);
  Read(10);
  m_binding->SetStreamSize(m_h, 50);
  EXPECT_EQ(60u, Seek(60, 0));
  EXPECT_EQ("", Read(20));
  EXPECT_EQ(40u, Seek(40, 0));
  EXPECT_EQ(Pattern(100).substr(40, 10), Read(20));
}

TEST_F(Buffered, CloseWritesTheWindowOutAndClosesEvenWhenThatFails) {
  Open("f", kNew);
  Write("kept");
  Close();
  EXPECT_EQ("kept", Content("f"));
  EXPECT_EQ(1, m_spy.closes);

  Open("g", kNew);
  Write("lost");
  m_spy.failWrites = true;
  EXPECT_EQ(FILE_WRITE_ERR, CodeOf([&] { m_binding->Close(m_h); }));
  EXPECT_EQ(2, m_spy.closes);
  EXPECT_EQ(nullptr, m_binding->Window());
  delete m_h;
  m_h = nullptr;
}

TEST_F(Buffered, LoadsAndWriteOutsAreTraced) {
  Make("f", Pattern(5000));
  StreamLog log;
  Open("f", kOld);
  Seek(4500, 0);
  Write("z");
  m_binding->Commit(m_h, nullptr);
  std::vector<std::string> lines;
  for (const auto& l : log.Take()) {
    if (l.file == "..\\..\\FileManager\\CBuffer") lines.push_back(l.text);
  }
  // Seek: nothing to write out, neither before the load nor in it, then the load
  // of 500 bytes at 4500; write: inside the window; commit: the dirty window is
  // written without a line.
  const std::vector<std::string> want = {"CBuffer::WriteOut : from = 0, size = 0",
                                         "CBuffer::WriteOut : from = 0, size = 0",
                                         "CBuffer::WriteOut : from = 4500, size = 500"};
  EXPECT_EQ(want, lines);
}

TEST_F(Buffered, AClonesPositionAndContentAreTheStreams) {
  CFMStreamExcp s(WPath("f").c_str(), FM_RDWR | FM_CREATE | FM_BUFFERED | FM_SHARE_DENY_NONE);
  ASSERT_EQ(5u, s.Write("hello", 5));
  CFMStreamExcp clone;
  s.Clone(clone);
  EXPECT_EQ(5u, clone.Tell());
  EXPECT_EQ(5u, s.Tell());
  char buf[8] = {};
  clone.Seek(0, 0);
  EXPECT_EQ(5u, clone.Read(buf, sizeof buf));
  EXPECT_EQ("hello", std::string(buf, 5));
  EXPECT_EQ(2u, s.Write("!!", 2));
  s.Commit();
  EXPECT_EQ("hello!!", Content("f"));
}

// The whole content of a stream, read through an unbuffered one.
std::string StreamContent(const std::u16string& path) {
  CFMStreamExcp s(path.c_str(), FM_READ);
  std::string out(s.GetStreamSize(), '\0');
  out.resize(s.Read(out.data(), static_cast<uint32_t>(out.size())));
  return out;
}

// Random transfers on a buffered and an unbuffered stream of the same content,
// both opened with the extra mode bits: every result and every byte read must
// agree, and so must the contents at the end.
void Agree(const std::u16string& a, const std::u16string& b, uint32_t extra = 0) {
  const uint32_t sizes[] = {1, 7, 64, 100, 1000, 4095, 4096, 4097, 5000, 9000};
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const std::string start = Pattern(rng() % 20000);
    for (const std::u16string* path : {&a, &b}) {
      CFMStreamExcp s(path->c_str(), FM_RDWR | FM_OPEN_OR_CREATE);
      s.SetStreamSize(0);
      s.Seek(0, 0);
      s.Write(start.data(), static_cast<uint32_t>(start.size()));
    }
    CFMStreamExcp buffered(a.c_str(), FM_RDWR | FM_BUFFERED | FM_SHARE_DENY_NONE | extra);
    CFMStreamExcp plain(b.c_str(), FM_RDWR | FM_SHARE_DENY_NONE | extra);
    ASSERT_TRUE(buffered.IsOpen());
    ASSERT_TRUE(plain.IsOpen());
    uint64_t size = start.size();  // an upper bound on both streams' size
    for (int step = 0; step < 600; ++step) {
      SCOPED_TRACE(step);
      const uint32_t count = sizes[rng() % std::size(sizes)];
      const uint64_t position = plain.Tell();
      switch (rng() % 9) {
        case 0:
        case 1: {
          const std::string data = Pattern(count + 2).substr(rng() % 3);
          const auto n = static_cast<uint32_t>(data.size());
          ASSERT_EQ(plain.Write(data.data(), n), buffered.Write(data.data(), n));
          size = std::max(size, std::max(position + n, plain.Tell()));  // appends go to the end
          ASSERT_EQ(plain.Tell(), buffered.Tell());
          break;
        }
        case 2:
        case 3: {
          std::string x(count, '\0');
          std::string y(count, '\0');
          x.resize(plain.Read(x.data(), count));
          y.resize(buffered.Read(y.data(), count));
          ASSERT_EQ(x, y);
          break;
        }
        case 4: {
          const int64_t to = static_cast<int64_t>(rng() % (size + 200));
          ASSERT_EQ(plain.Seek(to, 0), buffered.Seek(to, 0));
          size = std::max(size, static_cast<uint64_t>(to));
          break;
        }
        case 5: {
          const int64_t by =
              static_cast<int64_t>(rng() % 9000) - static_cast<int64_t>(std::min<uint64_t>(position, 4500));
          ASSERT_EQ(plain.Seek(by, 1), buffered.Seek(by, 1));
          size = std::max(size, plain.Tell());
          break;
        }
        case 6: {
          ASSERT_EQ(plain.Seek(0, 2), buffered.Seek(0, 2));
          const int64_t back = -static_cast<int64_t>(rng() % (plain.Tell() + 1));
          ASSERT_EQ(plain.Seek(back, 2), buffered.Seek(back, 2));
          break;
        }
        case 7:
          plain.Commit();
          buffered.Commit();
          ASSERT_EQ(plain.GetStreamSize(), buffered.GetStreamSize());
          ASSERT_EQ(plain.Tell(), buffered.Tell());
          break;
        case 8:
          if (rng() % 4 == 0) {
            const uint64_t to = rng() % (size + 100);
            plain.SetStreamSize(to);
            buffered.SetStreamSize(to);
            size = std::max(size, to);
          }
          ASSERT_EQ(plain.Tell(), buffered.Tell());
          break;
      }
    }
    plain.Close();
    buffered.Close();
    ASSERT_EQ(StreamContent(b), StreamContent(a));
  }
}

TEST_F(Buffered, PlainFilesAgreeWithAnUnbufferedStream) { Agree(WPath("a"), WPath("b")); }

TEST_F(Buffered, CompoundStreamsAgreeWithAnUnbufferedStream) {
  Agree(WPath("a.cmp") + u"|s1|data", WPath("b.cmp") + u"|s1|data");
}

TEST_F(Buffered, MemoryFilesAgreeWithAnUnbufferedStream) {
  const std::string id = std::to_string(getpid());
  Agree(u"*buffered-a-" + std::u16string(id.begin(), id.end()), u"*buffered-b-" + std::u16string(id.begin(), id.end()));
}

// An appending stream writes at the end whatever its position, so the window may
// hold only the bytes it appends: bytes it loaded must never be written again.
TEST_F(Buffered, AppendingStreamsAgreeWithAnUnbufferedStream) {
  {
    SCOPED_TRACE("plain");
    Agree(WPath("a"), WPath("b"), FM_APPEND);
  }
  {
    SCOPED_TRACE("compound");
    Agree(WPath("a.cmp") + u"|s1|data", WPath("b.cmp") + u"|s1|data", FM_APPEND);
  }
  {
    SCOPED_TRACE("memory");
    const std::string id = std::to_string(getpid());
    Agree(u"*append-a-" + std::u16string(id.begin(), id.end()), u"*append-b-" + std::u16string(id.begin(), id.end()),
          FM_APPEND);
  }
}

}  // namespace
