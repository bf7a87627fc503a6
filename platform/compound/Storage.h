// The storage object of the engine: one open storage element (or the root) of
// a compound file, through which its children are created, opened, enumerated,
// renamed, moved, copied and destroyed.
#pragma once

#include <atomic>
#include <memory>

#include "VekStorage.h"
#include "platform/compound/Docfile.h"
#include "platform/compound/Guarded.h"

namespace vek::platform::cfb {

class CStorage final : public IStorage {
 public:
  // Takes one handle of element (counted by the caller).
  CStorage(std::shared_ptr<CDocfile> doc, std::shared_ptr<COpenElement> element, uint32_t mode);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT CreateStream(const char16_t* name, uint32_t mode, IStream** stream) override;
  HRESULT OpenStream(const char16_t* name, uint32_t mode, IStream** stream) override;
  HRESULT CreateStorage(const char16_t* name, uint32_t mode, IStorage** storage) override;
  HRESULT OpenStorage(const char16_t* name, uint32_t mode, IStorage** storage) override;
  HRESULT CopyTo(IStorage* dest) override;
  HRESULT MoveElementTo(const char16_t* name, IStorage* dest, const char16_t* newName, uint32_t flags) override;
  HRESULT Commit(uint32_t flags) override;
  HRESULT EnumElements(IEnumSTATSTG** enumerator) override;
  HRESULT DestroyElement(const char16_t* name) override;
  HRESULT RenameElement(const char16_t* oldName, const char16_t* newName) override;

 private:
  ~CStorage();
  bool CanWrite() const { return m_doc->Writable() && mode_writes(m_mode); }
  uint32_t Id() const { return m_element->id; }
  HRESULT CreateChild(const char16_t* name, uint32_t mode, uint8_t type, void** out);
  HRESULT OpenChild(const char16_t* name, uint32_t mode, uint8_t type, void** out);

  std::atomic<uint32_t> m_refs{1};
  std::shared_ptr<CDocfile> m_doc;
  std::shared_ptr<COpenElement> m_element;
  uint32_t m_mode;
};

// The root storage of doc, opened with mode (which is not checked here).
IStorage* make_root_storage(std::shared_ptr<CDocfile> doc, uint32_t mode);

// Copies the element sid of src as a new element named name under the storage
// dstStorage of dst, with everything below it. The name must be new there.
void copy_element(CDocfile& src, uint32_t sid, CDocfile& dst, uint32_t dstStorage, const char16_t* name,
                  size_t len);
// Copies the children of storage srcStorage of src into dstStorage of dst:
// streams of the same name replace, storages of the same name merge. Checks
// first that nothing it would replace is open or holds what is being copied.
void merge_storage(CDocfile& src, uint32_t srcStorage, CDocfile& dst, uint32_t dstStorage);

}  // namespace vek::platform::cfb
