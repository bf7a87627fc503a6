// The manager's forwarders to its two registers: each runs one register operation
// under that register's lock.
#include <vector>

#include "FileManager/CManager.h"
#include "FileManager/CPath.h"
#include "FileManager/FMRaise.h"

namespace {

// Each method builds a CFMLockGuard on the lock of the register it uses, tests that register's
// pointer while the guard lives, and passes the call on. The test comes after the guard because
// Init and Quit create and delete the registers under these same locks. File-register methods pair
// m_fileLock with m_fileRegister and reduce paths through KeyOf; memory-file methods pair
// m_memLock with m_memRegister and pass names unchanged. No method here takes both locks.
constexpr const char* kSource = "..\\..\\FileManager\\CManager";

// The caller passes its own __LINE__, so the error names the forwarder that failed and not this
// helper. Callers use the register right after the null test and rely on this not returning.
[[noreturn]] void Stopped(int line) {
  vek::fm::Raise(FILE_INIT_ERR, kSource, line, "the file manager is not started");
}

}  // namespace

// The view points into path's own buffer, so it must not outlive that string. Just one bar goes:
// "||a" becomes "|a", and an empty path stays empty.
std::u16string_view CFMManager::KeyOf(const std::u16string& path) noexcept {
  std::u16string_view key(path);
  if (!key.empty() && key[0] == u'|') key.remove_prefix(1);
  return key;
}

// ---- File register -------------------------------------------------------------------

bool CFMManager::CanOpen(const std::u16string& path, uint32_t mode) {
  CFMLockGuard guard(m_fileLock);
  return vek::fm::Guarded(FILE_ERR, kSource, __LINE__, [&] {
    // Without a register nothing is open that could conflict, so the answer is true.
    return m_fileRegister == nullptr || m_fileRegister->CanOpen(KeyOf(path), mode);
  });
}

void CFMManager::RegisterOpen(const std::u16string& path, uint32_t mode) {
  CFMLockGuard guard(m_fileLock);
  if (m_fileRegister == nullptr) Stopped(__LINE__);
  vek::fm::Guarded(FILE_ERR, kSource, __LINE__, [&] { m_fileRegister->RegisterOpen(KeyOf(path), mode); });
}

void CFMManager::UnregisterOpen(const std::u16string& path, uint32_t mode) {
  CFMLockGuard guard(m_fileLock);
  if (m_fileRegister == nullptr) return;
  vek::fm::Guarded(FILE_ERR, kSource, __LINE__, [&] { m_fileRegister->UnregisterOpen(KeyOf(path), mode); });
}

void CFMManager::AddHandle(const std::u16string& path, CFileHandle* handle) {
  CFMLockGuard guard(m_fileLock);
  if (m_fileRegister == nullptr) Stopped(__LINE__);
  // A null handle is ignored, but only after the register test: while stopped it still raises.
  if (handle != nullptr) m_fileRegister->AddHandle(KeyOf(path), *handle);
}

void CFMManager::RemoveHandle(const std::u16string& path, CFileHandle* handle) {
  if (handle == nullptr) return;
  CFMLockGuard guard(m_fileLock);
  if (m_fileRegister == nullptr) return;
  // The walk runs upwards and the removal downwards, hence the list. For a handle C below B below
  // A it holds B, A; the reverse loop removes A, then B, each under its own name, and C goes last
  // under path.
  std::vector<CFileHandle*> parents;
  for (CFileHandle* p = handle->ParentHandle(); p != nullptr; p = p->ParentHandle()) parents.push_back(p);
  for (auto it = parents.rbegin(); it != parents.rend(); ++it)
    m_fileRegister->RemoveHandle(KeyOf((*it)->Name()), **it);
  m_fileRegister->RemoveHandle(KeyOf(path), *handle);
}

uint32_t CFMManager::GetHandleCount(const std::u16string& path) {
  CFMLockGuard guard(m_fileLock);
  return m_fileRegister != nullptr ? m_fileRegister->GetHandleCount(KeyOf(path)) : 0;
}

CFileHandle* CFMManager::GetFirstHandle(const std::u16string& path) {
  const std::u16string_view key = KeyOf(path);
  // This depends on the text alone, so it is settled before the lock is taken.
  if ((CPath(std::u16string(key).c_str()).Kind() & kPathCompound) == 0) return nullptr;
  CFMLockGuard guard(m_fileLock);
  return m_fileRegister != nullptr ? m_fileRegister->GetFirstHandle(key) : nullptr;
}

void CFMManager::SetLockRecord(const std::u16string& path, const CLockRecord& record) {
  CFMLockGuard guard(m_fileLock);
  if (m_fileRegister == nullptr) Stopped(__LINE__);
  m_fileRegister->SetLockRecord(KeyOf(path), record);
}

void CFMManager::ClearLockRecord(const std::u16string& path) {
  CFMLockGuard guard(m_fileLock);
  if (m_fileRegister == nullptr) Stopped(__LINE__);
  m_fileRegister->ClearLockRecord(KeyOf(path));
}

void* CFMManager::GetLockRecord(const std::u16string& path, uint64_t& id) {
  CFMLockGuard guard(m_fileLock);
  // Without a register id is not written, so a caller that reads it afterwards must set it first.
  return m_fileRegister != nullptr ? m_fileRegister->GetLockRecord(KeyOf(path), id) : nullptr;
}

// ---- Memory-file register ------------------------------------------------------------

CMemInformation* CFMManager::FindMemFile(const std::u16string& name) {
  CFMLockGuard guard(m_memLock);
  return m_memRegister != nullptr ? m_memRegister->Find(name) : nullptr;
}

bool CFMManager::AddMemFile(const std::u16string& name, CMemInformation* info) {
  CFMLockGuard guard(m_memLock);
  if (m_memRegister == nullptr) Stopped(__LINE__);
  return m_memRegister->Add(name, info);
}

void CFMManager::RemoveMemFile(const std::u16string& name) {
  CFMLockGuard guard(m_memLock);
  if (m_memRegister != nullptr) m_memRegister->Remove(name);
}

void CFMManager::SetMemFileSize(const std::u16string& name, uint64_t size) {
  CFMLockGuard guard(m_memLock);
  if (m_memRegister != nullptr) m_memRegister->SetSize(name, size);
}

uint64_t CFMManager::GetMemFileSize(const std::u16string& name) {
  CFMLockGuard guard(m_memLock);
  return m_memRegister != nullptr ? m_memRegister->GetSize(name) : 0;
}

bool CFMManager::IsExistingMemFile(const std::u16string& name) {
  CFMLockGuard guard(m_memLock);
  return m_memRegister != nullptr && m_memRegister->Exists(name);
}
