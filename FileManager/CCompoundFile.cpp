// The compound-file kind: handles, the result map, the open walk along a path's
// parts, sharing of open elements, closing, and stream input and output. The
// element operations, enumeration, tests and removal are in
// CCompoundElements.cpp.
#include "FileManager/CCompoundFile.h"

#include <memory>

#include "Engine/Include/FMFlags.h"
#include "FileManager/CCompoundShared.h"
#include "FileManager/CFMFileBuffered.h"
#include "FileManager/CManager.h"
#include "FileManager/CPath.h"
#include "FileManager/FMRaise.h"
#include "platform/compound/Compound.h"

using namespace vek::fm::cmp;

namespace {

// A new handle with a new id, or the compound handle the caller passed in.
CCmpFileHandle* TargetOf(CFileHandle** out, std::unique_ptr<CCmpFileHandle>& made, int line) {
  // The opener calls made.release() only after the handle is complete, so a raise before that
  // deletes a handle created here. For a handle the caller passed in, made stays empty and that
  // object is left undeleted.
  if (out == nullptr) vek::fm::Raise(FILE_INVALIDPOINTER_ERR, kSource, line);
  if (*out != nullptr) {
    CCmpFileHandle* given = AsCmp(*out);
    if (given == nullptr) vek::fm::Raise(FILE_INVALIDHANDLE_ERR, kSource, line);
    return given;
  }
  // The handle gets its id now but has no interface or open state yet; the opener sets both before
  // it lets go of made.
  made.reset(new CCmpFileHandle(CFMManager::NewHandleId()));
  return made.get();
}

// The registered copy of an element that a handle of the process has open, when
// it holds the interface wanted; null otherwise.
CCmpFileHandle* RegisteredCopy(const std::u16string& name, bool wantStorage) {
  CFMManager* manager = CFMManager::Instance();
  if (manager == nullptr) return nullptr;
  // The lookup goes by full name, so it works only if openers and SetOpenState build names the
  // same way. A null result and a handle of another kind both come out of AsCmp as null.
  CCmpFileHandle* copy = AsCmp(manager->GetFirstHandle(name));
  if (copy == nullptr) return nullptr;
  if (wantStorage ? copy->m_storage == nullptr : copy->m_stream == nullptr) return nullptr;
  return copy;
}

// target shares the storage of the registered copy, with a reference of its own.
void ShareStorage(const CCmpFileHandle& copy, CCmpFileHandle& target) {
  target.m_storage = copy.m_storage;
  // Close releases one reference per handle, and the registered copy has none to give away.
  // Without this AddRef the first of the two handles to close would take the storage from the
  // other.
  target.m_storage->AddRef();
  target.m_stream = nullptr;
}

// The engine's second stream object on src's element (its own position, at
// src's), handed to target with src's state; target keeps its id.
void CloneStreamInto(CCmpFileHandle& src, CCmpFileHandle& target, int line) {
  IStream* clone = nullptr;
  const HRESULT hr = src.m_stream->Clone(&clone);
  if (hr != S_OK) RaiseResult(hr, line);
  // HandOver writes src's id into target, so target's own id is saved here and put back
  // afterwards.
  const uint32_t id = target.Id();
  src.HandOver(target);
  target.SetId(id);
  // Stored last because HandOver clears the target's interface pointers; set earlier, the clone
  // would be lost with its reference.
  target.m_stream = clone;
}

// Makes made the child of the handle in h (when there is one) and puts it there.
void AttachTo(CFileHandle** h, CFileHandle* made) {
  // The previous innermost handle becomes the parent, so *h is the innermost element after each
  // step and Close can climb from it to the file.
  if (*h != nullptr) (*h)->Attach(made);
  *h = made;
}

// The walk's failure path: the chain built so far is closed and deleted.
template <class F>
void OrDropChain(CFileHandle** h, F&& work) {
  try {
    work();
  } catch (...) {
    // OpenPath recurses, so several of these handlers can run for one failure. The innermost drops
    // the chain and nulls *h, and the outer ones then find nothing to do.
    DropChain(*h);
    throw;
  }
}

}  // namespace

