// The memory-file kind: named blocks of the library heap opened, read, written,
// grown and removed through their register entries.
#include "FileManager/CMemoryFile.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "Engine/Include/FMFlags.h"
#include "FileManager/CManager.h"
#include "FileManager/CPath.h"
#include "FileManager/CSingleProcessFileRegister.h"
#include "FileManager/FMRaise.h"
#include "runtime/RmHeap.h"

namespace {

constexpr const char* kSource = "..\\..\\FileManager\\CMemoryFile";
constexpr uint32_t kMemoryStream = kHandleStream | kKindMemory;  // 20
// No heap serves more; asking for it would only fail later, or abort under a
// sanitizer's allocator. A seek before the start wraps to far above this.
constexpr uint64_t kMaxBlock = PTRDIFF_MAX;

// Being [[noreturn]], it lets value-returning functions such as IsExistingStorage end in it
// without a return statement. The caller passes its own __LINE__, so the error carries the place
// that detected the problem and not this helper.
[[noreturn]] void Fail(_FM_ERROR code, int line) { vek::fm::Raise(code, kSource, line); }

CFMManager& Manager(int line) {
  CFMManager* manager = CFMManager::Instance();
  if (manager == nullptr) vek::fm::Raise(FILE_INIT_ERR, kSource, line, "the file manager is not loaded");
  return *manager;
}

// The memory handle behind h; any other handle raises FILE_SYNTAX_ERR.
CMemFileHandle& AsMemory(CFileHandle* h, int line) {
  // A null h casts to null, so it is refused with the same FILE_SYNTAX_ERR as a handle of another
  // kind.
  auto* m = dynamic_cast<CMemFileHandle*>(h);
  if (m == nullptr) Fail(FILE_SYNTAX_ERR, line);
  return *m;
}

// A handle that still holds its view. Only such a handle may touch its entry: the
// register deletes an entry once nothing maps it, so a closed handle's entry
// pointer may be stale.
CMemFileHandle& Viewing(CFileHandle* h, int line) {
  CMemFileHandle& m = AsMemory(h, line);
  if (m.m_view == nullptr) Fail(FILE_ACCESS_ERR, line);
  return m;
}

// Counts h as one more mapper and gives it the current block address. It cannot throw, so callers
// run it after the steps that can, and a failed open or clone leaves no count behind.
void Map(CMemFileHandle& h, CMemInformation& info) noexcept {
  ++info.m_mapCount;
  info.m_mapped = info.m_block;
  h.m_entry = &info;
  h.m_view = info.m_block;
}

// Needs a handle that is mapped. m_entry keeps its old value; the null m_view is what marks the
// handle as closed for Viewing and Close.
void Unmap(CMemFileHandle& h) noexcept {
  CMemInformation& info = *h.m_entry;
  --info.m_mapCount;
  info.m_mapped = info.m_mapCount > 0 ? info.m_block : nullptr;
  h.m_view = nullptr;
}

// Handles on one file share its size but keep their own positions, so another handle may have cut
// the file below this one. The stored position is pulled back as well: at 100 in a file since cut
// to 40, it becomes 40.
uint64_t Position(CMemFileHandle& h) noexcept {
  const uint64_t size = h.m_entry->m_size;
  if (h.m_position > size) h.m_position = size;
  return h.m_position;
}

// Grows the block of the handle's file to exactly end bytes, zero-filling what is
// new. Only the sole mapper may move the block; anyone else keeps a view of the old
// address, so growth then fails and nothing changes.
void Grow(CMemFileHandle& h, uint64_t end, int line) {
  // Callers must pass an end above m_capacity, otherwise the length given to memset would wrap.
  // Growing from 10 to 25 clears bytes 10 to 24. m_size is left to the caller.
  CMemInformation& info = *h.m_entry;
  if (info.m_mapCount != 1 || end > kMaxBlock) Fail(FILE_MEM_ERR, line);
  auto* grown =
      static_cast<unsigned char*>(vek::heap_calls().realloc(info.m_block, static_cast<size_t>(end)));
  // A failed realloc leaves the old block valid, so block, capacity and view still agree when the
  // error is raised.
  if (grown == nullptr) Fail(FILE_MEM_ERR, line);
  std::memset(grown + info.m_capacity, 0, static_cast<size_t>(end - info.m_capacity));
  info.m_block = grown;
  info.m_mapped = grown;
  info.m_capacity = end;
  h.m_view = grown;
}

}  // namespace

// ---- Handles ----------------------------------------------------------------------

CFileHandle* CMemFileHandle::Clone() const {
  auto* copy = new CMemFileHandle(CFMManager::NewHandleId());
  static_cast<CFileHandle&>(*copy) = *this;
  copy->m_entry = m_entry;
  copy->m_position = m_position;
  copy->m_view = m_view;
  return copy;
}

