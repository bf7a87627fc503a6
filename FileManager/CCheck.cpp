// The stream validators and the shared sharing checks.
#include "FileManager/CCheck.h"

#include "Engine/Include/FMFlags.h"
#include "FileManager/CFile.h"
#include "FileManager/CManager.h"
#include "FileManager/CPath.h"
#include "FileManager/FMRaise.h"

namespace {

constexpr const char* kSource = "..\\..\\FileManager\\CCheck";

CFMManager& Manager() {
  CFMManager* manager = CFMManager::Instance();
  if (manager == nullptr) vek::fm::Raise(FILE_INIT_ERR, kSource, __LINE__, "the file manager is not loaded");
  return *manager;
}

void RequireAccess(const CFileHandle* h, uint32_t flags, int line) {
  if ((h->Mode() & flags) == 0) vek::fm::Raise(FILE_ACCESS_ERR, kSource, line);
}

}  // namespace

void CCheck::CheckHandle(const CFileHandle* h, CFMError*) {
  if (h == nullptr) vek::fm::Raise(FILE_ACCESS_ERR, kSource, __LINE__);
}

void CCheckStream::CheckOpen(const CPath& path, uint32_t mode, CFMError*) {
  if (path.NamesStorage()) vek::fm::Raise(FILE_SYNTAX_ERR, kSource, __LINE__);
  CheckSharing(path.Text(), mode);
}

void CCheckStream::CheckCopyTo(const CFileHandle* h, const CFileHandle* dst, CFMError* err) {
  CheckHandle(h, err);
  CheckHandle(dst, err);
}

void CCheckStream::WaitForLock(const CFileHandle* h, CFMError* err) {
  void* mutex = GetLockMutex(h, err);
  if (mutex == nullptr) return;
  CFMManager& manager = Manager();
  if (!manager.WaitMutex(mutex)) vek::fm::Raise(FILE_ACCESS_ERR, kSource, __LINE__);
  manager.ReleaseMutex(mutex);
}

void CCheckStream::CheckRead(const CFileHandle* h, CFMError* err) {
  CheckHandle(h, err);
  WaitForLock(h, err);
  RequireAccess(h, FM_READ | FM_WRITE | FM_RDWR, __LINE__);
}

void CCheckStream::CheckWrite(const CFileHandle* h, CFMError* err) {
  CheckHandle(h, err);
  WaitForLock(h, err);
  RequireAccess(h, FM_WRITE | FM_RDWR, __LINE__);
}

void CCheckStream::CheckSeek(const CFileHandle* h, CFMError* err) {
  CheckHandle(h, err);
  WaitForLock(h, err);
  RequireAccess(h, FM_READ | FM_WRITE | FM_RDWR, __LINE__);
}

void CCheckStream::CheckCommit(const CFileHandle* h, CFMError* err) {
  CheckHandle(h, err);
  WaitForLock(h, err);
}

void* CCheckStream::GetLockMutex(const CFileHandle* h, CFMError*) {
  if (h->SoleUser()) return nullptr;
  uint64_t id = 0;
  return Manager().GetLockRecord(h->Name(), id);
}

void* CCheckStream::CheckLock(const CFileHandle* h, CFMError* err) {
  CheckHandle(h, err);
  if (GetLockMutex(h, err) != nullptr) vek::fm::Raise(FILE_LOCKVIOLATION_ERR, kSource, __LINE__);
  return Manager().CreateMutex(h->Name());
}

void* CCheckStream::CheckUnlock(const CFileHandle* h, CFMError* err) {
  CheckHandle(h, err);
  uint64_t id = 0;
  void* mutex = Manager().GetLockRecord(h->Name(), id);
  if (mutex == nullptr) vek::fm::Raise(FILE_ACCESS_ERR, kSource, __LINE__);
  return mutex;
}

void CCheckStream::CheckClone(const CFileHandle* h, CFMError* err) { CheckHandle(h, err); }
void CCheckStream::CheckOpenAtOffset(const CFileHandle* h, CFMError* err) { CheckHandle(h, err); }
void CCheckStream::CheckGetStorage(const CFileHandle* h, CFMError* err) { CheckHandle(h, err); }

void CCheckStream::CheckGetMemFilePtr(const CFileHandle* h, CFMError* err) {
  CheckHandle(h, err);
  if (h->Kind() != (kHandleStream | kKindMemory)) vek::fm::Raise(FILE_ACCESS_ERR, kSource, __LINE__);
}

void CheckSharing(const std::u16string& path, uint32_t mode) {
  CFMManager& manager = Manager();
  if (manager.GetHandleCount(path) == 0) return;
  if ((mode & 0xFF) == FM_CREATE) vek::fm::Raise(FILE_ACCESS_ERR, kSource, __LINE__);
  if (!manager.CanOpen(path, mode)) vek::fm::Raise(FILE_SHARE_ERR, kSource, __LINE__);
}

void CheckElementNotOpen(const std::u16string& path) {
  if (Manager().GetHandleCount(path) != 0) vek::fm::Raise(FILE_ACCESS_ERR, kSource, __LINE__);
}

void RefuseAccess() { vek::fm::Raise(FILE_ACCESS_ERR, kSource, __LINE__); }
