// Reading a compound file: the header, the allocation tables, the directory and
// its trees, every chain checked. The file is hostile until proven otherwise: a
// sector number outside the file, a chain that loops or shares a sector with
// another, a directory cycle or a size its chain cannot hold is a corrupt file.
// Each sector may belong to one structure only, which bounds the work and the
// memory by the size of the file.
#include <algorithm>
#include <cstring>

#include "VekStorage.h"
#include "platform/compound/Docfile.h"
#include "platform/compound/StgError.h"

namespace vek::platform::cfb {
namespace {

uint32_t g_sectorLimitForTest = 0;

[[noreturn]] void corrupt() { fail(STG_E_DOCFILECORRUPT); }

}  // namespace

void CDocfile::SetSectorLimitForTest(uint32_t limit) { g_sectorLimitForTest = limit; }

std::shared_ptr<CDocfile> CDocfile::Create(const std::string& path, bool replace) {
  return std::shared_ptr<CDocfile>(new CDocfile(CDiskFile::Create(path, replace), true, 0));
}

std::shared_ptr<CDocfile> CDocfile::Open(const std::string& path, bool writable, CDiskFile::Share share) {
  return std::make_shared<CDocfile>(CDiskFile::Open(path, writable, share), writable);
}

CDocfile::CDocfile(CDiskFile disk, bool writable) : m_disk(std::move(disk)), m_writable(writable) { Load(); }

CDocfile::CDocfile(CDiskFile disk, bool writable, int) : m_disk(std::move(disk)), m_writable(writable) {
  InitEmpty();
  Flush(false);
}

CDocfile::~CDocfile() {
  // The last object on the file is gone; a failure here has nobody to go to.
  try {
    Flush(false);
  } catch (...) {
  }
}

// Geometry of the version: sector size and the limits that follow from it.
static void set_geometry(uint16_t major, uint32_t& shift, uint32_t& size, uint32_t& perSector,
                         uint64_t& maxStream, uint32_t& maxSectors, uint32_t& rangeLock) {
  shift = major == 3 ? 9 : 12;
  size = 1u << shift;
  perSector = size / 4;
  rangeLock = static_cast<uint32_t>((kRangeLockOffset >> shift) - 1);
  if (major == 3) {
    // Version 3 files stop short of the lock range: streams and the file itself
    // stay below 2 GB.
    maxStream = 0x80000000ull;
    maxSectors = rangeLock;
  } else {
    maxStream = static_cast<uint64_t>(kMaxRegSect) << shift;
    maxSectors = kMaxRegSect;
  }
  if (g_sectorLimitForTest != 0) maxSectors = std::min(maxSectors, g_sectorLimitForTest);
}

void CDocfile::InitEmpty() {
  m_major = 3;
  set_geometry(m_major, m_shift, m_sectorSize, m_perSector, m_maxStreamSize, m_maxSectors, m_rangeLockSector);
  m_fat.assign(m_perSector, kFreeSect);
  m_fat[0] = kFatSect;
  m_fat[1] = kEndOfChain;
  m_fatSectors = {0};
  m_fatDirty = {1};
  m_fatFreeHint = 2;
  m_dirChain = {1};
  m_entries.resize(m_sectorSize / kDirEntrySize);
  CEntry& root = m_entries[kRootId];
  root.name = u"Root Entry";
  root.type = kTypeRoot;
  root.color = kBlack;
  root.children = std::make_unique<CChildren>();
  for (uint32_t i = static_cast<uint32_t>(m_entries.size()); i-- > 1;) m_freeEntries.push_back(i);
  m_difatDirty = true;
}

std::vector<uint32_t> CDocfile::WalkChain(uint32_t start, bool mini, std::vector<uint8_t>& owned,
                                          uint64_t expected) const {
  std::vector<uint32_t> chain;
  const std::vector<uint32_t>& table = mini ? m_miniFat : m_fat;
  const uint64_t limit = std::min<uint64_t>(table.size(), owned.size());
  // The length the entry's size asks for, capped by what the table can hold, so
  // that a long chain is not copied as it grows. A chain shorter than its size is
  // corrupt, and the walk's caller fails at once.
  chain.reserve(static_cast<size_t>(std::min(expected, limit)));
  for (uint32_t s = start; s != kEndOfChain;) {
    if (s >= limit || owned[s]) corrupt();  // outside the file, a loop, or shared
    owned[s] = 1;
    chain.push_back(s);
    s = table[s];
  }
  return chain;
}

uint64_t CDocfile::SectorsFor(uint64_t size, bool mini) const {
  const uint32_t shift = mini ? kMiniSectorShift : m_shift;
  return (size >> shift) + ((size & ((1ull << shift) - 1)) != 0 ? 1 : 0);
}

void CDocfile::ParseEntry(uint32_t id, const uint8_t* p) {
  CEntry& e = m_entries[id];
  e.type = p[kEntType];
  if (e.type == kTypeFree) return;
  if (e.type != kTypeStorage && e.type != kTypeStream && e.type != kTypeRoot) {
    e.type = kTypeFree;  // an unknown kind is passed over, as an unused slot
    return;
  }
  const uint16_t nameBytes = get16(p + kEntNameLength);
  if (nameBytes > 64 || (nameBytes & 1) != 0) corrupt();
  const size_t units = nameBytes >= 2 ? nameBytes / 2 - 1 : 0;
  e.name.resize(units);
  for (size_t i = 0; i < units; ++i) e.name[i] = static_cast<char16_t>(get16(p + kEntName + 2 * i));
  e.color = p[kEntColor];
  e.left = get32(p + kEntLeft);
  e.right = get32(p + kEntRight);
  e.child = get32(p + kEntChild);
  std::memcpy(&e.clsid, p + kEntClsid, sizeof(CLSID));
  e.stateBits = get32(p + kEntStateBits);
  e.created = get64(p + kEntCreated);
  e.modified = get64(p + kEntModified);
  // Version 3 files may carry garbage in the upper half of the size.
  e.size = m_major == 3 ? get32(p + kEntSize) : get64(p + kEntSize);
  e.chain.assign(1, get32(p + kEntStart));  // start sector, resolved by Load
}

void CDocfile::LoadTree() {
  // Walks the sibling trees from the root with explicit stacks, so that neither
  // a deep tree nor a cycle can exhaust the stack: an entry met twice is corrupt.
  const uint32_t count = EntryCount();
  std::vector<uint8_t> seen(count, 0);
  seen[kRootId] = 1;
  std::vector<uint32_t> storages{kRootId};
  std::vector<uint32_t> nodes;
  while (!storages.empty()) {
    const uint32_t storage = storages.back();
    storages.pop_back();
    m_entries[storage].children = std::make_unique<CChildren>();
    nodes.assign(1, m_entries[storage].child);
    while (!nodes.empty()) {
      const uint32_t id = nodes.back();
      nodes.pop_back();
      if (id == kNoStream) continue;
      if (id >= count || seen[id]) corrupt();
      seen[id] = 1;
      CEntry& e = m_entries[id];
      if (e.type != kTypeStorage && e.type != kTypeStream) corrupt();
      e.parent = storage;
      m_entries[storage].children->emplace(name_key(e.name), id);
      nodes.push_back(e.left);
      nodes.push_back(e.right);
      if (e.type == kTypeStorage) storages.push_back(id);
    }
  }
  // Entries no storage reaches are unused slots; their sectors stay as they are.
  for (uint32_t id = count; id-- > 1;) {
    if (!seen[id]) {
      m_entries[id] = CEntry();
      m_freeEntries.push_back(id);
    }
  }
}

void CDocfile::Load() {
  const uint64_t fileSize = m_disk.Size();
  uint8_t hdr[kHeaderSize];
  if (fileSize < kHeaderSize) fail(STG_E_FILEALREADYEXISTS);
  m_disk.ReadAt(0, hdr, kHeaderSize);
  if (std::memcmp(hdr, kSignature, sizeof kSignature) != 0) fail(STG_E_FILEALREADYEXISTS);
  m_major = get16(hdr + kHdrMajorVersion);
  const uint16_t shift = get16(hdr + kHdrSectorShift);
  if (get16(hdr + kHdrByteOrder) != 0xFFFE || !((m_major == 3 && shift == 9) || (m_major == 4 && shift == 12)) ||
      get16(hdr + kHdrMiniSectorShift) != kMiniSectorShift || get32(hdr + kHdrMiniCutoff) != kMiniStreamCutoff) {
    fail(STG_E_INVALIDHEADER);
  }
  set_geometry(m_major, m_shift, m_sectorSize, m_perSector, m_maxStreamSize, m_maxSectors, m_rangeLockSector);
  m_headerImage.assign(hdr, hdr + kHeaderSize);
  m_fileSectors = fileSize > m_sectorSize ? SectorsFor(fileSize - m_sectorSize, false) : 0;
  if (m_fileSectors > kMaxRegSect) m_fileSectors = kMaxRegSect;
  std::vector<uint8_t> owned(m_fileSectors, 0);

  // FAT sector locations: 109 in the header, the rest in the DIFAT chain.
  const uint32_t numFat = get32(hdr + kHdrNumFatSectors);
  const uint32_t numDifat = get32(hdr + kHdrNumDifat);
  if (numFat > m_fileSectors || numDifat > m_fileSectors) corrupt();
  m_fatSectors.reserve(numFat);
  for (uint32_t i = 0; i < kHeaderDifatCount && m_fatSectors.size() < numFat; ++i) {
    m_fatSectors.push_back(get32(hdr + kHdrDifat + 4 * i));
  }
  std::vector<uint8_t> sector(m_sectorSize);
  uint32_t next = get32(hdr + kHdrFirstDifat);
  while (m_fatSectors.size() < numFat) {
    if (next >= m_fileSectors || owned[next] || m_difatSectors.size() >= numDifat) corrupt();
    owned[next] = 1;
    m_difatSectors.push_back(next);
    m_disk.ReadAt((static_cast<uint64_t>(next) + 1) << m_shift, sector.data(), m_sectorSize);
    for (uint32_t i = 0; i + 1 < m_perSector && m_fatSectors.size() < numFat; ++i) {
      m_fatSectors.push_back(get32(sector.data() + 4 * i));
    }
    next = get32(sector.data() + 4 * (m_perSector - 1));
  }
  m_fat.resize(static_cast<size_t>(numFat) * m_perSector);
  // FAT sectors that follow each other on disk are read with one call.
  constexpr uint32_t kMaxRun = 64;
  std::vector<uint8_t> run(static_cast<size_t>(kMaxRun) * m_sectorSize);
  for (uint32_t k = 0; k < numFat;) {
    uint32_t n = 0;
    do {
      const uint32_t s = m_fatSectors[k + n];
      if (s >= m_fileSectors || owned[s]) corrupt();
      owned[s] = 1;
      ++n;
    } while (n < kMaxRun && k + n < numFat && m_fatSectors[k + n] == m_fatSectors[k + n - 1] + 1);
    m_disk.ReadAt((static_cast<uint64_t>(m_fatSectors[k]) + 1) << m_shift, run.data(),
                  static_cast<size_t>(n) * m_sectorSize);
    const uint8_t* p = run.data();
    for (size_t i = 0, count = static_cast<size_t>(n) * m_perSector; i < count; ++i) {
      m_fat[static_cast<size_t>(k) * m_perSector + i] = get32(p + 4 * i);
    }
    k += n;
  }
  // The tables' own sectors must be marked so that they are never handed out.
  for (uint32_t s : m_fatSectors) {
    if (s >= m_fat.size()) corrupt();
    m_fat[s] = kFatSect;
  }
  for (uint32_t s : m_difatSectors) {
    if (s >= m_fat.size()) corrupt();
    m_fat[s] = kDifSect;
  }
  m_fatDirty.assign(numFat, 0);
  if (m_rangeLockSector < m_fat.size() && m_fat[m_rangeLockSector] == kFreeSect) m_fat[m_rangeLockSector] = kEndOfChain;

  // Directory.
  m_dirChain = WalkChain(get32(hdr + kHdrFirstDirSector), false, owned);
  if (m_dirChain.empty()) corrupt();
  const uint32_t perDirSector = m_sectorSize / kDirEntrySize;
  m_entries.resize(m_dirChain.size() * perDirSector);
  m_dirImage.resize(m_dirChain.size() * m_sectorSize);
  for (size_t k = 0; k < m_dirChain.size(); ++k) {
    uint8_t* img = m_dirImage.data() + k * m_sectorSize;
    m_disk.ReadAt((static_cast<uint64_t>(m_dirChain[k]) + 1) << m_shift, img, m_sectorSize);
    for (uint32_t i = 0; i < perDirSector; ++i) {
      ParseEntry(static_cast<uint32_t>(k * perDirSector + i), img + i * kDirEntrySize);
    }
  }
  if (m_entries[kRootId].type != kTypeRoot) corrupt();
  for (uint32_t id = 1; id < EntryCount(); ++id) {
    if (m_entries[id].type == kTypeRoot) corrupt();
  }
  LoadTree();

  // Mini stream (the root's data) and the MiniFAT.
  uint32_t firstMiniFat = get32(hdr + kHdrFirstMiniFat);
  if (firstMiniFat == kFreeSect) firstMiniFat = kEndOfChain;  // some writers mark "none" so
  m_miniFatChain = WalkChain(firstMiniFat, false, owned);
  m_miniFat.resize(m_miniFatChain.size() * m_perSector);
  for (size_t k = 0; k < m_miniFatChain.size(); ++k) {
    m_disk.ReadAt((static_cast<uint64_t>(m_miniFatChain[k]) + 1) << m_shift, sector.data(), m_sectorSize);
    for (uint32_t i = 0; i < m_perSector; ++i) m_miniFat[k * m_perSector + i] = get32(sector.data() + 4 * i);
  }
  m_miniFatDirty.assign(m_miniFatChain.size(), 0);
  CEntry& root = m_entries[kRootId];
  const uint32_t rootStart = root.chain.empty() ? kEndOfChain : root.chain[0];
  root.chain = root.size == 0 ? std::vector<uint32_t>{}
                              : WalkChain(rootStart, false, owned, SectorsFor(root.size, false));
  if (root.chain.size() < SectorsFor(root.size, false)) corrupt();
  const uint64_t miniSectors = root.size >> kMiniSectorShift;
  std::vector<uint8_t> miniOwned(std::min<uint64_t>(miniSectors, m_miniFat.size()), 0);

  // Every stream's chain.
  for (uint32_t id = 1; id < EntryCount(); ++id) {
    CEntry& e = m_entries[id];
    if (e.chain.empty()) continue;  // unused, unreachable, or a stream without start
    const uint32_t start = e.chain[0];
    e.chain.clear();
    if (e.type != kTypeStream) {
      e.size = 0;
      continue;
    }
    if (e.size > m_maxStreamSize) corrupt();
    if (e.size == 0) continue;
    const bool mini = IsMini(e, e.size);
    e.chain = WalkChain(start, mini, mini ? miniOwned : owned, SectorsFor(e.size, mini));
    if (e.chain.size() < SectorsFor(e.size, mini)) corrupt();
  }

  // Free sectors are the ones the FAT says are free; the hints start at the first.
  m_fatFreeHint = 0;
  m_miniFreeHint = 0;
}

}  // namespace vek::platform::cfb
