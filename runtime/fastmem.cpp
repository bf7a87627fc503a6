// The small-block allocator: sixteen size classes of 8-byte steps served from
// lock-free free lists, carved from chunks of three pools; strings with a length
// byte; start and stop.
//
// Chunks are page mappings of their own, never heap blocks: a pop may read the
// link of a block whose chunk the tidy-up just gave back, so a chunk's address
// range must stay readable while the allocator runs. Giving a chunk back discards
// its pages and keeps the range for the pool's next chunk; only the stop unmaps.
#include <cstring>

#include "Engine/Include/ILogModule.h"
#include "Engine/Include/RmFastMem.h"
#include "Engine/Include/RmMemLeak.h"
#include "platform/Mutex.h"
#include "platform/Pages.h"
#include "runtime/FastMemState.h"
#include "runtime/RmAllocInit.h"
#include "runtime/RmMemReport.h"

namespace vek {

// Reaches CFastMemCTDT's start marker for the allocation path.
struct FastMemAccess {
  static unsigned marker() noexcept { return __atomic_load_n(&CFastMemCTDT::m_inited, __ATOMIC_ACQUIRE); }
};

namespace fastmem {

std::atomic<ClassRecord*> g_classes{nullptr};
std::atomic<PoolRecord*> g_pools{nullptr};
constinit RmLoadTimeSection g_tidy_section;

namespace {

// Guards the start and stop, and the callback list.
constinit platform::recursive_mutex g_life = VEK_RECURSIVE_MUTEX_INIT;

// Set once the tables were made: from then on a block of up to 128 bytes freed
// while there are no tables belonged to a chunk that is gone.
std::atomic<bool> g_tables_made{false};

std::atomic<uint64_t> g_chunks_mapped{0};
std::atomic<uint64_t> g_chunks_released{0};

class life_lock {
 public:
  life_lock() noexcept { platform::mutex_lock(&g_life); }
  ~life_lock() { platform::mutex_unlock(&g_life); }
  life_lock(const life_lock&) = delete;
  life_lock& operator=(const life_lock&) = delete;
};

inline int class_of(size_t size) noexcept { return static_cast<int>((size + 7) >> 3); }

void log_line(int level, int line, const char* text) noexcept {
  if (ILogModule* log = log_module(VEKMOD_DEFAULT)) log->Print(level, "fastmem", line, "%s", text);
}

// A chunk for pool p: a spare one, else a released one, else a new mapping.
k_slist_item* take_chunk(int p) noexcept {
  PoolRecord& pool = g_pools.load(std::memory_order_acquire)[p];
  if (k_slist_item* chunk = k_interlocked_pop_item_slist(&pool.spare)) return chunk;
  if (k_slist_item* chunk = k_interlocked_pop_item_slist(&pool.released)) return chunk;
  void* mapped = platform::pages_map(kPoolChunkSize[p]);
  if (mapped == nullptr) return nullptr;
  g_chunks_mapped.fetch_add(1, std::memory_order_relaxed);
  return static_cast<k_slist_item*>(mapped);
}

// The class's free list ran dry: carve a whole chunk, keep its first block and
// push the rest as one chain.
[[gnu::noinline]] void* refill(int cls, ClassRecord& record) noexcept {
  const int p = kClassPool[cls - 1];
  k_slist_item* chunk = take_chunk(p);
  if (chunk == nullptr) {
    report_out_of_memory();
    log_line(llFatalError, 398, "Out of memory for block in alloc_small");
    return nullptr;
  }
  k_interlocked_push_items_slist(&record.chunks, chunk, 1, nullptr);

  const size_t s = block_size(cls);
  const size_t n = blocks_per_chunk(cls);
  char* first = reinterpret_cast<char*>(chunk) + first_block_offset(cls);
  char* block = first + s;
  for (size_t i = 1; i + 1 < n; ++i, block += s) {
    reinterpret_cast<k_slist_item*>(block)->Next = reinterpret_cast<k_slist_item*>(block + s);
  }
  k_interlocked_push_items_slist(&record.free, reinterpret_cast<k_slist_item*>(first + s), n - 1,
                                 reinterpret_cast<k_slist_item*>(block));
  return first;
}

void* alloc_without_tables(size_t size) noexcept {
  // Nothing started the allocator yet (a load-time object that runs before its
  // row): start it now rather than mix heap blocks into its classes later.
  if (FastMemAccess::marker() == 0) {
    CFastMemCTDT::Init();
    if (g_classes.load(std::memory_order_acquire) != nullptr) return D_alloc_small(size);
  }
  return D_RmAlloc(size);
}

void free_without_tables(void* p) noexcept {
  // Before any table existed every block came from the heap. After a stop the
  // small blocks went with their chunks.
  if (!g_tables_made.load(std::memory_order_acquire)) D_RmFree(p);
}

void unmap_chain(k_slist_item* chunk, size_t size) noexcept {
  while (chunk != nullptr) {
    k_slist_item* next = chunk->Next;
    platform::pages_unmap(chunk, size);
    g_chunks_mapped.fetch_sub(1, std::memory_order_relaxed);
    chunk = next;
  }
}

// Detaches and frees both tables with every chunk; false when they did not exist.
bool free_tables() noexcept {
  ENTER_CRITICAL_SECTION tidy(g_tidy_section);  // no tidy-up pass runs meanwhile
  ClassRecord* classes = g_classes.exchange(nullptr, std::memory_order_acq_rel);
  PoolRecord* pools = g_pools.exchange(nullptr, std::memory_order_acq_rel);
  if (classes == nullptr || pools == nullptr) {
    D_RmFreePad2n(classes);
    D_RmFreePad2n(pools);
    return false;
  }
  for (int c = 1; c <= kClasses; ++c) {
    unmap_chain(k_interlocked_pop_all_slist(&classes[c - 1].chunks), kPoolChunkSize[kClassPool[c - 1]]);
  }
  for (int p = 0; p < kPools; ++p) {
    unmap_chain(k_interlocked_pop_all_slist(&pools[p].spare), kPoolChunkSize[p]);
    unmap_chain(k_interlocked_pop_all_slist(&pools[p].released), kPoolChunkSize[p]);
  }
  D_RmFreePad2n(classes);
  D_RmFreePad2n(pools);
  return true;
}

uint64_t depth_of_class_list(int cls, k_slist_header ClassRecord::*list) noexcept {
  ClassRecord* classes = g_classes.load(std::memory_order_acquire);
  return classes != nullptr ? list_count(&(classes[cls - 1].*list)) : 0;
}

}  // namespace

void release_chunk(PoolRecord& pool, int poolIndex, k_slist_item* chunk) noexcept {
  // The first page keeps the link word; the rest goes back to the system.
  const size_t page = platform::page_size();
  if (kPoolChunkSize[poolIndex] > page)
    platform::pages_discard(reinterpret_cast<char*>(chunk) + page, kPoolChunkSize[poolIndex] - page);
  k_interlocked_push_items_slist(&pool.released, chunk, 1, nullptr);
  g_chunks_released.fetch_add(1, std::memory_order_relaxed);
}

Counts counts() noexcept {
  return {g_chunks_mapped.load(std::memory_order_relaxed), g_chunks_released.load(std::memory_order_relaxed)};
}

uint64_t spare_chunks(int pool) noexcept {
  PoolRecord* pools = g_pools.load(std::memory_order_acquire);
  return pools != nullptr ? list_count(&pools[pool].spare) : 0;
}
uint64_t class_chunks(int cls) noexcept { return depth_of_class_list(cls, &ClassRecord::chunks); }
uint64_t class_free_blocks(int cls) noexcept { return depth_of_class_list(cls, &ClassRecord::free); }

}  // namespace fastmem

// ---- Load-time row 1 and row 6 ------------------------------------------------

void build_tidy_up_section() noexcept { fastmem::g_tidy_section.Build(); }
void delete_tidy_up_section() noexcept { fastmem::g_tidy_section.Destroy(); }
void start_small_block_allocator() noexcept { CFastMemCTDT::Init(); }
void stop_small_block_allocator() noexcept { CFastMemCTDT::UnInit(); }

}  // namespace vek

