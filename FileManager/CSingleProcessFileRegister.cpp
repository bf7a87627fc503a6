// The file register (share counters, handle records, lock records), the
// memory-file register and the registrars.
#include "FileManager/CSingleProcessFileRegister.h"

#include <algorithm>
#include <new>

#include "Engine/Include/FMFlags.h"
#include "FileManager/CManager.h"
#include "FileManager/FMRaise.h"
#include "runtime/RmHeap.h"

namespace {

// The file register keeps one entry per path key, holding share counters, copies of the open
// handles and a lock record. AddHandle creates the entry, RegisterOpen needs it to exist, and
// removing the last handle erases it together with its counters and lock. Handles are matched by
// id, never by address. The memory-file register is a separate map from folded names to blocks,
// where a non-zero map count protects an item from removal. CFMRegister applies the file steps in
// the required order through the manager.
constexpr const char* kSource = "..\\..\\FileManager\\CSingleProcessFileRegister";

// The access byte and the share value of a mode, each only when it is exactly one
// of its flags (0 otherwise).
uint32_t AccessOf(uint32_t mode) noexcept {
  const uint32_t access = mode & 0xFF;
  // A result of 0 means that Count leaves the access counters alone and Allows applies no access
  // test.
  return access == FM_READ || access == FM_WRITE || access == FM_RDWR ? access : 0;
}

uint32_t ShareOf(uint32_t mode) noexcept {
  const uint32_t share = mode & FM_SHARE_MASK;
  return share == FM_SHARE_DENY_NONE || share == FM_SHARE_DENY_READ || share == FM_SHARE_DENY_WRITE ||
                 share == FM_SHARE_EXCLUSIVE
             ? share
             : 0;
}

// Only A to Z are folded, so names that differ in the case of other letters remain different keys.
char16_t FoldAscii(char16_t c) noexcept { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

void FoldFrom(std::u16string& text, size_t from) noexcept {
  for (size_t i = from; i < text.size(); ++i) text[i] = FoldAscii(text[i]);
}

// The counter stops at both ends. A decrement without a matching increment stays at 0 and does not
// wrap to 65535, which would make the path look heavily shared.
void Step(uint16_t& counter, int step) noexcept {
  if (step > 0) {
    if (counter != UINT16_MAX) ++counter;
  } else if (counter != 0) {
    --counter;
  }
}

}  // namespace

// ---- Share counters -----------------------------------------------------------------

bool CShareInfo::Allows(uint32_t mode) const noexcept {
  const uint32_t access = AccessOf(mode);
  const uint32_t share = ShareOf(mode);
  // The request is tested both ways: its access against what present opens deny, then its own
  // denials against present readers and writers. With one reader that denies writing, a second
  // reader denying nothing is allowed, but a read-write open is refused.
  if (m_exclusive != 0) return false;
  // An exclusive request fails whenever an entry exists, even if all counters are 0. It can
  // succeed only through CanOpen, for a path without an entry.
  if (share == FM_SHARE_EXCLUSIVE) return false;
  if (m_denyWrite != 0 && (access == FM_WRITE || access == FM_RDWR)) return false;
  if (m_denyRead != 0 && (access == FM_READ || access == FM_RDWR)) return false;
  if (m_writers != 0 && share == FM_SHARE_DENY_WRITE) return false;
  if (m_readers != 0 && share == FM_SHARE_DENY_READ) return false;
  return true;
}

// An open and its close must pass the same mode, or counters stay raised. Read-write counts as
// both a reader and a writer.
void CShareInfo::Count(uint32_t mode, int step) noexcept {
  switch (AccessOf(mode)) {
    case FM_READ:
      Step(m_readers, step);
      break;
    case FM_WRITE:
      Step(m_writers, step);
      break;
    case FM_RDWR:
      Step(m_readers, step);
      Step(m_writers, step);
      break;
    default:
      break;
  }
  switch (ShareOf(mode)) {
    case FM_SHARE_DENY_NONE:
      Step(m_denyNone, step);
      break;
    case FM_SHARE_DENY_READ:
      Step(m_denyRead, step);
      break;
    case FM_SHARE_DENY_WRITE:
      Step(m_denyWrite, step);
      break;
    case FM_SHARE_EXCLUSIVE:
      Step(m_exclusive, step);
      break;
    default:
      break;
  }
}

// ---- File register -------------------------------------------------------------------

std::u16string CFileRegisterEX::FileKey(std::u16string_view path) {
  // A memory name is folded whole, a compound path from its first bar on, and a plain file path
  // not at all: "/Data/X.cfb|Main" becomes "/Data/X.cfb|main".
  std::u16string key(path);
  if (!key.empty() && key[0] == u'*') {
    FoldFrom(key, 0);
  } else if (const size_t bar = key.find(u'|'); bar != std::u16string::npos) {
    FoldFrom(key, bar);
  }
  return key;
}

CFileInformation* CFileRegisterEX::Find(std::u16string_view path) const {
  auto it = m_entries.find(FileKey(path));
  return it != m_entries.end() ? it->second.get() : nullptr;
}

// The line comes from the calling method, so the error points there.
CFileInformation& CFileRegisterEX::Existing(std::u16string_view path, int line) const {
  CFileInformation* info = Find(path);
  if (info == nullptr) vek::fm::Raise(FILE_ERR, kSource, line, "the path has no register entry");
  return *info;
}

bool CFileRegisterEX::CanOpen(std::u16string_view path, uint32_t mode) const {
  const CFileInformation* info = Find(path);
  // A path without an entry is not open in this register, so any mode is allowed.
  return info == nullptr || info->m_share.Allows(mode);
}

void CFileRegisterEX::RegisterOpen(std::u16string_view path, uint32_t mode) {
  // Raises when AddHandle has not yet made the entry.
  Existing(path, __LINE__).m_share.Count(mode, +1);
}

void CFileRegisterEX::UnregisterOpen(std::u16string_view path, uint32_t mode) {
  // A missing entry is ignored here, so closing does not raise.
  if (CFileInformation* info = Find(path)) info->m_share.Count(mode, -1);
}

void CFileRegisterEX::AddHandle(std::u16string_view path, const CFileHandle& handle) {
  // The copy is made first: a failing clone leaves the register as it was.
  std::unique_ptr<CFileHandle> copy(handle.Clone());
  // Later lookups compare ids, so the copy must carry the id of the original.
  copy->SetId(handle.Id());
  copy->ReleaseParent();
  std::u16string key = FileKey(path);
  auto it = m_entries.find(key);
  if (it == m_entries.end())
    it = m_entries.emplace(std::move(key), std::make_unique<CFileInformation>()).first;
  CFileInformation& info = *it->second;
  for (HandleRecord& record : info.m_handles) {
    if (record.m_copy->Id() == handle.Id()) {
      // A handle added again only raises its count, and the new copy is dropped. A folder handle
      // added as parent of two streams has one record with count 2, and needs two removals.
      ++record.m_count;
      return;
    }
  }
  info.m_handles.push_back(HandleRecord{std::move(copy), 1});
}

void CFileRegisterEX::RemoveHandle(std::u16string_view path, const CFileHandle& handle) noexcept {
  auto entry = m_entries.find(FileKey(path));
  if (entry == m_entries.end()) return;
  CFileInformation& info = *entry->second;
  auto record = std::find_if(info.m_handles.begin(), info.m_handles.end(),
                             [&](const HandleRecord& r) { return r.m_copy->Id() == handle.Id(); });
  if (record == info.m_handles.end()) return;
  if (--record->m_count != 0) return;
  // A walk begun by GetFirstHandle may stand on this record; the cursor steps on first because
  // erasing would leave it invalid.
  if (info.m_cursor == record) ++info.m_cursor;
  info.m_handles.erase(record);
  // This destroys the object behind info, so nothing may use it afterwards.
  if (info.m_handles.empty()) m_entries.erase(entry);
}

uint32_t CFileRegisterEX::GetHandleCount(std::u16string_view path) const {
  const CFileInformation* info = Find(path);
  // Counts distinct handles, not how often each was added.
  return info != nullptr ? static_cast<uint32_t>(info->m_handles.size()) : 0;
}

CFileHandle* CFileRegisterEX::GetFirstHandle(std::u16string_view path) {
  CFileInformation* info = Find(path);
  if (info == nullptr || info->m_handles.empty()) return nullptr;
  // The cursor lives in the entry and is left on the next record, so each path supports one walk
  // at a time. The returned handle is the register's own copy and must not be deleted by the
  // caller.
  info->m_cursor = info->m_handles.begin();
  CFileHandle* first = info->m_cursor->m_copy.get();
  ++info->m_cursor;
  return first;
}

void CFileRegisterEX::SetLockRecord(std::u16string_view path, const CLockRecord& record) {
  Existing(path, __LINE__).m_lock = record;
}

void CFileRegisterEX::ClearLockRecord(std::u16string_view path) {
  Existing(path, __LINE__).m_lock = CLockRecord();
}

void* CFileRegisterEX::GetLockRecord(std::u16string_view path, uint64_t& id) const {
  const CFileInformation* info = Find(path);
  if (info == nullptr) return nullptr;
  // id is written only when the path has an entry, so callers should set it beforehand. An id of 0
  // means no lock, and null is returned whatever the mutex field holds.
  id = info->m_lock.id;
  return id != 0 ? info->m_lock.mutex : nullptr;
}

// ---- Memory-file register ---------------------------------------------------------------

CMemInformation* CMemInformation::Create() noexcept {
  auto* block = static_cast<unsigned char*>(vek::heap_calls().calloc(1, kInitialBlock));
  if (block == nullptr) return nullptr;
  // Neither allocation throws; if this one fails, the block is given back and the caller gets
  // null.
  CMemInformation* info = new (std::nothrow) CMemInformation;
  if (info == nullptr) {
    vek::heap_calls().free(block);
    return nullptr;
  }
  info->m_block = block;
  info->m_capacity = kInitialBlock;
  return info;
}

void CMemInformation::FreeBlock() noexcept {
  vek::heap_calls().free(m_block);
  m_block = nullptr;
  m_mapped = nullptr;
  m_capacity = 0;
}

CShMemRegisterEX::~CShMemRegisterEX() {
  for (auto& [name, info] : m_entries) {
    // Items still mapped are left in place, block included, because their users may still hold the
    // address.
    if (info->m_mapCount != 0) continue;
    info->FreeBlock();
    delete info;
  }
}

CMemInformation* CShMemRegisterEX::Find(std::u16string_view name) const {
  std::u16string key(name);
  FoldFrom(key, 0);
  auto it = m_entries.find(key);
  return it != m_entries.end() ? it->second : nullptr;
}

bool CShMemRegisterEX::Add(std::u16string_view name, CMemInformation* info) {
  std::u16string key(name);
  FoldFrom(key, 0);
  // False means the name is taken; the register then holds no pointer to info, which stays with
  // the caller.
  return m_entries.emplace(std::move(key), info).second;
}

void CShMemRegisterEX::Remove(std::u16string_view name) noexcept {
  std::u16string key(name);
  FoldFrom(key, 0);
  auto it = m_entries.find(key);
  // An unknown name or an item still mapped is left alone without an error, so a caller cannot
  // tell from this call whether anything was removed.
  if (it == m_entries.end() || it->second->m_mapCount != 0) return;
  delete it->second;
  m_entries.erase(it);
}

void CShMemRegisterEX::SetSize(std::u16string_view name, uint64_t size) noexcept {
  // Only the recorded size changes; the block and its capacity stay as they are.
  if (CMemInformation* info = Find(name)) info->m_size = size;
}

uint64_t CShMemRegisterEX::GetSize(std::u16string_view name) const {
  const CMemInformation* info = Find(name);
  // 0 stands both for an unknown name and for an empty file.
  return info != nullptr ? info->m_size : 0;
}

// ---- Registrars -------------------------------------------------------------------------

void CFMRegister::Register(CFileHandle* handle) {
  if (handle == nullptr) return;
  if (m_manager == nullptr)
    vek::fm::Raise(FILE_INIT_ERR, kSource, __LINE__, "the file manager is not loaded");
  // The handle is added first because counting an open needs the entry that adding creates.
  m_manager->AddHandle(handle->Name(), handle);
  m_manager->RegisterOpen(handle->Name(), handle->Mode());
  // Every ancestor gets a handle record too, but no share count, since only the handle itself was
  // opened with this mode.
  for (CFileHandle* parent = handle->ParentHandle(); parent != nullptr; parent = parent->ParentHandle())
    m_manager->AddHandle(parent->Name(), parent);
}

void CFMRegister::Unregister(CFileHandle* handle) {
  if (handle == nullptr || m_manager == nullptr) return;
  // The lock and the share count go before the handle, because removing the last handle erases the
  // entry that holds them. Without a manager this returns silently, where Register raises.
  m_manager->DropLockOf(handle->Name(), handle->Id());
  m_manager->UnregisterOpen(handle->Name(), handle->Mode());
  m_manager->RemoveHandle(handle->Name(), handle);
}
