// Damaged compound files: crafted faults give the corrupt-file codes, and
// truncated or randomly mutated files never crash, hang or leak (run under
// ASan), whatever they open to.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "CompoundTestUtil.h"
#include "platform/compound/CfbFormat.h"

namespace cfb = vek::platform::cfb;

namespace {

// Damages copies of one small valid compound file and checks how the engine takes them. EntryAt
// and FatAt turn a directory entry or sector number into a byte offset, so that a crafted case can
// hit one chosen field. OpenAndExercise writes the bytes to a scratch file, opens it and, if that
// works, walks, reads and optionally changes the contents. Crafted faults must give one exact
// code, while truncated and randomly changed files may give any result that IsOpenResult lists.
uint32_t Get32(const std::vector<uint8_t>& f, size_t at) { return cfb::get32(f.data() + at); }
void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) { cfb::put32(f.data() + at, v); }

// A small valid file: storage "st" (entry 1) with stream "a" (entry 2, 100
// bytes in the mini stream) and stream "b" (entry 3, 10000 bytes).
std::vector<uint8_t> MakeSample() {
  {
    // The cases address the entries by number, so they depend on the order in which the elements
    // are created here. The inner scope releases all objects before the bytes are read back,
    // because an open child would keep the file open.
    auto root = CreateFile("sample.cfb");
    Ptr<IStorage> st;
    EXPECT_EQ(S_OK, root->CreateStorage(u"st", kRW, st.Out()));
    Ptr<IStream> a, b;
    EXPECT_EQ(S_OK, st->CreateStream(u"a", kRW, a.Out()));
    WriteAll(a.Get(), Pattern(100, 1));
    EXPECT_EQ(S_OK, st->CreateStream(u"b", kRW, b.Out()));
    WriteAll(b.Get(), Pattern(10000, 2));
  }
  return FileBytes("sample.cfb");
}

// Sector n starts at (n + 1) * 512 because the header fills the first 512 bytes. With the
// directory in sector 1, entry 3 is at 2 * 512 + 3 * 128 = 1408. The directory chain is not
// followed, so only ids 0 to 3 are valid.
size_t EntryAt(const std::vector<uint8_t>& f, uint32_t id) {
  return (static_cast<size_t>(Get32(f, cfb::kHdrFirstDirSector)) + 1) * 512 + id * 128;
}
// Uses only the first FAT sector the header lists, whose 128 cells of four bytes cover sectors 0
// to 127. With the FAT in sector 0, the cell of sector 5 is at 512 + 20 = 532.
size_t FatAt(const std::vector<uint8_t>& f, uint32_t sector) {
  return (static_cast<size_t>(Get32(f, cfb::kHdrDifat)) + 1) * 512 + sector * 4;
}

// Opens, walks and reads everything, and with write access changes a little;
// only the open's result is returned, the rest must merely not crash.
void Exercise(IStorage* storage, bool write, int depth) {
  // Bounds the recursion in case a damaged directory opens but nests very deeply.
  if (depth > 64) return;
  Ptr<IEnumSTATSTG> e;
  if (storage->EnumElements(e.Out()) != S_OK) return;
  STATSTG st;
  uint32_t fetched = 0;
  while (e->Next(1, &st, &fetched) == S_OK && fetched == 1) {
    if (st.type == STGTY_STORAGE) {
      Ptr<IStorage> sub;
      if (storage->OpenStorage(st.pwcsName, write ? kRW : kRO, sub.Out()) == S_OK) Exercise(sub.Get(), write, depth + 1);
    } else {
      Ptr<IStream> s;
      if (storage->OpenStream(st.pwcsName, write ? kRW : kRO, s.Out()) == S_OK) {
        uint8_t buf[4096];
        uint32_t got = 0;
        while (s->Read(buf, sizeof buf, &got) == S_OK && got > 0) {
        }
        if (write) {
          // The new size is at least 5000, above the 4096-byte cutoff, so a small stream has to
          // move to regular sectors: 100 bytes become 5050. The sample's 10000-byte stream keeps
          // its size, as 5000 + 5000 is 10000 again.
          s->SetSize(st.cbSize / 2 + 5000);
          s->Write(buf, sizeof buf, nullptr);
        }
      }
    }
    // The element's own pointer went out of scope above; while open, the element would refuse to
    // be destroyed. The sample's streams have even sizes, so they reach this only when a mutation
    // makes a size odd. The enumerator then continues over a changed directory.
    if (write && st.pwcsName != nullptr && (st.cbSize & 1)) storage->DestroyElement(st.pwcsName);
    vek::platform::task_mem_free(st.pwcsName);
  }
  if (write) {
    Ptr<IStream> s;
    // The creation may fail on a damaged file, but once it succeeds WriteAll requires each write
    // to succeed too.
    if (storage->CreateStream(u"added", kRW | STGM_CREATE, s.Out()) == S_OK) WriteAll(s.Get(), Pattern(6000, 9));
  }
}

