// The throwing public stream: open and close under the manager's open/close lock,
// validation before every call, the transfers through the binding, clones, the
// copy to a path and the stream names.
#include <memory>
#include <string>

#include "Engine/Include/FMStream.h"
#include "Engine/Include/FMUtil.h"
#include "Engine/Include/RmStrHolders.h"
#include "Engine/Include/RmString.h"
#include "FileManager/CCheck.h"
#include "FileManager/CFMFileBuffered.h"
#include "FileManager/CManager.h"
#include "FileManager/CPath.h"
#include "FileManager/FMRaise.h"
#include "FileManager/FMStreamTrace.h"
#include "FileManager/FMWrap.h"

using vek::fm::CTraceLine;
using vek::fm::Guarded;
using vek::fm::NameOf;
using vek::fm::StartedManager;

namespace {

constexpr const char* kSource = "..\\..\\FileManager\\CFMStream";
// The largest signed 64-bit value, used as a count that no stream reaches, so a copy runs until
// its source ends. It stays positive even if it is handled as a signed number.
constexpr uint64_t kWholeStream = 0x7FFFFFFFFFFFFFFFull;
// The append mode lacks FM_OPEN_OR_CREATE, so Copy picks it only once it knows that the target
// exists.
constexpr uint32_t kCopyAppendMode = FM_RDWR | FM_APPEND | FM_SHARE_EXCLUSIVE;         // 0x80018
constexpr uint32_t kCopyReplaceMode = FM_RDWR | FM_OPEN_OR_CREATE | FM_SHARE_EXCLUSIVE;  // 0x80028

// Whether a stream exists at a full path, asked of the back-end of its kind.
bool StreamExists(const std::u16string& full) {
  CPath path(full.c_str());
  // Both tests come before a back-end is asked for: a path that names no stream, or a kind without
  // a back-end, simply counts as not existing.
  if (!path.NamesStream() || !CFMFileBuffered::IsKnownKind(path.Kind())) return false;
  // The temporary binding lives until the end of the full expression, which keeps its back-end
  // usable for the query.
  return CFMFileBuffered(path.Kind()).Backend()->IsExistingStream(path);
}

}  // namespace

// Gives callers a reference they need not test. This relies on Raise never returning, since a null
// manager would otherwise be dereferenced on the next line.
CFMManager& vek::fm::StartedManager(const char* source, int line) {
  CFMManager* manager = CFMManager::Instance();
  if (manager == nullptr || !manager->IsStarted()) Raise(FILE_INIT_ERR, source, line, "the file manager is not started");
  return *manager;
}

// Disposes of a handle that no stream owns yet. Errors from closing are swallowed so that the
// delete still happens, and so that a caller in a catch block can rethrow its original error.
void vek::fm::DiscardHandle(CFMFile* backend, CFileHandle* made) noexcept {
  if (made == nullptr) return;
  try {
    backend->Close(made);
  } catch (...) {
  }
  delete made;
}

// Clean-up for a Close that failed. The record is removed only if Close had not yet reached that
// step, and it must happen before the handle is deleted, because the registrar is given its
// pointer.
void vek::fm::ForgetClosedHandle(CFMRegister* registrar, CFileHandle* h, bool unregistered) noexcept {
  if (unregistered || registrar == nullptr) return;
  try {
    registrar->Unregister(h);
  } catch (...) {
  }
}

// ---- Construction ------------------------------------------------------------------

CFMStreamExcp::CFMStreamExcp() {
  // Without a manager the object gets no number, and the destructor then has nothing to unlist.
  if (CFMManager* manager = CFMManager::Instance()) m_Number = manager->AddStream(this);
}

// A failed open does not escape the constructor: the object exists but is not open, so callers
// have to test it before use.
CFMStreamExcp::CFMStreamExcp(const char16_t* path, uint32_t mode, uint32_t flags) : CFMStreamExcp() {
  try {
    Open(path, mode, flags);
  } catch (...) {
  }
}

CFMStreamExcp::CFMStreamExcp(const char* path, uint32_t mode, uint32_t flags) : CFMStreamExcp() {
  // Set before the attempt, so the caller's flags are kept even if Open fails before it reaches
  // UseFlags.
  m_Flags = flags;
  try {
    Open(path, mode, flags);
  } catch (...) {
  }
}

