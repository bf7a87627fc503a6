// Compound-file engine: round trips, elements, clones, copies and the errors
// its callers rely on.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

#include "CompoundTestUtil.h"
#include "platform/compound/DiskFile.h"
#include "platform/compound/Docfile.h"

using vek::platform::stg_create_docfile;
using vek::platform::stg_is_storage_file;
using vek::platform::stg_open_storage;

namespace {

// Exercises the engine through its public interfaces, from round trips and element operations to
// error codes and simulated disk limits. The small helpers record a failure and return an owning
// pointer, so a test can use the result as a temporary that is released at the end of the
// statement. That matters because an open element refuses a second open, and any object still held
// keeps the whole file open. Tests therefore close inner scopes or call Reset before they reopen a
// file. The last two tests change settings shared by the process and restore them before their
// checks.
Ptr<IStream> NewStream(IStorage* parent, const std::u16string& name) {
  Ptr<IStream> s;
  EXPECT_EQ(S_OK, parent->CreateStream(name.c_str(), kRW | STGM_CREATE, s.Out()));
  return s;
}

// The default mode asks for write access, so a test with a read-only root must pass kRO or the
// open is denied.
Ptr<IStream> Open(IStorage* parent, const std::u16string& name, uint32_t mode = kRW) {
  Ptr<IStream> s;
  EXPECT_EQ(S_OK, parent->OpenStream(name.c_str(), mode, s.Out()));
  return s;
}

Ptr<IStorage> NewStorage(IStorage* parent, const std::u16string& name) {
  Ptr<IStorage> s;
  EXPECT_EQ(S_OK, parent->CreateStorage(name.c_str(), kRW | STGM_CREATE, s.Out()));
  return s;
}

// A missing file also gives 0, so a test that a file exists must ask for more than 0.
uint64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Writes ten streams, releases everything and compares sizes and bytes through a fresh read-only
// open. The largest, 9 << 20 bytes, takes 18432 sectors; at 128 cells per FAT sector that needs
// 144 FAT sectors, and the header has room for 109.
TEST(CompoundFile, StreamsRoundTripAcrossTheCutoffAndTheDifat) {
  // 4095/4096/4097 straddle the mini-stream cutoff; 9 MB needs more FAT sectors
  // than the header lists, so the DIFAT gets a sector of its own.
  const size_t sizes[] = {0, 1, 63, 64, 65, 4095, 4096, 4097, 100000, 9u << 20};
  {
    auto root = CreateFile("a.cfb");
    for (size_t i = 0; i < std::size(sizes); ++i) {
      auto s = NewStream(root.Get(), U("s" + std::to_string(i)));
      WriteAll(s.Get(), Pattern(sizes[i], static_cast<uint32_t>(i)));
    }
  }
  // The closed file must consist of whole 512-byte sectors.
  EXPECT_EQ(0u, FileSize("a.cfb") % 512);
  auto root = OpenFile("a.cfb", kRO);
  for (size_t i = 0; i < std::size(sizes); ++i) {
    auto s = Open(root.Get(), U("s" + std::to_string(i)), kRO);
    EXPECT_EQ(sizes[i], StreamSize(s.Get())) << i;
    EXPECT_TRUE(ReadAll(s.Get()) == Pattern(sizes[i], static_cast<uint32_t>(i))) << i;
  }
}

// Original and clone share the data and its size but have separate positions. The size goes 3000,
// 23000, 2000, 30000, 100 and 201 bytes, so the data crosses the 4096-byte cutoff in both
// directions while both pointers stay open.
TEST(CompoundFile, GrowAndShrinkMoveBetweenMiniAndRegularWhileClonesHoldPositions) {
  auto root = CreateFile("g.cfb");
  auto s = NewStream(root.Get(), u"data");
  Ptr<IStream> clone;
  const auto small = Pattern(3000, 1);
  WriteAll(s.Get(), small);
  // The position set here is the one the clone starts with, so its later read must return bytes
  // 1000 to 1099.
  ASSERT_EQ(S_OK, s->Seek(1000, STREAM_SEEK_SET, nullptr));
  ASSERT_EQ(S_OK, s->Clone(clone.Out()));
  // Grow past the cutoff through the original; the clone keeps reading its place.
  ASSERT_EQ(S_OK, s->Seek(0, STREAM_SEEK_END, nullptr));
  const auto more = Pattern(20000, 2);
  WriteAll(s.Get(), more);
  uint8_t buf[100];
  uint32_t got = 0;
  // By now the stream has grown to 23000 bytes and left the mini stream, so the clone must find
  // its bytes at their new place.
  ASSERT_EQ(S_OK, clone->Read(buf, sizeof buf, &got));
  ASSERT_EQ(100u, got);
  EXPECT_EQ(0, memcmp(buf, small.data() + 1000, 100));
  // Shrink back below the cutoff through the clone; the original sees it.
  ASSERT_EQ(S_OK, clone->SetSize(2000));
  EXPECT_EQ(2000u, StreamSize(s.Get()));
  ASSERT_EQ(S_OK, s->Seek(0, STREAM_SEEK_SET, nullptr));
  auto back = ReadAll(s.Get());
  EXPECT_TRUE(back == std::vector<uint8_t>(small.begin(), small.begin() + 2000));
  // Growing by SetSize adds zeros, also over sectors that held data before.
  ASSERT_EQ(S_OK, s->SetSize(30000));
  ASSERT_EQ(S_OK, s->Seek(0, STREAM_SEEK_SET, nullptr));
  back = ReadAll(s.Get());
  ASSERT_EQ(30000u, back.size());
  EXPECT_TRUE(std::all_of(back.begin() + 2000, back.end(), [](uint8_t b) { return b == 0; }));
  // Writing past the end fills the gap with zeros.
  ASSERT_EQ(S_OK, s->SetSize(100));
  ASSERT_EQ(S_OK, s->Seek(200, STREAM_SEEK_SET, nullptr));
  const uint8_t x = 0x5A;
  // A single byte at position 200 makes the stream 201 bytes long.
  ASSERT_EQ(S_OK, s->Write(&x, 1, nullptr));
  ASSERT_EQ(S_OK, s->Seek(0, STREAM_SEEK_SET, nullptr));
  back = ReadAll(s.Get());
  ASSERT_EQ(201u, back.size());
  // Bytes 100 to 199 held pattern data before the stream was cut to 100, so leftovers would show
  // here.
  EXPECT_TRUE(std::all_of(back.begin() + 100, back.begin() + 200, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(0x5A, back[200]);
}

TEST(CompoundFile, SeekAndClonePositions) {
  auto root = CreateFile("p.cfb");
  auto s = NewStream(root.Get(), u"s");
  WriteAll(s.Get(), Pattern(10, 3));
  uint64_t pos = 0;
  // The steps on a 10-byte stream are 10 - 4 = 6, then 6 + 2 = 8, and then 8 - 9, which would be
  // negative and is refused.
  EXPECT_EQ(S_OK, s->Seek(-4, STREAM_SEEK_END, &pos));
  EXPECT_EQ(6u, pos);
  EXPECT_EQ(S_OK, s->Seek(2, STREAM_SEEK_CUR, &pos));
  EXPECT_EQ(8u, pos);
  EXPECT_EQ(STG_E_INVALIDFUNCTION, s->Seek(-9, STREAM_SEEK_CUR, &pos));
  EXPECT_EQ(STG_E_INVALIDFUNCTION, s->Seek(0, 7, &pos));
  EXPECT_EQ(S_OK, s->Seek(100, STREAM_SEEK_SET, &pos));  // past the end is allowed
  // Starts at 1 so that the zero below must have been written by Read.
  uint32_t got = 1;
  uint8_t b;
  // Reading past the end is a success with zero bytes, which is what ends the loop in ReadAll.
  EXPECT_EQ(S_OK, s->Read(&b, 1, &got));
  EXPECT_EQ(0u, got);
  // A clone starts at the original's position and writes are shared.
  ASSERT_EQ(S_OK, s->Seek(3, STREAM_SEEK_SET, nullptr));
  Ptr<IStream> c;
  ASSERT_EQ(S_OK, s->Clone(c.Out()));
  const uint8_t v = 0xEE;
  // Clone and original both stand at 3. The clone's write moves only the clone to 4, so the
  // original's next read returns the new byte.
  ASSERT_EQ(S_OK, c->Write(&v, 1, nullptr));
  ASSERT_EQ(S_OK, s->Read(&b, 1, &got));
  EXPECT_EQ(0xEE, b);
  EXPECT_EQ(S_OK, c->Seek(0, STREAM_SEEK_CUR, &pos));
  EXPECT_EQ(4u, pos);
}

// Puts 2000 small streams two storages deep and checks, after reopening, that lookup and listing
// agree on the name order.
TEST(CompoundFile, ManyElementsNestedStoragesAndEnumerationOrder) {
  constexpr int kCount = 2000;
  {
    auto root = CreateFile("m.cfb");
    auto sub = NewStorage(root.Get(), u"sub");
    auto deeper = NewStorage(sub.Get(), u"deeper");
    for (int i = 0; i < kCount; ++i) {
      auto s = NewStream(deeper.Get(), U("e" + std::to_string(i)));
      WriteAll(s.Get(), Pattern(static_cast<size_t>(i % 97), static_cast<uint32_t>(i)));
    }
  }
  auto root = OpenFile("m.cfb", kRO);
  Ptr<IStorage> sub, deeper;
  ASSERT_EQ(S_OK, root->OpenStorage(u"SUB", kRO, sub.Out()));  // names match without case
  ASSERT_EQ(S_OK, sub->OpenStorage(u"deeper", kRO, deeper.Out()));
  auto list = List(deeper.Get());
  ASSERT_EQ(static_cast<size_t>(kCount), list.size());
  for (size_t i = 1; i < list.size(); ++i) {
    // Shorter names first, then by upper-cased units.
    const auto& a = list[i - 1].first;
    const auto& b = list[i].first;
    // The order puts e9 before e10. Names here differ only in their digits, so a plain comparison
    // gives the same order as one by upper-cased units.
    EXPECT_TRUE(a.size() < b.size() || (a.size() == b.size() && a < b)) << i;
    EXPECT_EQ(STGTY_STREAM, list[i].second);
  }
  auto s = Open(deeper.Get(), u"E1234", kRO);
  // The upper-case E must find e1234, whose size is 1234 % 97 = 70 bytes.
  EXPECT_TRUE(ReadAll(s.Get()) == Pattern(1234 % 97, 1234));
  auto top = List(root.Get());
  ASSERT_EQ(1u, top.size());
  EXPECT_EQ(u"sub", top[0].first);
  EXPECT_EQ(STGTY_STORAGE, top[0].second);
}

TEST(CompoundFile, NameOrderFollowsUnicodeUpperCase) {
  // 'é' and 'É' are one name; 'ß' has no single upper-case unit and stays apart.
  auto root = CreateFile("n.cfb");
  // The returned pointer is a temporary, so the stream is closed again at the end of this line and
  // can be opened below by its other spelling.
  NewStream(root.Get(), u"caf\u00e9");
  Ptr<IStream> s;
  // Without STGM_CREATE an existing name is refused and not replaced, which shows that both
  // spellings are one name.
  EXPECT_EQ(STG_E_FILEALREADYEXISTS, root->CreateStream(u"CAF\u00c9", kRW, s.Out()));
  EXPECT_EQ(S_OK, root->OpenStream(u"CAF\u00c9", kRW, s.Out()));
  s.Reset();
  EXPECT_EQ(S_OK, root->CreateStream(u"\u00df", kRW, s.Out()));
}

TEST(CompoundFile, RenameMoveCopyDestroy) {
  auto root = CreateFile("r.cfb");
  auto a = NewStorage(root.Get(), u"a");
  auto b = NewStorage(root.Get(), u"b");
  // The temporary stream is released when the statement ends; left open, it would block the rename
  // and the move below.
  WriteAll(NewStream(a.Get(), u"x").Get(), Pattern(5000, 1));
  WriteAll(NewStream(a.Get(), u"y").Get(), Pattern(10, 2));
  ASSERT_EQ(S_OK, a->RenameElement(u"x", u"x2"));
  // Y collides with the existing y because names are compared without case.
  EXPECT_EQ(STG_E_FILEALREADYEXISTS, a->RenameElement(u"x2", u"Y"));
  EXPECT_EQ(STG_E_FILENOTFOUND, a->RenameElement(u"x", u"z"));
  ASSERT_EQ(S_OK, a->MoveElementTo(u"x2", b.Get(), u"moved", STGMOVE_MOVE));
  ASSERT_EQ(S_OK, a->MoveElementTo(u"y", b.Get(), u"copied", STGMOVE_COPY));
  EXPECT_EQ(STG_E_FILEALREADYEXISTS, a->MoveElementTo(u"y", b.Get(), u"moved", STGMOVE_COPY));
  // The value 2 is neither STGMOVE_MOVE nor STGMOVE_COPY.
  EXPECT_EQ(STG_E_INVALIDFLAG, a->MoveElementTo(u"y", b.Get(), u"z", 2));
  // A storage cannot move below itself.
  EXPECT_EQ(STG_E_ACCESSDENIED, root->MoveElementTo(u"a", a.Get(), u"self", STGMOVE_COPY));
  // Only y is left: x2 was moved away, y was merely copied, and the refused calls changed nothing.
  EXPECT_EQ((std::vector<std::pair<std::u16string, uint32_t>>{{u"y", STGTY_STREAM}}), List(a.Get()));
  EXPECT_TRUE(ReadAll(Open(b.Get(), u"moved").Get()) == Pattern(5000, 1));
  EXPECT_TRUE(ReadAll(Open(b.Get(), u"copied").Get()) == Pattern(10, 2));
  ASSERT_EQ(S_OK, b->DestroyElement(u"moved"));
  EXPECT_EQ(STG_E_FILENOTFOUND, b->DestroyElement(u"moved"));
  Ptr<IStream> gone;
  EXPECT_EQ(STG_E_FILENOTFOUND, b->OpenStream(u"moved", kRW, gone.Out()));
  // An open storage cannot be destroyed, so the test gives up its own pointer first.
  a.Reset();
  ASSERT_EQ(S_OK, root->DestroyElement(u"a"));
  EXPECT_EQ(1u, List(root.Get()).size());
}

// Writes 1 MiB, destroys it and writes 1 MiB again, closing the file after each step so that its
// size on disk can be compared.
TEST(CompoundFile, FreedSectorsAreReusedAndTheFileShrinks) {
  {
    auto root = CreateFile("f.cfb");
    WriteAll(NewStream(root.Get(), u"big").Get(), Pattern(1 << 20, 1));
  }
  const uint64_t full = FileSize("f.cfb");
  {
    auto root = OpenFile("f.cfb");
    ASSERT_EQ(S_OK, root->DestroyElement(u"big"));
  }
  // 8192 bytes are 16 sectors, while the destroyed stream alone took 2048, so the file itself must
  // have been cut.
  EXPECT_LT(FileSize("f.cfb"), 8192u);
  {
    auto root = OpenFile("f.cfb");
    WriteAll(NewStream(root.Get(), u"again").Get(), Pattern(1 << 20, 2));
  }
  // The second stream is as large as the first, so the file may not end up larger than before.
  EXPECT_LE(FileSize("f.cfb"), full);
  auto root = OpenFile("f.cfb", kRO);
  EXPECT_TRUE(ReadAll(Open(root.Get(), u"again", kRO).Get()) == Pattern(1 << 20, 2));
}

// Copies a storage over one that already has a stream and a storage of the same names. The stream
// is replaced, 7000 bytes for 10, while the inner storage keeps its own stream and gains the one
// from the source.
TEST(CompoundFile, CopyToReplacesStreamsAndMergesStorages) {
  auto root = CreateFile("c.cfb");
  auto src = NewStorage(root.Get(), u"src");
  auto dst = NewStorage(root.Get(), u"dst");
  WriteAll(NewStream(src.Get(), u"same").Get(), Pattern(7000, 1));
  {
    // The inner pointer is released with this scope, so that CopyTo does not meet an element that
    // is still open.
    auto inner = NewStorage(src.Get(), u"inner");
    WriteAll(NewStream(inner.Get(), u"deep").Get(), Pattern(50, 2));
  }
  WriteAll(NewStream(dst.Get(), u"same").Get(), Pattern(10, 9));
  {
    auto inner = NewStorage(dst.Get(), u"inner");
    WriteAll(NewStream(inner.Get(), u"keep").Get(), Pattern(20, 3));
  }
  ASSERT_EQ(S_OK, src->CopyTo(dst.Get()));
  EXPECT_TRUE(ReadAll(Open(dst.Get(), u"same").Get()) == Pattern(7000, 1));
  Ptr<IStorage> inner;
  ASSERT_EQ(S_OK, dst->OpenStorage(u"inner", kRW, inner.Out()));
  EXPECT_TRUE(ReadAll(Open(inner.Get(), u"deep").Get()) == Pattern(50, 2));
  EXPECT_TRUE(ReadAll(Open(inner.Get(), u"keep").Get()) == Pattern(20, 3));
  // A destination inside the source is refused; so is an open stream to replace.
  EXPECT_EQ(STG_E_ACCESSDENIED, root->CopyTo(dst.Get()));
  auto busy = Open(inner.Get(), u"deep");
  // Releasing the storage leaves the stream as the only open element below the destination, so the
  // refusal that follows is due to the stream.
  inner.Reset();
  Ptr<IStorage> src2;
  EXPECT_EQ(STG_E_ACCESSDENIED, src->CopyTo(dst.Get()));
}

TEST(CompoundFile, CopyAndMoveBetweenTwoFiles) {
  auto one = CreateFile("one.cfb");
  auto two = CreateFile("two.cfb");
  {
    auto st = NewStorage(one.Get(), u"st");
    WriteAll(NewStream(st.Get(), u"a").Get(), Pattern(6000, 1));
    WriteAll(NewStream(st.Get(), u"b").Get(), Pattern(60, 2));
  }
  // A move into another file must carry the storage with both its streams and then remove it from
  // the source.
  ASSERT_EQ(S_OK, one->MoveElementTo(u"st", two.Get(), u"st", STGMOVE_MOVE));
  EXPECT_TRUE(List(one.Get()).empty());
  ASSERT_EQ(S_OK, two->CopyTo(one.Get()));
  // Both roots are released first, because the file is reopened for exclusive access and the
  // content must come from disk.
  one.Reset();
  two.Reset();
  auto back = OpenFile("one.cfb", kRO);
  Ptr<IStorage> st;
  ASSERT_EQ(S_OK, back->OpenStorage(u"st", kRO, st.Out()));
  EXPECT_TRUE(ReadAll(Open(st.Get(), u"a", kRO).Get()) == Pattern(6000, 1));
  EXPECT_TRUE(ReadAll(Open(st.Get(), u"b", kRO).Get()) == Pattern(60, 2));
}

// The first half holds a stream and its storage open and checks that a second open, destroy,
// rename, move or replace is denied. The second half destroys the storage while the stream below
// it is still held.
TEST(CompoundFile, OpenElementsAreExclusiveAndDestroyedOnesAreReverted) {
  auto root = CreateFile("o.cfb");
  auto st = NewStorage(root.Get(), u"st");
  auto s = NewStream(st.Get(), u"s");
  Ptr<IStream> again;
  Ptr<IStorage> stAgain;
  EXPECT_EQ(STG_E_ACCESSDENIED, st->OpenStream(u"s", kRW, again.Out()));
  EXPECT_EQ(STG_E_ACCESSDENIED, st->DestroyElement(u"s"));
  EXPECT_EQ(STG_E_ACCESSDENIED, st->RenameElement(u"s", u"t"));
  EXPECT_EQ(STG_E_ACCESSDENIED, st->MoveElementTo(u"s", root.Get(), u"t", STGMOVE_MOVE));
  EXPECT_EQ(STG_E_ACCESSDENIED, st->CreateStream(u"s", kRW | STGM_CREATE, again.Out()));
  EXPECT_EQ(STG_E_ACCESSDENIED, root->OpenStorage(u"st", kRW, stAgain.Out()));
  // Destroying the storage above an open stream reverts the stream.
  st.Reset();
  ASSERT_EQ(S_OK, root->DestroyElement(u"st"));
  uint8_t b = 0;
  EXPECT_EQ(STG_E_REVERTED, s->Write(&b, 1, nullptr));
  EXPECT_EQ(STG_E_REVERTED, s->Read(&b, 1, nullptr));
  EXPECT_EQ(STG_E_REVERTED, s->Clone(again.Out()));
  // The slot of the destroyed element is reused without confusing the old stream.
  WriteAll(NewStream(root.Get(), u"new").Get(), Pattern(10, 1));
  // The old pointer must go on reporting the reverted state and never reach the data of the new
  // element.
  EXPECT_EQ(STG_E_REVERTED, s->Seek(0, STREAM_SEEK_SET, nullptr));
}

// Runs a table of bad names and modes through CreateStream, then checks single calls. Names may
// have up to 31 units. The row with 0x3 sets both low access bits, which is no valid access mode.
TEST(CompoundFile, ArgumentErrors) {
  auto root = CreateFile("e.cfb");
  Ptr<IStream> s;
  Ptr<IStorage> st;
  struct Case {
    int line;
    const char16_t* name;
    uint32_t mode;
    HRESULT want;
  };
  const Case kCases[] = {
      {__LINE__, nullptr, kRW, STG_E_INVALIDPOINTER},
      {__LINE__, u"", kRW, STG_E_INVALIDNAME},
      {__LINE__, u"a/b", kRW, STG_E_INVALIDNAME},
      {__LINE__, u"a\\b", kRW, STG_E_INVALIDNAME},
      {__LINE__, u"a:b", kRW, STG_E_INVALIDNAME},
      {__LINE__, u"a!b", kRW, STG_E_INVALIDNAME},
      {__LINE__, u"abcdefghijklmnopqrstuvwxyz012345", kRW, STG_E_INVALIDNAME},  // 32 units
      {__LINE__, u"abcdefghijklmnopqrstuvwxyz01234", kRW, S_OK},                // 31 units
      {__LINE__, u"dw", STGM_READWRITE | STGM_SHARE_DENY_WRITE, STG_E_INVALIDFUNCTION},
      {__LINE__, u"dn", STGM_READWRITE | STGM_SHARE_DENY_NONE, STG_E_INVALIDFUNCTION},
      {__LINE__, u"tx", kRW | STGM_TRANSACTED, STG_E_INVALIDFLAG},
      {__LINE__, u"ac", kRW | 0x3, STG_E_INVALIDFLAG},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.want, root->CreateStream(c.name, c.mode, s.Out())) << c.line;
    // The out pointer must be filled exactly when the call succeeds.
    EXPECT_EQ(c.want == S_OK, static_cast<bool>(s)) << c.line;
    s.Reset();
  }
  // A null out pointer is reported as an error code, even with a valid name and mode.
  EXPECT_EQ(STG_E_INVALIDPOINTER, root->CreateStream(u"x", kRW, nullptr));
  EXPECT_EQ(STG_E_FILENOTFOUND, root->OpenStream(u"missing", kRW, s.Out()));
  NewStorage(root.Get(), u"dir");
  // The name exists but belongs to a storage, so opening it as a stream counts as not found.
  EXPECT_EQ(STG_E_FILENOTFOUND, root->OpenStream(u"dir", kRW, s.Out()));
  // STGM_CREATE belongs to the creating calls and is refused when opening.
  EXPECT_EQ(STG_E_INVALIDFLAG, root->OpenStorage(u"dir", kRW | STGM_CREATE, st.Out()));
  // Property sets are not provided.
  void* out = reinterpret_cast<void*>(1);
  // The pointer starts out non-null, so the check after this shows that a failed query clears it.
  EXPECT_EQ(E_NOINTERFACE, root->QueryInterface(IID_IPropertySetStorage, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(S_OK, root->QueryInterface(IID_IStorage, &out));
  // The successful query added a reference of its own, which has to be given back here.
  static_cast<IStorage*>(out)->Release();
  // Region locks are not supported.
  auto stream = NewStream(root.Get(), u"lk");
  EXPECT_EQ(STG_E_INVALIDFUNCTION, stream->LockRegion(0, 10, 2));
  EXPECT_EQ(STG_E_INVALIDFUNCTION, stream->UnlockRegion(0, 10, 2));
}

// With a read-only root, changes are denied at each level: on the storage, when a stream is opened
// for writing, and on a stream opened for reading.
TEST(CompoundFile, ReadOnlyOpensRefuseChanges) {
  {
    auto root = CreateFile("ro.cfb");
    WriteAll(NewStream(root.Get(), u"s").Get(), Pattern(10, 1));
  }
  auto root = OpenFile("ro.cfb", kRO);
  Ptr<IStream> s;
  EXPECT_EQ(STG_E_ACCESSDENIED, root->CreateStream(u"t", kRW, s.Out()));
  EXPECT_EQ(STG_E_ACCESSDENIED, root->OpenStream(u"s", kRW, s.Out()));
  EXPECT_EQ(STG_E_ACCESSDENIED, root->DestroyElement(u"s"));
  ASSERT_EQ(S_OK, root->OpenStream(u"s", kRO, s.Out()));
  uint8_t b = 1;
  EXPECT_EQ(STG_E_ACCESSDENIED, s->Write(&b, 1, nullptr));
  EXPECT_EQ(STG_E_ACCESSDENIED, s->SetSize(0));
  // Commit succeeds on a read-only file, where there is nothing to write.
  EXPECT_EQ(S_OK, root->Commit(STGC_DEFAULT));
}

TEST(CompoundFile, RootOpenRulesAndShareViolations) {
  // The returned root is dropped at once, so the file is closed before the opens below.
  CreateFile("sh.cfb");
  Ptr<IStorage> a, b;
  const std::u16string path = u"sh.cfb";
  // A bad share mode on a root gives STG_E_INVALIDFLAG, while the same mode on an element gives
  // STG_E_INVALIDFUNCTION.
  EXPECT_EQ(STG_E_INVALIDFLAG, stg_open_storage(path.c_str(), STGM_READWRITE | STGM_SHARE_DENY_WRITE, a.Out()));
  EXPECT_EQ(STG_E_INVALIDFLAG, stg_open_storage(path.c_str(), STGM_READ | STGM_SHARE_DENY_NONE, a.Out()));
  EXPECT_EQ(STG_E_INVALIDFLAG, stg_open_storage(path.c_str(), kRW | STGM_TRANSACTED, a.Out()));
  // Readers that deny writing coexist; a writer or an exclusive reader does not.
  const uint32_t dw = STGM_READ | STGM_SHARE_DENY_WRITE;
  ASSERT_EQ(S_OK, stg_open_storage(path.c_str(), dw, a.Out()));
  EXPECT_EQ(S_OK, stg_open_storage(path.c_str(), dw, b.Out()));
  Ptr<IStorage> c;
  EXPECT_EQ(STG_E_SHAREVIOLATION, stg_open_storage(path.c_str(), kRW, c.Out()));
  // kRO reads but asks for exclusive use, so the two existing readers are enough to refuse it.
  EXPECT_EQ(STG_E_SHAREVIOLATION, stg_open_storage(path.c_str(), kRO, c.Out()));
  // Creating over an open file is refused before anything is truncated.
  const auto before = FileBytes("sh.cfb");
  EXPECT_EQ(STG_E_SHAREVIOLATION, stg_create_docfile(path.c_str(), kRW | STGM_CREATE, c.Out()));
  EXPECT_TRUE(before == FileBytes("sh.cfb"));
  a.Reset();
  b.Reset();
  ASSERT_EQ(S_OK, stg_open_storage(path.c_str(), kRW, a.Out()));
  EXPECT_EQ(STG_E_SHAREVIOLATION, stg_open_storage(path.c_str(), dw, b.Out()));
  // Objects below the root keep the file open after the root is released.
  Ptr<IStream> s;
  ASSERT_EQ(S_OK, a->CreateStream(u"s", kRW, s.Out()));
  // The stream now is the only object left, and it must keep both the file and its write lock.
  a.Reset();
  EXPECT_EQ(STG_E_SHAREVIOLATION, stg_open_storage(path.c_str(), dw, b.Out()));
  WriteAll(s.Get(), Pattern(100, 4));
  s.Reset();
  // This works only after the last object is gone, and the data written without a root pointer
  // must be in the file.
  ASSERT_EQ(S_OK, stg_open_storage(path.c_str(), dw, b.Out()));
  EXPECT_TRUE(ReadAll(Open(b.Get(), u"s", kRO).Get()) == Pattern(100, 4));
}

TEST(CompoundFile, CreateAndRecognise) {
  Ptr<IStorage> root;
  PutFileBytes("plain.txt", {'h', 'e', 'l', 'l', 'o'});
  // An existing file of another kind is a plain no, S_FALSE, while a missing file is an error.
  EXPECT_EQ(S_FALSE, stg_is_storage_file(u"plain.txt"));
  EXPECT_EQ(STG_E_FILENOTFOUND, stg_is_storage_file(u"missing.cfb"));
  EXPECT_EQ(STG_E_FILEALREADYEXISTS, stg_open_storage(u"plain.txt", kRO, root.Out()));
  EXPECT_EQ(STG_E_FILENOTFOUND, stg_open_storage(u"missing.cfb", kRO, root.Out()));
  // Without STGM_CREATE an existing file is kept and the call refused, whatever the file contains.
  EXPECT_EQ(STG_E_FILEALREADYEXISTS, stg_create_docfile(u"plain.txt", kRW, root.Out()));
  EXPECT_EQ(STG_E_INVALIDFLAG, stg_create_docfile(u"x.cfb", STGM_READWRITE | STGM_SHARE_DENY_WRITE, root.Out()));
  mkdir("folder", 0700);
  EXPECT_EQ(STG_E_ACCESSDENIED, stg_open_storage(u"folder", kRO, root.Out()));
  // With STGM_CREATE an existing file is replaced; a new file is a compound file.
  ASSERT_EQ(S_OK, stg_create_docfile(u"plain.txt", kRW | STGM_CREATE, root.Out()));
  root.Reset();
  EXPECT_EQ(S_OK, stg_is_storage_file(u"plain.txt"));
  // Three sectors of 512 bytes make 1536.
  EXPECT_EQ(1536u, FileSize("plain.txt"));  // header, one FAT sector, one directory sector
  // Backslashes separate folders.
  mkdir("d", 0700);
  ASSERT_EQ(S_OK, stg_create_docfile(u"d\\in.cfb", kRW | STGM_CREATE, root.Out()));
  root.Reset();
  EXPECT_EQ(S_OK, stg_is_storage_file(u"d/in.cfb"));
  // Names reach the disk through the lossless file-name codec: UTF-8, and the
  // units U+EC80..U+ECFF as the raw bytes they stand for.
  ASSERT_EQ(S_OK, stg_create_docfile(u"\u00e9t\u00e9\uecff.cfb", kRW | STGM_CREATE, root.Out()));
  root.Reset();
  // U+ECFF stands for the raw byte 0xFF, while each U+00E9 becomes the two bytes C3 A9.
  EXPECT_GT(FileSize("\xc3\xa9t\xc3\xa9\xff.cfb"), 0u);
}

TEST(CompoundFile, StatAndEnumeratorContracts) {
  auto root = CreateFile("st.cfb");
  auto s = NewStream(root.Get(), u"name");
  WriteAll(s.Get(), Pattern(5000, 1));
  STATSTG st;
  // STATFLAG_DEFAULT returns the name in memory that the caller must free, unlike STATFLAG_NONAME.
  ASSERT_EQ(S_OK, s->Stat(&st, STATFLAG_DEFAULT));
  EXPECT_EQ(std::u16string(u"name"), st.pwcsName);
  EXPECT_EQ(STGTY_STREAM, st.type);
  EXPECT_EQ(5000u, st.cbSize);
  vek::platform::task_mem_free(st.pwcsName);
  EXPECT_EQ(STG_E_INVALIDFLAG, s->Stat(&st, 7));
  NewStorage(root.Get(), u"dir");
  Ptr<IEnumSTATSTG> e;
  ASSERT_EQ(S_OK, root->EnumElements(e.Out()));
  STATSTG items[3];
  uint32_t fetched = 0;
  // Asking for more than one element needs the count pointer. The refused call must not advance
  // the enumerator, as the next call still gets both elements.
  EXPECT_EQ(STG_E_INVALIDPOINTER, e->Next(3, items, nullptr));
  // Three are wanted and two exist, so the result is S_FALSE with a count of two and both entries
  // filled in.
  EXPECT_EQ(S_FALSE, e->Next(3, items, &fetched));
  ASSERT_EQ(2u, fetched);
  // dir comes before name because shorter names sort first.
  EXPECT_EQ(std::u16string(u"dir"), items[0].pwcsName);
  EXPECT_EQ(STGTY_STORAGE, items[0].type);
  EXPECT_EQ(5000u, items[1].cbSize);
  // Only the entries counted as fetched hold a name to free.
  for (uint32_t i = 0; i < fetched; ++i) vek::platform::task_mem_free(items[i].pwcsName);
  EXPECT_EQ(S_FALSE, e->Next(1, items, &fetched));
  EXPECT_EQ(0u, fetched);
}

TEST(CompoundFile, CopyToAnotherStream) {
  auto root = CreateFile("cp.cfb");
  auto a = NewStream(root.Get(), u"a");
  auto b = NewStream(root.Get(), u"b");
  WriteAll(a.Get(), Pattern(700000, 5));
  // The copy starts at the source's position, so it takes bytes 100 to 500099 and leaves the
  // source at 500100.
  ASSERT_EQ(S_OK, a->Seek(100, STREAM_SEEK_SET, nullptr));
  uint64_t read = 0, written = 0;
  ASSERT_EQ(S_OK, a->CopyTo(b.Get(), 500000, &read, &written));
  EXPECT_EQ(500000u, read);
  EXPECT_EQ(500000u, written);
  ASSERT_EQ(S_OK, b->Seek(0, STREAM_SEEK_SET, nullptr));
  const auto all = Pattern(700000, 5);
  EXPECT_TRUE(ReadAll(b.Get()) == std::vector<uint8_t>(all.begin() + 100, all.begin() + 500100));
  // At the end of the source fewer bytes are copied.
  ASSERT_EQ(S_OK, a->CopyTo(b.Get(), 1u << 30, &read, &written));
  // 700000 - 500100 = 199900 bytes were left, and running short is still a success.
  EXPECT_EQ(199900u, read);
}

// Disk failures reach the caller as storage codes.
ssize_t full_pwrite(int, const void*, size_t, off_t) {
  // Fails the way a full disk does, with -1 and ENOSPC in errno.
  errno = ENOSPC;
  return -1;
}

TEST(CompoundFile, DiskFullIsReported) {
  auto root = CreateFile("full.cfb");
  auto s = NewStream(root.Get(), u"s");
  // This is a reference to the table the engine calls through, so the replacement reaches files
  // that are already open.
  auto& calls = vek::platform::cfb::compound_sys_calls();
  calls.pwrite = full_pwrite;
  const auto data = Pattern(10000, 1);
  // Starts at 7 so that a failed write has to set the count to 0 itself.
  uint32_t put = 7;
  const HRESULT hr = s->Write(data.data(), static_cast<uint32_t>(data.size()), &put);
  const HRESULT commit = root->Commit(STGC_DEFAULT);
  // The real calls return before the checks and before the pointers are released, so closing this
  // file and later tests can write again.
  calls = vek::platform::cfb::default_compound_sys_calls();
  EXPECT_EQ(STG_E_MEDIUMFULL, hr);
  EXPECT_EQ(0u, put);
  EXPECT_EQ(STG_E_MEDIUMFULL, commit);
}

TEST(CompoundFile, StreamsStopAtTheFileLimit) {
  // The limit is static and is set before the file is created, so that it holds for the file's
  // whole life here.
  vek::platform::cfb::CDocfile::SetSectorLimitForTest(64);
  auto root = CreateFile("lim.cfb");
  auto s = NewStream(root.Get(), u"s");
  // 100 sectors of data cannot fit under a limit of 64, while the 20 asked for next can. The
  // refused growth must leave the stream usable.
  const HRESULT big = s->SetSize(100 * 512);
  const HRESULT fits = s->SetSize(20 * 512);
  vek::platform::cfb::CDocfile::SetSectorLimitForTest(0);
  EXPECT_EQ(STG_E_DOCFILETOOLARGE, big);
  EXPECT_EQ(S_OK, fits);
  EXPECT_EQ(20u * 512, StreamSize(s.Get()));
}

}  // namespace
