// The throwing public storage: open and close under the manager's open/close
// lock, validation before every call, the streams and storages opened inside it,
// element operations, names and enumeration, and copies of the object.
#include <string>

#include "Engine/Include/FMStorage.h"
#include "Engine/Include/FMStream.h"
#include "FileManager/CCheck.h"
#include "FileManager/CCompoundFile.h"
#include "FileManager/CFMFileBuffered.h"
#include "FileManager/CManager.h"
#include "FileManager/CPath.h"
#include "FileManager/FMRaise.h"
#include "FileManager/FMStreamTrace.h"
#include "FileManager/FMUtil.h"
#include "FileManager/FMWrap.h"

using vek::fm::CTraceLine;
using vek::fm::Guarded;
using vek::fm::NameOf;
using vek::fm::StartedManager;

namespace {

constexpr const char* kSource = "..\\..\\FileManager\\CFMStorage";
constexpr uint32_t kCopySourceMode = FM_READ | FM_DIRECT | FM_SHARE_EXCLUSIVE;  // 0x80102
constexpr uint32_t kCopyTargetMode = FM_RDWR | FM_DIRECT | FM_SHARE_EXCLUSIVE;  // 0x80108
// An existing storage is opened again without these: a create would replace it.
constexpr uint32_t kCreateBits = FM_CREATE | FM_OPEN_OR_CREATE;

CFMSynchronize* OpenCloseLock() {
  CFMManager* manager = CFMManager::Instance();
  return manager != nullptr ? manager->OpenCloseLock() : nullptr;
}

void RequireHandle(const CFileHandle* h) {
  if (h == nullptr) vek::fm::Raise(FILE_ACCESS_ERR, kSource, __LINE__);
}

// The back-ends work on handles of their own kind only: an element operation
// between a folder and a compound storage is refused.
void RequireSameKind(const CFileHandle* a, const CFileHandle* b) {
  if ((a->Kind() & kPathKindMask) != (b->Kind() & kPathKindMask)) vek::fm::Raise(FILE_ACCESS_ERR, kSource, __LINE__);
}

// The mode's flag names for a trace line; nothing is built while no trace is kept.
std::u16string FlagNames(uint32_t mode) {
  std::u16string names;
  if (vek::log_module(VEKMOD_FILES) != nullptr) FMFlagsToString(names, mode);
  return names;
}

const char16_t* OrEmpty(const char16_t* text) { return text != nullptr ? text : u""; }

}  // namespace

// ---- Construction ------------------------------------------------------------------

CFMStorageExcp::CFMStorageExcp() = default;

CFMStorageExcp::CFMStorageExcp(const char16_t* path, uint32_t mode, uint32_t flags) : CFMStorageExcp() {
  Open(path, mode, flags);
}

CFMStorageExcp::CFMStorageExcp(const char* path, uint32_t mode, uint32_t flags) : CFMStorageExcp() {
  try {
    Open(path, mode, flags);
  } catch (...) {
  }
}

CFMStorageExcp::CFMStorageExcp(const CFMStorageExcp& other) : CFMStorageExcp() { OpenCopyOf(other); }

CFMStorageExcp& CFMStorageExcp::operator=(const CFMStorageExcp& other) {
  if (this == &other) return *this;
  Close();
  OpenCopyOf(other);
  m_ErrObj = other.m_ErrObj;
  return *this;
}

CFMStorageExcp::~CFMStorageExcp() {
  try {
    if (m_Handle != nullptr) Close();
  } catch (...) {
  }
  delete m_Binding;
  delete m_Check;
  delete m_Register;
}

void CFMStorageExcp::OpenCopyOf(const CFMStorageExcp& other) {
  if (other.m_Handle == nullptr) return;
  CFMManager& manager = StartedManager(kSource, __LINE__);
  CFMLockGuard guard(manager.OpenCloseLock());
  const std::u16string name = other.m_Handle->Name();
  const uint32_t mode = other.m_Handle->Mode() & ~kCreateBits;
  try {
    Initialize(other.m_Handle->Kind(), other.m_Flags);
    Binding().Open(&m_Handle, name.c_str(), mode, &m_ErrObj);
    m_Register->Register(m_Handle);
  } catch (const CFMError&) {
    delete m_Check;
    m_Check = nullptr;
    throw;
  } catch (...) {
    delete m_Check;
    m_Check = nullptr;
    vek::fm::Raise(FILE_IO_ERR, kSource, __LINE__);
  }
}

