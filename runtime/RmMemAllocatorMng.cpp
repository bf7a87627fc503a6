// The allocator registry, its allocators' base class, and the library's instance.
#include <atomic>
#include <new>
#include <vector>

#include "Engine/Include/RmMemAllocator.h"
#include "Engine/Include/RmMemLeak.h"
#include "Engine/Include/VekCS.h"
#include "Engine/Include/VekErrCodes.h"
#include "runtime/RmAllocInit.h"
#include "runtime/RmAllocator.h"
#include "runtime/RmCS.h"
#include "runtime/RmLoadTimeStorage.h"

// Keeps a list of live allocators so that their statistics can be gathered and their spare memory
// released in one pass. build_allocator_registry publishes the registry through an atomic pointer;
// from then on, constructing a CRmMemAllocator by name enters it in the list and destroying it
// takes it out. The list holds plain pointers and owns none of the allocators. Registering,
// unregistering and both passes hold the registry's section through Held.
struct CRmMemAllocatorMng::List {
  std::vector<CRmMemAllocator*, vek::RmAllocator<CRmMemAllocator*>> items;
};

// Holds the registry's lock for a scope.
struct CRmMemAllocatorMng::Held {
  explicit Held(CRmMemAllocatorMng* mng) noexcept : m_mng(mng) { m_mng->_Enter(); }
  ~Held() { m_mng->_Leave(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  CRmMemAllocatorMng* m_mng;
};

namespace {

constexpr const char* kDefaultName = "RmMemLeak.h";

// The library's registry, built and destroyed at its fixed places in the load order.
constinit vek::RmLoadTimeStorage<CRmMemAllocatorMng> g_storage;
// Null before the registry is built, after a failed build and once teardown begins, so users must
// test it.
std::atomic<CRmMemAllocatorMng*> g_registry{nullptr};

}  // namespace

void CRmMemAllocatorInfo::Clear() noexcept {
  m_pName = nullptr;
  for (uint64_t& c : m_Counters) c = 0;
}

CRmMemAllocatorMng::CRmMemAllocatorMng() : m_pList(nullptr), m_pSection(nullptr) {
  m_pList = new (std::nothrow) List;
  m_pSection = static_cast<CRITICAL_SECTION*>(D_RmAlloc(sizeof(CRITICAL_SECTION)));
  // Both allocations are tried before either is tested, so one cleanup serves both failures:
  // delete and D_RmFree accept null. The section is initialised last, which leaves nothing to undo
  // here.
  if (m_pList == nullptr || m_pSection == nullptr) {
    delete m_pList;
    D_RmFree(m_pSection);
    throw MEM_NOTENOUGH_ERR;
  }
  kVekInitCS(m_pSection);
}

CRmMemAllocatorMng::~CRmMemAllocatorMng() {
  delete m_pList;
  kVekDeleteCS(m_pSection);
  D_RmFree(m_pSection);
}

// Not traced: the registry is a diagnostic of the memory traces themselves.
void CRmMemAllocatorMng::_Enter() {
  if (vek::cs_live(m_pSection)) vek::platform::mutex_lock(&m_pSection->m_Mutex);
}

void CRmMemAllocatorMng::_Leave() {
  if (vek::cs_live(m_pSection)) vek::platform::mutex_unlock(&m_pSection->m_Mutex);
}

bool CRmMemAllocatorMng::RegisterAllocator(CRmMemAllocator* allocator) {
  Held held(this);
  for (CRmMemAllocator* a : m_pList->items) {
    // A second entry would outlive its allocator, since unregistering erases one match only.
    if (a == allocator) return false;
  }
  try {
    m_pList->items.push_back(allocator);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// False means the list was empty; an allocator not found among others still gives true.
bool CRmMemAllocatorMng::UnRegisterAllocator(CRmMemAllocator* allocator) {
  Held held(this);
  auto& items = m_pList->items;
  if (items.empty()) return false;
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (*it == allocator) {
      items.erase(it);
      break;
    }
  }
  return true;
}

bool CRmMemAllocatorMng::GetAllocatorStat(std::list<CRmMemAllocatorInfo>& stat) {
  stat.clear();
  bool any = false;
  Held held(this);
  // By index: an allocator's callback may register or unregister others.
  for (size_t i = 0; i < m_pList->items.size(); ++i) {
    CRmMemAllocatorInfo info;
    if (!m_pList->items[i]->GetAllocatorInfo(info)) continue;
    stat.push_back(info);
    any = true;
  }
  return any;
}

void CRmMemAllocatorMng::TryToReleaseUnused() {
  Held held(this);
  for (size_t i = 0; i < m_pList->items.size(); ++i) m_pList->items[i]->TryToReleaseUnused();
}

VEK_API CRmMemAllocatorMng* RmGetGlobalMemAllocatorMng() {
  return g_registry.load(std::memory_order_acquire);
}

// ---- CRmMemAllocator ------------------------------------------------------------

CRmMemAllocator::CRmMemAllocator(const char* name)
    : m_pName(D_rm_strdup(name != nullptr ? name : kDefaultName)) {
  if (CRmMemAllocatorMng* registry = RmGetGlobalMemAllocatorMng()) registry->RegisterAllocator(this);
}

CRmMemAllocator::CRmMemAllocator() : CRmMemAllocator(kDefaultName) {}

CRmMemAllocator::CRmMemAllocator(const CRmMemAllocator& other) : m_pName(D_rm_strdup(other.m_pName)) {}

CRmMemAllocator& CRmMemAllocator::operator=(const CRmMemAllocator& other) {
  if (this != &other) {
    // Copied before the old name is freed; if the copy fails, the name becomes null. Registration
    // goes by address and is untouched.
    char* name = D_rm_strdup(other.m_pName);
    D_RmFree(m_pName);
    m_pName = name;
  }
  return *this;
}

CRmMemAllocator::~CRmMemAllocator() {
  if (CRmMemAllocatorMng* registry = RmGetGlobalMemAllocatorMng()) registry->UnRegisterAllocator(this);
  D_RmFree(m_pName);
}

bool CRmMemAllocator::GetAllocatorInfo(CRmMemAllocatorInfo& info) {
  info.Clear();
  // Lends the allocator's own string: the info's name must not be read after the allocator is
  // destroyed or assigned to.
  info.m_pName = m_pName;
  return true;
}

void CRmMemAllocator::TryToReleaseUnused() {}

// ---- Load-time row 9 --------------------------------------------------------------

namespace vek {

void build_allocator_registry() noexcept {
  try {
    // The release store follows construction and pairs with the getter's acquire load, so a thread
    // that sees the pointer sees a finished registry.
    g_registry.store(new (&g_storage.object) CRmMemAllocatorMng(), std::memory_order_release);
  } catch (VEKERR) {
    // Without a registry allocators simply stay unlisted.
  }
}

void destroy_allocator_registry() noexcept {
  // The pointer is cleared first, so allocators destroyed later find null and skip unregistering
  // instead of touching a dead registry.
  CRmMemAllocatorMng* registry = g_registry.exchange(nullptr, std::memory_order_acq_rel);
  if (registry != nullptr) registry->~CRmMemAllocatorMng();
}

}  // namespace vek