// The delegated constructor has finished by the time Clone runs. If Clone raises, the destructor
// therefore still runs and takes the number out of the manager's table.
CFMStreamExcp::CFMStreamExcp(const CFMStreamExcp& other) : CFMStreamExcp() {
  const_cast<CFMStreamExcp&>(other).Clone(*this);
}

// Clone checks the source before it touches this stream, so assigning from a stream that was never
// opened raises and leaves the current handle open.
CFMStreamExcp& CFMStreamExcp::operator=(const CFMStreamExcp& other) {
  if (this != &other) const_cast<CFMStreamExcp&>(other).Clone(*this);
  return *this;
}

CFMStreamExcp::~CFMStreamExcp() {
  // Unlisted first, so that no "?number" open can reach the object from now on.
  if (CFMManager* manager = CFMManager::Instance(); manager != nullptr && m_Number != 0)
    manager->RemoveStream(m_Number);
  // A destructor must not throw, so close errors are lost here. Call Close explicitly when they
  // matter.
  try {
    if (m_Handle != nullptr) Close();
  } catch (...) {
  }
  try {
    // Still needed after a failed Close, which drops the handle but may leave the helper objects.
    // After a good one the pointers are null and this does nothing.
    CFMStreamExcp::Finish();
  } catch (...) {
  }
}

// Readies the stream for a new handle. The old handle goes first, because closing it needs the
// binding deleted right after. An unknown kind leaves the binding null, and Binding() then raises
// FILE_SYNTAX_ERR on first use.
void CFMStreamExcp::Initialize(uint32_t kind, uint32_t flags) {
  if (m_Handle != nullptr) Close();
  delete m_Binding;
  m_Binding = nullptr;
  try {
    if (CFMFileBuffered::IsKnownKind(kind)) m_Binding = new CFMFileBuffered(kind);
    UseFlags(flags);
  } catch (const CFMError&) {
    CFMStreamExcp::Finish();
    throw;
  } catch (...) {
    CFMStreamExcp::Finish();
    vek::fm::Raise(FILE_IO_ERR, kSource, __LINE__);
  }
}

// FM_CHECKED decides which validator and registrar are made. Both choices share a base type, so
// the other methods call them without asking about the flag. Each pointer is nulled right after
// its delete, so a failing new leaves no dangling pointer for Finish.
void CFMStreamExcp::UseFlags(uint32_t flags) {
  m_Flags = flags;
  delete m_Check;
  m_Check = nullptr;
  delete m_Register;
  m_Register = nullptr;
  CFMManager* manager = CFMManager::Instance();
  if ((flags & FM_CHECKED) != 0) {
    m_Check = new CCheckStream;
    m_Register = new CFMRegister(manager);
  } else {
    m_Check = new CCheckStreamNO;
    m_Register = new CFMRegisterNO(manager);
  }
}

// Can be called repeatedly, as each pointer is nulled after its delete. It leaves m_Handle alone,
// so close the handle before this: Close needs all three objects.
void CFMStreamExcp::Finish() {
  delete m_Binding;
  m_Binding = nullptr;
  delete m_Check;
  m_Check = nullptr;
  delete m_Register;
  m_Register = nullptr;
}

CCheckStream& CFMStreamExcp::Validator() {
  // A stream that was never opened has no validator; it refuses as the check of a
  // missing handle does.
  if (m_Check == nullptr) vek::fm::Raise(FILE_ACCESS_ERR, kSource, __LINE__);
  return *m_Check;
}

CFMFileBuffered& CFMStreamExcp::Binding() {
  if (m_Binding == nullptr) vek::fm::Raise(FILE_SYNTAX_ERR, kSource, __LINE__);
  return *m_Binding;
}

void CFMStreamExcp::WriteLog(const char* text) { CTraceLine(kSource, __LINE__) << text << NameOf{m_Handle}; }

// ---- Open and close --------------------------------------------------------------

void CFMStreamExcp::Open(const char16_t* path, uint32_t mode, uint32_t flags) {
  std::u16string names;
  // The mode is spelled out only when logging for files is on, which spares other callers the
  // work.
  if (vek::log_module(VEKMOD_FILES) != nullptr) FMFlagsToString(names, mode);
  CTraceLine(kSource, __LINE__) << "CFMStream::Open \t<<" << (path != nullptr ? path : u"") << ">>, mode: "
                                << names.c_str();
  CFMManager& manager = StartedManager(kSource, __LINE__);
  // Held through the whole open. Initialize may call Close, which takes the same lock again, so
  // the lock has to be one that a thread can enter twice.
  CFMLockGuard guard(manager.OpenCloseLock());
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] { OpenParsed(path, mode, flags); });
}

