// The stream and storage validators and the checks they share with the utilities.
#include "FileManager/CCheck.h"

#include "Engine/Include/FMFlags.h"
#include "FileManager/CFMFileBuffered.h"
#include "FileManager/CFile.h"
#include "FileManager/CManager.h"
#include "FileManager/CPath.h"
#include "FileManager/FMRaise.h"

namespace {

// Decides whether an operation on a stream or storage may go ahead, and raises a coded error with
// this source name and a line when it may not. The checks taking a handle test it for null first;
// those for reading, writing, seeking and committing then wait until a lock on the same name is
// free. Opening a path or a storage's child ends in CheckSharing, which compares the request with
// the handles already open on that name. Moving, removing or renaming an element requires that no
// handle is open on it. Open counts, lock records and mutexes all live in the one CFMManager
// instance, looked up by name.
constexpr const char* kSource = "..\\..\\FileManager\\CCheck";

// Dereferences the instance right after the null test, so it relies on Raise not returning.
CFMManager& Manager() {
  CFMManager* manager = CFMManager::Instance();
  if (manager == nullptr) vek::fm::Raise(FILE_INIT_ERR, kSource, __LINE__, "the file manager is not loaded");
  return *manager;
}

// One shared bit is enough: flags lists alternatives, not a set that must all be present. The line
// comes from the caller, so the error points at the check that failed rather than here.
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

void CCheckStream::WaitForLock(const CFileHandle* h, CFMError*) {
  // A sole user has nobody else's lock to wait for, so the manager is not needed at all.
  if (h->SoleUser()) return;
  CFMManager& manager = Manager();
  // A reference of our own: the holder may unlock and close its reference while
  // this thread waits.
  void* mutex = manager.RetainLockMutex(h->Name());
  if (mutex == nullptr) return;
  const bool obtained = manager.WaitMutex(mutex);
  // The mutex is given back at once: the wait only shows that the lock was free, and the caller
  // holds nothing afterwards.
  if (obtained) manager.ReleaseMutex(mutex);
  // Must come before the raise below, or a failed wait would leave the retained reference open.
  manager.CloseMutexHandle(mutex);
  if (!obtained) vek::fm::Raise(FILE_ACCESS_ERR, kSource, __LINE__);
}

// The null test has to stay first, because WaitForLock and RequireAccess both dereference the
// handle.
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
  // The holder's id is not compared, so a lock found here is refused even if this same handle took
  // it.
  if (GetLockMutex(h, err) != nullptr) vek::fm::Raise(FILE_LOCKVIOLATION_ERR, kSource, __LINE__);
  return Manager().CreateMutex(h->Name());
}

void* CCheckStream::CheckUnlock(const CFileHandle* h, CFMError* err) {
  CheckHandle(h, err);
  uint64_t id = 0;
  void* mutex = Manager().GetLockRecord(h->Name(), id);
  // Only the handle that holds the lock may end it: the unlock clears the record
  // and closes the mutex even when the back-end refuses, which would otherwise
  // take the lock from under its holder.
  if (mutex == nullptr || id != h->Id()) vek::fm::Raise(FILE_ACCESS_ERR, kSource, __LINE__);
  return mutex;
}

void CCheckStream::CheckClone(const CFileHandle* h, CFMError* err) { CheckHandle(h, err); }
void CCheckStream::CheckOpenAtOffset(const CFileHandle* h, CFMError* err) { CheckHandle(h, err); }
void CCheckStream::CheckGetStorage(const CFileHandle* h, CFMError* err) { CheckHandle(h, err); }

void CCheckStream::CheckGetMemFilePtr(const CFileHandle* h, CFMError* err) {
  CheckHandle(h, err);
  // Compares the whole kind, so a memory storage is refused as well as a stream of another kind.
  if (h->Kind() != (kHandleStream | kKindMemory)) vek::fm::Raise(FILE_ACCESS_ERR, kSource, __LINE__);
}

// ---- Storages ---------------------------------------------------------------------------

void CCheckStorage::CheckOpen(const CPath& path, uint32_t mode, CFMError*) {
  if (path.NamesStream()) vek::fm::Raise(FILE_SYNTAX_ERR, kSource, __LINE__);
  CheckSharing(path.Text(), mode);
}