void CFMStorageExcp::Initialize(uint32_t kind, uint32_t flags) {
  if (m_Handle != nullptr) Close();
  delete m_Binding;
  m_Binding = nullptr;
  if (CFMFileBuffered::IsKnownKind(kind)) m_Binding = new CFMFileBuffered(kind);
  m_Flags = flags;
  delete m_Check;
  m_Check = nullptr;
  delete m_Register;
  m_Register = nullptr;
  CFMManager* manager = CFMManager::Instance();
  if ((flags & FM_CHECKED) != 0) {
    m_Check = new CCheckStorage;
    m_Register = new CFMRegister(manager);
  } else {
    m_Check = new CCheckStorageNO;
    m_Register = new CFMRegisterNO(manager);
  }
}

void CFMStorageExcp::Finish() {
  delete m_Binding;
  m_Binding = nullptr;
}

CCheckStorage& CFMStorageExcp::Validator() {
  // A storage that was never opened has no validator; it refuses as the check of
  // a missing handle does.
  if (m_Check == nullptr) vek::fm::Raise(FILE_ACCESS_ERR, kSource, __LINE__);
  return *m_Check;
}

CFMFileBuffered& CFMStorageExcp::Binding() {
  if (m_Binding == nullptr) vek::fm::Raise(FILE_SYNTAX_ERR, kSource, __LINE__);
  return *m_Binding;
}

void CFMStorageExcp::WriteLog(const char* text) { CTraceLine(kSource, __LINE__) << text << NameOf{m_Handle}; }

// ---- Open and close --------------------------------------------------------------

void CFMStorageExcp::Open(const char16_t* path, uint32_t mode, uint32_t flags) {
  CTraceLine(kSource, __LINE__) << "CFMStorage::Open \t<<" << OrEmpty(path) << ">>, mode: "
                                << FlagNames(mode).c_str();
  CFMManager& manager = StartedManager(kSource, __LINE__);
  CFMLockGuard guard(manager.OpenCloseLock());
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    CPath parsed(path);
    std::u16string full;
    parsed.GetFullPath(full);
    Initialize(parsed.Kind(), flags);
    Validator().CheckOpen(parsed, mode, &m_ErrObj);
    Binding().Open(&m_Handle, full.c_str(), mode, &m_ErrObj);
    m_Register->Register(m_Handle);
  });
}

void CFMStorageExcp::Close() {
  CTraceLine(kSource, __LINE__) << "CFMStorage::Close \t<<" << NameOf{m_Handle} << ">>";
  if (m_Handle == nullptr) return;
  CFMLockGuard guard(OpenCloseLock());
  try {
    Binding().Close(m_Handle);
    if (m_Register != nullptr) m_Register->Unregister(m_Handle);
    Finish();
    delete m_Handle;
    m_Handle = nullptr;
  } catch (const CFMError&) {
    delete m_Handle;
    m_Handle = nullptr;
    throw;
  } catch (...) {
    delete m_Handle;
    m_Handle = nullptr;
    vek::fm::Raise(FILE_IO_ERR, kSource, __LINE__);
  }
}

// ---- Children ------------------------------------------------------------------------

void CFMStorageExcp::CreateStream(const char16_t* name, uint32_t mode, CFMStreamExcp& stream, uint32_t flags) {
  OpenChildStream(name, mode, true, stream, flags);
}

void CFMStorageExcp::OpenStream(const char16_t* name, uint32_t mode, CFMStreamExcp& stream, uint32_t flags) {
  OpenChildStream(name, mode, false, stream, flags);
}