void CFMStreamExcp::OpenParsed(const char16_t* text, uint32_t mode, uint32_t flags) {
  CPath path(text);
  std::u16string full;
  path.GetFullPath(full);
  // A path with root "?" and number 7 does not open anything by name: it clones the live stream
  // listed as 7. The mode and flags arguments are then unused, as the clone takes its flags from
  // that stream. Number 0 falls through to a normal open.
  if (path.Root() == u"?" && path.Number() != 0) {
    CloneNumbered(path.Number());
    return;
  }
  // Must come first, since it creates the validator, binding and registrar used by the next three
  // lines. The registrar comes last, when the open has filled in m_Handle.
  Initialize(path.Kind(), flags);
  Validator().CheckOpen(path, mode, &m_ErrObj);
  Binding().Open(&m_Handle, full.c_str(), mode, &m_ErrObj);
  m_Register->Register(m_Handle);
}

void CFMStreamExcp::CloneNumbered(int32_t number) {
  // A number names a live stream object only through the manager's table.
  CFMManager* manager = CFMManager::Instance();
  CFMStreamExcp* other = manager != nullptr && number != 0 ? manager->FindStream(number) : nullptr;
  // An unlisted number and a listed but closed stream give the same error. A stream that names its
  // own number while open gets past this, and Clone then returns without a change.
  if (other == nullptr || !other->IsOpen()) vek::fm::Raise(FILE_NOTFOUND_ERR, kSource, __LINE__);
  other->Clone(*this);
}

void CFMStreamExcp::Close() {
  CTraceLine(kSource, __LINE__) << "CFMStream::0Close \t<<" << NameOf{m_Handle} << ">>";
  CFMManager* manager = CFMManager::Instance();
  CFMLockGuard guard(manager != nullptr ? manager->OpenCloseLock() : nullptr);
  // Tested under the lock, so of two threads closing together the second finds null and leaves.
  // Closing a closed stream is therefore no error.
  if (m_Handle == nullptr) return;
  bool unregistered = false;
  try {
    Validator().CheckHandle(m_Handle, &m_ErrObj);
    Binding().Close(m_Handle);
    // Set before the call, not after it: if Unregister itself raises, the handlers below do not
    // try it a second time.
    unregistered = true;
    m_Register->Unregister(m_Handle);
    // A temporary stream is removed only after its back-end has closed it, and before the handle
    // goes, because the name is read from the handle.
    if (m_Handle->Temporary()) CFMUtil::RemoveStream(m_Handle->Name().c_str(), false);
    Finish();
    delete m_Handle;
    m_Handle = nullptr;
  } catch (const CFMError&) {
    // Even a failed close gives the handle up: it is unlisted, deleted and nulled, so the stream
    // counts as closed and cannot be closed again. The error still reaches the caller.
    vek::fm::ForgetClosedHandle(m_Register, m_Handle, unregistered);
    delete m_Handle;
    m_Handle = nullptr;
    throw;
  } catch (...) {
    vek::fm::ForgetClosedHandle(m_Register, m_Handle, unregistered);
    delete m_Handle;
    m_Handle = nullptr;
    if (ILogModule* log = vek::log_module(VEKMOD_FILES)) log->StopThreadTimer();
    vek::fm::Raise(FILE_IO_ERR, kSource, __LINE__);
  }
}

// ---- Transfers --------------------------------------------------------------------

uint32_t CFMStreamExcp::Read(void* buffer, uint32_t count) {
  CTraceLine(kSource, __LINE__) << "CFMStream::Read \t<<" << NameOf{m_Handle} << ">>, cb = " << count;
  return Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    // Validation always precedes the transfer. Binding calls take m_Handle as it is, so a null or
    // wrong handle has to be caught here.
    Validator().CheckRead(m_Handle, &m_ErrObj);
    return Binding().Read(m_Handle, buffer, count);
  });
}