void CCheckStorage::CheckChild(const CFileHandle* storage, const char16_t* name, uint32_t mode, bool stream) {
  // Memory storages are turned away before a back-end is asked to build a child name.
  if ((storage->Kind() & kPathKindMask) == kKindMemory) vek::fm::Raise(FILE_ACCESS_ERR, kSource, __LINE__);
  std::u16string full;
  CFMFile* backend = CFMFileBuffered(storage->Kind()).Backend();
  auto* parent = const_cast<CFileHandle*>(storage);
  if (stream) {
    backend->MakeStreamName(parent, name, full);
  } else {
    backend->MakeStorageName(parent, name, full);
  }
  // The sharing test needs the full name the back-end builds, since open handles are counted by
  // that name.
  CheckSharing(full, mode);
}

void CCheckStorage::CheckOpenStream(const CFileHandle* storage, const char16_t* name, uint32_t mode,
                                    CFMError* err) {
  CheckHandle(storage, err);
  CheckChild(storage, name, mode, true);
}

void CCheckStorage::CheckOpenStorage(const CFileHandle* storage, const char16_t* name, uint32_t mode,
                                     CFMError* err) {
  CheckHandle(storage, err);
  CheckChild(storage, name, mode, false);
}

void CCheckStorage::CheckCopyTo(const CFileHandle* h, const CFileHandle* dst, CFMError* err) {
  CheckHandle(h, err);
  CheckHandle(dst, err);
}

void CCheckStorage::CheckMoveElementTo(const CFileHandle* storage, const char16_t* name,
                                       const CFileHandle* dst, CFMError* err) {
  CheckHandle(storage, err);
  CheckHandle(dst, err);
  // The name is appended with no separator, so storage->Name() must already end in one where it is
  // needed. A null name leaves the storage's own name to be tested.
  CheckElementNotOpen(storage->Name() + (name != nullptr ? name : u""));
}

void CCheckStorage::CheckRemoveElement(const CFileHandle* storage, const char16_t* name, CFMError* err) {
  CheckHandle(storage, err);
  CheckElementNotOpen(storage->Name() + (name != nullptr ? name : u""));
}

void CCheckStorage::CheckRenameElement(const CFileHandle* storage, const char16_t* oldName, CFMError* err) {
  // Only the old name is tested; the new one is not passed in.
  CheckRemoveElement(storage, oldName, err);
}

void CCheckStorage::CheckGetParentStorage(const CFileHandle* h, CFMError* err) { CheckHandle(h, err); }

// ---- Shared checks -----------------------------------------------------------------------

void CheckSharing(const std::u16string& path, uint32_t mode) {
  CFMManager& manager = Manager();
  if (manager.GetHandleCount(path) == 0) return;
  // Creating over a name that is open is refused whatever sharing the handles allow, hence before
  // CanOpen and with a different code. Only the low byte of mode is compared, so higher flags do
  // not hide a create.
  if ((mode & 0xFF) == FM_CREATE) vek::fm::Raise(FILE_ACCESS_ERR, kSource, __LINE__);
  if (!manager.CanOpen(path, mode)) vek::fm::Raise(FILE_SHARE_ERR, kSource, __LINE__);
}

void CheckElementNotOpen(const std::u16string& path) {
  CFMManager& manager = Manager();
  if (manager.GetHandleCount(path) != 0) vek::fm::Raise(FILE_ACCESS_ERR, kSource, __LINE__);
  // The elements of a compound file register under "file|..." and its root
  // storage as "file|", never under the file's own name: the file is open while
  // its root is.
  if (path.empty() || path[0] == u'*' || path.back() == u'/' || path.back() == u'\\' ||
      path.find(u'|', 1) != std::u16string::npos)
    return;
  std::u16string root(path);
  root += u'|';
  if (manager.GetHandleCount(root) != 0) vek::fm::Raise(FILE_ACCESS_ERR, kSource, __LINE__);
}

void CheckStreamTransfer(const char16_t* source, const char16_t* destination) {
  CPath from(source);
  if (from.NamesStorage()) vek::fm::Raise(FILE_ACCESS_ERR, kSource, __LINE__);
  std::u16string fromFull;
  from.GetFullPath(fromFull);
  CheckElementNotOpen(fromFull);
  CPath to(destination);
  if (to.NamesStorage()) vek::fm::Raise(FILE_ACCESS_ERR, kSource, __LINE__);
  std::u16string toFull;
  to.GetFullPath(toFull);
  // Compares the results of GetFullPath, so a source and destination written differently are still
  // refused when both resolve to the same text.
  if (fromFull == toFull) vek::fm::Raise(FILE_ACCESS_ERR, kSource, __LINE__);
}

// The error carries this file's source name and line, not those of the caller.
void RefuseAccess() { vek::fm::Raise(FILE_ACCESS_ERR, kSource, __LINE__); }
