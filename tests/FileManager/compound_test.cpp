// Compound files through the file manager: the open walk with its creation
// rules, sharing of open elements, stream input and output, enumeration, element
// operations, existence and access tests, removal, locks and the maps of modes
// and results. Files written here are read back by an independent reader
// (Debian's olefile) where their content matters.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BackendUtil.h"
#include "Engine/Include/FMStorage.h"
#include "Engine/Include/FMStream.h"
#include "Engine/Include/FMUtil.h"
#include "FMFixture.h"
#include "FileManager/CCompoundFile.h"
#include "FileManager/CPath.h"
#include "FileManager/FMUtil.h"
#include "StreamLog.h"
#include "platform/compound/Compound.h"

namespace {

constexpr uint32_t kRW = FM_RDWR | FM_SHARE_EXCLUSIVE;

CCompoundFile& Cmp() { return *static_cast<CCompoundFile*>(CFMManager::Instance()->Backend(2)); }

// A stream object that shows its back-end handle.
class Peek : public CFMStreamExcp {
 public:
  using CFMStreamExcp::CFMStreamExcp;
  using CFMStreamExcp::get_m_Handle;
};

// One compound back-end handle chain, closed and deleted at the end of its scope.
class CCmpHeld {
 public:
  CCmpHeld() = default;
  ~CCmpHeld() { Reset(); }
  CCmpHeld(const CCmpHeld&) = delete;
  CCmpHeld& operator=(const CCmpHeld&) = delete;
  _FM_ERROR Open(const std::u16string& path, uint32_t mode) {
    Reset();
    return CodeOf([&] { Cmp().Open(&m_h, path.c_str(), mode, nullptr); });
  }
  void Reset() {
    if (m_h == nullptr) return;
    Cmp().Close(m_h);
    delete m_h;
    m_h = nullptr;
  }
  CFileHandle* get() const { return m_h; }
  CFileHandle** out() { return &m_h; }

 private:
  CFileHandle* m_h = nullptr;
};

std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

// The independent reader's view of a file: one line per element, "path type size
// crc32", sorted.
std::string Oracle(const std::string& file) {
  int status = -1;
  const std::string out = Shell("/usr/bin/python3 " CFB_ORACLE " dump '" + file + "' 2>&1", &status);
  EXPECT_EQ(0, status) << out;
  return out;
}

std::string Crc(const std::string& data) {
  // The reader prints CRC-32 in eight hex digits; compute the same here.
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  char text[9];
  std::snprintf(text, sizeof text, "%08x", ~crc);
  return text;
}

std::string StreamLine(const std::string& path, const std::string& data) {
  return path + "\tstream\t" + std::to_string(data.size()) + "\t" + Crc(data) + "\n";
}
std::string StorageLine(const std::string& path) { return path + "\tstorage\t0\t0\n"; }

class Compound : public FMFixture {
 protected:
  // The compound path "<folder>/<file>|<tail>".
  std::u16string C(const std::string& file, const std::u16string& tail) const { return WPath(file) + u"|" + tail; }