namespace vek::fm::cmp {

// Callers that test against S_OK also come here with success codes such as S_FALSE; these have no
// case of their own and are raised as FILE_IO_ERR.
[[noreturn]] void RaiseResult(HRESULT hr, int line) { vek::fm::Raise(CompoundErrorFromResult(hr), kSource, line); }

CCmpFileHandle* AsCmp(CFileHandle* h) noexcept { return dynamic_cast<CCmpFileHandle*>(h); }

CCmpFileHandle& Storage(CFileHandle* h, int line) {
  CCmpFileHandle* c = AsCmp(h);
  // One test turns away a null handle, a handle of another kind, a stream handle and a closed
  // storage. The code differs from the one Stream raises for the same cases.
  if (c == nullptr || c->m_storage == nullptr) vek::fm::Raise(FILE_IO_ERR, kSource, line);
  return *c;
}

CCmpFileHandle& Stream(CFileHandle* h, int line) {
  CCmpFileHandle* c = AsCmp(h);
  if (c == nullptr || c->m_stream == nullptr) vek::fm::Raise(FILE_INVALIDHANDLE_ERR, kSource, line);
  return *c;
}

void CloseByKind(CFileHandle* h) {
  // Null and unknown kinds end the climb quietly, so Close can pass on ParentHandle() without
  // testing it.
  if (h == nullptr || !CFMFileBuffered::IsKnownKind(h->Kind())) return;
  CFMFileBuffered(h->Kind()).Close(h);
}

// Runs inside catch handlers, where a second exception must not replace the first, so a failing
// close is swallowed. Closing has to come before the delete, since deleting alone gives no
// interface back.
void DropChain(CFileHandle*& h) noexcept {
  if (h == nullptr) return;
  try {
    CloseByKind(h);
  } catch (...) {
  }
  delete h;
  h = nullptr;
}

}  // namespace vek::fm::cmp

// ---- Handles and maps ----------------------------------------------------------------

CFileHandle* CCmpFileHandle::Clone() const {
  auto* copy = new CCmpFileHandle(m_id);
  // The cast picks the base class assignment, which copies only the common state; the two
  // interface pointers follow by hand as plain, uncounted copies. Whoever wants to close the copy
  // must call AddRef first, as AttachToPrivateParent does.
  static_cast<CFileHandle&>(*copy) = *this;
  copy->m_storage = m_storage;
  copy->m_stream = m_stream;
  return copy;
}

void CCmpFileHandle::HandOver(CFileHandle& target) {
  CFileHandle::HandOver(target);
  target.SetId(m_id);
  // The target's pointers are cleared, not released, so it must not hold references of its own at
  // this point. A target of another kind gets only the common state and the id.
  if (auto* t = dynamic_cast<CCmpFileHandle*>(&target)) {
    t->m_storage = nullptr;
    t->m_stream = nullptr;
    t->m_enum = nullptr;
    t->m_pattern.clear();
  }
}

_FM_ERROR CompoundErrorFromResult(HRESULT hr) noexcept {
  // Meant for failures only: S_OK has no case and would come out as FILE_IO_ERR. RemoveElement
  // relies on the not-found case to tell a missing element from a real failure.
  switch (hr) {
    case STG_E_INVALIDFUNCTION: return FILE_INVALIDFUNCTION_ERR;
    case STG_E_FILENOTFOUND: return FILE_NOTFOUND_ERR;
    case STG_E_ACCESSDENIED: return FILE_ACCESS_ERR;
    case STG_E_INSUFFICIENTMEMORY: return FILE_MEM_ERR;
    case STG_E_INVALIDPOINTER: return FILE_INVALIDPOINTER_ERR;
    case STG_E_SHAREVIOLATION: return FILE_SHARE_ERR;
    case STG_E_LOCKVIOLATION: return FILE_LOCKVIOLATION_ERR;
    case STG_E_FILEALREADYEXISTS: return FILE_ALREADYEXIST_ERR;
    case STG_E_INVALIDPARAMETER: return FILE_INVALIDPARAMETER_ERR;
    case STG_E_MEDIUMFULL: return FILE_DISKFULL_ERR;
    case STG_E_INVALIDNAME: return FILE_SYNTAX_ERR;
    case STG_E_INVALIDFLAG: return FILE_INVALIDFLAG_ERR;
    default: return FILE_IO_ERR;  // too many open files, reverted, pending, ... among them
  }
}

uint32_t CompoundStorageMode(uint32_t mode) noexcept {
  // Only access, create and deny-write are carried over. FM_APPEND, for one, never reaches the
  // engine; Write looks it up in the mode stored in the handle.
  uint32_t stgm = (mode & (FM_WRITE | FM_RDWR)) != 0 ? STGM_READWRITE : STGM_READ;
  if ((mode & FM_CREATE) != 0) stgm |= STGM_CREATE;
  stgm |= (mode & FM_SHARE_DENY_WRITE) != 0 ? STGM_SHARE_DENY_WRITE : STGM_SHARE_EXCLUSIVE;
  return stgm;
}

