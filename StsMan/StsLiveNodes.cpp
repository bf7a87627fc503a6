// The register of live tree nodes that CheckHandle consults before it reads a
// handle's magic: an open-addressing hash set of node addresses.
//
// It is plain static data that needs no constructor or destructor, so it works
// whatever the order of start-up and exit code; its table is freed when the last
// node goes, so unloading the library (which deletes the tree) leaves nothing
// behind.
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "StsMan/StsTreeInternal.h"

namespace {

class CLiveNodes {
 public:
  void Insert(const void* p) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if ((m_count + 1) * 2 > m_capacity) Grow();
    Place(m_slots, m_capacity, p);
    ++m_count;
  }

  void Erase(const void* p) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_capacity == 0) return;
    size_t i = Find(p);
    if (m_slots[i] == nullptr) return;
    // Backward-shift deletion: later members of the probe run move up.
    m_slots[i] = nullptr;
    for (size_t j = Next(i); m_slots[j] != nullptr; j = Next(j)) {
      const size_t home = Home(m_slots[j], m_capacity);
      const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
      if (!between) {
        m_slots[i] = m_slots[j];
        m_slots[j] = nullptr;
        i = j;
      }
    }
    if (--m_count == 0) {
      std::free(m_slots);
      m_slots = nullptr;
      m_capacity = 0;
    }
  }

  bool Contains(const void* p) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_capacity != 0 && m_slots[Find(p)] == p;
  }

 private:
  static size_t Home(const void* p, size_t capacity) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ull) & (capacity - 1);
  }
  size_t Next(size_t i) const { return (i + 1) & (m_capacity - 1); }

  // The slot holding p, or the empty slot where its probe run ends.
  size_t Find(const void* p) const {
    size_t i = Home(p, m_capacity);
    while (m_slots[i] != nullptr && m_slots[i] != p) i = Next(i);
    return i;
  }

  static void Place(const void** slots, size_t capacity, const void* p) {
    size_t i = Home(p, capacity);
    while (slots[i] != nullptr) i = (i + 1) & (capacity - 1);
    slots[i] = p;
  }

  void Grow() {
    const size_t capacity = m_capacity == 0 ? 64 : m_capacity * 2;
    auto** slots = static_cast<const void**>(std::calloc(capacity, sizeof(void*)));
    if (slots == nullptr) throw std::bad_alloc();
    for (size_t i = 0; i < m_capacity; ++i) {
      if (m_slots[i] != nullptr) Place(slots, capacity, m_slots[i]);
    }
    std::free(m_slots);
    m_slots = slots;
    m_capacity = capacity;
  }

  std::mutex m_mutex;
  const void** m_slots = nullptr;
  size_t m_capacity = 0;  // a power of two, or 0
  size_t m_count = 0;
};

constinit CLiveNodes g_live;

}  // namespace

void CStsTreeOps::Register(const CStsTreeNode* n) { g_live.Insert(n); }

void CStsTreeOps::Unregister(const CStsTreeNode* n) { g_live.Erase(n); }

bool CStsTreeOps::IsLive(const CStsTreeNode* n) { return g_live.Contains(n); }