  void Put(const std::u16string& path, const std::string& data, uint32_t mode = FM_WRITE | FM_OPEN_OR_CREATE) {
    CFMStreamExcp s;
    s.Open(path.c_str(), mode);
    ASSERT_EQ(data.size(), s.Write(data.data(), static_cast<uint32_t>(data.size())));
    s.Close();
  }
  std::string Get(const std::u16string& path) {
    CFMStreamExcp s;
    s.Open(path.c_str(), FM_READ);
    std::string out(1 << 16, '\0');
    out.resize(s.Read(out.data(), static_cast<uint32_t>(out.size())));
    return out;
  }
};

TEST(CompoundMaps, StorageModes) {
  const struct {
    uint32_t mode, stgm;
  } cases[] = {
      {FM_READ | FM_RDWR, 0x12},
      {FM_READ, 0x10},
      {0, 0x10},
      {FM_READ | FM_SHARE_DENY_WRITE, 0x20},
      {FM_READ | FM_SHARE_DENY_NONE, 0x10},  // only deny-write is not exclusive
      {FM_READ | FM_SHARE_DENY_READ, 0x10},
      {FM_WRITE | FM_CREATE, 0x1012},
      {FM_RDWR | FM_CREATE | FM_SHARE_DENY_WRITE, 0x1022},
  };
  for (const auto& c : cases) EXPECT_EQ(c.stgm, CompoundStorageMode(c.mode)) << std::hex << c.mode;
}

TEST(CompoundMaps, EngineResults) {
  const struct {
    HRESULT hr;
    _FM_ERROR code;
  } cases[] = {
      {STG_E_INVALIDFUNCTION, FILE_INVALIDFUNCTION_ERR}, {STG_E_FILENOTFOUND, FILE_NOTFOUND_ERR},
      {STG_E_TOOMANYOPENFILES, FILE_IO_ERR},             {STG_E_ACCESSDENIED, FILE_ACCESS_ERR},
      {STG_E_INSUFFICIENTMEMORY, FILE_MEM_ERR},          {STG_E_INVALIDPOINTER, FILE_INVALIDPOINTER_ERR},
      {STG_E_SHAREVIOLATION, FILE_SHARE_ERR},            {STG_E_LOCKVIOLATION, FILE_LOCKVIOLATION_ERR},
      {STG_E_FILEALREADYEXISTS, FILE_ALREADYEXIST_ERR},  {STG_E_INVALIDPARAMETER, FILE_INVALIDPARAMETER_ERR},
      {STG_E_MEDIUMFULL, FILE_DISKFULL_ERR},             {STG_E_INVALIDNAME, FILE_SYNTAX_ERR},
      {STG_E_INVALIDFLAG, FILE_INVALIDFLAG_ERR},         {STG_E_REVERTED, FILE_IO_ERR},
      {STG_S_CONVERTED, FILE_IO_ERR},                    {E_PENDING, FILE_IO_ERR},
      {STG_E_DOCFILECORRUPT, FILE_IO_ERR},               {STG_E_PATHNOTFOUND, FILE_IO_ERR},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, CompoundErrorFromResult(c.hr)) << std::hex << c.hr;
}

TEST(CompoundMaps, ElementNamePatterns) {
  const struct {
    const char16_t* name;
    const char16_t* pattern;
    bool match;
  } cases[] = {
      {u"readme", u"*", true},      {u"readme", u"*.txt", false}, {u"a.b.c", u"a.*", true},
      {u"readme", u"*.*", true},    {u"a.txt", u"*.*", true},     {u"a.txt", u"*", false},
      {u"ABC.txt", u"a?c.*", true}, {u"abc", u"ABC", true},       {u"abd", u"abc", false},
      {u"ab", u"abc", false},       {u"abc", u"ab", false},       {u"ab", u"ab*", true},
      {u"a.txt", u"a.TXT", true},   {u"a.txt", u"a.tx", false},   {u"ab.c", u"ab", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.match, MatchWildcardName(c.name, c.pattern))
        << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)) << " ~ "
        << std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern));
  }
}

TEST_F(Compound, OpenOrCreateBuildsTheWholePath) {
  const std::u16string path = WPath("new/deeper") + u"/a.cmp|s1|doc.txt";
  {
    Peek s;
    s.Open(path.c_str(), FM_WRITE | FM_OPEN_OR_CREATE);
    ASSERT_TRUE(s.IsOpen());
    EXPECT_EQ(5u, s.Write("hello", 5));
    uint32_t type = 0;
    s.GetStreamType(type);
    EXPECT_EQ(18u, type);
    // The chain: stream, storage, root, then the plain folders.
    const CFileHandle* h = s.get_m_Handle();
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(path, h->Name());
    const CFileHandle* storage = h->ParentHandle();
    ASSERT_NE(nullptr, storage);
    EXPECT_EQ(WPath("new/deeper") + u"/a.cmp|s1|", storage->Name());
    EXPECT_EQ(34u, storage->Kind());
    const CFileHandle* root = storage->ParentHandle();
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(WPath("new/deeper") + u"/a.cmp|", root->Name());
    EXPECT_EQ(34u, root->Kind());
    const CFileHandle* folder = root->ParentHandle();
    ASSERT_NE(nullptr, folder);
    EXPECT_EQ(33u, folder->Kind());
    EXPECT_EQ(WPath("new/deeper") + u"/", folder->Name());
  }
  EXPECT_EQ(StorageLine("s1") + StreamLine("s1/doc.txt", "hello"), Oracle(Path("new/deeper/a.cmp")));
}

TEST_F(Compound, OpenOrCreateRecreatesTheStreamButKeepsStoragesAndFile) {
  Put(C("k.cmp", u"s1|doc"), "first text");
  Put(C("k.cmp", u"s1|sub|keep"), "kept");
  {
    CFMStreamExcp s;
    s.Open(C("k.cmp", u"s1|doc").c_str(), FM_WRITE | FM_OPEN_OR_CREATE);
    EXPECT_EQ(0u, s.GetStreamSize());  // the stream is made new
    s.Write("2nd", 3);
  }
  // An existing storage as the last part is opened, not made new with its
  // elements lost.
  {
    CFMStreamExcp s;
    s.Open(C("k.cmp", u"s1|sub|other").c_str(), FM_WRITE | FM_CREATE);
    s.Write("o", 1);
  }
  CCmpHeld storage;
  ASSERT_EQ(0u, storage.Open(C("k.cmp", u"s1|sub|"), FM_RDWR | FM_OPEN_OR_CREATE));
  storage.Reset();
  EXPECT_EQ(StorageLine("s1") + StreamLine("s1/doc", "2nd") + StorageLine("s1/sub") +
                StreamLine("s1/sub/keep", "kept") + StreamLine("s1/sub/other", "o"),
            Oracle(Path("k.cmp")));
}

