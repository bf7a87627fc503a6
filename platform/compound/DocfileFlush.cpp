// Writing back what the engine keeps in memory: the allocation tables, the
// directory with rebuilt sibling trees, the DIFAT and the header, and the file's
// length cut to the last sector in use. Only sectors that changed are written.
#include <cstring>

#include "VekStorage.h"
#include "platform/compound/Docfile.h"
#include "platform/compound/StgError.h"

namespace vek::platform::cfb {

// Brings the file on disk into line with the tables in memory. Flush fixes the order: the mini
// stream is shortened first because its size and start are stored in the root's directory entry,
// FAT sectors are dropped before the FAT, DIFAT and header that depend on them are written, and
// the file is cut once the FAT has its final length. The writers compare images or test dirty
// flags to skip what has not changed. Sector n lies at byte (n + 1) << m_shift, because the header
// takes the first sector's place.
void CDocfile::WriteTable(const std::vector<uint32_t>& table, const std::vector<uint32_t>& sectors,
                          std::vector<uint8_t>& dirty) {
  std::vector<uint8_t> buf(m_sectorSize);
  for (size_t k = 0; k < sectors.size(); ++k) {
    if (!dirty[k]) continue;
    for (uint32_t i = 0; i < m_perSector; ++i) put32(buf.data() + 4 * i, table[k * m_perSector + i]);
    m_disk.WriteAt((static_cast<uint64_t>(sectors[k]) + 1) << m_shift, buf.data(), m_sectorSize);
    // Cleared one by one after each write, so if a write throws, the sectors not yet written stay
    // marked.
    dirty[k] = 0;
  }
}

void CDocfile::WriteDirectory() {
  // Rebuilding comes first because the serialized entries carry the sibling and child links it
  // sets.
  for (uint32_t storage : m_dirtyTrees) RebuildTree(storage);
  m_dirtyTrees.clear();
  std::vector<uint8_t> image(m_dirChain.size() * m_sectorSize);
  for (uint32_t id = 0; id < EntryCount(); ++id) SerializeEntry(m_entries[id], image.data() + id * kDirEntrySize);
  for (size_t k = 0; k < m_dirChain.size(); ++k) {
    const uint8_t* sector = image.data() + k * m_sectorSize;
    // A sector past the end of the previous image was added since and has nothing to compare with,
    // so it is written.
    if ((k + 1) * m_sectorSize <= m_dirImage.size() &&
        std::memcmp(sector, m_dirImage.data() + k * m_sectorSize, m_sectorSize) == 0) {
      continue;
    }
    m_disk.WriteAt((static_cast<uint64_t>(m_dirChain[k]) + 1) << m_shift, sector, m_sectorSize);
  }
  m_dirImage.swap(image);
}

void CDocfile::WriteDifat() {
  if (!m_difatDirty) return;
  std::vector<uint8_t> buf(m_sectorSize);
  size_t next = kHeaderDifatCount;
  for (size_t k = 0; k < m_difatSectors.size(); ++k) {
    // The last slot of each sector links to the next, so 512-byte sectors hold 127 locations: with
    // the header's 109, one DIFAT sector serves up to 236 FAT sectors.
    for (uint32_t i = 0; i + 1 < m_perSector; ++i, ++next) {
      put32(buf.data() + 4 * i, next < m_fatSectors.size() ? m_fatSectors[next] : kFreeSect);
    }
    put32(buf.data() + 4 * (m_perSector - 1),
          k + 1 < m_difatSectors.size() ? m_difatSectors[k + 1] : kEndOfChain);
    m_disk.WriteAt((static_cast<uint64_t>(m_difatSectors[k]) + 1) << m_shift, buf.data(), m_sectorSize);
  }
  m_difatDirty = false;
}

void CDocfile::WriteHeader() {
  std::vector<uint8_t> hdr(kHeaderSize, 0);
  uint8_t* p = hdr.data();
  std::memcpy(p, kSignature, sizeof kSignature);
  put16(p + kHdrMinorVersion, 0x003E);
  put16(p + kHdrMajorVersion, m_major);
  put16(p + kHdrByteOrder, 0xFFFE);
  put16(p + kHdrSectorShift, static_cast<uint16_t>(m_shift));
  put16(p + kHdrMiniSectorShift, kMiniSectorShift);
  put32(p + kHdrNumDirSectors, m_major == 4 ? static_cast<uint32_t>(m_dirChain.size()) : 0);
  put32(p + kHdrNumFatSectors, static_cast<uint32_t>(m_fatSectors.size()));
  put32(p + kHdrFirstDirSector, m_dirChain[0]);
  put32(p + kHdrMiniCutoff, kMiniStreamCutoff);
  put32(p + kHdrFirstMiniFat, m_miniFatChain.empty() ? kEndOfChain : m_miniFatChain[0]);
  put32(p + kHdrNumMiniFat, static_cast<uint32_t>(m_miniFatChain.size()));
  put32(p + kHdrFirstDifat, m_difatSectors.empty() ? kEndOfChain : m_difatSectors[0]);
  put32(p + kHdrNumDifat, static_cast<uint32_t>(m_difatSectors.size()));
  for (uint32_t i = 0; i < kHeaderDifatCount; ++i) {
    put32(p + kHdrDifat + 4 * i, i < m_fatSectors.size() ? m_fatSectors[i] : kFreeSect);
  }
  if (hdr == m_headerImage) return;
  m_disk.WriteAt(0, hdr.data(), hdr.size());
  m_headerImage.swap(hdr);
}

void CDocfile::DropFreeFatSectors() {
  // The last FAT sector goes when everything it covers is free apart from
  // itself and a DIFAT sector that is no longer needed without it, so that the
  // file can shrink past the FAT sectors spread through it.
  while (m_fatSectors.size() > 1) {
    const uint32_t k = static_cast<uint32_t>(m_fatSectors.size() - 1);
    const uint64_t first = static_cast<uint64_t>(k) * m_perSector;
    // True when the FAT sectors left after the drop fit without the last DIFAT sector. With one
    // DIFAT sector, k = 109 qualifies: the remaining 109 locations fit in the header.
    const bool dropDifat =
        !m_difatSectors.empty() &&
        k <= kHeaderDifatCount + static_cast<uint64_t>(m_difatSectors.size() - 1) * (m_perSector - 1);
    bool droppable = true;
    for (uint64_t i = first; i < first + m_perSector && droppable; ++i) {
      const uint32_t v = m_fat[i];
      droppable = v == kFreeSect || (v == kFatSect && i == m_fatSectors[k]) ||
                  (v == kDifSect && dropDifat && i == m_difatSectors.back());
    }
    if (!droppable) break;
    const uint32_t loc = m_fatSectors[k];
    m_fatSectors.pop_back();
    m_fatDirty.pop_back();
    m_fat.resize(first);
    // A sector numbered inside the removed range lost its entry with the resize; a lower one is
    // still covered by an earlier FAT sector and must be freed there.
    if (loc < first) SetFat(loc, kFreeSect);
    if (dropDifat) {
      const uint32_t difat = m_difatSectors.back();
      m_difatSectors.pop_back();
      if (difat < first) SetFat(difat, kFreeSect);
    }
    m_difatDirty = true;
    if (m_fatFreeHint > m_fat.size()) m_fatFreeHint = static_cast<uint32_t>(m_fat.size());
  }
}

void CDocfile::TrimFile() {
  // With sector 9 the last in use, used ends at 10 and a file of 512-byte sectors is cut to 11 *
  // 512 = 5632 bytes.
  size_t used = m_fat.size();
  while (used > 0 && m_fat[used - 1] == kFreeSect) --used;
  // The header occupies one sector before sector 0.
  const uint64_t size = (static_cast<uint64_t>(used) + 1) << m_shift;
  if (m_disk.Size() != size) m_disk.Truncate(size);
}

void CDocfile::Flush(bool sync) {
  if (!m_writable) return;
  // The mini stream ends after its last mini sector in use.
  size_t miniUsed = m_miniFat.size();
  while (miniUsed > 0 && m_miniFat[miniUsed - 1] == kFreeSect) --miniUsed;
  const uint64_t miniSize = static_cast<uint64_t>(miniUsed) << kMiniSectorShift;
  // This step only shortens: 10 mini sectors of 64 bytes give 640 bytes, so the root keeps a chain
  // of two 512-byte sectors.
  if (miniSize < m_entries[kRootId].size) {
    SetChainLength(kRootId, false, SectorsFor(miniSize, false));
    m_entries[kRootId].size = miniSize;
  }
  WriteDirectory();
  DropFreeFatSectors();
  WriteTable(m_miniFat, m_miniFatChain, m_miniFatDirty);
  WriteTable(m_fat, m_fatSectors, m_fatDirty);
  WriteDifat();
  WriteHeader();
  TrimFile();
  if (sync) m_disk.Sync();
}

}  // namespace vek::platform::cfb
