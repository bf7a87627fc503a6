// Choosing the back-end of a kind and forwarding calls to it.
#include "FileManager/CFMFileBuffered.h"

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

// Answers without the manager and without raising, so callers can ask before they construct a
// binding. The kinds are compared as whole values, not as flags: 0x14 is known (4), 3 is not.
bool CFMFileBuffered::IsKnownKind(uint32_t kind) noexcept {
  const uint32_t k = kind & 0xF;
  return k == kKindPlain || k == kKindCompound || k == kKindMemory;
}

void CFMFileBuffered::Open(CFileHandle** h, const char16_t* path, uint32_t mode, CFMError* owner) {
  m_backend->Open(h, path, mode, owner);
}

uint32_t CFMFileBuffered::Read(CFileHandle* h, void* buffer, uint32_t count) {
  return m_backend->Read(h, buffer, count);
}

uint32_t CFMFileBuffered::Write(CFileHandle* h, const void* buffer, uint32_t count) {
  return m_backend->Write(h, buffer, count);
}

uint64_t CFMFileBuffered::Seek(CFileHandle* h, int64_t offset, uint32_t origin) {
  return m_backend->Seek(h, offset, origin);
}

uint64_t CFMFileBuffered::Tell(CFileHandle* h) { return m_backend->Tell(h); }

void CFMFileBuffered::Commit(CFileHandle* h, CFileHandle* parent) { m_backend->Commit(h, parent); }

void CFMFileBuffered::SetStreamSize(CFileHandle* h, uint64_t size) { m_backend->SetSize(h, size); }

void CFMFileBuffered::Close(CFileHandle* h) { m_backend->Close(h); }
