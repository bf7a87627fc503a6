// Internal: the validators that public streams ask before every call. The checked
// form refuses what the handle's open mode does not allow and, through the file
// register, opens that the share modes in force refuse, elements that are open and
// files that another handle has locked; the inactive form (objects opened without
// FM_CHECKED) only refuses a missing handle where a call asks for that check.
// Every refusal is raised as a CFMError. The last argument of each check is the
// calling object's last error, which no check uses.
#pragma once

#include <cstdint>
#include <string>

#include "Engine/Include/FMError.h"

class CFileHandle;
class CPath;

class CCheck {
 public:
  virtual ~CCheck() = default;
  // A null handle: FILE_ACCESS_ERR.
  virtual void CheckHandle(const CFileHandle* h, CFMError* err);
};

class CCheckStream : public CCheck {
 public:
  // A folder or storage path: FILE_SYNTAX_ERR; else the share rules.
  virtual void CheckOpen(const CPath& path, uint32_t mode, CFMError* err);
  virtual void CheckCopyTo(const CFileHandle* h, const CFileHandle* dst, CFMError* err);
  // A mode without FM_READ, FM_WRITE or FM_RDWR: FILE_ACCESS_ERR (after the lock wait).
  virtual void CheckRead(const CFileHandle* h, CFMError* err);
  // A mode without FM_WRITE or FM_RDWR: FILE_ACCESS_ERR.
  virtual void CheckWrite(const CFileHandle* h, CFMError* err);
  virtual void CheckSeek(const CFileHandle* h, CFMError* err);
  // The mutex of another handle's lock on the file, null when none (or when the
  // handle is the file's sole user).
  virtual void* GetLockMutex(const CFileHandle* h, CFMError* err);
  // A file locked already: FILE_LOCKVIOLATION_ERR; else the file's mutex.
  virtual void* CheckLock(const CFileHandle* h, CFMError* err);
  // The mutex of the file's lock; no lock: FILE_ACCESS_ERR.
  virtual void* CheckUnlock(const CFileHandle* h, CFMError* err);
  virtual void CheckClone(const CFileHandle* h, CFMError* err);
  virtual void CheckOpenAtOffset(const CFileHandle* h, CFMError* err);
  virtual void CheckGetStorage(const CFileHandle* h, CFMError* err);
  virtual void CheckCommit(const CFileHandle* h, CFMError* err);
  // Not a memory-file stream: FILE_ACCESS_ERR.
  virtual void CheckGetMemFilePtr(const CFileHandle* h, CFMError* err);

 protected:
  // Waits up to 1000 ms for the mutex of another handle's lock and releases it at
  // once; a wait that does not succeed: FILE_ACCESS_ERR.
  void WaitForLock(const CFileHandle* h, CFMError* err);
};

class CCheckStreamNO : public CCheckStream {
 public:
  void CheckOpen(const CPath&, uint32_t, CFMError*) override {}
  void CheckCopyTo(const CFileHandle*, const CFileHandle*, CFMError*) override {}
  void CheckRead(const CFileHandle*, CFMError*) override {}
  void CheckWrite(const CFileHandle*, CFMError*) override {}
  void CheckSeek(const CFileHandle*, CFMError*) override {}
  void* GetLockMutex(const CFileHandle*, CFMError*) override { return nullptr; }
  void* CheckLock(const CFileHandle*, CFMError*) override { return nullptr; }
  void* CheckUnlock(const CFileHandle*, CFMError*) override { return nullptr; }
  void CheckClone(const CFileHandle*, CFMError*) override {}
  void CheckOpenAtOffset(const CFileHandle*, CFMError*) override {}
  void CheckGetStorage(const CFileHandle*, CFMError*) override {}
  void CheckCommit(const CFileHandle*, CFMError*) override {}
  void CheckGetMemFilePtr(const CFileHandle*, CFMError*) override {}
};

// Checks shared with the storages and the utilities.
// A path with registered handles may not be created over (access byte FM_CREATE
// alone: FILE_ACCESS_ERR) nor opened against the share modes in force
// (FILE_SHARE_ERR); a first open always passes.
void CheckSharing(const std::u16string& path, uint32_t mode);
// A path with registered handles: FILE_ACCESS_ERR.
void CheckElementNotOpen(const std::u16string& path);
[[noreturn]] void RefuseAccess();