TEST_F(Compound, OpenOrCreateReplacesAFileThatIsNotCompound) {
  Make("plain.cmp", "just text, no compound file");
  Put(C("plain.cmp", u"doc"), "inside");
  EXPECT_EQ(StreamLine("doc", "inside"), Oracle(Path("plain.cmp")));
}

TEST_F(Compound, OpensWithoutCreateNeedEveryLevel) {
  Put(C("o.cmp", u"s1|doc"), "x");
  CFMStreamExcp s;
  EXPECT_EQ(FILE_NOTFOUND_ERR, CodeOf([&] { s.Open(C("o.cmp", u"missing|doc").c_str(), FM_READ); }));
  EXPECT_EQ(FILE_NOTFOUND_ERR, CodeOf([&] { s.Open(C("o.cmp", u"s1|none").c_str(), FM_READ); }));
  EXPECT_EQ(FILE_NOTFOUND_ERR, CodeOf([&] { s.Open(C("absent.cmp", u"doc").c_str(), FM_READ); }));
  // FM_CREATE makes the last part only, never a storage on the way.
  EXPECT_EQ(FILE_NOTFOUND_ERR, CodeOf([&] { s.Open(C("o.cmp", u"new|doc").c_str(), FM_RDWR | FM_CREATE); }));
  // A storage opened as a stream is not found either.
  EXPECT_EQ(FILE_NOTFOUND_ERR, CodeOf([&] { s.Open(C("o.cmp", u"s1").c_str(), FM_READ); }));
  EXPECT_FALSE(s.IsOpen());
  // No failed walk left the file open: an exclusive engine open gets it.
  IStorage* root = nullptr;
  const std::u16string disk = WPath("o.cmp");
  ASSERT_EQ(S_OK, vek::platform::stg_open_storage(disk.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &root));
  root->Release();
}

TEST_F(Compound, RootAndDriveFolderPartsAreNoCompoundParts) {
  CPath path(WPath("x.cmp|s|doc").c_str());
  path.BuildParts();
  CCmpHeld chain;
  CPathPart* folder = path.CurrentPart()->Parent()->Parent()->Parent();
  ASSERT_EQ(CPathPart::kFolder, folder->PartKind());
  EXPECT_EQ(FILE_SYNTAX_ERR, CodeOf([&] { Cmp().OpenPath(path, folder, chain.out(), FM_READ, nullptr); }));
  EXPECT_EQ(nullptr, chain.get());
}

TEST_F(Compound, StreamInputAndOutput) {
  CFMStreamExcp s;
  s.Open(C("io.cmp", u"doc").c_str(), FM_RDWR | FM_OPEN_OR_CREATE);
  EXPECT_EQ(11u, s.Write("hello world", 11));
  EXPECT_EQ(11u, s.Tell());
  EXPECT_EQ(6u, s.Seek(6, 0));
  char buf[16] = {};
  EXPECT_EQ(5u, s.Read(buf, sizeof buf));  // fewer at the end
  EXPECT_EQ("world", std::string(buf, 5));
  EXPECT_EQ(9u, s.Seek(-2, 2));
  EXPECT_EQ(10u, s.Seek(1, 1));
  EXPECT_EQ(0u, s.Seek(0, 7));  // an unknown origin counts from the start
  EXPECT_EQ(FILE_INVALIDFUNCTION_ERR, CodeOf([&] { s.Seek(-1, 0); }));
  s.Seek(0, 2);
  s.SetStreamSize(4);  // shrinking below the position moves it to the end
  EXPECT_EQ(4u, s.Tell());
  EXPECT_EQ(4u, s.GetStreamSize());
  s.SetStreamSize(6);
  EXPECT_EQ(4u, s.Tell());
  s.Commit();
  s.Close();
  EXPECT_EQ(StreamLine("doc", std::string("hell\0\0", 6)), Oracle(Path("io.cmp")));

  // Appending writes at the end wherever the position stands.
  CFMStreamExcp a;
  a.Open(C("io.cmp", u"doc").c_str(), FM_RDWR | FM_APPEND);
  a.Seek(0, 0);
  a.Write("++", 2);
  EXPECT_EQ(8u, a.GetStreamSize());
  EXPECT_EQ(8u, a.Tell());
}