// ---- Opening -------------------------------------------------------------------------

void CCompoundFile::Open(CFileHandle** h, const char16_t* path, uint32_t mode, CFMError* owner) {
  CPath parsed(path);
  parsed.BuildParts();
  // The caller's pointer receives the chain only when the whole walk succeeded.
  CFileHandle* walk = nullptr;
  OpenPath(parsed, parsed.CurrentPart(), &walk, mode, owner);
  *h = walk;
}

// Recurses to the parent part first, so elements open from the file inwards. For "file|a|s" the
// root opens, then a inside it, then s inside a, and *h ends at s with a and the root as its
// parents. A null part counts as kRoot and is refused as a syntax error.
void CCompoundFile::OpenPath(CPath& path, CPathPart* part, CFileHandle** h, uint32_t mode, CFMError* owner) {
  OrDropChain(h, [&] {
    const uint32_t kind = part != nullptr ? part->PartKind() : CPathPart::kRoot;
    CFileHandle* made = nullptr;
    if (kind == CPathPart::kFileName) {
      uint32_t fileMode = mode;
      if ((mode & FM_OPEN_OR_CREATE) != 0) {
        // The folders on the way are the plain kind's; missing ones are made.
        CFMManager::Instance()->Backend(kKindPlain)->OpenPath(path, part->Parent(), h, mode, owner);
        // Open-or-create is settled here into either a plain open or a plain create, because
        // OpenRoot looks only at FM_CREATE. Whatever is not recognised as a compound file takes
        // the create branch.
        std::u16string disk;
        GetRootName(path, disk);
        fileMode = vek::platform::stg_is_storage_file(disk.c_str()) == S_OK
                       ? mode & ~(FM_OPEN_OR_CREATE | FM_CREATE)
                       : (mode & ~FM_OPEN_OR_CREATE) | FM_CREATE;
      }
      OpenRoot(path, &made, fileMode, owner);
    } else if (kind == CPathPart::kStorage || kind == CPathPart::kStream) {
      // With FM_CREATE alone, "file|a|s" opens file and a as they are and makes only s. Passing
      // the create bit on would replace the whole file to make one stream.
      const bool openOrCreate = (mode & FM_OPEN_OR_CREATE) != 0;
      // Parents are created only with FM_OPEN_OR_CREATE.
      OpenPath(path, part->Parent(), h, openOrCreate ? mode : mode & ~FM_CREATE, owner);
      uint32_t partMode = mode;
      // The parent must be open by now, as HasElement searches the storage in *h. It is asked for
      // either type: if a stream already has the name wanted for a storage, the open fails instead
      // of the create path destroying that stream.
      if (openOrCreate) {
        const bool last = part == path.CurrentPart();
        if (last && kind == CPathPart::kStream) {
          partMode = (mode & ~FM_OPEN_OR_CREATE) | FM_CREATE;  // the stream is always made new
        } else {
          // A storage is opened when present: recreating it would destroy all it holds.
          partMode = HasElement(*h, part->Name(), 0) ? mode & ~(FM_OPEN_OR_CREATE | FM_CREATE)
                                                     : (mode & ~FM_OPEN_OR_CREATE) | FM_CREATE;
        }
      }
      if (kind == CPathPart::kStorage) {
        OpenStorage(*h, part->Name().c_str(), partMode, &made, owner);
      } else {
        OpenStream(*h, part->Name().c_str(), partMode, &made, owner);
      }
    } else {
      vek::fm::Raise(FILE_SYNTAX_ERR, kSource, __LINE__);
    }
    // Until here *h is still the parent the element was opened through. If the open raises, made
    // is null and only the chain needs dropping.
    AttachTo(h, made);
  });
}