uint32_t CFMStreamExcp::Write(const void* buffer, uint32_t count) {
  CTraceLine(kSource, __LINE__) << "CFMStream::Write \t<<" << NameOf{m_Handle} << ">>, cb = " << count;
  return Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    Validator().CheckWrite(m_Handle, &m_ErrObj);
    return Binding().Write(m_Handle, buffer, count);
  });
}

// Two separate steps, not one indivisible read: the stream's position moves and stays moved, and
// another user of the same object could come in between. If the seek fails, nothing is read. The
// offset counts from the stream's start offset.
uint32_t CFMStreamExcp::Read(void* buffer, uint32_t count, uint32_t offset) {
  Seek(offset, 0);
  return Read(buffer, count);
}

uint32_t CFMStreamExcp::Write(const void* buffer, uint32_t count, uint32_t offset) {
  Seek(offset, 0);
  return Write(buffer, count);
}

uint64_t CFMStreamExcp::Seek(int64_t offset, uint32_t origin) {
  CTraceLine(kSource, __LINE__) << "CFMStream::Seek \t<<" << NameOf{m_Handle} << ">>, offset = " << offset
                                << ", from = " << origin;
  return Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    Validator().CheckSeek(m_Handle, &m_ErrObj);
    const uint64_t start = m_Handle->StartOffset();
    // Callers see positions relative to the start offset. With a start of 100, Seek(20, 0) asks
    // the binding for 120 and returns 120 - 100 = 20. Other origins pass the offset on unchanged.
    if (origin == 0) offset += static_cast<int64_t>(start);
    const uint64_t position = Binding().Seek(m_Handle, offset, origin);
    // Guards the unsigned subtraction below: landing on 90 with a start of 100 would wrap to a
    // huge number. The binding has already moved by then, so the position is not put back.
    if (position < start) vek::fm::Raise(FILE_IO_ERR, kSource, __LINE__);
    return position - start;
  });
}

uint64_t CFMStreamExcp::Tell() {
  CTraceLine(kSource, __LINE__) << "CFMStream::Tell \t<<" << NameOf{m_Handle} << ">>";
  return Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    Validator().CheckHandle(m_Handle, &m_ErrObj);
    const uint64_t position = Binding().Tell(m_Handle);
    // Only a seek that failed can leave the position before the start offset.
    if (position < m_Handle->StartOffset()) vek::fm::Raise(FILE_IO_ERR, kSource, __LINE__);
    return position - m_Handle->StartOffset();
  });
}

void CFMStreamExcp::Commit() {
  CTraceLine(kSource, __LINE__) << "CFMStream::Commit \t<<" << NameOf{m_Handle} << ">>";
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    Validator().CheckCommit(m_Handle, &m_ErrObj);
    // The parent's handle goes along with the stream's own, so the binding has both at hand when
    // it commits.
    Binding().Commit(m_Handle, m_ParentHandle);
  });
}

void CFMStreamExcp::Revert() {
  CTraceLine(kSource, __LINE__) << "CFMStream::Revert \t<<" << NameOf{m_Handle} << ">>";
  // Only checks the handle; no data is discarded and the position does not move.
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] { Validator().CheckHandle(m_Handle, &m_ErrObj); });
}

uint64_t CFMStreamExcp::GetStreamSize() {
  CTraceLine(kSource, __LINE__) << "CFMStream::GetStreamSize \t<<" << NameOf{m_Handle} << ">>";
  const uint64_t size = Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    Validator().CheckHandle(m_Handle, &m_ErrObj);
    // Unlike Seek and Tell, this does not subtract the start offset; the back-end's figure is
    // returned as it is.
    return Binding().Backend()->GetSize(m_Handle);
  });
  // Only the log line is narrowed to 32 bits: a size of 4294967301 is logged as 5 but returned in
  // full.
  CTraceLine(kSource, __LINE__) << "CFMStream::GetStreamSize returns: " << static_cast<int>(static_cast<uint32_t>(size));
  return size;
}

void CFMStreamExcp::SetStreamSize(uint64_t size) {
  CTraceLine(kSource, __LINE__) << "CFMStream::SetStreamSize  \t<<" << NameOf{m_Handle} << ">>, lNewSize: " << size;
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    Validator().CheckHandle(m_Handle, &m_ErrObj);
    Binding().SetStreamSize(m_Handle, size);
  });
}

void CFMStreamExcp::GetStreamType(uint32_t& type) {
  CTraceLine(kSource, __LINE__) << "CFMStream::GetStreamType";
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    Validator().CheckHandle(m_Handle, &m_ErrObj);
    type = m_Handle->Kind();
  });
}