TEST_F(Compound, LargeStreamReadsBackInAnIndependentReader) {
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7 + i / 511) & 0xFF);
  Put(C("big.cmp", u"dir|big.bin"), big, FM_RDWR | FM_OPEN_OR_CREATE);
  Put(C("big.cmp", u"small"), "tiny", FM_RDWR | FM_OPEN_OR_CREATE);
  EXPECT_EQ(StorageLine("dir") + StreamLine("dir/big.bin", big) + StreamLine("small", "tiny"),
            Oracle(Path("big.cmp")));
  CFMStreamExcp s;
  s.Open(C("big.cmp", u"dir|big.bin").c_str(), FM_READ);
  std::string back(big.size() + 10, '\0');
  back.resize(s.Read(back.data(), static_cast<uint32_t>(back.size())));
  EXPECT_TRUE(back == big);
}

TEST_F(Compound, OpenElementsAreSharedWithinTheProcess) {
  Put(C("sh.cmp", u"s|doc"), "0123456789");
  Put(C("sh.cmp", u"s|two"), "second");
  CFMStreamExcp a;
  a.Open(C("sh.cmp", u"s|doc").c_str(), FM_RDWR | FM_SHARE_DENY_NONE);
  a.Seek(7, 0);
  // A second open of the same stream: its own position, from the start.
  CFMStreamExcp b;
  b.Open(C("sh.cmp", u"s|doc").c_str(), FM_RDWR | FM_SHARE_DENY_NONE);
  char buf[4] = {};
  EXPECT_EQ(3u, b.Read(buf, 3));
  EXPECT_EQ("012", std::string(buf, 3));
  EXPECT_EQ(7u, a.Tell());
  b.Seek(0, 0);
  b.Write("AB", 2);
  a.Seek(0, 0);
  EXPECT_EQ(2u, a.Read(buf, 2));
  EXPECT_EQ("AB", std::string(buf, 2));
  // Another stream of the open file: the root and storage are shared, not
  // opened again (which the file's share rules would refuse).
  CFMStreamExcp c;
  c.Open(C("sh.cmp", u"s|two").c_str(), FM_READ | FM_SHARE_DENY_NONE);
  EXPECT_EQ(6u, c.GetStreamSize());
  // A handle that is not registered cannot be shared: its file stays its own.
  Put(C("lone.cmp", u"x"), "x");
  CFMStreamExcp lone;
  lone.Open(C("lone.cmp", u"x").c_str(), FM_READ, FM_INTERNAL);
  ASSERT_TRUE(lone.IsOpen());
  CFMStreamExcp second;
  EXPECT_EQ(FILE_SHARE_ERR, CodeOf([&] { second.Open(C("lone.cmp", u"x").c_str(), FM_READ); }));
  // The first handle closing leaves the others working.
  a.Close();
  b.Seek(0, 0);
  EXPECT_EQ(3u, b.Read(buf, 3));
  EXPECT_EQ("AB2", std::string(buf, 3));
  EXPECT_EQ(3u, c.Read(buf, 3));
  EXPECT_EQ("sec", std::string(buf, 3));
  b.Close();
  c.Close();
  EXPECT_EQ(StorageLine("s") + StreamLine("s/doc", "AB23456789") + StreamLine("s/two", "second"),
            Oracle(Path("sh.cmp")));
}

TEST_F(Compound, ClonesHaveTheirOwnPosition) {
  Put(C("cl.cmp", u"doc"), "abcdef");
  CFMStreamExcp s;
  s.Open(C("cl.cmp", u"doc").c_str(), FM_RDWR);
  s.Seek(2, 0);
  CFMStreamExcp clone;
  s.Clone(clone);
  ASSERT_TRUE(clone.IsOpen());
  EXPECT_EQ(2u, clone.Tell());  // a clone starts where its source stands
  char buf[2];
  clone.Read(buf, 2);
  EXPECT_EQ(4u, clone.Tell());
  EXPECT_EQ(2u, s.Tell());
  s.Close();
  EXPECT_EQ(2u, clone.Read(buf, 2));
  EXPECT_EQ("ef", std::string(buf, 2));
}

TEST_F(Compound, StreamCopiesByPathAndBetweenHandles) {
  std::string data(5000, 'q');
  data += "tail";
  Put(C("cp.cmp", u"src"), data);
  ASSERT_EQ(0u, CFMUtil::CopyStream(C("other.cmp", u"s|copy").c_str(), C("cp.cmp", u"src").c_str(), 0, false));
  // The source is open read-only while it is copied, and the file it shares with
  // the target is then read-only too.
  EXPECT_EQ(FILE_ACCESS_ERR,
            CFMUtil::CopyStream(C("cp.cmp", u"dst").c_str(), C("cp.cmp", u"src").c_str(), 0, false));
  EXPECT_EQ(StreamLine("src", data), Oracle(Path("cp.cmp")));
  EXPECT_EQ(StorageLine("s") + StreamLine("s/copy", data), Oracle(Path("other.cmp")));

  // The back-end copy from the current positions, a part of the stream.
  CCmpHeld src, dst;
  ASSERT_EQ(0u, src.Open(C("cp.cmp", u"src"), FM_READ));
  ASSERT_EQ(0u, dst.Open(C("third.cmp", u"x"), FM_RDWR | FM_OPEN_OR_CREATE));
  Cmp().Seek(src.get(), 5000, 0);
  EXPECT_EQ(3u, Cmp().CopyFromCurPos(dst.get(), src.get(), 3));
  EXPECT_EQ(5003u, Cmp().Tell(src.get()));
  EXPECT_EQ(1u, Cmp().CopyFromCurPos(dst.get(), src.get(), 100));  // the source ends
  EXPECT_EQ(4u, Cmp().GetSize(dst.get()));
  CCmpHeld storage;
  ASSERT_EQ(0u, storage.Open(C("fourth.cmp", u""), FM_RDWR | FM_OPEN_OR_CREATE));
  EXPECT_EQ(FILE_INVALIDHANDLE_ERR, CodeOf([&] { Cmp().CopyFromCurPos(dst.get(), storage.get(), 1); }));
  src.Reset();
  dst.Reset();
  EXPECT_EQ(StreamLine("x", "tail"), Oracle(Path("third.cmp")));
}