using namespace vek::fastmem;

extern "C" {

VEK_API void* D_alloc_small(size_t size) {
  if (size == 0) return nullptr;
  if (size > kMaxSmall) return D_RmAlloc(size);
  ClassRecord* classes = g_classes.load(std::memory_order_acquire);
  if (__builtin_expect(classes == nullptr, 0)) return alloc_without_tables(size);
  const int cls = class_of(size);
  ClassRecord& record = classes[cls - 1];
  if (k_slist_item* block = k_interlocked_pop_item_slist(&record.free)) return block;
  return refill(cls, record);
}

VEK_API void D_free_small(void* p, size_t size) {
  if (p == nullptr || size == 0) return;
  if (size > kMaxSmall) {
    D_RmFree(p);
    return;
  }
  ClassRecord* classes = g_classes.load(std::memory_order_acquire);
  if (__builtin_expect(classes == nullptr, 0)) {
    free_without_tables(p);
    return;
  }
  k_interlocked_push_items_slist(&classes[class_of(size) - 1].free, static_cast<k_slist_item*>(p), 1,
                                 nullptr);
}

VEK_API char* D_alloc_str(size_t n) {
  if (n == 0) return nullptr;
  if (n <= 126) {
    auto* block = static_cast<unsigned char*>(D_alloc_small(n + 1));
    if (block == nullptr) return nullptr;
    block[0] = static_cast<unsigned char>(n + 1);
    return reinterpret_cast<char*>(block + 1);
  }
  auto* block = n < SIZE_MAX ? static_cast<unsigned char*>(D_RmAlloc(n + 1)) : nullptr;
  if (block == nullptr) {
    log_line(llFatalError, 804, "Out of memory in alloc_str");
    return nullptr;
  }
  block[0] = 0;
  return reinterpret_cast<char*>(block + 1);
}

VEK_API void free_str(char* s) {
  if (s == nullptr) return;
  unsigned char* block = reinterpret_cast<unsigned char*>(s) - 1;
  const unsigned char length = block[0];
  if (length == 0) {
    D_RmFree(block);
  } else if (length <= 127) {
    D_free_small(block, length);
  }
}

VEK_API bool InitFastMem(void) {
  life_lock lock;
  if (g_classes.load(std::memory_order_acquire) != nullptr) return false;
  // Zero-filled: every list starts empty.
  auto* pools = static_cast<PoolRecord*>(D_RmAllocPad2n(4, sizeof(PoolRecord) * kPools));
  auto* classes = static_cast<ClassRecord*>(D_RmAllocPad2n(4, sizeof(ClassRecord) * kClasses));
  if (pools == nullptr || classes == nullptr) {
    D_RmFreePad2n(pools);
    D_RmFreePad2n(classes);
    return false;
  }
  g_pools.store(pools, std::memory_order_release);
  g_tables_made.store(true, std::memory_order_release);
  g_classes.store(classes, std::memory_order_release);
  return true;
}

VEK_API bool UnInitFastMem(void) {
  life_lock lock;
  return free_tables();
}

}  // extern "C"

