// Internal: the validators that public streams and storages ask before every call. The checked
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
  // The mutex of the file's lock; no lock, or a lock of another handle:
  // FILE_ACCESS_ERR.
  virtual void* CheckUnlock(const CFileHandle* h, CFMError* err);
  virtual void CheckClone(const CFileHandle* h, CFMError* err);
  virtual void CheckOpenAtOffset(const CFileHandle* h, CFMError* err);
  virtual void CheckGetStorage(const CFileHandle* h, CFMError* err);
  virtual void CheckCommit(const CFileHandle* h, CFMError* err);
  // Not a memory-file stream: FILE_ACCESS_ERR.
  virtual void CheckGetMemFilePtr(const CFileHandle* h, CFMError* err);

 protected:
  // Waits up to 1000 ms for the mutex of the file's lock and releases it at once;
  // a wait that does not succeed: FILE_ACCESS_ERR. A sole user never waits; the
  // thread that holds the lock passes at once.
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

class CCheckStorage : public CCheck {
 public:
  // A stream or file path: FILE_SYNTAX_ERR; else the share rules.
  virtual void CheckOpen(const CPath& path, uint32_t mode, CFMError* err);
  // The share rules for the child's full name, as the storage's back-end names it;
  // a memory-file handle has no children: FILE_ACCESS_ERR.
  virtual void CheckOpenStream(const CFileHandle* storage, const char16_t* name, uint32_t mode,
                               CFMError* err);
  virtual void CheckOpenStorage(const CFileHandle* storage, const char16_t* name, uint32_t mode,
                                CFMError* err);
  virtual void CheckCopyTo(const CFileHandle* h, const CFileHandle* dst, CFMError* err);
  // The element (the storage handle's name followed by name, as it stands) may
  // not be open: FILE_ACCESS_ERR. Also used for copying an element.
  virtual void CheckMoveElementTo(const CFileHandle* storage, const char16_t* name, const CFileHandle* dst,
                                  CFMError* err);
  virtual void CheckRemoveElement(const CFileHandle* storage, const char16_t* name, CFMError* err);
  virtual void CheckRenameElement(const CFileHandle* storage, const char16_t* oldName, CFMError* err);
  virtual void CheckGetParentStorage(const CFileHandle* h, CFMError* err);

 private:
  void CheckChild(const CFileHandle* storage, const char16_t* name, uint32_t mode, bool stream);
};

class CCheckStorageNO : public CCheckStorage {
 public:
  void CheckOpen(const CPath&, uint32_t, CFMError*) override {}
  void CheckOpenStream(const CFileHandle*, const char16_t*, uint32_t, CFMError*) override {}
  void CheckOpenStorage(const CFileHandle*, const char16_t*, uint32_t, CFMError*) override {}
  void CheckCopyTo(const CFileHandle*, const CFileHandle*, CFMError*) override {}
  void CheckMoveElementTo(const CFileHandle*, const char16_t*, const CFileHandle*, CFMError*) override {}
  void CheckRemoveElement(const CFileHandle*, const char16_t*, CFMError*) override {}
  void CheckRenameElement(const CFileHandle*, const char16_t*, CFMError*) override {}
  void CheckGetParentStorage(const CFileHandle*, CFMError*) override {}
};

// Checks shared with the storages and the utilities.
// A path with registered handles may not be created over (access byte FM_CREATE
// alone: FILE_ACCESS_ERR) nor opened against the share modes in force
// (FILE_SHARE_ERR); a first open always passes.
void CheckSharing(const std::u16string& path, uint32_t mode);
// A path with registered handles, or a file whose compound root is open:
// FILE_ACCESS_ERR.
void CheckElementNotOpen(const std::u16string& path);
// Before a stream is copied or moved by paths: a source or destination that names
// a folder or storage, a source that is open, and a destination that is the
// source's full path (case counts) are refused with FILE_ACCESS_ERR. Whether the
// destination is open is not looked at.
void CheckStreamTransfer(const char16_t* source, const char16_t* destination);
[[noreturn]] void RefuseAccess();