void CFMStorageExcp::OpenChildStream(const char16_t* name, uint32_t mode, bool create, CFMStreamExcp& stream,
                                     uint32_t flags) {
  CTraceLine(kSource, __LINE__) << "CFMStorage::CreateStream : " << OrEmpty(name) << ", mode: "
                                << FlagNames(mode).c_str();
  if (create) mode |= FM_CREATE;
  CFMManager& manager = StartedManager(kSource, __LINE__);
  CFMLockGuard guard(manager.OpenCloseLock());
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    RequireHandle(m_Handle);
    std::u16string full;
    Binding().Backend()->MakeStreamName(m_Handle, name, full);
    Validator().CheckOpenStream(m_Handle, name, mode, &m_ErrObj);
    CPath fullPath(full.c_str());
    stream.Initialize(fullPath.Kind(), flags);
    CFMFile* backend = stream.Binding().Backend();
    CFileHandle* made = nullptr;
    try {
      backend->OpenStream(m_Handle, name, mode, &made, &m_ErrObj);
      made->SetOpenState(full, mode, (m_Handle->Kind() & kPathKindMask) | kHandleStream, &m_ErrObj);
      stream.m_Handle = made;
    } catch (...) {
      vek::fm::DiscardHandle(backend, made);
      throw;
    }
    stream.m_ParentHandle = m_Handle;
    stream.m_Register->Register(made);
  });
}

void CFMStorageExcp::CreateStorage(const char16_t* name, uint32_t mode, CFMStorageExcp& storage, uint32_t flags) {
  OpenChildStorage(name, mode, true, storage, flags);
}

void CFMStorageExcp::OpenStorage(const char16_t* name, uint32_t mode, CFMStorageExcp& storage, uint32_t flags) {
  OpenChildStorage(name, mode, false, storage, flags);
}

void CFMStorageExcp::OpenChildStorage(const char16_t* name, uint32_t mode, bool create, CFMStorageExcp& storage,
                                      uint32_t flags) {
  CTraceLine(kSource, __LINE__) << "CFMStorage::CreateStorage : " << OrEmpty(name) << ", mode: "
                                << FlagNames(mode).c_str();
  if (create) mode |= FM_CREATE;
  CFMManager& manager = StartedManager(kSource, __LINE__);
  CFMLockGuard guard(manager.OpenCloseLock());
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    RequireHandle(m_Handle);
    Validator().CheckOpenStorage(m_Handle, name, mode, &m_ErrObj);
    CFMFile* backend = Binding().Backend();
    std::u16string full;
    backend->MakeStorageName(m_Handle, name, full);
    const uint32_t kind = (m_Handle->Kind() & kPathKindMask) | kHandleStorage;
    CFileHandle* made = nullptr;
    try {
      backend->OpenStorage(m_Handle, name, mode, &made, &m_ErrObj);
      // The folder kind leaves the new handle's state to its opener.
      made->SetOpenState(full, mode, kind, &m_ErrObj);
      // A compound child holds its own reference on the storage above it, so it
      // stays valid when this object closes.
      if ((kind & kPathKindMask) == kKindCompound && made->ParentHandle() == nullptr)
        static_cast<CCompoundFile*>(backend)->AttachToPrivateParent(m_Handle, made);
      // The target may be this object: its handle is gone once it is initialised.
      CFileHandle* parent = &storage == this ? nullptr : m_Handle;
      storage.Initialize(kind, flags);
      storage.m_Handle = made;
      storage.m_ParentHandle = parent;
    } catch (...) {
      vek::fm::DiscardHandle(backend, made);
      throw;
    }
    storage.m_Register->Register(made);
  });
}

// ---- Whole storages ------------------------------------------------------------------

void CFMStorageExcp::CopyTo(const CFMStorageExcp& source) {
  CTraceLine(kSource, __LINE__) << "CFMStorage::CopyTo";
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    Validator().CheckCopyTo(m_Handle, source.m_Handle, &m_ErrObj);
    RequireHandle(m_Handle);
    RequireHandle(source.m_Handle);
    RequireSameKind(m_Handle, source.m_Handle);
    Binding().Backend()->CopyTo(m_Handle, source.m_Handle);
  });
}