// ---- CFastMemCTDT ---------------------------------------------------------------

unsigned CFastMemCTDT::m_inited = 0;
void (*CFastMemCTDT::m_clientUnInitFuncs[CFastMemCTDT::CLIENTUNINITFUNC_MAX_NUM])() = {};
int CFastMemCTDT::m_clientUnInitFuncNum = 0;

void CFastMemCTDT::Init() {
  life_lock lock;
  if (__atomic_load_n(&m_inited, __ATOMIC_ACQUIRE) == INITED_MAGIC) return;
  __atomic_store_n(&m_inited, INITED_MAGIC, __ATOMIC_RELEASE);
  InitFastMem();
}

void CFastMemCTDT::UnInit() {
  life_lock lock;
  if (__atomic_load_n(&m_inited, __ATOMIC_ACQUIRE) != INITED_MAGIC) return;
  __atomic_store_n(&m_inited, UNINITED_MAGIC, __ATOMIC_RELEASE);
  // The workers run code of this library: they must be gone before it can be
  // unloaded, and before the chunks they tidy are freed.
  QuitTidyUpMT();
  for (int i = m_clientUnInitFuncNum - 1; i >= 0; --i) m_clientUnInitFuncs[i]();
  free_tables();
}

bool CFastMemCTDT::RegisterClientUnInitFunc(void (*func)()) {
  life_lock lock;
  if (m_clientUnInitFuncNum >= CLIENTUNINITFUNC_MAX_NUM) return false;
  m_clientUnInitFuncs[m_clientUnInitFuncNum++] = func;
  return true;
}

bool CFastMemCTDT::UnRegisterClientUnInitFunc(void (*func)()) {
  life_lock lock;
  for (int i = 0; i < m_clientUnInitFuncNum; ++i) {
    if (m_clientUnInitFuncs[i] != func) continue;
    for (int j = i + 1; j < m_clientUnInitFuncNum; ++j) m_clientUnInitFuncs[j - 1] = m_clientUnInitFuncs[j];
    m_clientUnInitFuncs[--m_clientUnInitFuncNum] = nullptr;
    break;
  }
  return true;
}