uint64_t CFMStreamExcp::CopyTo(CFMStreamExcp& destination, uint64_t count) {
  CTraceLine(kSource, __LINE__) << "CFMStream::CopyTo";
  // Copying a stream onto itself is a successful copy of nothing, decided before any check of the
  // handle.
  if (&destination == this) return 0;
  return Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    Validator().CheckCopyTo(m_Handle, destination.m_Handle, &m_ErrObj);
    return CFMFile::CopyFromCurPos(destination, *this, count);
  });
}

// ---- Locks --------------------------------------------------------------------------

void CFMStreamExcp::Lock(uint32_t timeoutMs) {
  CTraceLine(kSource, __LINE__) << "CFMStream::Locking file <<" << NameOf{m_Handle} << ">> for " << timeoutMs
                                << "ms";
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    void* mutex = Validator().CheckLock(m_Handle, &m_ErrObj);
    CFMManager& manager = StartedManager(kSource, __LINE__);
    // If the wait fails, the mutex was not obtained, so it is closed but not released. CloseMutex
    // is the fallback when CloseMutexHandle refuses.
    if (!manager.WaitMutex(mutex)) {
      if (!manager.CloseMutexHandle(mutex)) manager.CloseMutex(mutex);
      vek::fm::Raise(FILE_ACCESS_ERR, kSource, __LINE__);
    }
    CFMFile* backend = nullptr;
    // Tells the handler whether the back-end lock was already taken, and so whether it has to be
    // undone.
    bool locked = false;
    try {
      backend = Binding().Backend();
      backend->Lock(m_Handle, timeoutMs);
      locked = true;
      const uint64_t size = backend->GetSize(m_Handle);
      CLockRecord record;
      record.length = size;
      record.id = m_Handle->Id();
      record.mutex = mutex;
      // The record is filed under the stream's name together with the mutex, which stays held
      // after this method returns, until Unlock releases it.
      manager.SetLockRecord(m_Handle->Name(), record);
    } catch (...) {
      // A lock without its record could never be ended by Unlock: it goes again.
      if (locked) {
        try {
          backend->Unlock(m_Handle);
        } catch (...) {
        }
      }
      // The mutex is ours only while the lock stands.
      if (!manager.ReleaseMutex(mutex)) manager.LeaveMutex();
      if (!manager.CloseMutexHandle(mutex)) manager.CloseMutex(mutex);
      throw;
    }
  });
}

void CFMStreamExcp::Unlock() {
  CTraceLine(kSource, __LINE__) << "CFMStream::UnLock \t<<" << NameOf{m_Handle} << ">>";
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    void* mutex = Validator().CheckUnlock(m_Handle, &m_ErrObj);
    CFMManager* manager = CFMManager::Instance();
    // Shared by the good and the failing path. The record is cleared while the mutex is still
    // held, so the next owner cannot meet a stale one. Without a mutex or a manager there is
    // nothing to give back.
    auto release = [&] {
      if (mutex == nullptr || manager == nullptr) return;
      manager->ClearLockRecord(m_Handle->Name());
      if (!manager->ReleaseMutex(mutex)) manager->LeaveMutex();
      if (!manager->CloseMutexHandle(mutex)) manager->CloseMutex(mutex);
    };
    try {
      Binding().Backend()->Unlock(m_Handle);
    } catch (...) {
      // The mutex is given back even when the back-end fails to unlock. Errors from that are
      // dropped so that the back-end's own error is the one rethrown.
      try {
        release();
      } catch (...) {
      }
      throw;
    }
    release();
  });
}

// ---- Clones -------------------------------------------------------------------------

void CFMStreamExcp::Clone(CFMStreamExcp& target) {
  CTraceLine(kSource, __LINE__) << "CFMStream::Clone";
  if (&target == this) return;
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    Validator().CheckClone(m_Handle, &m_ErrObj);
    CloneInto(target, false);
  });
}

void CFMStreamExcp::OpenAtOffset(CFMStreamExcp& target) {
  CTraceLine(kSource, __LINE__) << "CFMStream::OpenAtOffset \t<<" << NameOf{m_Handle} << ">>";
  if (&target == this) return;
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    Validator().CheckOpenAtOffset(m_Handle, &m_ErrObj);
    CloneInto(target, true);
  });
}

