// One open compound file: its allocation tables, its directory and the data of
// its streams, kept in memory while the file is open and written back by Flush.
//
// Stream data goes to the disk file as it is written (direct mode); the tables,
// the directory and the header are written by Flush, which Commit and the
// release of the last object on the file call. Every member expects the caller
// to hold Mutex(); failures throw CStgError.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "VekCom.h"
#include "platform/compound/CfbFormat.h"
#include "platform/compound/DiskFile.h"
#include "platform/compound/ElementName.h"

namespace vek::platform::cfb {

// Children of a storage by name key, in the format's sibling order. A damaged
// file may hold two siblings of one key; both are kept and the first matches.
using CChildren = std::multimap<std::u16string, uint32_t, NameKeyLess>;

// One directory entry as the engine keeps it.
struct CEntry {
  std::u16string name;
  uint8_t type = kTypeFree;
  uint8_t color = kBlack;
  uint32_t left = kNoStream;
  uint32_t right = kNoStream;
  uint32_t child = kNoStream;
  CLSID clsid{};
  uint32_t stateBits = 0;
  uint64_t created = 0;
  uint64_t modified = 0;
  uint64_t size = 0;
  // Sectors of the data: mini sectors while a stream is below the cutoff,
  // regular sectors otherwise (always for the root, whose data is the mini stream).
  std::vector<uint32_t> chain;
  uint32_t parent = kNoStream;
  std::unique_ptr<CChildren> children;  // storages and the root only
};

// An element that storage or stream objects have open. Clones of a stream share
// one record. A record whose element was destroyed is reverted: its objects stay
// valid but every call on them fails with STG_E_REVERTED.
struct COpenElement {
  uint32_t id;
  bool reverted = false;
  uint32_t handles = 0;
};

class CDocfile {
 public:
  // Creates a new empty file (version 3) exclusively for reading and writing.
  static std::shared_ptr<CDocfile> Create(const std::string& path, bool replace);
  // Opens and checks an existing file.
  static std::shared_ptr<CDocfile> Open(const std::string& path, bool writable, CDiskFile::Share share);
  // Parses and checks a file that is already open (used by Open and the fuzzer).
  CDocfile(CDiskFile disk, bool writable);
  ~CDocfile();

  CDocfile(const CDocfile&) = delete;
  CDocfile& operator=(const CDocfile&) = delete;

  std::mutex& Mutex() { return m_mutex; }
  bool Writable() const { return m_writable; }
  static constexpr uint32_t kRootId = 0;

  // Directory.
  CEntry& Entry(uint32_t id) { return m_entries[id]; }
  uint32_t EntryCount() const { return static_cast<uint32_t>(m_entries.size()); }
  // The child of storage with that name, or kNoStream.
  uint32_t Find(uint32_t storage, const char16_t* name, size_t len) const;
  // Adds an empty stream or storage under storage; the name must be new there.
  uint32_t AddEntry(uint32_t storage, const char16_t* name, size_t len, uint8_t type);
  // Removes an element and everything below it, freeing their sectors. Open
  // elements below it are reverted; the element itself must not be open.
  void Destroy(uint32_t id);
  // Gives an element a new name and parent (the same parent renames it).
  void Relink(uint32_t id, uint32_t newParent, const char16_t* name, size_t len);
  // Whether id is ancestor or lies below it.
  bool IsWithin(uint32_t id, uint32_t ancestor) const;

  // Open elements.
  bool IsOpen(uint32_t id) const { return m_open.count(id) != 0; }
  // Registers the first object on an element; STG_E_ACCESSDENIED when open.
  std::shared_ptr<COpenElement> Acquire(uint32_t id);
  void AddHandle(COpenElement& element) { ++element.handles; }
  void DropHandle(COpenElement& element);

  // Stream data. Read returns the bytes read (fewer at the end).
  size_t Read(uint32_t id, uint64_t pos, void* buf, size_t n);
  void Write(uint32_t id, uint64_t pos, const void* buf, size_t n);
  // New size; bytes added read as zeros.
  void Resize(uint32_t id, uint64_t size);