void CCompoundFile::OpenRoot(CPath& path, CFileHandle** h, uint32_t mode, CFMError* owner) {
  const uint32_t stgm = CompoundStorageMode(mode);
  std::u16string disk;
  GetRootName(path, disk);
  // The engine gets the disk name; this longer form is the handle's name and the key
  // RegisteredCopy searches by. Both uses must keep the same spelling or sharing stops working.
  const std::u16string name = path.Root() + disk + u"|";
  std::unique_ptr<CCmpFileHandle> made;
  CCmpFileHandle* target = TargetOf(h, made, __LINE__);
  if ((mode & FM_CREATE) != 0) {
    // The create bit replaces an existing file (after the engine's share check).
    IStorage* storage = nullptr;
    const HRESULT hr = vek::platform::stg_create_docfile(disk.c_str(), stgm, &storage);
    if (hr != S_OK) RaiseResult(hr, __LINE__);
    target->m_storage = storage;
  } else if (CCmpFileHandle* copy = RegisteredCopy(name, true)) {
    ShareStorage(*copy, *target);
  } else {
    IStorage* storage = nullptr;
    const HRESULT hr = vek::platform::stg_open_storage(disk.c_str(), stgm, &storage);
    if (hr != S_OK) RaiseResult(hr, __LINE__);
    target->m_storage = storage;
  }
  target->SetOpenState(name, mode, kCmpStorage, owner);
  // The caller owns the handle from here on. If it passed in its own, made is empty and this does
  // nothing.
  made.release();
  *h = target;
}

void CCompoundFile::OpenStream(CFileHandle* storage, const char16_t* name, uint32_t mode, CFileHandle** out,
                               CFMError* owner) {
  CCmpFileHandle& parent = Storage(storage, __LINE__);
  const uint32_t stgm = CompoundStorageMode(mode);
  std::u16string full;
  // The full name is the parent's name with the element's appended: a parent "x|a|" and "s" give
  // "x|a|s".
  MakeStreamName(storage, name, full);
  std::unique_ptr<CCmpFileHandle> made;
  CCmpFileHandle* target = TargetOf(out, made, __LINE__);
  if ((mode & FM_CREATE) != 0) {
    // The result is ignored because a missing element is the normal case; if something could not
    // be removed, CreateStream reports it.
    parent.m_storage->DestroyElement(name);  // whatever was there goes first
    IStream* stream = nullptr;
    // The create bit is taken out since the old element is already gone. An element still there
    // then makes the call fail instead of being replaced.
    const HRESULT hr = parent.m_storage->CreateStream(name, stgm & ~STGM_CREATE, &stream);
    if (hr != S_OK) RaiseResult(hr, __LINE__);
    target->m_stream = stream;
  } else if (CCmpFileHandle* copy = RegisteredCopy(full, false)) {
    CloneStreamInto(*copy, *target, __LINE__);
    // A new open starts at the beginning, not where the other handle stands.
    const HRESULT hr = target->m_stream->Seek(0, STREAM_SEEK_SET, nullptr);
    if (hr != S_OK) {
      // The clone's reference is given back here because the handle's destructor would not do it.
      // Nulling the pointer also keeps a handle supplied by the caller from pointing at a released
      // stream.
      target->m_stream->Release();
      target->m_stream = nullptr;
      RaiseResult(hr, __LINE__);
    }
  } else {
    IStream* stream = nullptr;
    const HRESULT hr = parent.m_storage->OpenStream(name, stgm, &stream);
    if (hr != S_OK) RaiseResult(hr, __LINE__);
    target->m_stream = stream;
  }
  target->SetOpenState(full, mode, kCmpStream, owner);
  made.release();
  *out = target;
}

void CCompoundFile::OpenStorage(CFileHandle* storage, const char16_t* name, uint32_t mode, CFileHandle** out,
                                CFMError* owner) {
  CCmpFileHandle& parent = Storage(storage, __LINE__);
  const uint32_t stgm = CompoundStorageMode(mode);
  std::u16string full;
  // The closing bar lets children append their names directly: "x|" and "a" give "x|a|", to which
  // a stream adds "s".
  MakeStorageName(storage, name, full);
  std::unique_ptr<CCmpFileHandle> made;
  CCmpFileHandle* target = TargetOf(out, made, __LINE__);
  if ((mode & FM_CREATE) != 0) {
    // Destroying a storage takes everything below it along, which is why OpenPath asks for
    // creation of a storage only when it has to.
    parent.m_storage->DestroyElement(name);
    IStorage* child = nullptr;
    const HRESULT hr = parent.m_storage->CreateStorage(name, stgm, &child);
    if (hr != S_OK) RaiseResult(hr, __LINE__);
    target->m_storage = child;
  } else if (CCmpFileHandle* copy = RegisteredCopy(full, true)) {
    ShareStorage(*copy, *target);
  } else {
    IStorage* child = nullptr;
    const HRESULT hr = parent.m_storage->OpenStorage(name, stgm, &child);
    if (hr != S_OK) RaiseResult(hr, __LINE__);
    target->m_storage = child;
  }
  target->SetOpenState(full, mode, kCmpStorage, owner);
  made.release();
  *out = target;
}