TEST_F(Compound, Enumeration) {
  Put(C("e.cmp", u"readme"), "1");
  Put(C("e.cmp", u"notes.txt"), "2");
  Put(C("e.cmp", u"Sub|inner"), "3");
  CCmpHeld root;
  ASSERT_EQ(0u, root.Open(C("e.cmp", u""), FM_READ));
  EXPECT_EQ(34u, root.get()->Kind());
  EXPECT_EQ(0u, Cmp().Seek(root.get(), 5, 0));  // a storage has no position
  auto list = [&](const char16_t* pattern) {
    std::vector<std::pair<std::u16string, uint16_t>> seen;
    char16_t name[64];
    uint16_t type = 0;
    bool found = false;
    for (Cmp().FirstElement(root.get(), pattern, name, 64, type, found); found;
         Cmp().NextElement(root.get(), name, 64, type, found))
      seen.emplace_back(name, type);
    // After the end the enumeration stays ended.
    Cmp().NextElement(root.get(), name, 64, type, found);
    EXPECT_FALSE(found);
    return seen;
  };
  using List = std::vector<std::pair<std::u16string, uint16_t>>;
  const List all = list(u"*.*");
  EXPECT_EQ(3u, all.size());
  EXPECT_EQ((List{{u"Sub", 32}, {u"readme", 16}}), list(u"*"));
  EXPECT_EQ((List{{u"notes.txt", 16}}), list(u"*.TXT"));
  EXPECT_EQ(List{}, list(u"nothing*"));

  // A buffer size of 0 gives the type only; a short buffer gets a cut name.
  char16_t name[4] = {u'x', u'x', u'x', u'x'};
  uint16_t type = 0;
  bool found = false;
  Cmp().FirstElement(root.get(), u"notes.*", name, 0, type, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(16u, type);
  EXPECT_EQ(u'x', name[0]);
  Cmp().FirstElement(root.get(), u"notes.*", name, 4, type, found);
  EXPECT_EQ(u"not", std::u16string(name));

  EXPECT_TRUE(Cmp().IsExistingElement(root.get(), u"SUB"));
  EXPECT_FALSE(Cmp().IsExistingElement(root.get(), u"inner"));
}

TEST_F(Compound, ElementMovesCopiesRenamesAndRemovals) {
  Put(C("m.cmp", u"a|one"), "1");
  Put(C("m.cmp", u"a|two"), "22");
  Put(C("m.cmp", u"b|old"), "333");
  {
    CCmpHeld a;
    ASSERT_EQ(0u, a.Open(C("m.cmp", u"a|"), kRW));
    CFileHandle* bh = nullptr;
    Cmp().OpenStorage(a.get()->ParentHandle(), u"b", kRW, &bh, nullptr);
    std::unique_ptr<CFileHandle> bOwner(bh);
    Cmp().MoveElementTo(a.get(), u"one", bh, u"moved");
    Cmp().CopyElementTo(a.get(), u"two", bh, u"copied");
    Cmp().RenameElement(bh, u"old", u"renamed");
    Cmp().RemoveElement(a.get(), u"nothing", false);  // a missing element is no error
    EXPECT_EQ(FILE_ALREADYEXIST_ERR, CodeOf([&] { Cmp().RenameElement(bh, u"moved", u"copied"); }));
    EXPECT_EQ(FILE_NOTFOUND_ERR, CodeOf([&] { Cmp().MoveElementTo(a.get(), u"gone", bh, u"x"); }));
    EXPECT_EQ(FILE_SYNTAX_ERR, CodeOf([&] { Cmp().RenameElement(bh, u"renamed", u"bad/name"); }));
    Cmp().Close(bh);
  }
  EXPECT_EQ(StorageLine("a") + StreamLine("a/two", "22") + StorageLine("b") + StreamLine("b/copied", "22") +
                StreamLine("b/moved", "1") + StreamLine("b/renamed", "333"),
            Oracle(Path("m.cmp")));
}

TEST_F(Compound, AChildStorageCanOwnAPrivateParent) {
  Put(C("pp.cmp", u"a|b|doc"), "d");
  CFileHandle* child = nullptr;
  {
    CCmpHeld a;
    ASSERT_EQ(0u, a.Open(C("pp.cmp", u"a|"), kRW));
    Cmp().OpenStorage(a.get(), u"b", kRW, &child, nullptr);
    Cmp().AttachToPrivateParent(a.get(), child);
    ASSERT_NE(nullptr, child->ParentHandle());
    EXPECT_EQ(a.get()->Name(), child->ParentHandle()->Name());
  }
  // The storage it was opened through is closed; the child and its parent copy
  // hold references of their own.
  EXPECT_TRUE(Cmp().IsExistingElement(child, u"doc"));
  EXPECT_TRUE(Cmp().IsExistingElement(child->ParentHandle(), u"b"));
  CFileHandle* made = nullptr;
  Cmp().OpenStream(child, u"new", kRW | FM_CREATE, &made, nullptr);
  Cmp().Write(made, "n", 1);
  Cmp().Close(made);
  delete made;
  Cmp().Close(child);
  delete child;
  // Every reference went back with the closes: the file opens exclusively again.
  EXPECT_EQ(StorageLine("a") + StorageLine("a/b") + StreamLine("a/b/doc", "d") + StreamLine("a/b/new", "n"),
            Oracle(Path("pp.cmp")));
  CCmpHeld again;
  EXPECT_EQ(0u, again.Open(C("pp.cmp", u""), kRW));
}

TEST_F(Compound, APrivateParentLeavesTheStoragesEnumerationAlone) {
  Put(C("pe.cmp", u"a|b|doc"), "d");
  Put(C("pe.cmp", u"a|z"), "z");
  CCmpHeld a;
  ASSERT_EQ(0u, a.Open(C("pe.cmp", u"a|"), kRW));
  char16_t name[16] = {};
  uint16_t type = 0;
  bool found = false;
  Cmp().FirstElement(a.get(), u"*.*", name, 16, type, found);
  ASSERT_TRUE(found);
  EXPECT_EQ(u"b", std::u16string(name));
  CFileHandle* child = nullptr;
  Cmp().OpenStorage(a.get(), u"b", kRW, &child, nullptr);
  Cmp().AttachToPrivateParent(a.get(), child);
  // Closing the child closes its parent copy; the enumeration on a goes on.
  Cmp().Close(child);
  delete child;
  Cmp().NextElement(a.get(), name, 16, type, found);
  ASSERT_TRUE(found);
  EXPECT_EQ(u"z", std::u16string(name));
  Cmp().NextElement(a.get(), name, 16, type, found);
  EXPECT_FALSE(found);
}

TEST_F(Compound, StorageCopies) {
  Put(C("src.cmp", u"x"), "from x");
  Put(C("src.cmp", u"d|y"), "from y");
  Put(C("dst.cmp", u"x"), "old x");
  Put(C("dst.cmp", u"keep"), "kept");
  {
    CCmpHeld src, dst;
    ASSERT_EQ(0u, src.Open(C("src.cmp", u""), FM_READ));
    ASSERT_EQ(0u, dst.Open(C("dst.cmp", u""), kRW));
    Cmp().CopyTo(dst.get(), src.get());  // destination first
  }
  EXPECT_EQ(StorageLine("d") + StreamLine("d/y", "from y") + StreamLine("keep", "kept") +
                StreamLine("x", "from x"),
            Oracle(Path("dst.cmp")));
  {
    // The emptying copy leaves nothing of what the destination held.
    CCmpHeld src, dst;
    ASSERT_EQ(0u, src.Open(C("src.cmp", u"d|"), FM_READ));
    ASSERT_EQ(0u, dst.Open(C("dst.cmp", u""), kRW));
    Cmp().CopyStorageTo(dst.get(), src.get());
  }
  EXPECT_EQ(StreamLine("y", "from y"), Oracle(Path("dst.cmp")));
  {
    // A stream as the destination is left alone.
    CCmpHeld src, stream;
    ASSERT_EQ(0u, src.Open(C("src.cmp", u""), FM_READ));
    ASSERT_EQ(0u, stream.Open(C("dst.cmp", u"y"), kRW));
    Cmp().CopyStorageTo(stream.get(), src.get());
  }
  EXPECT_EQ(StreamLine("y", "from y"), Oracle(Path("dst.cmp")));
}

TEST_F(Compound, ExistenceAndAccessTests) {
  Put(C("t.cmp", u"s|doc"), "d");
  Make("plain.txt", "p");
  const struct {
    int line;
    std::u16string path;
    bool stream, storage;
  } cases[] = {
      {__LINE__, C("t.cmp", u"s|doc"), true, false},
      {__LINE__, C("t.cmp", u"s|"), false, true},
      {__LINE__, C("t.cmp", u""), false, true},
      {__LINE__, C("t.cmp", u"S|DOC"), true, false},
      {__LINE__, C("t.cmp", u"s|none"), false, false},
      {__LINE__, C("t.cmp", u"doc"), false, false},      // not at that level
      {__LINE__, C("t.cmp", u"s|doc|"), false, false},   // a stream is no storage
      {__LINE__, C("t.cmp", u"doc|s|x"), false, false},  // a missing level ends the walk
      {__LINE__, C("plain.txt", u"x"), false, false},
      {__LINE__, C("none.cmp", u""), false, false},
      // Wildcards are letters of element names: only an element of that name counts.
      {__LINE__, C("t.cmp", u"s*|"), false, false},
      {__LINE__, C("t.cmp", u"?|doc"), false, false},
      {__LINE__, C("t.cmp", u"s|d*"), false, false},
      {__LINE__, C("t.cmp", u"s|doc."), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    bool exists = !c.stream;
    EXPECT_EQ(0u, CFMUtil::IsExistingStream(c.path.c_str(), exists));
    EXPECT_EQ(c.stream, exists);
    exists = !c.storage;
    EXPECT_EQ(0u, CFMUtil::IsExistingStorage(c.path.c_str(), exists));
    EXPECT_EQ(c.storage, exists);
  }
  // Open-or-create of a path through "s*" makes that storage; "s" is left alone.
  Put(C("t.cmp", u"s*|doc"), "w");
  EXPECT_EQ("w", Get(C("t.cmp", u"s*|doc")));
  EXPECT_EQ("d", Get(C("t.cmp", u"s|doc")));

  // The back-end's two tests are one: a stream path asked as a storage answers
  // for the stream.
  CPath streamPath(C("t.cmp", u"s|doc").c_str());
  streamPath.BuildParts();
  EXPECT_TRUE(Cmp().IsExistingStorage(streamPath));

  // Tests while the file is open share the open elements.
  {
    CFMStreamExcp open;
    open.Open(C("t.cmp", u"s|doc").c_str(), FM_RDWR);
    bool exists = false;
    EXPECT_EQ(0u, CFMUtil::IsExistingStream(C("t.cmp", u"s|doc").c_str(), exists));
    EXPECT_TRUE(exists);
  }

  EXPECT_EQ(0u, CFMUtil::CheckStreamAccess(C("t.cmp", u"s|doc").c_str(), 0));
  EXPECT_EQ(0u, CFMUtil::CheckStreamAccess(C("t.cmp", u"s|doc").c_str(), 6));
  EXPECT_EQ(FILE_NOTFOUND_ERR, CFMUtil::CheckStreamAccess(C("t.cmp", u"s|none").c_str(), 0));
  if (geteuid() != 0) {
    ASSERT_EQ(0, chmod(Path("t.cmp").c_str(), 0444));
    EXPECT_EQ(FILE_ACCESS_ERR, CFMUtil::CheckStreamAccess(C("t.cmp", u"s|doc").c_str(), 2));
    EXPECT_EQ(0u, CFMUtil::CheckStreamAccess(C("t.cmp", u"s|doc").c_str(), 4));
  }
}

TEST_F(Compound, RemovalOfElementsByPath) {
  Put(C("r.cmp", u"s|doc"), "d");
  Put(C("r.cmp", u"s|other"), "o");
  Put(C("r.cmp", u"gone|x"), "x");
  ASSERT_EQ(0u, CFMUtil::RemoveStream(C("r.cmp", u"s|doc").c_str(), false));
  ASSERT_EQ(0u, CFMUtil::RemoveStream(C("r.cmp", u"s|never").c_str(), false));  // nothing to remove
  ASSERT_EQ(0u, CFMUtil::RemoveStorage(C("r.cmp", u"gone|").c_str(), false));
  EXPECT_EQ(StorageLine("s") + StreamLine("s/other", "o"), Oracle(Path("r.cmp")));
  // An open element stays.
  CFMStreamExcp open;
  open.Open(C("r.cmp", u"s|other").c_str(), FM_READ);
  EXPECT_EQ(FILE_ACCESS_ERR, CFMUtil::RemoveStream(C("r.cmp", u"s|other").c_str(), false));
  EXPECT_EQ(FILE_ACCESS_ERR, CFMUtil::RemoveStorage(C("r.cmp", u"").c_str(), false));  // so is its file
  open.Close();
  EXPECT_EQ(FILE_NOTFOUND_ERR, CFMUtil::RemoveStream(C("missing.cmp", u"s|x").c_str(), false));
  EXPECT_EQ(StorageLine("s") + StreamLine("s/other", "o"), Oracle(Path("r.cmp")));
  // "file|" names the root storage: the compound file itself goes.
  ASSERT_EQ(0u, CFMUtil::RemoveStorage(C("r.cmp", u"").c_str(), false));
  EXPECT_FALSE(Exists("r.cmp"));
}

TEST_F(Compound, LocksFillTheRecordWhenTheEngineRefusesRegions) {
  Put(C("l.cmp", u"doc"), "12345");
  CCmpHeld h;
  ASSERT_EQ(0u, h.Open(C("l.cmp", u"doc"), kRW));
  StreamLog log;
  Cmp().Lock(h.get(), 100);
  const CLockRecord& record = h.get()->LockRecord();
  EXPECT_EQ(0u, record.offset);
  EXPECT_EQ(5u, record.length);
  EXPECT_EQ(h.get()->Id(), record.id);
  Cmp().Unlock(h.get());
  std::vector<std::string> lines;
  for (const auto& l : log.Take()) {
    if (l.level == 2) lines.push_back(l.text);
  }
  const std::string code = std::to_string(static_cast<int>(FILE_INVALIDFUNCTION_ERR));
  EXPECT_EQ((std::vector<std::string>{"CCompoundFile::Lock" + code, "CCompoundFile::unlock" + code}), lines);

  h.Reset();

  // The public stream's lock over a compound stream: the record goes to the
  // file register, and a second lock is refused until the first ends.
  CFMStreamExcp s(C("l.cmp", u"doc").c_str(), FM_RDWR | FM_SHARE_DENY_NONE);
  ASSERT_TRUE(s.IsOpen());
  s.Lock(100);
  CFMStreamExcp t(C("l.cmp", u"doc").c_str(), FM_RDWR | FM_SHARE_DENY_NONE);
  ASSERT_TRUE(t.IsOpen());
  EXPECT_EQ(FILE_LOCKVIOLATION_ERR, CodeOf([&] { t.Lock(100); }));
  s.Unlock();
  t.Lock(100);
  t.Unlock();
}

TEST_F(Compound, CommitsAndRefusals) {
  CCmpHeld root;
  ASSERT_EQ(0u, root.Open(C("c.cmp", u""), FM_RDWR | FM_OPEN_OR_CREATE));
  Cmp().Commit(root.get(), nullptr);
  CNormalFileHandle plain;
  EXPECT_EQ(FILE_IO_ERR, CodeOf([&] { Cmp().Commit(&plain, nullptr); }));
  CFileHandle* child = nullptr;
  EXPECT_EQ(FILE_IO_ERR, CodeOf([&] { Cmp().OpenStream(&plain, u"x", FM_READ, &child, nullptr); }));
  EXPECT_EQ(nullptr, child);
  // A storage cannot be read, and a read-only root refuses new elements.
  EXPECT_EQ(FILE_INVALIDHANDLE_ERR, CodeOf([&] {
              char c;
              Cmp().Read(root.get(), &c, 1);
            }));
  root.Reset();
  ASSERT_EQ(0u, root.Open(C("c.cmp", u""), FM_READ));
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { Cmp().OpenStream(root.get(), u"new", FM_RDWR | FM_CREATE, &child, nullptr); }));
  EXPECT_EQ(nullptr, child);
}