void CMemFileHandle::HandOver(CFileHandle& target) {
  CFileHandle::HandOver(target);
  auto& t = static_cast<CMemFileHandle&>(target);
  t.m_entry = m_entry;
  t.m_position = m_position;
  // The target has no view until Map counts it; until then Viewing refuses it. The source keeps
  // its own view.
  t.m_view = nullptr;
}

// ---- Open, close, clone, remove -------------------------------------------------------

void CMemoryFile::Open(CFileHandle** h, const char16_t* path, uint32_t mode, CFMError* owner) {
  CPath parsed(path);
  if (parsed.BackEndKind() != kPathMemory || parsed.NamesStorage()) Fail(FILE_SYNTAX_ERR, __LINE__);
  CMemFileHandle* target = nullptr;
  // The type of a handle passed in for reuse is checked before the register is touched, so a wrong
  // one creates no file.
  if (*h != nullptr) target = &AsMemory(*h, __LINE__);
  CFMManager& manager = Manager(__LINE__);
  const std::u16string& name = parsed.Text();

  CMemInformation* info = manager.FindMemFile(name);
  bool existed = info != nullptr;
  // The lookup and the addition lock the register separately, so another thread can add the same
  // name in between. AddMemFile then returns false, and the block made here is still ours to free.
  if (!existed) {
    CMemInformation* made = CMemInformation::Create();
    if (made == nullptr) Fail(FILE_MEM_ERR, __LINE__);
    bool added = false;
    try {
      made->m_name = name;
      added = manager.AddMemFile(name, made);
    } catch (const std::bad_alloc&) {
      made->FreeBlock();
      delete made;
      Fail(FILE_MEM_ERR, __LINE__);
    } catch (...) {
      // Reached, for example, when the file manager is stopped: the lookup finds nothing and
      // AddMemFile raises FILE_INIT_ERR, which goes on to the caller unchanged.
      made->FreeBlock();
      delete made;
      throw;
    }
    if (added) {
      manager.SetMemFileSize(name, 0);
      info = made;
    } else {
      // Another open made the name first: that file is the one to open.
      made->FreeBlock();
      delete made;
      info = manager.FindMemFile(name);
      existed = true;
    }
  }
  // After a lost race the second lookup can still give null, if the other file has been removed
  // again in the meantime.
  if (info == nullptr || info->m_block == nullptr) Fail(FILE_MEM_ERR, __LINE__);

  std::unique_ptr<CMemFileHandle> made;
  if (target == nullptr) {
    made.reset(new CMemFileHandle(CFMManager::NewHandleId()));
    target = made.get();
  }
  target->SetOpenState(name, mode, kMemoryStream, owner);
  target->m_position = 0;
  Map(*target, *info);
  // An existing file opened with a create flag is emptied for all its handles. This has to follow
  // Map because SetSize accepts only a handle with a view; if it fails, the mapping is taken back.
  if (existed && (mode & (FM_CREATE | FM_OPEN_OR_CREATE)) != 0) {
    try {
      SetSize(target, 0);
    } catch (...) {
      Unmap(*target);
      throw;
    }
  }
  // Ownership of a new handle passes to the caller only here, so earlier exceptions delete it. For
  // a reused handle made is empty and this does nothing.
  made.release();
  *h = target;
}

void CMemoryFile::Close(CFileHandle* h) {
  CMemFileHandle& m = AsMemory(h, __LINE__);
  // The view is tested first, so a second Close is refused without reading an entry that may be
  // gone.
  if (m.m_view == nullptr || m.m_entry == nullptr || m.m_entry->m_mapCount <= 0)
    Fail(FILE_SYNTAX_ERR, __LINE__);
  // The entry stays registered even when the count reaches 0, so the content can be opened again
  // by name until Remove.
  Unmap(m);
}

void CMemoryFile::Clone(CFileHandle* h, CFileHandle** out) {
  CMemFileHandle& source = AsMemory(h, __LINE__);
  if (source.m_view == nullptr) Fail(FILE_MEM_ERR, __LINE__);
  std::unique_ptr<CMemFileHandle> made(new CMemFileHandle(CFMManager::NewHandleId()));
  // The clone starts at the source's position and moves independently afterwards. With both mapped
  // the count is at least 2, so neither can grow the file beyond its capacity until the others
  // close.
  source.HandOver(*made);
  made->SetOpenState(source.Name(), source.Mode(), kMemoryStream, nullptr);
  CMemInformation& info = *made->m_entry;
  if (info.m_block == nullptr) Fail(FILE_MEM_ERR, __LINE__);
  Map(*made, info);
  *out = made.release();
}