void CFMStorageExcp::Commit() {
  CTraceLine(kSource, __LINE__) << "CFMStorage::Commit";
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    Validator().CheckHandle(m_Handle, &m_ErrObj);
    Binding().Commit(m_Handle, m_ParentHandle);
  });
}

void CFMStorageExcp::Revert() {
  CTraceLine(kSource, __LINE__) << "CFMStorage::Revert";
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    Validator().CheckHandle(m_Handle, &m_ErrObj);
    Binding().Backend()->Revert(m_Handle);
  });
}

// ---- Elements ------------------------------------------------------------------------

void CFMStorageExcp::MoveElementTo(const char16_t* name, const CFMStorageExcp& destination,
                                   const char16_t* newName) {
  CTraceLine(kSource, __LINE__) << "CFMStorage::MoveElementTo : " << OrEmpty(name);
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    Validator().CheckMoveElementTo(m_Handle, name, destination.m_Handle, &m_ErrObj);
    RequireHandle(m_Handle);
    RequireHandle(destination.m_Handle);
    RequireSameKind(m_Handle, destination.m_Handle);
    Binding().Backend()->MoveElementTo(m_Handle, name, destination.m_Handle, newName);
  });
}

void CFMStorageExcp::CopyElementTo(const char16_t* name, const CFMStorageExcp& destination,
                                   const char16_t* newName) {
  CTraceLine(kSource, __LINE__) << "CFMStorage::CopyElementTo <<" << OrEmpty(name) << ">>";
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    // Through public streams, so that the two storages may be of different kinds.
    CFMStreamExcp source;
    CFMStreamExcp target;
    OpenStream(name, kCopySourceMode, source, FM_CHECKED);
    const_cast<CFMStorageExcp&>(destination).CreateStream(newName, kCopyTargetMode, target, FM_CHECKED);
    const uint64_t size = source.GetStreamSize();
    source.CopyTo(target, size);
  });
}

void CFMStorageExcp::RemoveElement(const char16_t* name, bool force) {
  CTraceLine(kSource, __LINE__) << "CFMStorage::RemoveElement : " << OrEmpty(name);
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    Validator().CheckRemoveElement(m_Handle, name, &m_ErrObj);
    RequireHandle(m_Handle);
    Binding().Backend()->RemoveElement(m_Handle, name, force);
  });
}

void CFMStorageExcp::RenameElement(const char16_t* oldName, const char16_t* newName) {
  CTraceLine(kSource, __LINE__) << "CFMStorage::RenameElement : " << OrEmpty(oldName) << " --> "
                                << OrEmpty(newName);
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    Validator().CheckRenameElement(m_Handle, oldName, &m_ErrObj);
    RequireHandle(m_Handle);
    Binding().Backend()->RenameElement(m_Handle, oldName, newName);
  });
}

// ---- Names and kinds -----------------------------------------------------------------

void CFMStorageExcp::NameText(const char16_t* relative, std::u16string& out) {
  Validator().CheckHandle(m_Handle, &m_ErrObj);
  if (relative == nullptr) {
    out = m_Handle->Name();
  } else {
    Binding().Backend()->MakeStorageName(m_Handle, relative, out);
  }
}

void CFMStorageExcp::PutName(const std::u16string& text, char16_t* buffer, int size, const char* what) {
  int length = static_cast<int>(text.size());
  if (text.size() + 1 > static_cast<size_t>(size)) {
    vek::fm::LogFailure(kSource, __LINE__, what, FILE_TOOLARGE_ERR);
    length = size - 1;
  }
  text.copy(buffer, static_cast<size_t>(length));
  buffer[length] = 0;
}

void CFMStorageExcp::GetStorageName(char16_t* buffer, int size) {
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    if (buffer == nullptr || size <= 0) vek::fm::Raise(FILE_TOOLARGE_ERR, kSource, __LINE__);
    std::u16string text;
    NameText(nullptr, text);
    PutName(text, buffer, size, "CFMStorageExcp::GetStorageName%i");
  });
  CTraceLine(kSource, __LINE__) << "CFMStorage::GetStorageName : " << NameOf{m_Handle} << "--> " << buffer;
}