void CFMStreamExcp::CloneInto(CFMStreamExcp& target, bool atOffset) {
  CFMFile* backend = Binding().Backend();
  // A buffered stream's position and last bytes may still be in its window only.
  Binding().Flush(m_Handle);
  CFileHandle* made = nullptr;
  // The copy is made before the target is touched, so a failure here leaves the target's old
  // stream open.
  backend->Clone(m_Handle, &made);
  try {
    made->SetOwner(&target.m_ErrObj);
    // Closes whatever the target had open and gives it helpers of the same kind and flags as the
    // source.
    target.Initialize(m_Handle->Kind(), m_Flags);
  } catch (...) {
    // The target does not own the new handle yet, so nobody else would free it.
    vek::fm::DiscardHandle(backend, made);
    throw;
  }
  // Ownership passes here: from now on the target's Close deletes the handle, also when a later
  // line raises.
  target.m_Handle = made;
  // Tell needs the handle in place, hence the order. If the clone stands at 50 with a start of 0,
  // 50 becomes its new zero, and a further Tell gives 0.
  if (atOffset) made->SetStartOffset(target.Tell());
  m_Register->Register(made);
}

// ---- Copy to a path -------------------------------------------------------------------

uint32_t CFMStreamExcp::Copy(const char16_t* path, uint32_t, bool append) {
  CTraceLine(kSource, __LINE__) << "CFMStreamExcp::Copy : " << NameOf{m_Handle} << "-- > "
                                << (path != nullptr ? path : u"");
  return Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    CPath parsed(path);
    std::u16string full;
    parsed.GetFullPath(full);
    Validator().CheckHandle(m_Handle, &m_ErrObj);
    CheckElementNotOpen(full);
    // Refuses a copy onto the stream's own path, which would otherwise be opened for replacement
    // while it is being read.
    if (full == m_Handle->Name()) vek::fm::Raise(FILE_ACCESS_ERR, kSource, __LINE__);
    // Asked before the open, which may itself create the target. Appending to a missing target
    // uses the replace mode, since only that one can create it.
    const bool exists = StreamExists(full);
    CFMStreamExcp target;
    target.Open(full.c_str(), append && exists ? kCopyAppendMode : kCopyReplaceMode, FM_CHECKED);
    CFMFileBuffered& binding = Binding();
    // Uses the binding rather than Tell and Seek, so these are positions without the start offset
    // taken off: the copy begins at the real start of the stream, and the old position is restored
    // unchanged.
    const uint64_t position = binding.Tell(m_Handle);
    binding.Seek(m_Handle, 0, 0);
    const uint64_t copied = CFMFile::CopyFromCurPos(target, *this, kWholeStream);
    // Closed explicitly because the destructor swallows close errors; this way a target that fails
    // to close is reported.
    target.Close();
    binding.Seek(m_Handle, static_cast<int64_t>(position), 0);
    return static_cast<uint32_t>(copied);
  });
}

// ---- Names and memory blocks ----------------------------------------------------------

_FM_ERROR CFMStreamExcp::GetStreamName(char16_t* buffer, int size) {
  CTraceLine(kSource, __LINE__) << "CFMStream::GetStreamName returns: \t<<" << NameOf{m_Handle} << ">>";
  try {
    Validator().CheckHandle(m_Handle, &m_ErrObj);
    if (buffer == nullptr || size <= 0) return FILE_TOOLARGE_ERR;
    Binding().Backend()->GetName(m_Handle, buffer, size);
    return 0;
  } catch (const CFMError& e) {
    return e.get_m_Id();
  } catch (...) {
    return FILE_IO_ERR;
  }
}

_FM_ERROR CFMStreamExcp::GetMemFilePtr(unsigned char*& base, uint64_t& size) {
  CTraceLine(kSource, __LINE__) << "CFMStream::GetMemFilePtr";
  try {
    Validator().CheckGetMemFilePtr(m_Handle, &m_ErrObj);
    Binding().Backend()->GetMemFilePtr(m_Handle, base, size);
    return 0;
  } catch (...) {
    // Every failure, the validator's included, ends as FILE_IO_ERR here, whereas GetStreamName
    // passes on the code of a CFMError. Use base and size only when 0 is returned.
    return FILE_IO_ERR;
  }
}
