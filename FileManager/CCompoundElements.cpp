// The compound-file kind's element side: enumeration, element moves, copies,
// renames and removals, storage copies, the existence and access tests, removal
// by path, and element names.
#include <string>
#include <vector>

#include "Engine/Include/FMFlags.h"
#include "FileManager/CCompoundShared.h"
#include "FileManager/CManager.h"
#include "FileManager/CPath.h"
#include "FileManager/FMRaise.h"
#include "FileManager/FMUtil.h"
#include "platform/PlainFile.h"
#include "platform/compound/Compound.h"
#include "platform/compound/ElementName.h"

using namespace vek::fm::cmp;

namespace {

constexpr uint32_t kRemoveMode = FM_RDWR | FM_DIRECT | FM_SHARE_EXCLUSIVE;  // 0x80108

// Storages (and lock-byte elements) have bit 0 set in their element type.
uint16_t TypeOf(const STATSTG& st) noexcept { return (st.type & 1) != 0 ? kHandleStorage : kHandleStream; }

// The next entry of the handle's enumeration that matches its pattern, with its
// name (to be freed by the caller); false when the enumeration ended, which also
// releases it. An enumerator that fails ends as if it had nothing left.
bool FindNext(CCmpFileHandle& h, STATSTG& entry) {
  while (h.m_enum != nullptr) {
    STATSTG st{};
    uint32_t fetched = 0;
    const HRESULT hr = h.m_enum->Next(1, &st, &fetched);
    if (hr != S_OK || fetched == 0) {
      vek::platform::task_mem_free(st.pwcsName);
      EndEnumeration(h);
      return false;
    }
    const std::u16string name(st.pwcsName != nullptr ? st.pwcsName : u"");
    if (MatchWildcardName(name, h.m_pattern)) {
      entry = st;
      return true;
    }
    vek::platform::task_mem_free(st.pwcsName);
  }
  return false;
}

// Starts a new enumeration of the storage with pattern; a failure to start is
// raised.
bool FindFirst(CCmpFileHandle& h, const char16_t* pattern, STATSTG& entry) {
  EndEnumeration(h);
  IEnumSTATSTG* enumerator = nullptr;
  const HRESULT hr = h.m_storage->EnumElements(&enumerator);
  if (hr != S_OK) RaiseResult(hr, __LINE__);
  h.m_enum = enumerator;
  h.m_pattern = pattern != nullptr ? pattern : u"";
  return FindNext(h, entry);
}

// Hands a found entry to the caller: its type and its name (a size of 0 gives
// no name); the entry's name is freed.
void Deliver(STATSTG& entry, char16_t* name, int size, uint16_t& type) {
  struct Free {
    char16_t* p;
    ~Free() { vek::platform::task_mem_free(p); }
  } owner{entry.pwcsName};
  type = TypeOf(entry);
  if (size == 0) return;
  const std::u16string text(entry.pwcsName != nullptr ? entry.pwcsName : u"");
  CopyIntoBuffer(text.c_str(), name, size, static_cast<int>(text.size()));
}

}  // namespace

void vek::fm::cmp::EndEnumeration(CCmpFileHandle& h) noexcept {
  if (h.m_enum != nullptr) h.m_enum->Release();
  h.m_enum = nullptr;
  h.m_pattern.clear();
}

// ---- Enumeration -----------------------------------------------------------------------

void CCompoundFile::FirstElement(CFileHandle* storage, const char16_t* pattern, char16_t* name, int size,
                                 uint16_t& type, bool& found) {
  CCmpFileHandle& h = Storage(storage, __LINE__);
  STATSTG entry{};
  found = FindFirst(h, pattern, entry);
  if (found) Deliver(entry, name, size, type);
}

void CCompoundFile::NextElement(CFileHandle* storage, char16_t* name, int size, uint16_t& type, bool& found) {
  CCmpFileHandle& h = Storage(storage, __LINE__);
  STATSTG entry{};
  found = FindNext(h, entry);
  if (found) Deliver(entry, name, size, type);
}

bool CCompoundFile::IsExistingElement(CFileHandle* storage, const char16_t* name) {
  CCmpFileHandle& h = Storage(storage, __LINE__);
  STATSTG entry{};
  const bool found = FindFirst(h, name, entry);
  if (found) vek::platform::task_mem_free(entry.pwcsName);
  return found;
}