  // Writes tables, directory and header; sync also forces them to the disk.
  void Flush(bool sync);

  // Largest stream the file's version holds.
  uint64_t MaxStreamSize() const { return m_maxStreamSize; }
  // Caps the number of sectors for tests of the size limit (0: the format's).
  static void SetSectorLimitForTest(uint32_t limit);

 private:
  CDocfile(CDiskFile disk, bool writable, int);  // a new empty file
  void Load();
  void InitEmpty();

  // Allocation tables.
  uint32_t AllocSector(uint32_t preferred);
  uint32_t AllocMiniSector(uint32_t preferred);
  void AddFatSector();
  void SetFat(uint32_t index, uint32_t value);
  void SetMiniFat(uint32_t index, uint32_t value);
  void SetChainLength(uint32_t id, bool mini, uint64_t sectors);
  void FreeChain(const std::vector<uint32_t>& chain, bool mini);
  // expected: the chain length the entry's size asks for (room is reserved for it).
  std::vector<uint32_t> WalkChain(uint32_t start, bool mini, std::vector<uint8_t>& owned,
                                  uint64_t expected = 0) const;

  // Stream data.
  bool IsMini(const CEntry& e, uint64_t size) const {
    return e.type == kTypeStream && size < kMiniStreamCutoff;
  }
  uint64_t SectorsFor(uint64_t size, bool mini) const;
  void ChainRead(const std::vector<uint32_t>& chain, bool mini, uint64_t offset, uint8_t* buf, size_t n);
  void ChainWrite(const std::vector<uint32_t>& chain, bool mini, uint64_t offset, const uint8_t* buf,
                  size_t n);
  void Grow(uint32_t id, uint64_t newSize, uint64_t zeroUpTo);
  void Migrate(uint32_t id, uint64_t newSize, bool toMini);

  // Directory.
  uint32_t NewEntryId();
  void LinkChild(uint32_t parent, uint32_t id);
  void UnlinkChild(uint32_t id);
  void ParseEntry(uint32_t id, const uint8_t* p);
  void SerializeEntry(const CEntry& e, uint8_t* p) const;
  void LoadTree();
  void RebuildTree(uint32_t storage);

  // Flush pieces.
  void WriteTable(const std::vector<uint32_t>& table, const std::vector<uint32_t>& sectors,
                  std::vector<uint8_t>& dirty);
  void WriteDirectory();
  void WriteDifat();
  void WriteHeader();
  void DropFreeFatSectors();
  void TrimFile();

  std::mutex m_mutex;
  CDiskFile m_disk;
  bool m_writable;

  uint16_t m_major = 3;
  uint32_t m_shift = 9;
  uint32_t m_sectorSize = 512;
  uint32_t m_perSector = 128;  // table entries per sector
  uint64_t m_maxStreamSize = 0;
  uint32_t m_maxSectors = 0;  // sectors with index below this may be used
  uint32_t m_rangeLockSector = kFreeSect;
  uint64_t m_fileSectors = 0;  // sectors the disk file held when loaded

  std::vector<uint32_t> m_fat;
  std::vector<uint32_t> m_fatSectors;
  std::vector<uint8_t> m_fatDirty;  // per FAT sector
  std::vector<uint32_t> m_difatSectors;
  bool m_difatDirty = false;
  uint32_t m_fatFreeHint = 0;

  std::vector<uint32_t> m_miniFat;
  std::vector<uint32_t> m_miniFatChain;
  std::vector<uint8_t> m_miniFatDirty;
  uint32_t m_miniFreeHint = 0;

  std::vector<CEntry> m_entries;
  std::vector<uint32_t> m_dirChain;
  std::vector<uint32_t> m_freeEntries;
  std::unordered_set<uint32_t> m_dirtyTrees;

  std::vector<uint8_t> m_dirImage;     // the directory as last written or read
  std::vector<uint8_t> m_headerImage;  // the header as last written or read

  std::unordered_map<uint32_t, COpenElement*> m_open;
};

}  // namespace vek::platform::cfb
