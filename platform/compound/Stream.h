// The stream object of the engine: one open stream element with its own
// position. Clones share the element and see each other's writes.
#pragma once

#include <atomic>
#include <memory>

#include "VekStorage.h"
#include "platform/compound/Docfile.h"
#include "platform/compound/Guarded.h"

namespace vek::platform::cfb {

class CStream final : public IStream {
 public:
  // Takes one handle of element (counted by the caller).
  CStream(std::shared_ptr<CDocfile> doc, std::shared_ptr<COpenElement> element, uint32_t mode, uint64_t pos);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT Read(void* pv, uint32_t cb, uint32_t* pcbRead) override;
  HRESULT Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) override;
  HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override;
  HRESULT SetSize(uint64_t newSize) override;
  HRESULT CopyTo(IStream* dest, uint64_t cb, uint64_t* pcbRead, uint64_t* pcbWritten) override;
  HRESULT Commit(uint32_t flags) override;
  HRESULT LockRegion(uint64_t offset, uint64_t cb, uint32_t lockType) override;
  HRESULT UnlockRegion(uint64_t offset, uint64_t cb, uint32_t lockType) override;
  HRESULT Stat(STATSTG* statstg, uint32_t statFlag) override;
  HRESULT Clone(IStream** stream) override;

 private:
  ~CStream();
  bool CanWrite() const { return m_doc->Writable() && mode_writes(m_mode); }

  std::atomic<uint32_t> m_refs{1};
  std::shared_ptr<CDocfile> m_doc;
  std::shared_ptr<COpenElement> m_element;
  uint32_t m_mode;
  uint64_t m_pos;  // guarded by the file's mutex
};

// Fills st for entry id of doc; the name is allocated unless withName is false.
// Returns false when the name cannot be allocated.
bool fill_statstg(CDocfile& doc, uint32_t id, bool withName, uint32_t mode, STATSTG& st);

}  // namespace vek::platform::cfb