TEST_F(Compound, StorageObjectsOverCompoundFiles) {
  {
    CFMStorageExcp root(C("so.cmp", u"").c_str(), FM_RDWR | FM_OPEN_OR_CREATE);
    ASSERT_TRUE(root.IsOpen());
    CFMStorageExcp sub;
    root.CreateStorage(u"sub", FM_RDWR, sub);
    CFMStreamExcp doc;
    sub.CreateStream(u"doc.txt", FM_RDWR, doc);
    uint32_t kind = 0;
    doc.GetStreamType(kind);
    EXPECT_EQ(18u, kind);
    doc.Write("text", 4);
    doc.Close();
    char16_t name[32];
    uint16_t type = 0;
    bool found = false;
    root.EnumFirstElement(u"*.*", name, 32, type, found);
    ASSERT_TRUE(found);
    EXPECT_EQ(u"sub", std::u16string(name));
    EXPECT_EQ(34u, type);
    root.EnumNextElement(name, 32, type, found);
    EXPECT_FALSE(found);
    sub.EnumFirstElement(u"*", name, 32, type, found);
    EXPECT_FALSE(found);  // "*" passes names with a dot over
    sub.EnumFirstElement(u"*.txt", name, 32, type, found);
    ASSERT_TRUE(found);
    EXPECT_EQ(18u, type);
    sub.RenameElement(u"doc.txt", u"renamed.txt");
    EXPECT_TRUE(sub.IsExistingElement(u"RENAMED.TXT"));
  }
  EXPECT_EQ(StorageLine("sub") + StreamLine("sub/renamed.txt", "text"), Oracle(Path("so.cmp")));
}

}  // namespace
