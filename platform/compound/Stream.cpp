// Reads, writes, seeks, size changes, copies and clones of stream elements.
#include "platform/compound/Stream.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace vek::platform::cfb {

// Serves reads, writes, seeks and copies on one stream element, and fills the STATSTG record for
// streams and storages. Read and Write pass the element's id and m_pos to the shared CDocfile
// under its mutex, then advance m_pos. Both use that one position, while a clone gets its own.
// fill_statstg takes no lock, so its caller must hold the file's mutex, as Stat does.
bool fill_statstg(CDocfile& doc, uint32_t id, bool withName, uint32_t mode, STATSTG& st) {
  const CEntry& e = doc.Entry(id);
  // Clearing first leaves pwcsName null when no name is wanted or its allocation fails.
  std::memset(&st, 0, sizeof st);
  st.type = e.type == kTypeStream ? STGTY_STREAM : STGTY_STORAGE;
  st.cbSize = e.type == kTypeStream ? e.size : 0;
  st.mtime = e.modified;
  st.ctime = e.created;
  st.grfMode = mode;
  st.clsid = e.clsid;
  st.grfStateBits = e.stateBits;
  if (!withName) return true;
  // One extra unit holds the terminator, so a name of 5 units takes 12 bytes. The malloc block
  // passes to whoever receives st.
  auto* name = static_cast<char16_t*>(std::malloc((e.name.size() + 1) * sizeof(char16_t)));
  if (name == nullptr) return false;
  std::memcpy(name, e.name.data(), e.name.size() * sizeof(char16_t));
  name[e.name.size()] = 0;
  st.pwcsName = name;
  return true;
}

CStream::CStream(std::shared_ptr<CDocfile> doc, std::shared_ptr<COpenElement> element, uint32_t mode,
                 uint64_t pos)
    : m_doc(std::move(doc)), m_element(std::move(element)), m_mode(mode), m_pos(pos) {}

CStream::~CStream() {
  std::lock_guard<std::mutex> lock(m_doc->Mutex());
  m_doc->DropHandle(*m_element);
}

HRESULT CStream::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IStream) {
    AddRef();
    *object = static_cast<IStream*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

uint32_t CStream::AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t CStream::Release() {
  const uint32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

// Reading fewer bytes than asked is still S_OK, so callers must look at the count. m_pos moves by
// the bytes got, not by cb.
HRESULT CStream::Read(void* pv, uint32_t cb, uint32_t* pcbRead) {
  if (pcbRead != nullptr) *pcbRead = 0;
  if (pv == nullptr) return STG_E_INVALIDPOINTER;
  return guarded([&] {
    std::lock_guard<std::mutex> lock(m_doc->Mutex());
    if (m_element->reverted) return STG_E_REVERTED;
    const size_t got = m_doc->Read(m_element->id, m_pos, pv, cb);
    m_pos += got;
    if (pcbRead != nullptr) *pcbRead = static_cast<uint32_t>(got);
    return S_OK;
  });
}

HRESULT CStream::Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) {
  if (pcbWritten != nullptr) *pcbWritten = 0;
  if (pv == nullptr) return STG_E_INVALIDPOINTER;
  return guarded([&] {
    std::lock_guard<std::mutex> lock(m_doc->Mutex());
    if (m_element->reverted) return STG_E_REVERTED;
    if (!CanWrite()) return STG_E_ACCESSDENIED;
    // This call gives no count: a failure arrives as an exception, which skips the next lines, so
    // m_pos stays and *pcbWritten remains 0.
    m_doc->Write(m_element->id, m_pos, pv, cb);
    m_pos += cb;
    if (pcbWritten != nullptr) *pcbWritten = cb;
    return S_OK;
  });
}

HRESULT CStream::Seek(int64_t move, uint32_t origin, uint64_t* newPosition) {
  return guarded([&] {
    std::lock_guard<std::mutex> lock(m_doc->Mutex());
    if (m_element->reverted) return STG_E_REVERTED;
    uint64_t base = 0;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = m_pos; break;
      case STREAM_SEEK_END: base = m_doc->Entry(m_element->id).size; break;
      default: return STG_E_INVALIDFUNCTION;
    }
    // Positions are unsigned 64-bit; a move before the start is refused.
    uint64_t target = base + static_cast<uint64_t>(move);
    // The sum wraps modulo 2^64, and this test detects it. From base 10, a move of -4 gives 6 and
    // passes; -11 gives 2^64 - 1, which is above 10 and refused. The size is not consulted, so a
    // position past the end is accepted.
    if (move < 0 ? target > base : target < base) return STG_E_INVALIDFUNCTION;
    m_pos = target;
    if (newPosition != nullptr) *newPosition = target;
    return S_OK;
  });
}