void CCompoundFile::AttachToPrivateParent(CFileHandle* storage, CFileHandle* child) {
  CCmpFileHandle* source = AsCmp(storage);
  if (source == nullptr || child == nullptr) vek::fm::Raise(FILE_INVALIDHANDLE_ERR, kSource, __LINE__);
  auto* copy = static_cast<CCmpFileHandle*>(source->Clone());
  if (copy->m_storage != nullptr) {
    copy->m_storage->AddRef();
    // Close releases both pointers when set, but only the storage was given a reference, so a
    // stream pointer left here would be released once too often.
    copy->m_stream = nullptr;
  } else if (copy->m_stream != nullptr) {
    copy->m_stream->AddRef();
  }
  // Closing child climbs to this copy and gives its reference back, without touching the storage
  // handle that was passed in.
  copy->Attach(child);
}

// ---- Closing and clones -----------------------------------------------------------------

void CCompoundFile::Close(CFileHandle* h) {
  if (h == nullptr) return;
  CCmpFileHandle* c = AsCmp(h);
  if (c == nullptr) {
    // The plain folders above a root opened with FM_OPEN_OR_CREATE.
    CloseByKind(h);
    return;
  }
  EndEnumeration(*c);
  if (c->m_storage != nullptr) {
    c->m_storage->Release();
    // Nulling each pointer makes a second Close of the same handle release nothing, and makes
    // IsOpen answer false.
    c->m_storage = nullptr;
  }
  if (c->m_stream != nullptr) {
    c->m_stream->Release();
    c->m_stream = nullptr;
  }
  // Closing a stream thus closes its storages and the root as well. The kind is looked up at each
  // step because the upper parents may be plain folders.
  CloseByKind(h->ParentHandle());
}

bool CCompoundFile::IsOpen(CFileHandle* h) {
  CCmpFileHandle* c = AsCmp(h);
  if (c == nullptr) return false;
  if (c->Kind() == kCmpStream) return c->m_stream != nullptr;
  if (c->Kind() == kCmpStorage) return c->m_storage != nullptr;
  return false;
}

void CCompoundFile::Clone(CFileHandle* h, CFileHandle** out) {
  CCmpFileHandle& source = Stream(h, __LINE__);
  std::unique_ptr<CCmpFileHandle> made(new CCmpFileHandle(CFMManager::NewHandleId()));
  // Unlike OpenStream, no seek follows, so the new handle starts at the source's position and
  // moves on independently.
  CloneStreamInto(source, *made, __LINE__);
  made->SetOpenState(source.Name(), source.Mode(), kCmpStream, nullptr);
  *out = made.release();
}

// ---- Stream input and output ----------------------------------------------------------

uint32_t CCompoundFile::Read(CFileHandle* h, void* buffer, uint32_t count) {
  CCmpFileHandle& c = Stream(h, __LINE__);
  uint32_t got = 0;
  const HRESULT hr = c.m_stream->Read(buffer, count, &got);
  if (hr != S_OK) RaiseResult(hr, __LINE__);
  // May be less than count; callers must use this number and not assume a full buffer.
  return got;
}

uint32_t CCompoundFile::Write(CFileHandle* h, const void* buffer, uint32_t count) {
  CCmpFileHandle& c = Stream(h, __LINE__);
  // Done before each write, so appended data goes to the end even if the caller has moved the
  // position in between.
  if ((c.Mode() & FM_APPEND) != 0) Seek(h, 0, 2);
  uint32_t put = 0;
  const HRESULT hr = c.m_stream->Write(buffer, count, &put);
  if (hr != S_OK) RaiseResult(hr, __LINE__);
  return put;
}

uint64_t CCompoundFile::Seek(CFileHandle* h, int64_t offset, uint32_t origin) {
  // Must come before Stream, which would raise for a storage. A null handle passes this test and
  // is raised there.
  if (h != nullptr && h->IsStorage()) return 0;
  CCmpFileHandle& c = Stream(h, __LINE__);
  const uint32_t from = origin == 1 ? STREAM_SEEK_CUR : origin == 2 ? STREAM_SEEK_END : STREAM_SEEK_SET;
  uint64_t position = 0;
  const HRESULT hr = c.m_stream->Seek(offset, from, &position);
  if (hr != S_OK) RaiseResult(hr, __LINE__);
  return position;
}