void CFMStorageExcp::GetRelativeStorageName(const char16_t* name, char16_t* buffer, int size) {
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    if (buffer == nullptr || size <= 0) vek::fm::Raise(FILE_TOOLARGE_ERR, kSource, __LINE__);
    std::u16string text;
    NameText(OrEmpty(name), text);
    PutName(text, buffer, size, "CFMStorageExcp::GetRelativeStorageName%i");
  });
  CTraceLine(kSource, __LINE__) << "CFMStorage::GetRelativeStorageName : " << NameOf{m_Handle} << " --> "
                                << buffer;
}

void CFMStorageExcp::GetParentStorage(CFMStorageExcp& parent) {
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    Validator().CheckGetParentStorage(m_Handle, &m_ErrObj);
    CPath path(m_Handle->Name().c_str());
    std::u16string above;
    path.GetParentPath(above);
    // The storage above exists: opening it with this one's create bits would
    // create it anew (a compound file would be replaced).
    parent.Open(above.c_str(), m_Handle->Mode() & ~kCreateBits, FM_CHECKED);
  });
  CTraceLine(kSource, __LINE__) << "CFMStorage::GetParentStorage : " << NameOf{m_Handle} << "--> "
                                << NameOf{parent.m_Handle};
}

void CFMStorageExcp::GetStorageType(uint16_t& type) {
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    Validator().CheckHandle(m_Handle, &m_ErrObj);
    type = static_cast<uint16_t>(m_Handle->Kind());
  });
  CTraceLine(kSource, __LINE__) << "CFMStorage::GetStorageType : " << static_cast<unsigned>(type);
}

// ---- Enumeration ---------------------------------------------------------------------

void CFMStorageExcp::EnumFirstElement(const char16_t* pattern, char16_t* name, int size, uint16_t& type,
                                      bool& found) {
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    Validator().CheckHandle(m_Handle, &m_ErrObj);
    Binding().Backend()->FirstElement(m_Handle, pattern, name, size, type, found);
    type = static_cast<uint16_t>(type | (m_Handle->Kind() & kPathKindMask));
  });
  if (found && name != nullptr && size > 0) {
    CTraceLine(kSource, __LINE__) << "CFMStorage::EnumFirstElement :  " << const_cast<const char16_t*>(name);
  } else {
    CTraceLine(kSource, __LINE__) << "CFMStorage::EnumFirstElement: NULL";
  }
}

void CFMStorageExcp::EnumNextElement(char16_t* name, int size, uint16_t& type, bool& found) {
  Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    Validator().CheckHandle(m_Handle, &m_ErrObj);
    Binding().Backend()->NextElement(m_Handle, name, size, type, found);
    type = static_cast<uint16_t>(type | (m_Handle->Kind() & kPathKindMask));
  });
  if (found && name != nullptr && size > 0) {
    CTraceLine(kSource, __LINE__) << "CFMStorage::EnumNextElement : " << const_cast<const char16_t*>(name);
  } else {
    CTraceLine(kSource, __LINE__) << "CFMStorage::EnumNextElement: NULL";
  }
}

bool CFMStorageExcp::IsExistingElement(const char16_t* name) {
  return Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    Validator().CheckHandle(m_Handle, &m_ErrObj);
    return Binding().Backend()->IsExistingElement(m_Handle, name);
  });
}

IPropertySetStorage* CFMStorageExcp::GetIPropertySetStorage() noexcept {
  if (m_Handle == nullptr || (m_Handle->Kind() & kPathKindMask) != kKindCompound) return nullptr;
  auto* handle = dynamic_cast<CCmpFileHandle*>(m_Handle);
  if (handle == nullptr || handle->m_storage == nullptr) return nullptr;
  void* out = nullptr;
  if (handle->m_storage->QueryInterface(IID_IPropertySetStorage, &out) != S_OK) return nullptr;
  return static_cast<IPropertySetStorage*>(out);
}
