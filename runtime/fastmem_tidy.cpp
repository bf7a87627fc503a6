// The small-block allocator's tidy-up: per class, find the chunks whose blocks are
// all free and make them spare; then trim each pool to its spare number.
//
// Allocation and freeing go on meanwhile. A class is tidied on its detached lists:
// blocks freed during the pass land on the emptied free list and their chunks
// count as in use, so a chunk is only made spare when every one of its blocks was
// on the detached list, where no other thread can reach it.
#include <algorithm>
#include <cstring>

#include "Engine/Include/RmFastMem.h"
#include "Engine/Include/RmMemLeak.h"
#include "Engine/Include/VekCS.h"
#include "runtime/FastMemState.h"
#include "runtime/RmSListOps.h"

namespace vek::fastmem {
namespace {

// One chunk of the class being tidied, with the bitmap of its blocks (1: in use).
struct chunk_record {
  k_slist_item* chunk;
  uintptr_t first;  // address of block 0
  uintptr_t end;    // end of the last whole block
  uint32_t* bits;
};

// Bitmap bytes per chunk: one bit per block, rounded up to whole 32-bit words.
constexpr size_t bitmap_bytes(int cls) noexcept {
  const size_t per_byte = 64 * static_cast<size_t>(cls);  // 8 blocks of 8 * cls bytes
  return ((kPoolChunkSize[kClassPool[cls - 1]] + per_byte - 1) / per_byte + 3) & ~size_t{3};
}

inline void clear_bit(uint32_t* bits, size_t i) noexcept { bits[i / 32] &= ~(uint32_t{1} << (i % 32)); }
inline bool bit(const uint32_t* bits, size_t i) noexcept { return (bits[i / 32] >> (i % 32)) & 1; }

// Pushes a detached chain back as it is.
void push_back_chain(k_slist_header* h, k_slist_item* first) noexcept {
  if (first == nullptr) return;
  uint64_t n = 1;
  k_slist_item* last = first;
  while (last->Next != nullptr) {
    last = last->Next;
    ++n;
  }
  k_interlocked_push_items_slist(h, first, n, last);
}

// Builds a chain in address order: append() adds one item at the end.
class chain_builder {
 public:
  void append(k_slist_item* item) noexcept {
    if (m_last != nullptr) {
      m_last->Next = item;
    } else {
      m_first = item;
    }
    m_last = item;
    ++m_count;
  }
  void push(k_slist_header* h) noexcept {
    if (m_first != nullptr) k_interlocked_push_items_slist(h, m_first, m_count, m_last);
  }