bool CCompoundFile::HasElement(CFileHandle* storage, const std::u16string& name, uint16_t wantType) {
  CCmpFileHandle& h = Storage(storage, __LINE__);
  // The name as a pattern finds its element, but may find others too ("s*",
  // "doc." for "doc"): only the element the engine would open by that name counts.
  const std::u16string key = vek::platform::cfb::name_key(name);
  STATSTG entry{};
  for (bool more = FindFirst(h, name.c_str(), entry); more; more = FindNext(h, entry)) {
    const bool same = entry.pwcsName != nullptr && vek::platform::cfb::name_key(entry.pwcsName) == key;
    const uint16_t type = TypeOf(entry);
    vek::platform::task_mem_free(entry.pwcsName);
    if (same) return wantType == 0 || type == wantType;
  }
  return false;
}

// ---- Elements ------------------------------------------------------------------------------

void CCompoundFile::MoveElementTo(CFileHandle* srcStorage, const char16_t* name, CFileHandle* dstStorage,
                                  const char16_t* newName) {
  CCmpFileHandle& from = Storage(srcStorage, __LINE__);
  CCmpFileHandle& to = Storage(dstStorage, __LINE__);
  const HRESULT hr = from.m_storage->MoveElementTo(name, to.m_storage, newName, STGMOVE_MOVE);
  if (hr != S_OK) RaiseResult(hr, __LINE__);
}

void CCompoundFile::CopyElementTo(CFileHandle* srcStorage, const char16_t* name, CFileHandle* dstStorage,
                                  const char16_t* newName) {
  CCmpFileHandle& from = Storage(srcStorage, __LINE__);
  CCmpFileHandle& to = Storage(dstStorage, __LINE__);
  const HRESULT hr = from.m_storage->MoveElementTo(name, to.m_storage, newName, STGMOVE_COPY);
  if (hr != S_OK) RaiseResult(hr, __LINE__);
}

void CCompoundFile::RemoveElement(CFileHandle* storage, const char16_t* name, bool) {
  CCmpFileHandle& h = Storage(storage, __LINE__);
  const HRESULT hr = h.m_storage->DestroyElement(name);
  // An element that is not there is as good as removed.
  if (hr != S_OK && CompoundErrorFromResult(hr) != FILE_NOTFOUND_ERR) RaiseResult(hr, __LINE__);
}

void CCompoundFile::RenameElement(CFileHandle* storage, const char16_t* oldName, const char16_t* newName) {
  CCmpFileHandle& h = Storage(storage, __LINE__);
  const HRESULT hr = h.m_storage->RenameElement(oldName, newName);
  if (hr != S_OK) RaiseResult(hr, __LINE__);
}

void CCompoundFile::CopyTo(CFileHandle* dstStorage, CFileHandle* srcStorage) {
  CCmpFileHandle& from = Storage(srcStorage, __LINE__);
  CCmpFileHandle& to = Storage(dstStorage, __LINE__);
  const HRESULT hr = from.m_storage->CopyTo(to.m_storage);
  if (hr != S_OK) RaiseResult(hr, __LINE__);
}

void CCompoundFile::CopyStorageTo(CFileHandle* dstStorage, CFileHandle* srcStorage) {
  if (dstStorage != nullptr && (dstStorage->Kind() & kHandleStream) != 0) return;
  CCmpFileHandle& to = Storage(dstStorage, __LINE__);
  CCmpFileHandle& from = Storage(srcStorage, __LINE__);
  char16_t name[256];
  uint16_t type = 0;
  bool found = false;
  for (FirstElement(dstStorage, u"*.*", name, 256, type, found); found;
       NextElement(dstStorage, name, 256, type, found)) {
    const HRESULT hr = to.m_storage->DestroyElement(name);
    if (hr < 0) RaiseResult(hr, __LINE__);
  }
  const HRESULT hr = from.m_storage->CopyTo(to.m_storage);
  if (hr != S_OK) RaiseResult(hr, __LINE__);
}

// ---- Tests ----------------------------------------------------------------------------------