uint64_t CCompoundFile::Tell(CFileHandle* h) {
  try {
    return Seek(h, 0, 1);
  } catch (CFMError& e) {
    // The error is caught by reference, so the text set here travels on with the same object.
    e.set_m_Str("Cmp::Tell");
    throw;
  }
}

uint64_t CCompoundFile::GetSize(CFileHandle* h) {
  CCmpFileHandle& c = Stream(h, __LINE__);
  STATSTG st{};
  const HRESULT hr = c.m_stream->Stat(&st, STATFLAG_NONAME);
  // Freed before the result is tested, so a raise cannot skip it; st starts zeroed, so the pointer
  // is null if the engine sets no name.
  vek::platform::task_mem_free(st.pwcsName);
  if (hr != S_OK) RaiseResult(hr, __LINE__);
  return st.cbSize;
}

void CCompoundFile::SetSize(CFileHandle* h, uint64_t size) {
  CCmpFileHandle& c = Stream(h, __LINE__);
  const HRESULT hr = c.m_stream->SetSize(size);
  if (hr != S_OK) RaiseResult(hr, __LINE__);
  // A position beyond the new end is pulled back to it: at 100, shrinking to 40 leaves it at 40,
  // while a position of 10 stays.
  if (Tell(h) > size) Seek(h, 0, 2);
}

void CCompoundFile::Commit(CFileHandle* h, CFileHandle*) {
  CCmpFileHandle* c = AsCmp(h);
  // Stays in place for a null, foreign or closed handle, which therefore raises like a failed
  // commit. Success codes other than S_OK pass, since only negative results count.
  HRESULT hr = E_FAIL;
  if (c != nullptr && c->m_stream != nullptr) {
    hr = c->m_stream->Commit(STGC_DEFAULT);
  } else if (c != nullptr && c->m_storage != nullptr) {
    hr = c->m_storage->Commit(STGC_DEFAULT);
  }
  if (hr < 0) vek::fm::Raise(FILE_IO_ERR, kSource, __LINE__);
}

void CCompoundFile::Revert(CFileHandle*) {}

uint64_t CCompoundFile::CopyFromCurPos(CFileHandle* dst, CFileHandle* src, uint64_t count) {
  CCmpFileHandle& from = Stream(src, __LINE__);
  CCmpFileHandle& to = Stream(dst, __LINE__);
  uint64_t read = 0;
  uint64_t written = 0;
  const HRESULT hr = from.m_stream->CopyTo(to.m_stream, count, &read, &written);
  if (hr != S_OK) RaiseResult(hr, __LINE__);
  // What was read but not written is read again by the next copy.
  if (written < read) Seek(src, -static_cast<int64_t>(read - written), 1);
  // Counts what reached dst. With 100 bytes read and 60 written, src has been moved back by 40 and
  // 60 is returned.
  return written;
}

// ---- Locks ------------------------------------------------------------------------------

void CCompoundFile::Lock(CFileHandle* h, uint32_t) {
  CCmpFileHandle& c = Stream(h, __LINE__);
  // The lock covers the stream as long as it is now; bytes added later lie outside it.
  const uint64_t size = GetSize(h);
  const HRESULT hr = c.m_stream->LockRegion(0, size, 2);
  if (hr != S_OK) vek::fm::LogFailure(kSource, __LINE__, "CCompoundFile::Lock%i", CompoundErrorFromResult(hr));
  CLockRecord& record = h->LockRecord();
  record.offset = 0;
  record.length = size;
  record.id = h->Id();
}

void CCompoundFile::Unlock(CFileHandle* h) {
  CCmpFileHandle& c = Stream(h, __LINE__);
  // Uses the recorded length, not the current size, because an unlock must name the same region as
  // its lock. A stream locked at 500 bytes and grown to 800 is unlocked with 500.
  const HRESULT hr = c.m_stream->UnlockRegion(0, h->LockRecord().length, 2);
  if (hr != S_OK) vek::fm::LogFailure(kSource, __LINE__, "CCompoundFile::unlock%i", CompoundErrorFromResult(hr));
}

// Leaves both outputs as they were, so callers must set them beforehand.
void CCompoundFile::GetMemFilePtr(CFileHandle*, unsigned char*&, uint64_t&) {}