 private:
  k_slist_item* m_first = nullptr;
  k_slist_item* m_last = nullptr;
  uint64_t m_count = 0;
};

// The record whose blocks hold addr, or null (records sorted by first block).
chunk_record* find_chunk(chunk_record* records, size_t n, uintptr_t addr) noexcept {
  chunk_record* after = std::upper_bound(records, records + n, addr,
                                         [](uintptr_t a, const chunk_record& r) { return a < r.first; });
  if (after == records) return nullptr;
  chunk_record* r = after - 1;
  return addr < r->end ? r : nullptr;
}

void trim_pools() noexcept {
  ClassRecord* classes = g_classes.load(std::memory_order_acquire);
  PoolRecord* pools = g_pools.load(std::memory_order_acquire);
  if (classes == nullptr || pools == nullptr) return;
  for (int p = 0; p < kPools; ++p) {
    uint64_t count = list_count(&pools[p].spare);
    for (int c = 1; c <= kClasses; ++c) {
      if (kClassPool[c - 1] == p) count += list_count(&classes[c - 1].chunks);
    }
    for (; count > kPoolSpare[p]; --count) {
      k_slist_item* chunk = k_interlocked_pop_item_slist(&pools[p].spare);
      if (chunk == nullptr) break;
      release_chunk(pools[p], p, chunk);
    }
  }
}

}  // namespace

uint64_t list_count(k_slist_header* h) noexcept {
  if (slist_current_layout() == slist_layout::wide) return slist_ops(slist_layout::wide).depth(h);
  // The compact head's depth is cut to a few bits: count the chain itself.
  k_slist_item* first = k_interlocked_pop_all_slist(h);
  uint64_t n = 0;
  for (k_slist_item* i = first; i != nullptr; i = i->Next) ++n;
  push_back_chain(h, first);
  return n;
}

void tidy_class(int cls) noexcept {
  ClassRecord* classes = g_classes.load(std::memory_order_acquire);
  PoolRecord* pools = g_pools.load(std::memory_order_acquire);
  if (classes == nullptr || pools == nullptr) return;
  ClassRecord& record = classes[cls - 1];
  PoolRecord& pool = pools[kClassPool[cls - 1]];

  k_slist_item* free_blocks = k_interlocked_pop_all_slist(&record.free);
  if (free_blocks == nullptr) return;
  k_slist_item* chunks = k_interlocked_pop_all_slist(&record.chunks);
  size_t n = 0;
  for (k_slist_item* c = chunks; c != nullptr; c = c->Next) ++n;

  const size_t s = block_size(cls);
  const size_t blocks = blocks_per_chunk(cls);
  const size_t bytes = bitmap_bytes(cls);
  auto* records =
      n != 0 ? static_cast<chunk_record*>(D_RmAlloc(n * (sizeof(chunk_record) + bytes))) : nullptr;
  if (records == nullptr) {
    // No chunks (the blocks came from elsewhere) or no work area (D_RmAlloc wrote
    // the "MEM!" line): everything goes back unchanged.
    push_back_chain(&record.free, free_blocks);
    push_back_chain(&record.chunks, chunks);
    return;
  }

  auto* bitmaps = reinterpret_cast<uint32_t*>(records + n);
  size_t i = 0;
  for (k_slist_item* c = chunks; c != nullptr; c = c->Next, ++i) {
    chunk_record& r = records[i];
    r.chunk = c;
    r.first = reinterpret_cast<uintptr_t>(c) + first_block_offset(cls);
    r.end = r.first + blocks * s;
    r.bits = bitmaps + i * (bytes / 4);
    // All in use, then the bits past the last whole block clear.
    std::memset(r.bits, 0xFF, bytes);
    for (size_t b = blocks; b < bytes * 8; ++b) clear_bit(r.bits, b);
  }
  std::sort(records, records + n,
            [](const chunk_record& a, const chunk_record& b) { return a.first < b.first; });

  // A block in no chunk of the class (given to the wrong class, or from before the
  // tables existed) goes back as it is.
  chain_builder strays;
  for (k_slist_item* b = free_blocks; b != nullptr;) {
    k_slist_item* next = b->Next;
    uintptr_t addr = reinterpret_cast<uintptr_t>(b);
    if (chunk_record* r = find_chunk(records, n, addr)) {
      clear_bit(r->bits, (addr - r->first) / s);
    } else {
      strays.append(b);
    }
    b = next;
  }

  chain_builder kept_chunks;
  chain_builder runs;
  const size_t words = bytes / 4;
  for (size_t k = 0; k < n; ++k) {
    chunk_record& r = records[k];
    bool all_free = true;
    for (size_t w = 0; w < words && all_free; ++w) all_free = r.bits[w] == 0;
    if (all_free) {
      k_interlocked_push_items_slist(&pool.spare, r.chunk, 1, nullptr);
      continue;
    }
    kept_chunks.append(r.chunk);
    // Free blocks in address order, one run after the other.
    for (size_t b = 0; b < blocks;) {
      if (b % 32 == 0 && r.bits[b / 32] == UINT32_MAX) {
        b += 32;
        continue;
      }
      if (!bit(r.bits, b)) runs.append(reinterpret_cast<k_slist_item*>(r.first + b * s));
      ++b;
    }
  }
  strays.push(&record.free);
  runs.push(&record.free);
  kept_chunks.push(&record.chunks);
  D_RmFree(records);
}

}  // namespace vek::fastmem

using namespace vek::fastmem;

extern "C" {

VEK_API void tidyup_fastmem(void) {
  TRY_ENTER_CRITICAL_SECTION tidy(g_tidy_section);
  if (!tidy.entered()) return;
  if (g_classes.load(std::memory_order_acquire) == nullptr) return;
  run_workers();
  trim_pools();
}

VEK_API bool InitTidyUpMT(void) { return true; }

VEK_API bool QuitTidyUpMT(void) {
  ENTER_CRITICAL_SECTION tidy(g_tidy_section);
  stop_workers();
  return true;
}

}  // extern "C"