bool CCompoundFile::Exists(CPath& path) {
  if (path.RootPart() == nullptr) path.BuildParts();
  // The parts from the compound file down to the last one.
  std::vector<CPathPart*> parts;
  for (CPathPart* p = path.CurrentPart(); p != nullptr; p = p->Parent()) {
    parts.insert(parts.begin(), p);
    if (p->PartKind() == CPathPart::kFileName) break;
  }
  if (parts.empty() || parts.front()->PartKind() != CPathPart::kFileName) return false;
  // The walk shares elements that registered handles hold; the open/close lock
  // keeps those handles from closing under it, whoever asks.
  CFMManager* manager = CFMManager::Instance();
  CFMLockGuard guard(manager != nullptr ? manager->OpenCloseLock() : nullptr);
  CFileHandle* chain = nullptr;
  bool present = false;
  try {
    for (size_t i = 0; i < parts.size(); ++i) {
      CPathPart* part = parts[i];
      const bool last = i + 1 == parts.size();
      switch (part->PartKind()) {
        case CPathPart::kFileName: {
          std::u16string disk;
          GetRootName(path, disk);
          present = vek::platform::stg_is_storage_file(disk.c_str()) == S_OK;
          break;
        }
        case CPathPart::kStorage: present = HasElement(chain, part->Name(), kHandleStorage); break;
        case CPathPart::kStream: present = HasElement(chain, part->Name(), kHandleStream); break;
        default: present = false; break;
      }
      if (!present || last) break;
      // Only what the walk goes through is opened, read-only.
      CFileHandle* made = nullptr;
      if (part->PartKind() == CPathPart::kFileName) {
        OpenRoot(path, &made, FM_READ, nullptr);
      } else if (part->PartKind() == CPathPart::kStorage) {
        OpenStorage(chain, part->Name().c_str(), FM_READ, &made, nullptr);
      } else {
        present = false;  // nothing lies below a stream
        break;
      }
      if (chain != nullptr) chain->Attach(made);
      chain = made;
    }
  } catch (...) {
    DropChain(chain);
    throw;
  }
  DropChain(chain);
  return present;
}

bool CCompoundFile::IsExistingStream(CPath& path) { return Exists(path); }

bool CCompoundFile::IsExistingStorage(CPath& path) { return Exists(path); }

_FM_ERROR CCompoundFile::CheckStreamAccess(CPath& path, int access) {
  try {
    if (!Exists(path)) return FILE_NOTFOUND_ERR;
  } catch (const CFMError& e) {
    return e.get_m_Id();
  } catch (...) {
    return FILE_IO_ERR;
  }
  if (access == 0) return 0;
  const int test = (access & 6) == 6 ? 6 : (access & 4) != 0 ? 4 : (access & 2) != 0 ? 2 : -1;
  std::u16string disk;
  GetRootName(path, disk);
  return vek::platform::access_plain(vek::platform::os_path(disk).c_str(), test) == 0 ? 0 : FILE_ACCESS_ERR;
}

// ---- Removal by path ---------------------------------------------------------------------

void CCompoundFile::Remove(const char16_t* path, CFMError* owner, bool force) {
  CPath parsed(path);
  parsed.BuildParts();
  CPathPart* last = parsed.CurrentPart();
  if (last == nullptr) return;
  switch (last->PartKind()) {
    case CPathPart::kFileName: {
      // "file|" names the root storage: the compound file itself goes.
      std::u16string disk;
      GetRootName(parsed, disk);
      const std::u16string file = parsed.Root() + disk;
      CFMManager::Instance()->Backend(kKindPlain)->Remove(file.c_str(), owner, force);
      break;
    }
    case CPathPart::kStorage:
    case CPathPart::kStream: {
      CFileHandle* chain = nullptr;
      OpenPath(parsed, last->Parent(), &chain, kRemoveMode, owner);
      try {
        RemoveElement(chain, last->Name().c_str(), force);
      } catch (...) {
        DropChain(chain);
        throw;
      }
      DropChain(chain);
      break;
    }
    default: break;
  }
}

// ---- Names -------------------------------------------------------------------------------

void CCompoundFile::GetRootName(CPath& path, std::u16string& out) {
  out = path.Drive() + path.Folder() + path.FileName() + path.Extension();
}

void CCompoundFile::JoinStorageName(CFileHandle* storage, const char16_t* name, std::u16string& out) {
  if (storage == nullptr) vek::fm::Raise(FILE_INVALIDHANDLE_ERR, kSource, __LINE__);
  out = storage->Name();
  if (name != nullptr) out += name;
}

void CCompoundFile::JoinStreamName(CFileHandle* storage, const char16_t* name, std::u16string& out) {
  JoinStorageName(storage, name, out);
}

void CCompoundFile::MakeStorageName(CFileHandle* storage, const char16_t* name, std::u16string& out) {
  JoinStorageName(storage, name, out);
  out += u"|";
}

void CCompoundFile::MakeStreamName(CFileHandle* storage, const char16_t* name, std::u16string& out) {
  JoinStorageName(storage, name, out);
}
