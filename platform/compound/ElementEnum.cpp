// Enumeration of a storage's elements, in the format's sibling order, from a
// snapshot taken when the enumerator is made.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/compound/Storage.h"
#include "platform/compound/Stream.h"

namespace vek::platform::cfb {
namespace {

// Hands out a storage's children from a snapshot. EnumElements copies each child's STATSTG and
// name while holding the document's mutex, then passes both lists to the enumerator, so Next takes
// no lock and does not see later changes to the storage. m_items and m_names run in parallel, with
// one index for both. The enumerator starts with one reference, which belongs to the caller.
class CEnumElements final : public IEnumSTATSTG {
 public:
  explicit CEnumElements(std::vector<STATSTG> items) : m_items(std::move(items)) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumSTATSTG) {
      AddRef();
      *object = static_cast<IEnumSTATSTG*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() override {
    const uint32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  // Returns S_FALSE when fewer than celt entries were left: of 5 entries, calls for 3 give 3 with
  // S_OK, then 2 with S_FALSE, then 0 with S_FALSE. The count pointer may be null only when asking
  // for one entry.
  HRESULT Next(uint32_t celt, STATSTG* rgelt, uint32_t* fetched) override {
    if (fetched != nullptr) *fetched = 0;
    if (rgelt == nullptr || (fetched == nullptr && celt != 1)) return STG_E_INVALIDPOINTER;
    uint32_t done = 0;
    while (done < celt && m_next < m_items.size()) {
      // Each entry's name is a copy the caller frees.
      STATSTG st = m_items[m_next];
      const std::u16string& name = m_names[m_next];
      auto* copy = static_cast<char16_t*>(std::malloc((name.size() + 1) * sizeof(char16_t)));
      if (copy == nullptr) {
        // The call fails with a count of zero, so the caller cannot know of the names already
        // copied.
        for (uint32_t i = 0; i < done; ++i) std::free(rgelt[i].pwcsName);
        return STG_E_INSUFFICIENTMEMORY;
      }
      std::memcpy(copy, name.c_str(), (name.size() + 1) * sizeof(char16_t));
      st.pwcsName = copy;
      rgelt[done++] = st;
      ++m_next;
    }
    if (fetched != nullptr) *fetched = done;
    return done == celt ? S_OK : S_FALSE;
  }

  std::vector<std::u16string> m_names;

 private:
  ~CEnumElements() = default;
  std::atomic<uint32_t> m_refs{1};
  std::vector<STATSTG> m_items;
  size_t m_next = 0;
};

}  // namespace

HRESULT CStorage::EnumElements(IEnumSTATSTG** enumerator) {
  if (enumerator == nullptr) return STG_E_INVALIDPOINTER;
  *enumerator = nullptr;
  return guarded([&] {
    std::vector<STATSTG> items;
    std::vector<std::u16string> names;
    {
      std::lock_guard<std::mutex> lock(m_doc->Mutex());
      // Checked before the entry is touched: destroying a storage clears its slot, and the id may
      // since have gone to another element.
      if (m_element->reverted) return STG_E_REVERTED;
      const CChildren& children = *m_doc->Entry(Id()).children;
      items.reserve(children.size());
      names.reserve(children.size());
      for (const auto& child : children) {
        STATSTG st;
        fill_statstg(*m_doc, child.second, false, 0, st);
        items.push_back(st);
        names.push_back(m_doc->Entry(child.second).name);
      }
    }
    auto* e = new CEnumElements(std::move(items));
    e->m_names = std::move(names);
    *enumerator = e;
    return S_OK;
  });
}

}  // namespace vek::platform::cfb