// The root is released on return, so the next call can overwrite the same scratch file.
HRESULT OpenAndExercise(const std::vector<uint8_t>& bytes, bool write) {
  PutFileBytes("damaged.cfb", bytes);
  Ptr<IStorage> root;
  const HRESULT hr = vek::platform::stg_open_storage(u"damaged.cfb", write ? kRW : kRO, root.Out());
  if (hr == S_OK) {
    Exercise(root.Get(), write, 0);
    root->Commit(STGC_DEFAULT);
  }
  return hr;
}

// STG_E_FILEALREADYEXISTS is the engine's answer for a file that is no compound file at all, such
// as one with a changed first byte or only 300 bytes.
bool IsOpenResult(HRESULT hr) {
  return hr == S_OK || hr == STG_E_DOCFILECORRUPT || hr == STG_E_INVALIDHEADER || hr == STG_E_FILEALREADYEXISTS;
}

// Each row changes a fresh copy and names the code that the open must return, read-only as well as
// read/write. The 10000-byte stream fills 20 sectors, and the rows take them as consecutive: cell
// b + 19 is the last of the chain, and pointing it at b closes a loop.
TEST(CompoundCorrupt, CraftedFaultsGiveTheCorruptCodes) {
  const auto good = MakeSample();
  // Shows first that the undamaged sample opens, so that the codes below come from the mutations.
  ASSERT_EQ(S_OK, OpenAndExercise(good, false));
  const uint32_t bStart = Get32(good, EntryAt(good, 3) + cfb::kEntStart);
  struct Case {
    int line;
    // A plain function pointer cannot carry captures, so the start sector is passed as an
    // argument.
    void (*mutate)(std::vector<uint8_t>& f, uint32_t bStart);
    HRESULT want;
  };
  const Case kCases[] = {
      {__LINE__, [](auto& f, uint32_t) { f[0] ^= 1; }, STG_E_FILEALREADYEXISTS},
      {__LINE__, [](auto& f, uint32_t) { f.resize(300); }, STG_E_FILEALREADYEXISTS},
      {__LINE__, [](auto& f, uint32_t) { cfb::put16(f.data() + cfb::kHdrByteOrder, 0xFEFF); }, STG_E_INVALIDHEADER},
      {__LINE__, [](auto& f, uint32_t) { cfb::put16(f.data() + cfb::kHdrSectorShift, 10); }, STG_E_INVALIDHEADER},
      {__LINE__, [](auto& f, uint32_t) { cfb::put16(f.data() + cfb::kHdrMajorVersion, 4); }, STG_E_INVALIDHEADER},
      {__LINE__, [](auto& f, uint32_t) { Put32(f, cfb::kHdrMiniCutoff, 8192); }, STG_E_INVALIDHEADER},
      {__LINE__, [](auto& f, uint32_t) { Put32(f, cfb::kHdrNumFatSectors, 0x7FFFFFFF); }, STG_E_DOCFILECORRUPT},
      {__LINE__, [](auto& f, uint32_t) { Put32(f, cfb::kHdrNumFatSectors, 200); }, STG_E_DOCFILECORRUPT},
      {__LINE__, [](auto& f, uint32_t) { Put32(f, cfb::kHdrDifat, 0xFFFFFF00); }, STG_E_DOCFILECORRUPT},
      {__LINE__, [](auto& f, uint32_t) { Put32(f, cfb::kHdrFirstDirSector, cfb::kEndOfChain); }, STG_E_DOCFILECORRUPT},
      {__LINE__, [](auto& f, uint32_t) { Put32(f, cfb::kHdrFirstDirSector, 5000); }, STG_E_DOCFILECORRUPT},
      // A chain that loops back, one that leaves the file, one that runs into a FAT sector.
      {__LINE__, [](auto& f, uint32_t b) { Put32(f, FatAt(f, b + 19), b); }, STG_E_DOCFILECORRUPT},
      {__LINE__, [](auto& f, uint32_t b) { Put32(f, FatAt(f, b), 0x00FFFFFF); }, STG_E_DOCFILECORRUPT},
      {__LINE__, [](auto& f, uint32_t b) { Put32(f, FatAt(f, b + 3), 0); }, STG_E_DOCFILECORRUPT},
      {__LINE__, [](auto& f, uint32_t b) { Put32(f, FatAt(f, b + 3), cfb::kFreeSect); }, STG_E_DOCFILECORRUPT},
      // Two streams sharing sectors.
      {__LINE__, [](auto& f, uint32_t b) { Put32(f, EntryAt(f, 3) + cfb::kEntStart, b + 1); }, STG_E_DOCFILECORRUPT},
      // Directory cycles and bad links.
      {__LINE__, [](auto& f, uint32_t) { Put32(f, EntryAt(f, 1) + cfb::kEntChild, 1); }, STG_E_DOCFILECORRUPT},
      {__LINE__, [](auto& f, uint32_t) { Put32(f, EntryAt(f, 1) + cfb::kEntLeft, 1); }, STG_E_DOCFILECORRUPT},
      {__LINE__, [](auto& f, uint32_t) { Put32(f, EntryAt(f, 1) + cfb::kEntRight, 0); }, STG_E_DOCFILECORRUPT},
      {__LINE__, [](auto& f, uint32_t) { Put32(f, EntryAt(f, 1) + cfb::kEntChild, 900); }, STG_E_DOCFILECORRUPT},
      {__LINE__, [](auto& f, uint32_t) { f[EntryAt(f, 0) + cfb::kEntType] = 1; }, STG_E_DOCFILECORRUPT},
      {__LINE__, [](auto& f, uint32_t) { f[EntryAt(f, 2) + cfb::kEntType] = 5; }, STG_E_DOCFILECORRUPT},
      {__LINE__, [](auto& f, uint32_t) { cfb::put16(f.data() + EntryAt(f, 2) + cfb::kEntNameLength, 66); },
       STG_E_DOCFILECORRUPT},
      // Sizes the chains cannot hold.
      {__LINE__, [](auto& f, uint32_t) { Put32(f, EntryAt(f, 3) + cfb::kEntSize, 0x7FFFFFFF); }, STG_E_DOCFILECORRUPT},
      {__LINE__, [](auto& f, uint32_t) { Put32(f, EntryAt(f, 3) + cfb::kEntSize, 0xFFFFFFF0); }, STG_E_DOCFILECORRUPT},
      {__LINE__, [](auto& f, uint32_t) { Put32(f, EntryAt(f, 2) + cfb::kEntSize, 4000); }, STG_E_DOCFILECORRUPT},
      {__LINE__, [](auto& f, uint32_t) { Put32(f, EntryAt(f, 0) + cfb::kEntSize, 1u << 30); }, STG_E_DOCFILECORRUPT},
      // A file cut short of its sectors.
      {__LINE__, [](auto& f, uint32_t) { f.resize(4096); }, STG_E_DOCFILECORRUPT},
  };
  for (const Case& c : kCases) {
    auto bytes = good;
    c.mutate(bytes, bStart);
    // The row's own line number is printed, since all rows share these two checks.
    EXPECT_EQ(c.want, OpenAndExercise(bytes, false)) << c.line;
    EXPECT_EQ(c.want, OpenAndExercise(bytes, true)) << c.line;
  }
}

