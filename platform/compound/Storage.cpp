// Storage elements: opening and creating children, destroying, renaming,
// moving and copying them, and committing the file.
#include "platform/compound/Storage.h"

#include <mutex>

#include "platform/compound/ElementName.h"
#include "platform/compound/Stream.h"

namespace vek::platform::cfb {
namespace {

// Carries out the calls made on one open storage of a compound file. Calls that work on elements
// check names and flags first, then enter guarded, take the file's mutex (both mutexes for copies
// and moves), and test reverted before they touch the shared CDocfile. Each object holds a counted
// handle on its element, which the destructor gives back. IsOpen is asked before an element is
// destroyed, renamed or moved.
constexpr uint32_t kAccessMask = 0x3;
constexpr uint32_t kShareMask = 0x70;

// Children open exclusively and in direct mode; STGM_CREATE only when creating.
HRESULT check_child_mode(uint32_t mode, bool create) {
  // When opening, STGM_CREATE counts as an unknown bit. Both access bits together are refused too:
  // mode 0x13 has no unknown bits, but 0x13 & 0x3 is 0x3.
  const uint32_t known = kAccessMask | kShareMask | (create ? STGM_CREATE : 0);
  if ((mode & ~known) != 0 || (mode & kAccessMask) == kAccessMask) return STG_E_INVALIDFLAG;
  if ((mode & kShareMask) != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFUNCTION;
  return S_OK;
}

// Holds the locks of one or two files, without deadlock between the two.
class CTwoLocks {
 public:
  CTwoLocks(CDocfile& a, CDocfile& b) : m_a(a.Mutex(), std::defer_lock), m_b(b.Mutex(), std::defer_lock) {
    // std::mutex is not recursive, so within one file it is locked once, through m_a; m_b owns
    // nothing and unlocks nothing.
    if (&a == &b) {
      m_a.lock();
    } else {
      std::lock(m_a, m_b);
    }
  }

 private:
  std::unique_lock<std::mutex> m_a;
  std::unique_lock<std::mutex> m_b;
};

}  // namespace

// The root takes a counted handle like a child does, since ~CStorage drops one. The caller owns
// the new object's first reference.
IStorage* make_root_storage(std::shared_ptr<CDocfile> doc, uint32_t mode) {
  std::shared_ptr<COpenElement> element;
  {
    std::lock_guard<std::mutex> lock(doc->Mutex());
    element = doc->Acquire(CDocfile::kRootId);
  }
  return new CStorage(std::move(doc), std::move(element), mode);
}

CStorage::CStorage(std::shared_ptr<CDocfile> doc, std::shared_ptr<COpenElement> element, uint32_t mode)
    : m_doc(std::move(doc)), m_element(std::move(element)), m_mode(mode) {}

// DropHandle runs under the file's mutex, so a thread that already holds it must not release the
// last reference. The lock ends before m_doc is destroyed, so the mutex still exists when it is
// unlocked.
CStorage::~CStorage() {
  std::lock_guard<std::mutex> lock(m_doc->Mutex());
  m_doc->DropHandle(*m_element);
}

HRESULT CStorage::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IStorage) {
    AddRef();
    *object = static_cast<IStorage*>(this);
    return S_OK;
  }
  *object = nullptr;  // property sets among others
  return E_NOINTERFACE;
}

uint32_t CStorage::AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }

// Acquire-release order makes what other threads did through their references visible to the
// thread that deletes.
uint32_t CStorage::Release() {
  const uint32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

// With STGM_CREATE an existing element is destroyed first, whatever its type, so creating a stream
// can replace a storage of that name.
HRESULT CStorage::CreateChild(const char16_t* name, uint32_t mode, uint8_t type, void** out) {
  if (out == nullptr) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  size_t len = 0;
  HRESULT hr = check_element_name(name, len);
  if (hr == S_OK) hr = check_child_mode(mode, true);
  if (hr != S_OK) return hr;
  return guarded([&] {
    std::lock_guard<std::mutex> lock(m_doc->Mutex());
    if (m_element->reverted) return STG_E_REVERTED;
    if (!CanWrite()) return STG_E_ACCESSDENIED;
    const uint32_t existing = m_doc->Find(Id(), name, len);
    if (existing != kNoStream) {
      if ((mode & STGM_CREATE) == 0) return STG_E_FILEALREADYEXISTS;
      if (m_doc->IsOpen(existing)) return STG_E_ACCESSDENIED;
      m_doc->Destroy(existing);
    }
    const uint32_t id = m_doc->AddEntry(Id(), name, len, type);
    auto element = m_doc->Acquire(id);
    // The casts matter: the wrappers turn the void pointer back into exactly this interface type.
    // STGM_CREATE concerns this one call and is dropped from the kept mode.
    if (type == kTypeStream) {
      *out = static_cast<IStream*>(new CStream(m_doc, std::move(element), mode & ~STGM_CREATE, 0));
    } else {
      *out = static_cast<IStorage*>(new CStorage(m_doc, std::move(element), mode & ~STGM_CREATE));
    }
    return S_OK;
  });
}

// An element of the other type counts as not found, so OpenStream on a storage's name gives
// STG_E_FILENOTFOUND. This storage needs write access just when the child's mode asks for it.
HRESULT CStorage::OpenChild(const char16_t* name, uint32_t mode, uint8_t type, void** out) {
  if (out == nullptr) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  size_t len = 0;
  HRESULT hr = check_element_name(name, len);
  if (hr == S_OK) hr = check_child_mode(mode, false);
  if (hr != S_OK) return hr;
  return guarded([&] {
    std::lock_guard<std::mutex> lock(m_doc->Mutex());
    if (m_element->reverted) return STG_E_REVERTED;
    if (mode_writes(mode) && !CanWrite()) return STG_E_ACCESSDENIED;
    const uint32_t id = m_doc->Find(Id(), name, len);
    if (id == kNoStream || m_doc->Entry(id).type != type) return STG_E_FILENOTFOUND;
    auto element = m_doc->Acquire(id);
    if (type == kTypeStream) {
      *out = static_cast<IStream*>(new CStream(m_doc, std::move(element), mode, 0));
    } else {
      *out = static_cast<IStorage*>(new CStorage(m_doc, std::move(element), mode));
    }
    return S_OK;
  });
}

// A null stream is passed on as a null out, so CreateChild makes the pointer check. The local
// starts null and is copied back after any result, which leaves *stream null on failure. The three
// wrappers below work alike.
HRESULT CStorage::CreateStream(const char16_t* name, uint32_t mode, IStream** stream) {
  void* out = nullptr;
  const HRESULT hr = CreateChild(name, mode, kTypeStream, stream == nullptr ? nullptr : &out);
  if (stream != nullptr) *stream = static_cast<IStream*>(out);
  return hr;
}

HRESULT CStorage::OpenStream(const char16_t* name, uint32_t mode, IStream** stream) {
  void* out = nullptr;
  const HRESULT hr = OpenChild(name, mode, kTypeStream, stream == nullptr ? nullptr : &out);
  if (stream != nullptr) *stream = static_cast<IStream*>(out);
  return hr;
}

HRESULT CStorage::CreateStorage(const char16_t* name, uint32_t mode, IStorage** storage) {
  void* out = nullptr;
  const HRESULT hr = CreateChild(name, mode, kTypeStorage, storage == nullptr ? nullptr : &out);
  if (storage != nullptr) *storage = static_cast<IStorage*>(out);
  return hr;
}

HRESULT CStorage::OpenStorage(const char16_t* name, uint32_t mode, IStorage** storage) {
  void* out = nullptr;
  const HRESULT hr = OpenChild(name, mode, kTypeStorage, storage == nullptr ? nullptr : &out);
  if (storage != nullptr) *storage = static_cast<IStorage*>(out);
  return hr;
}

// The copy uses the target's m_doc and m_element, so dest must be a CStorage; another IStorage
// implementation gives STG_E_INVALIDPARAMETER. The source needs no write access.
HRESULT CStorage::CopyTo(IStorage* dest) {
  if (dest == nullptr) return STG_E_INVALIDPOINTER;
  auto* target = dynamic_cast<CStorage*>(dest);
  if (target == nullptr) return STG_E_INVALIDPARAMETER;
  return guarded([&] {
    CTwoLocks locks(*m_doc, *target->m_doc);
    if (m_element->reverted || target->m_element->reverted) return STG_E_REVERTED;
    if (!target->CanWrite()) return STG_E_ACCESSDENIED;
    // A storage cannot be copied into itself or below itself.
    if (m_doc == target->m_doc && m_doc->IsWithin(target->Id(), Id())) return STG_E_ACCESSDENIED;
    merge_storage(*m_doc, Id(), *target->m_doc, target->Id());
    return S_OK;
  });
}

// The new name must be free in the target even if the element itself holds it: moving "a" to "A"
// within one storage gives STG_E_FILEALREADYEXISTS, where RenameElement allows it. A move also
// needs write access here and an element that is not open; a copy needs neither.
HRESULT CStorage::MoveElementTo(const char16_t* name, IStorage* dest, const char16_t* newName, uint32_t flags) {
  size_t len = 0;
  size_t newLen = 0;
  HRESULT hr = check_element_name(name, len);
  if (hr == S_OK) hr = check_element_name(newName, newLen);
  if (hr != S_OK) return hr;
  if (dest == nullptr) return STG_E_INVALIDPOINTER;
  if (flags != STGMOVE_MOVE && flags != STGMOVE_COPY) return STG_E_INVALIDFLAG;
  auto* target = dynamic_cast<CStorage*>(dest);
  if (target == nullptr) return STG_E_INVALIDPARAMETER;
  return guarded([&] {
    CTwoLocks locks(*m_doc, *target->m_doc);
    if (m_element->reverted || target->m_element->reverted) return STG_E_REVERTED;
    const bool move = flags == STGMOVE_MOVE;
    if (!target->CanWrite() || (move && !CanWrite())) return STG_E_ACCESSDENIED;
    const uint32_t id = m_doc->Find(Id(), name, len);
    if (id == kNoStream) return STG_E_FILENOTFOUND;
    if (move && m_doc->IsOpen(id)) return STG_E_ACCESSDENIED;
    const bool sameFile = m_doc == target->m_doc;
    // Nothing moves into itself or below itself.
    if (sameFile && m_doc->IsWithin(target->Id(), id)) return STG_E_ACCESSDENIED;
    if (target->m_doc->Find(target->Id(), newName, newLen) != kNoStream) return STG_E_FILEALREADYEXISTS;
    if (move && sameFile) {
      m_doc->Relink(id, target->Id(), newName, newLen);
      return S_OK;
    }
    copy_element(*m_doc, id, *target->m_doc, target->Id(), newName, newLen);
    // Destroying comes last, so a copy that throws leaves the original in place.
    if (move) m_doc->Destroy(id);
    return S_OK;
  });
}

// Bits above the low four are refused, for example 0x10. Of the accepted flags, one has an effect:
// it makes the argument to Flush false.
HRESULT CStorage::Commit(uint32_t flags) {
  if ((flags & ~0xFu) != 0) return STG_E_INVALIDFLAG;
  return guarded([&] {
    std::lock_guard<std::mutex> lock(m_doc->Mutex());
    if (m_element->reverted) return STG_E_REVERTED;
    m_doc->Flush((flags & STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE) == 0);
    return S_OK;
  });
}

HRESULT CStorage::DestroyElement(const char16_t* name) {
  size_t len = 0;
  const HRESULT hr = check_element_name(name, len);
  if (hr != S_OK) return hr;
  return guarded([&] {
    std::lock_guard<std::mutex> lock(m_doc->Mutex());
    if (m_element->reverted) return STG_E_REVERTED;
    if (!CanWrite()) return STG_E_ACCESSDENIED;
    const uint32_t id = m_doc->Find(Id(), name, len);
    if (id == kNoStream) return STG_E_FILENOTFOUND;
    if (m_doc->IsOpen(id)) return STG_E_ACCESSDENIED;
    m_doc->Destroy(id);
    return S_OK;
  });
}

HRESULT CStorage::RenameElement(const char16_t* oldName, const char16_t* newName) {
  size_t len = 0;
  size_t newLen = 0;
  HRESULT hr = check_element_name(oldName, len);
  if (hr == S_OK) hr = check_element_name(newName, newLen);
  if (hr != S_OK) return hr;
  return guarded([&] {
    std::lock_guard<std::mutex> lock(m_doc->Mutex());
    if (m_element->reverted) return STG_E_REVERTED;
    if (!CanWrite()) return STG_E_ACCESSDENIED;
    const uint32_t id = m_doc->Find(Id(), oldName, len);
    if (id == kNoStream) return STG_E_FILENOTFOUND;
    if (m_doc->IsOpen(id)) return STG_E_ACCESSDENIED;
    const uint32_t existing = m_doc->Find(Id(), newName, newLen);
    // Names match by upper-cased key, so renaming "data" to "Data" finds the element itself. That
    // hit is allowed; a hit on another element is not.
    if (existing != kNoStream && existing != id) return STG_E_FILEALREADYEXISTS;
    m_doc->Relink(id, Id(), newName, newLen);
    return S_OK;
  });
}

}  // namespace vek::platform::cfb
