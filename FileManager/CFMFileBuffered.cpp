// Choosing the back-end of a kind, forwarding calls to it, and the windowed
// transfers of buffered streams.
#include "FileManager/CFMFileBuffered.h"

#include <algorithm>
#include <memory>

#include "Engine/Include/FMFlags.h"
#include "FileManager/CBuffer.h"
#include "FileManager/CManager.h"
#include "FileManager/CPath.h"
#include "FileManager/FMRaise.h"

namespace {

constexpr const char* kSource = "..\\..\\FileManager\\CBuffer";

// Only the low four bits choose, so 0x12 picks the same back-end as 2. A missing manager
// (FILE_INIT_ERR) is told apart from a kind that has no back-end (FILE_SYNTAX_ERR).
CFMFile* BackendOf(uint32_t kind) {
  CFMManager* manager = CFMManager::Instance();
  if (manager == nullptr) vek::fm::Raise(FILE_INIT_ERR, kSource, __LINE__, "the file manager is not loaded");
  CFMFile* backend = manager->Backend(kind & 0xF);
  if (backend == nullptr) vek::fm::Raise(FILE_SYNTAX_ERR, kSource, __LINE__);
  return backend;
}

}  // namespace

// BackendOf raises rather than return null, so a constructed binding has a back-end and the
// forwarding calls below need no test.
CFMFileBuffered::CFMFileBuffered(const CPath& path) : m_backend(BackendOf(path.Kind())) {}

CFMFileBuffered::CFMFileBuffered(uint32_t kind) : m_backend(BackendOf(kind)) {}

CFMFileBuffered::~CFMFileBuffered() { delete m_window; }

// Answers without the manager and without raising, so callers can ask before they construct a
// binding. The kinds are compared as whole values, not as flags: 0x14 is known (4), 3 is not.
bool CFMFileBuffered::IsKnownKind(uint32_t kind) noexcept {
  const uint32_t k = kind & 0xF;
  return k == kKindPlain || k == kKindCompound || k == kKindMemory;
}

void CFMFileBuffered::Open(CFileHandle** h, const char16_t* path, uint32_t mode, CFMError* owner) {
  delete m_window;
  m_window = nullptr;
  // The window is allocated before the open, so that a failing allocation leaves
  // nothing open behind.
  std::unique_ptr<CBuffer> window((mode & FM_BUFFERED) != 0 ? new CBuffer(m_backend) : nullptr);
  m_backend->Open(h, path, mode, owner);
  if (window != nullptr && *h != nullptr && ((*h)->Kind() & kHandleStream) != 0) {
    window->SetHandle(*h);
    m_window = window.release();
  }
}

uint64_t CFMFileBuffered::Tell(CFileHandle* h) {
  return m_window != nullptr ? m_window->LogicalPosition() : m_backend->Tell(h);
}

uint64_t CFMFileBuffered::Seek(CFileHandle* h, int64_t offset, uint32_t origin) {
  if (m_window == nullptr) return m_backend->Seek(h, offset, origin);
  CBuffer& w = *m_window;
  const uint64_t here = w.LogicalPosition();
  uint64_t target = 0;
  switch (origin) {
    case 0: target = static_cast<uint64_t>(offset); break;
    case 1: target = here + static_cast<uint64_t>(offset); break;
    case 2: {
      // Only unwritten bytes make the stream longer: a clean window may have been
      // loaded, empty, at a position past the end.
      uint64_t size = m_backend->GetSize(h);
      if (w.Loaded() && w.Dirty()) size = std::max(size, w.End());
      target = size + static_cast<uint64_t>(offset);
      break;
    }
    default: break;
  }
  if (w.Loaded() && target >= w.Start() && target <= w.End() && target - w.Start() <= CBuffer::kSize) {
    w.MoveTo(target);
    return target;
  }
  w.WriteOut();
  w.Drop();
  // A clean window leaves the back-end where its load ended, not at the logical
  // position, so a move relative to the current position is made absolute here.
  if (origin == 1) {
    m_backend->Seek(h, static_cast<int64_t>(here) + offset, 0);
  } else {
    m_backend->Seek(h, offset, origin);
  }
  w.Load();
  // The back-end's own answer: the size it reports may lag behind bytes it still
  // holds in its buffers, which its seek to the end does count.
  return w.LogicalPosition();
}

uint32_t CFMFileBuffered::Read(CFileHandle* h, void* buffer, uint32_t count) {
  if (m_window == nullptr) return m_backend->Read(h, buffer, count);
  CBuffer& w = *m_window;
  for (;;) {
    if (count > CBuffer::kSize) {
      w.Unload();
      return m_backend->Read(h, buffer, count);
    }
    if (w.Loaded() && w.Contains(w.LogicalPosition(), count)) return w.CopyOut(buffer, count);
    if (w.Load() == 0) return 0;
  }
}

uint32_t CFMFileBuffered::Write(CFileHandle* h, const void* buffer, uint32_t count) {
  if (m_window == nullptr) return m_backend->Write(h, buffer, count);
  CBuffer& w = *m_window;
  if ((h->Mode() & FM_APPEND) != 0) return Append(h, buffer, count);
  for (;;) {
    if (count > CBuffer::kSize) {
      w.Unload();
      return m_backend->Write(h, buffer, count);
    }
    if (w.Loaded() && w.Contains(w.LogicalPosition(), count)) return w.CopyIn(buffer, count);
    if (w.Load() == 0) return w.CopyIn(buffer, count);
  }
}

// The back-end writes every byte of an appending stream at the end of the stream,
// the window's too when it is written out. So the window of such a stream holds
// only bytes appended after a load at the end, and each write goes after them.
uint32_t CFMFileBuffered::Append(CFileHandle* h, const void* buffer, uint32_t count) {
  CBuffer& w = *m_window;
  if (count <= CBuffer::kSize && w.Loaded() && w.Dirty() && w.Contains(w.End(), count)) {
    w.MoveTo(w.End());
    return w.CopyIn(buffer, count);
  }
  w.WriteOut();
  w.Drop();
  if (count <= CBuffer::kSize) {
    m_backend->Seek(h, 0, 2);
    if (w.Load() == 0) return w.CopyIn(buffer, count);
    // Bytes beyond the end the seek found (another handle appended meanwhile) must
    // not be written a second time: this write goes straight to the back-end.
    w.Unload();
  }
  return m_backend->Write(h, buffer, count);
}

void CFMFileBuffered::Commit(CFileHandle* h, CFileHandle* parent) {
  if (m_window != nullptr) m_window->WriteOut();
  m_backend->Commit(h, parent);
}

void CFMFileBuffered::SetStreamSize(CFileHandle* h, uint64_t size) {
  if (m_window != nullptr) {
    // A clean window may hold bytes past the new size, and the back-end decides
    // where the position goes: the next transfer reloads from there.
    m_window->Unload();
  }
  m_backend->SetSize(h, size);
}

void CFMFileBuffered::Flush(CFileHandle*) {
  if (m_window != nullptr) m_window->Unload();
}

void CFMFileBuffered::Close(CFileHandle* h) {
  if (m_window == nullptr) {
    m_backend->Close(h);
    return;
  }
  std::unique_ptr<CBuffer> window(m_window);
  m_window = nullptr;
  try {
    window->WriteOut();
  } catch (...) {
    try {
      m_backend->Close(h);
    } catch (...) {
    }
    throw;
  }
  m_backend->Close(h);
}
