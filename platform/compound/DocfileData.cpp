// Stream data: reads and writes along sector chains in runs of adjacent sectors,
// growth and shrinking, and the moves between the mini stream and regular
// sectors when a stream crosses the 4096-byte cutoff.
#include <algorithm>
#include <cstring>

#include "VekStorage.h"
#include "platform/compound/Docfile.h"
#include "platform/compound/StgError.h"

namespace vek::platform::cfb {
namespace {

constexpr size_t kZeroChunk = 64 * 1024;
const uint8_t kZeros[kZeroChunk] = {};

}  // namespace

// Calls io(position in the container, offset in buf, length) for each run of
// adjacent sectors that [offset, offset + n) covers.
template <typename Io>
static void for_each_run(const std::vector<uint32_t>& chain, uint32_t shift, uint64_t offset, size_t n, Io io) {
  const uint64_t sectorSize = 1ull << shift;
  size_t done = 0;
  while (done < n) {
    const uint64_t at = offset + done;
    const size_t first = static_cast<size_t>(at >> shift);
    const uint64_t within = at & (sectorSize - 1);
    const size_t want = n - done;
    size_t last = first;
    while (last + 1 < chain.size() && chain[last + 1] == chain[last] + 1 &&
           (last + 1 - first) * sectorSize - within < want) {
      ++last;
    }
    const size_t len = static_cast<size_t>(std::min<uint64_t>(want, (last + 1 - first) * sectorSize - within));
    io((static_cast<uint64_t>(chain[first]) << shift) + within, done, len);
    done += len;
  }
}

void CDocfile::ChainRead(const std::vector<uint32_t>& chain, bool mini, uint64_t offset, uint8_t* buf,
                         size_t n) {
  if (mini) {
    for_each_run(chain, kMiniSectorShift, offset, n, [&](uint64_t pos, size_t at, size_t len) {
      ChainRead(m_entries[kRootId].chain, false, pos, buf + at, len);
    });
  } else {
    for_each_run(chain, m_shift, offset, n, [&](uint64_t pos, size_t at, size_t len) {
      m_disk.ReadAt(pos + m_sectorSize, buf + at, len);
    });
  }
}

void CDocfile::ChainWrite(const std::vector<uint32_t>& chain, bool mini, uint64_t offset, const uint8_t* buf,
                          size_t n) {
  if (mini) {
    for_each_run(chain, kMiniSectorShift, offset, n, [&](uint64_t pos, size_t at, size_t len) {
      ChainWrite(m_entries[kRootId].chain, false, pos, buf + at, len);
    });
  } else {
    for_each_run(chain, m_shift, offset, n, [&](uint64_t pos, size_t at, size_t len) {
      m_disk.WriteAt(pos + m_sectorSize, buf + at, len);
    });
  }
}

size_t CDocfile::Read(uint32_t id, uint64_t pos, void* buf, size_t n) {
  const CEntry& e = m_entries[id];
  if (pos >= e.size) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, e.size - pos));
  if (n > 0) ChainRead(e.chain, IsMini(e, e.size), pos, static_cast<uint8_t*>(buf), n);
  return n;
}

void CDocfile::Write(uint32_t id, uint64_t pos, const void* buf, size_t n) {
  if (n == 0) return;
  if (pos > m_maxStreamSize || n > m_maxStreamSize - pos) fail(STG_E_DOCFILETOOLARGE);
  const uint64_t end = pos + n;
  if (end > m_entries[id].size) Grow(id, end, pos);
  const CEntry& e = m_entries[id];
  ChainWrite(e.chain, IsMini(e, e.size), pos, static_cast<const uint8_t*>(buf), n);
}

void CDocfile::Resize(uint32_t id, uint64_t size) {
  if (size > m_maxStreamSize) fail(STG_E_DOCFILETOOLARGE);
  if (size != m_entries[id].size) Grow(id, size, size);
}

void CDocfile::Grow(uint32_t id, uint64_t newSize, uint64_t zeroUpTo) {
  CEntry& e = m_entries[id];
  const uint64_t old = e.size;
  const bool newMini = IsMini(e, newSize);
  if (newSize == 0) {
    FreeChain(e.chain, IsMini(e, old));
    e.chain.clear();
  } else if (old > 0 && IsMini(e, old) != newMini) {
    Migrate(id, newSize, newMini);
  } else {
    SetChainLength(id, newMini, SectorsFor(newSize, newMini));
  }
  m_entries[id].size = newSize;
  // Bytes between the old end and the first byte written must not show what
  // the reused sectors held before.
  const uint64_t zeroEnd = std::min(zeroUpTo, newSize);
  for (uint64_t at = old; at < zeroEnd;) {
    const size_t len = static_cast<size_t>(std::min<uint64_t>(kZeroChunk, zeroEnd - at));
    ChainWrite(m_entries[id].chain, newMini, at, kZeros, len);
    at += len;
  }
}

void CDocfile::Migrate(uint32_t id, uint64_t newSize, bool toMini) {
  // One side is below the cutoff, so what is kept is less than 4096 bytes.
  CEntry& e = m_entries[id];
  const size_t keep = static_cast<size_t>(std::min(e.size, newSize));
  uint8_t data[kMiniStreamCutoff];
  ChainRead(e.chain, !toMini, 0, data, keep);
  std::vector<uint32_t> oldChain = std::move(e.chain);
  e.chain.clear();
  try {
    SetChainLength(id, toMini, SectorsFor(newSize, toMini));
    ChainWrite(m_entries[id].chain, toMini, 0, data, keep);
  } catch (...) {
    FreeChain(m_entries[id].chain, toMini);
    m_entries[id].chain = std::move(oldChain);
    throw;
  }
  FreeChain(oldChain, !toMini);
}

}  // namespace vek::platform::cfb
