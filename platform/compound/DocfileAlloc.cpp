// Sector allocation: the FAT with its DIFAT, and the MiniFAT over the mini
// stream. Free sectors are reused lowest first; a chain that grows takes the
// sector after its last one when that is free, so streams written in one go lie
// in long runs that are read and written with one call each.
#include <algorithm>

#include "VekStorage.h"
#include "platform/compound/Docfile.h"
#include "platform/compound/StgError.h"

namespace vek::platform::cfb {

void CDocfile::SetFat(uint32_t index, uint32_t value) {
  m_fat[index] = value;
  m_fatDirty[index / m_perSector] = 1;
  if (value == kFreeSect && index < m_fatFreeHint) m_fatFreeHint = index;
}

void CDocfile::SetMiniFat(uint32_t index, uint32_t value) {
  m_miniFat[index] = value;
  m_miniFatDirty[index / m_perSector] = 1;
  if (value == kFreeSect && index < m_miniFreeHint) m_miniFreeHint = index;
}

void CDocfile::AddFatSector() {
  // New FAT sectors cover the sectors from the current end of the table on and
  // are themselves the first of them (every earlier sector is taken). A growing
  // file gets them in batches of up to 64, so that its data is not cut into
  // runs of one FAT sector's reach; those still unused at a flush are dropped.
  const uint64_t base = m_fat.size();
  uint64_t count = std::clamp<uint64_t>(m_fatSectors.size() / 4, 1, 64);
  if (base + count + 2 > m_maxSectors) count = 1;
  if (base + count + 2 > m_maxSectors) fail(STG_E_DOCFILETOOLARGE);
  m_fat.resize(static_cast<size_t>(base + count * m_perSector), kFreeSect);
  m_fatDirty.resize(m_fatDirty.size() + static_cast<size_t>(count), 1);
  if (m_rangeLockSector >= base && m_rangeLockSector < m_fat.size()) m_fat[m_rangeLockSector] = kEndOfChain;
  uint32_t next = static_cast<uint32_t>(base);
  auto take = [&](uint32_t mark) {
    while (m_fat[next] != kFreeSect) ++next;
    m_fat[next] = mark;
    return next;
  };
  for (uint64_t i = 0; i < count; ++i) {
    m_fatSectors.push_back(take(kFatSect));
    const uint64_t difatCapacity =
        kHeaderDifatCount + static_cast<uint64_t>(m_difatSectors.size()) * (m_perSector - 1);
    if (m_fatSectors.size() > difatCapacity) m_difatSectors.push_back(take(kDifSect));
  }
  m_difatDirty = true;
}

uint32_t CDocfile::AllocSector(uint32_t preferred) {
  uint32_t s = kFreeSect;
  if (preferred < m_fat.size() && preferred < m_maxSectors && m_fat[preferred] == kFreeSect) {
    s = preferred;
  } else {
    for (;;) {
      while (m_fatFreeHint < m_fat.size() && m_fat[m_fatFreeHint] != kFreeSect) ++m_fatFreeHint;
      if (m_fatFreeHint < m_fat.size()) break;
      AddFatSector();
    }
    s = m_fatFreeHint;
  }
  if (s >= m_maxSectors) fail(STG_E_DOCFILETOOLARGE);
  SetFat(s, kEndOfChain);
  return s;
}

uint32_t CDocfile::AllocMiniSector(uint32_t preferred) {
  uint32_t s = kFreeSect;
  if (preferred < m_miniFat.size() && m_miniFat[preferred] == kFreeSect) {
    s = preferred;
  } else {
    while (m_miniFreeHint < m_miniFat.size() && m_miniFat[m_miniFreeHint] != kFreeSect) ++m_miniFreeHint;
    if (m_miniFreeHint == m_miniFat.size()) {
      const uint32_t sector = AllocSector(m_miniFatChain.empty() ? kFreeSect : m_miniFatChain.back() + 1);
      if (!m_miniFatChain.empty()) SetFat(m_miniFatChain.back(), sector);
      m_miniFatChain.push_back(sector);
      m_miniFat.resize(m_miniFat.size() + m_perSector, kFreeSect);
      m_miniFatDirty.push_back(1);
    }
    s = m_miniFreeHint;
  }
  SetMiniFat(s, kEndOfChain);
  // The mini stream must reach the new mini sector.
  const uint64_t need = (static_cast<uint64_t>(s) + 1) << kMiniSectorShift;
  CEntry& root = m_entries[kRootId];
  if (root.size < need) {
    SetChainLength(kRootId, false, SectorsFor(need, false));
    m_entries[kRootId].size = need;
  }
  return s;
}

void CDocfile::FreeChain(const std::vector<uint32_t>& chain, bool mini) {
  for (uint32_t s : chain) {
    if (mini) {
      SetMiniFat(s, kFreeSect);
    } else {
      SetFat(s, kFreeSect);
    }
  }
}

void CDocfile::SetChainLength(uint32_t id, bool mini, uint64_t sectors) {
  std::vector<uint32_t>& chain = m_entries[id].chain;
  if (sectors < chain.size()) {
    std::vector<uint32_t> tail(chain.begin() + static_cast<ptrdiff_t>(sectors), chain.end());
    chain.resize(sectors);
    if (!chain.empty()) {
      if (mini) {
        SetMiniFat(chain.back(), kEndOfChain);
      } else {
        SetFat(chain.back(), kEndOfChain);
      }
    }
    FreeChain(tail, mini);
    return;
  }
  if (!mini && sectors > m_maxSectors) fail(STG_E_DOCFILETOOLARGE);
  // Doubling keeps a stream written in many small pieces from copying its whole
  // chain on every write.
  if (sectors > chain.capacity())
    chain.reserve(std::max<size_t>(static_cast<size_t>(sectors), 2 * chain.capacity()));
  // Allocating a mini sector may grow the root's chain, never this one (the
  // root's data is never mini), and m_entries does not move meanwhile.
  while (chain.size() < sectors) {
    const uint32_t s = mini ? AllocMiniSector(chain.empty() ? kFreeSect : chain.back() + 1)
                            : AllocSector(chain.empty() ? kFreeSect : chain.back() + 1);
    if (!chain.empty()) {
      if (mini) {
        SetMiniFat(chain.back(), s);
      } else {
        SetFat(chain.back(), s);
      }
    }
    chain.push_back(s);
  }
}

}  // namespace vek::platform::cfb