TEST(CompoundCorrupt, TruncatedFilesNeverCrash) {
  const auto good = MakeSample();
  // Steps of 97 cover the header and first sectors closely, then 509 moves the cut by three bytes
  // within a sector each time. The lengths run 0, 97 and so on to 2134, then 2643.
  for (size_t len = 0; len < good.size(); len += (len < 2048 ? 97 : 509)) {
    auto bytes = good;
    bytes.resize(len);
    EXPECT_TRUE(IsOpenResult(OpenAndExercise(bytes, false))) << len;
    EXPECT_TRUE(IsOpenResult(OpenAndExercise(bytes, true))) << len;
  }
}

TEST(CompoundCorrupt, MutatedFilesNeverCrash) {
  // Mutations aimed at the structures: header, FAT, directory; a few bytes at a time.
  const auto good = MakeSample();
  // Each base starts a 512-byte window: the header, the first FAT sector and the first directory
  // sector.
  const size_t hot[] = {0, FatAt(good, 0), EntryAt(good, 0)};
  // The fixed seed repeats the same mutations on each run, so the printed round number is enough
  // to find a failure again.
  std::mt19937 rng(12345);
  int opened = 0;
  for (int round = 0; round < 1500; ++round) {
    auto bytes = good;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < edits; ++i) {
      const size_t base = hot[rng() % std::size(hot)];
      const size_t at = (base + rng() % 512) % bytes.size();
      // At least a third of the edits write 0xFF, the byte that fills the format's special sector
      // numbers.
      bytes[at] = static_cast<uint8_t>(rng() % 3 == 0 ? 0xFF : rng());
    }
    const HRESULT hr = OpenAndExercise(bytes, round % 2 == 1);
    EXPECT_TRUE(IsOpenResult(hr)) << round << " " << std::hex << hr;
    opened += hr == S_OK;
  }
  // The mutations also reach the code past a successful open.
  EXPECT_GT(opened, 100);
}

}  // namespace