void CMemoryFile::Remove(const char16_t* path, CFMError*, bool) {
  CFMManager& manager = Manager(__LINE__);
  const std::u16string name(path != nullptr ? path : u"");
  CMemInformation* info = manager.FindMemFile(name);
  if (info == nullptr) Fail(FILE_NOTFOUND_ERR, __LINE__);
  // Freeing the block under a mapped handle would leave its view dangling, so a file that is still
  // open is refused.
  if (info->m_mapCount != 0) Fail(FILE_MEM_ERR, __LINE__);
  // The block must go first: RemoveMemFile drops the entry without freeing it, and the pointer
  // would be lost.
  info->FreeBlock();
  manager.RemoveMemFile(name);
}

// Tests only the handle's type, so a memory handle that has been closed still answers true.
bool CMemoryFile::IsOpen(CFileHandle* h) { return dynamic_cast<CMemFileHandle*>(h) != nullptr; }

bool CMemoryFile::IsExistingStream(CPath& path) {
  CFMManager* manager = CFMManager::Instance();
  return manager != nullptr && manager->IsExistingMemFile(path.Text());
}

// Reports through its return value only; a failing lookup gives the same code as a missing file.
_FM_ERROR CMemoryFile::CheckStreamAccess(CPath& path, int) {
  try {
    return IsExistingStream(path) ? _FM_ERROR{0} : _FM_ERROR{FILE_ACCESS_ERR};
  } catch (...) {
    return FILE_ACCESS_ERR;
  }
}

// ---- Transfers and positions ------------------------------------------------------------

uint64_t CMemoryFile::Tell(CFileHandle* h) { return Position(Viewing(h, __LINE__)); }

uint32_t CMemoryFile::Read(CFileHandle* h, void* buffer, uint32_t count) {
  CMemFileHandle& m = Viewing(h, __LINE__);
  if (buffer == nullptr) return 0;
  const uint64_t p = Position(m);
  const uint64_t size = m.m_entry->m_size;
  // The sum is 64-bit and does not wrap at the range of count. At position 90 of 100, a request
  // for 20 bytes gives 10 and leaves the position at 100.
  const uint32_t n = p + count > size ? static_cast<uint32_t>(size - p) : count;
  if (n != 0) std::memcpy(buffer, m.m_view + p, n);
  m.m_position = p + n;
  return n;
}

uint32_t CMemoryFile::Write(CFileHandle* h, const void* buffer, uint32_t count) {
  CMemFileHandle& m = Viewing(h, __LINE__);
  if (buffer == nullptr) return 0;
  CMemInformation& info = *m.m_entry;
  // FM_APPEND ignores the handle's position and starts at the current end, including what other
  // handles have added.
  const uint64_t start = (m.Mode() & FM_APPEND) != 0 ? info.m_size : Position(m);
  const uint64_t end = start + count;
  // Growing comes before the copy, so a failure changes neither content nor position. It may move
  // the block, which is why m_view is read only afterwards. With size and capacity 10, writing 5
  // bytes at 8 grows both to 13.
  if (end > info.m_capacity) Grow(m, end, __LINE__);
  if (count != 0) std::memcpy(m.m_view + start, buffer, count);
  m.m_position = end;
  if (end > info.m_size) info.m_size = end;
  return count;
}

uint64_t CMemoryFile::Seek(CFileHandle* h, int64_t offset, uint32_t origin) {
  CMemFileHandle& m = Viewing(h, __LINE__);
  CMemInformation& info = *m.m_entry;
  const uint64_t p = Position(m);
  // Unsigned arithmetic: a target before the start wraps to a size no block has.
  uint64_t target = 0;
  switch (origin) {
    case 0:
      target = static_cast<uint64_t>(offset);
      break;
    case 1:
      target = p + static_cast<uint64_t>(offset);
      break;
    case 2:
      target = info.m_size + static_cast<uint64_t>(offset);
      break;
    default:
      // An unknown origin leaves target at 0, so the call goes to the start of the file.
      break;
  }
  // From position 4, an offset of -6 wraps to 2^64 - 2, and Grow raises FILE_MEM_ERR before the
  // position changes.
  if (target > info.m_capacity) Grow(m, target, __LINE__);
  m.m_position = target;
  // Seeking past the end lengthens the file at once, without a write: going to 50 in a file of 10
  // bytes makes its size 50.
  if (target > info.m_size) info.m_size = target;
  return target;
}

void CMemoryFile::SetSize(CFileHandle* h, uint64_t size) {
  CMemFileHandle& m = Viewing(h, __LINE__);
  CMemInformation& info = *m.m_entry;
  const uint64_t p = Position(m);
  // The cut-off tail is cleared because the capacity is kept: after 100 to 40, a later size of 80
  // shows zeros in 40 to 79 and not the old bytes. Enlarging within the capacity needs no Grow, so
  // it works with several mappers too.
  if (size < info.m_size)
    std::memset(m.m_view + size, 0, static_cast<size_t>(info.m_size - size));
  else if (size > info.m_capacity)
    Grow(m, size, __LINE__);
  info.m_size = size;
  if (p > size) m.m_position = size;
}