// Leaves m_pos alone, so after shrinking it may lie past the new end.
HRESULT CStream::SetSize(uint64_t newSize) {
  return guarded([&] {
    std::lock_guard<std::mutex> lock(m_doc->Mutex());
    if (m_element->reverted) return STG_E_REVERTED;
    if (!CanWrite()) return STG_E_ACCESSDENIED;
    m_doc->Resize(m_element->id, newSize);
    return S_OK;
  });
}

HRESULT CStream::CopyTo(IStream* dest, uint64_t cb, uint64_t* pcbRead, uint64_t* pcbWritten) {
  if (pcbRead != nullptr) *pcbRead = 0;
  if (pcbWritten != nullptr) *pcbWritten = 0;
  if (dest == nullptr) return STG_E_INVALIDPOINTER;
  // The destination may be a stream of this same file, or any stream a caller
  // implements: it is written in chunks without this file's lock held.
  constexpr size_t kChunk = 256 * 1024;
  // The totals live outside the lambda, so they are reported even when a later chunk fails.
  uint64_t readTotal = 0;
  uint64_t writtenTotal = 0;
  HRESULT hr = guarded([&] {
    // For a cb of 600 KiB the buffer is 256 KiB and the rounds ask for 256, 256 and 88 KiB. A cb
    // of 0 skips the loop.
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<uint64_t>(cb, kChunk)));
    while (readTotal < cb) {
      size_t got = 0;
      {
        // Held for the read alone: dest->Write may lock this same mutex, and would hang if it were
        // still held. Other calls can run between chunks, so reverted is tested in each round.
        std::lock_guard<std::mutex> lock(m_doc->Mutex());
        if (m_element->reverted) return STG_E_REVERTED;
        got = m_doc->Read(m_element->id, m_pos, buf.data(),
                          static_cast<size_t>(std::min<uint64_t>(cb - readTotal, buf.size())));
        m_pos += got;
      }
      if (got == 0) break;
      readTotal += got;
      uint32_t put = 0;
      const HRESULT w = dest->Write(buf.data(), static_cast<uint32_t>(got), &put);
      writtenTotal += put;
      if (FAILED(w)) return w;
      // A short write ends the copy with S_OK, and the two totals then differ.
      if (put < got) break;
    }
    return S_OK;
  });
  if (pcbRead != nullptr) *pcbRead = readTotal;
  if (pcbWritten != nullptr) *pcbWritten = writtenTotal;
  return hr;
}

// Flushes the shared CDocfile, not this stream alone.
HRESULT CStream::Commit(uint32_t flags) {
  if ((flags & ~0xFu) != 0) return STG_E_INVALIDFLAG;
  return guarded([&] {
    std::lock_guard<std::mutex> lock(m_doc->Mutex());
    if (m_element->reverted) return STG_E_REVERTED;
    m_doc->Flush((flags & STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE) == 0);
    return S_OK;
  });
}

// Region locks are not provided, as in the platform's own compound files.
HRESULT CStream::LockRegion(uint64_t, uint64_t, uint32_t) { return STG_E_INVALIDFUNCTION; }
HRESULT CStream::UnlockRegion(uint64_t, uint64_t, uint32_t) { return STG_E_INVALIDFUNCTION; }

HRESULT CStream::Stat(STATSTG* statstg, uint32_t statFlag) {
  if (statstg == nullptr) return STG_E_INVALIDPOINTER;
  if (statFlag != STATFLAG_DEFAULT && statFlag != STATFLAG_NONAME) return STG_E_INVALIDFLAG;
  return guarded([&] {
    std::lock_guard<std::mutex> lock(m_doc->Mutex());
    if (m_element->reverted) return STG_E_REVERTED;
    if (!fill_statstg(*m_doc, m_element->id, statFlag == STATFLAG_DEFAULT, m_mode, *statstg)) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
  });
}

HRESULT CStream::Clone(IStream** stream) {
  if (stream == nullptr) return STG_E_INVALIDPOINTER;
  *stream = nullptr;
  return guarded([&] {
    std::lock_guard<std::mutex> lock(m_doc->Mutex());
    if (m_element->reverted) return STG_E_REVERTED;
    // The object is made before its handle is counted, so a throwing new leaves no extra handle.
    // The count is needed because the clone's destructor drops one.
    auto* clone = new CStream(m_doc, m_element, m_mode, m_pos);
    m_doc->AddHandle(*m_element);
    *stream = clone;
    return S_OK;
  });
}

}  // namespace vek::platform::cfb