uint64_t CMemoryFile::GetSize(CFileHandle* h) { return Viewing(h, __LINE__).m_entry->m_size; }

// Hands out the block itself, not a copy. The pointer goes stale when a later Write, Seek or
// SetSize moves the block, or when Remove frees it.
void CMemoryFile::GetMemFilePtr(CFileHandle* h, unsigned char*& base, uint64_t& size) {
  CMemFileHandle& m = Viewing(h, __LINE__);
  base = m.m_view;
  size = m.m_entry->m_size;
}

// Writes go straight into the shared block, so there is nothing to commit, and Revert brings no
// earlier content back. Lock and Unlock succeed without excluding anyone.
void CMemoryFile::Commit(CFileHandle*, CFileHandle*) {}
void CMemoryFile::Revert(CFileHandle*) {}
void CMemoryFile::Lock(CFileHandle*, uint32_t) {}
void CMemoryFile::Unlock(CFileHandle*) {}

// ---- What a single stream has not: storages, elements, moves, roots ------------------

void CMemoryFile::Move(const char16_t*, const char16_t*) { Fail(FILE_ACCESS_ERR, __LINE__); }
void CMemoryFile::CopyTo(CFileHandle*, CFileHandle*) { Fail(FILE_ACCESS_ERR, __LINE__); }
bool CMemoryFile::IsExistingStorage(CPath&) { Fail(FILE_ACCESS_ERR, __LINE__); }
void CMemoryFile::OpenStream(CFileHandle*, const char16_t*, uint32_t, CFileHandle**, CFMError*) {
  Fail(FILE_ACCESS_ERR, __LINE__);
}
void CMemoryFile::OpenStorage(CFileHandle*, const char16_t*, uint32_t, CFileHandle**, CFMError*) {
  Fail(FILE_ACCESS_ERR, __LINE__);
}
void CMemoryFile::MoveElementTo(CFileHandle*, const char16_t*, CFileHandle*, const char16_t*) {
  Fail(FILE_ACCESS_ERR, __LINE__);
}
void CMemoryFile::CopyElementTo(CFileHandle*, const char16_t*, CFileHandle*, const char16_t*) {
  Fail(FILE_ACCESS_ERR, __LINE__);
}
void CMemoryFile::RemoveElement(CFileHandle*, const char16_t*, bool) { Fail(FILE_ACCESS_ERR, __LINE__); }
void CMemoryFile::RenameElement(CFileHandle*, const char16_t*, const char16_t*) {
  Fail(FILE_ACCESS_ERR, __LINE__);
}
void CMemoryFile::FirstElement(CFileHandle*, const char16_t*, char16_t*, int, uint16_t&, bool&) {
  Fail(FILE_ACCESS_ERR, __LINE__);
}
void CMemoryFile::NextElement(CFileHandle*, char16_t*, int, uint16_t&, bool&) {
  Fail(FILE_ACCESS_ERR, __LINE__);
}
bool CMemoryFile::IsExistingElement(CFileHandle*, const char16_t*) { Fail(FILE_ACCESS_ERR, __LINE__); }
void CMemoryFile::GetRootName(CPath&, std::u16string&) { Fail(FILE_ACCESS_ERR, __LINE__); }
void CMemoryFile::JoinStorageName(CFileHandle*, const char16_t*, std::u16string&) {
  Fail(FILE_ACCESS_ERR, __LINE__);
}
void CMemoryFile::JoinStreamName(CFileHandle*, const char16_t*, std::u16string&) {
  Fail(FILE_ACCESS_ERR, __LINE__);
}
void CMemoryFile::MakeStorageName(CFileHandle*, const char16_t*, std::u16string&) {
  Fail(FILE_ACCESS_ERR, __LINE__);
}
void CMemoryFile::MakeStreamName(CFileHandle*, const char16_t*, std::u16string&) {
  Fail(FILE_ACCESS_ERR, __LINE__);
}
void CMemoryFile::OpenRoot(CPath&, CFileHandle**, uint32_t, CFMError*) { Fail(FILE_ACCESS_ERR, __LINE__); }
void CMemoryFile::OpenPath(CPath&, CPathPart*, CFileHandle**, uint32_t, CFMError*) {
  Fail(FILE_ACCESS_ERR, __LINE__);
}
void CMemoryFile::CopyStorageTo(CFileHandle*, CFileHandle*) { Fail(FILE_ACCESS_ERR, __LINE__); }
