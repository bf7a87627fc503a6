// Lock-free singly linked lists in two head layouts, chosen once per process, and
// the interlocked counters.
//
// Every push adds 1 to the head's sequence, so a head that was popped and pushed
// back between a reader's load and its exchange compares unequal and a stale link
// is never installed. A pop reads the link of an item that another thread may
// have popped and reused meanwhile; the value is then wrong but the exchange
// fails. The read itself must not fault, which is why items stay mapped memory
// while lists can reach them (the small-block allocator never unmaps a chunk
// while it runs).
#include <atomic>

#include "platform/Processor.h"
#include "runtime/RmSListOps.h"

namespace vek {
namespace {

// The racy link read is the one access the race detector must not see: it is
// expected to race with the owner of a popped item. The detector still sees the
// atomic exchanges that order everything else.
#if defined(__SANITIZE_THREAD__)
#define VEK_LINK_READ __attribute__((noinline, no_sanitize("thread")))
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEK_LINK_READ __attribute__((noinline, no_sanitize("thread")))
#endif
#endif
#ifndef VEK_LINK_READ
#define VEK_LINK_READ inline
#endif

VEK_LINK_READ k_slist_item* read_link(const k_slist_item* item) noexcept { return item->Next; }

inline uint64_t load_word(const k_slist_header* h, int i) noexcept {
  return __atomic_load_n(&h->Word[i], __ATOMIC_ACQUIRE);
}

inline k_slist_item* chain_end(k_slist_item* first, k_slist_item* last) noexcept {
  return last != nullptr ? last : first;
}

// ---- Wide layout: word 0 the first item, word 1 depth (bits 0..47) and sequence
// (bits 48..63), changed together by one 16-byte compare-and-exchange.

constexpr uint64_t kWideDepthMask = (uint64_t{1} << 48) - 1;
constexpr uint64_t kWideSeqOne = uint64_t{1} << 48;

#if defined(__x86_64__)
__extension__ typedef unsigned __int128 u128;

// Every function of the wide layout is compiled for the instruction, so that the
// exchange is inlined as cmpxchg16b wherever it lands.
#define VEK_WIDE __attribute__((target("cx16")))

VEK_WIDE inline bool cas_wide(k_slist_header* h, uint64_t old0, uint64_t old1, uint64_t new0,
                              uint64_t new1) noexcept {
  u128 expected = (static_cast<u128>(old1) << 64) | old0;
  u128 desired = (static_cast<u128>(new1) << 64) | new0;
  return __sync_bool_compare_and_swap(reinterpret_cast<u128*>(h->Word), expected, desired);
}

k_slist_item* wide_first(k_slist_header* h) noexcept {
  return reinterpret_cast<k_slist_item*>(load_word(h, 0));
}

VEK_WIDE k_slist_item* wide_push(k_slist_header* h, k_slist_item* first, uint64_t count,
                                 k_slist_item* last) noexcept {
  k_slist_item* end = chain_end(first, last);
  for (;;) {
    uint64_t w1 = load_word(h, 1);
    uint64_t w0 = load_word(h, 0);
    end->Next = reinterpret_cast<k_slist_item*>(w0);
    uint64_t n1 = ((w1 + count) & kWideDepthMask) | ((w1 & ~kWideDepthMask) + kWideSeqOne);
    if (cas_wide(h, w0, w1, reinterpret_cast<uint64_t>(first), n1))
      return reinterpret_cast<k_slist_item*>(w0);
  }
}

VEK_WIDE k_slist_item* wide_pop(k_slist_header* h) noexcept {
  for (;;) {
    uint64_t w1 = load_word(h, 1);
    uint64_t w0 = load_word(h, 0);
    if (w0 == 0) return nullptr;
    k_slist_item* next = read_link(reinterpret_cast<k_slist_item*>(w0));
    uint64_t n1 = ((w1 - 1) & kWideDepthMask) | (w1 & ~kWideDepthMask);
    if (cas_wide(h, w0, w1, reinterpret_cast<uint64_t>(next), n1)) return reinterpret_cast<k_slist_item*>(w0);
  }
}

VEK_WIDE k_slist_item* wide_pop_all(k_slist_header* h) noexcept {
  for (;;) {
    uint64_t w1 = load_word(h, 1);
    uint64_t w0 = load_word(h, 0);
    if (w0 == 0) return nullptr;
    if (cas_wide(h, w0, w1, 0, w1 & ~kWideDepthMask)) return reinterpret_cast<k_slist_item*>(w0);
  }
}

uint64_t wide_depth(const k_slist_header* h) noexcept { return load_word(h, 1) & kWideDepthMask; }
#endif

// ---- Compact layout: one word, bits 20..63 the first item's address bits 3..46,
// bits 10..19 the sequence, bits 0..9 the depth. Sequence and depth change as one
// 20-bit field: a push adds 2^10 + count, a pop subtracts 1.

constexpr int kCompactAddrShift = 17;  // address bit 3 lands on bit 20
constexpr uint64_t kCompactLowMask = (uint64_t{1} << 20) - 1;
constexpr uint64_t kCompactDepthMask = (uint64_t{1} << 10) - 1;
constexpr uint64_t kCompactSeqOne = uint64_t{1} << 10;

inline k_slist_item* compact_item(uint64_t w) noexcept {
  return reinterpret_cast<k_slist_item*>((w >> kCompactAddrShift) & ~uint64_t{7});
}

inline uint64_t compact_word(const k_slist_item* item, uint64_t low) noexcept {
  return (reinterpret_cast<uint64_t>(item) << kCompactAddrShift) | (low & kCompactLowMask);
}

inline bool cas_compact(k_slist_header* h, uint64_t expected, uint64_t desired) noexcept {
  return __atomic_compare_exchange_n(&h->Word[0], &expected, desired, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE);
}

k_slist_item* compact_first(k_slist_header* h) noexcept { return compact_item(load_word(h, 0)); }

k_slist_item* compact_push(k_slist_header* h, k_slist_item* first, uint64_t count,
                           k_slist_item* last) noexcept {
  k_slist_item* end = chain_end(first, last);
  for (;;) {
    uint64_t w = load_word(h, 0);
    end->Next = compact_item(w);
    uint64_t low = (w & kCompactLowMask) + kCompactSeqOne + (count & kCompactDepthMask);
    if (cas_compact(h, w, compact_word(first, low))) return compact_item(w);
  }
}

k_slist_item* compact_pop(k_slist_header* h) noexcept {
  for (;;) {
    uint64_t w = load_word(h, 0);
    k_slist_item* item = compact_item(w);
    if (item == nullptr) return nullptr;
    k_slist_item* next = read_link(item);
    if (cas_compact(h, w, compact_word(next, (w & kCompactLowMask) - 1))) return item;
  }
}

k_slist_item* compact_pop_all(k_slist_header* h) noexcept {
  for (;;) {
    uint64_t w = load_word(h, 0);
    k_slist_item* item = compact_item(w);
    if (item == nullptr) return nullptr;
    if (cas_compact(h, w, w & kCompactLowMask & ~kCompactDepthMask)) return item;
  }
}

uint64_t compact_depth(const k_slist_header* h) noexcept { return load_word(h, 0) & kCompactDepthMask; }

constexpr SListOps kCompactOps = {&compact_first, &compact_push, &compact_pop, &compact_pop_all,
                                  &compact_depth};
#if defined(__x86_64__)
constexpr SListOps kWideOps = {&wide_first, &wide_push, &wide_pop, &wide_pop_all, &wide_depth};
#endif

// ---- The choice: the table starts at entries that choose the layout and then
// continue into the chosen one; later calls go straight to it.

const SListOps& startup_choose() noexcept;

k_slist_item* startup_first(k_slist_header* h) noexcept { return startup_choose().first(h); }
k_slist_item* startup_push(k_slist_header* h, k_slist_item* first, uint64_t count,
                           k_slist_item* last) noexcept {
  return startup_choose().push(h, first, count, last);
}
k_slist_item* startup_pop(k_slist_header* h) noexcept { return startup_choose().pop(h); }
k_slist_item* startup_pop_all(k_slist_header* h) noexcept { return startup_choose().pop_all(h); }
uint64_t startup_depth(const k_slist_header* h) noexcept { return startup_choose().depth(h); }

constexpr SListOps kStartupOps = {&startup_first, &startup_push, &startup_pop, &startup_pop_all,
                                  &startup_depth};

std::atomic<const SListOps*> g_ops{&kStartupOps};

// Installs ops unless a layout was chosen already; returns the table in force.
const SListOps& install(const SListOps* ops) noexcept {
  const SListOps* expected = &kStartupOps;
  if (g_ops.compare_exchange_strong(expected, ops, std::memory_order_acq_rel)) return *ops;
  return *expected;
}

const SListOps& startup_choose() noexcept {
  return install(&slist_ops(slist_wide_supported() ? slist_layout::wide : slist_layout::compact));
}

inline const SListOps& ops() noexcept { return *g_ops.load(std::memory_order_acquire); }

}  // namespace

const SListOps& slist_ops(slist_layout layout) noexcept {
#if defined(__x86_64__)
  if (layout == slist_layout::wide) return kWideOps;
#else
  (void)layout;
#endif
  return kCompactOps;
}

bool slist_wide_supported() noexcept {
  static const bool supported = platform::cpu_has_cas16();
  return supported;
}

slist_layout slist_current_layout() noexcept {
  const SListOps* in_force = &ops();
  if (in_force == &kStartupOps) in_force = &startup_choose();
  return in_force == &kCompactOps ? slist_layout::compact : slist_layout::wide;
}

bool slist_select_layout(slist_layout layout) noexcept {
  if (layout == slist_layout::wide && !slist_wide_supported()) return false;
  const SListOps* wanted = &slist_ops(layout);
  return &install(wanted) == wanted;
}

}  // namespace vek

extern "C" {

VEK_API void k_initialize_slist(k_slist_header* h) {
  h->Word[0] = 0;
  h->Word[1] = 0;
}

VEK_API k_slist_item* VEK_SLIST_FIRST_ITEM(k_slist_header* h) { return vek::ops().first(h); }

VEK_API k_slist_item* k_interlocked_push_items_slist(k_slist_header* h, k_slist_item* first, uint64_t count,
                                                     k_slist_item* last) {
  return vek::ops().push(h, first, count, last);
}

VEK_API k_slist_item* k_interlocked_pop_item_slist(k_slist_header* h) { return vek::ops().pop(h); }

VEK_API k_slist_item* k_interlocked_pop_all_slist(k_slist_header* h) { return vek::ops().pop_all(h); }

VEK_API uint64_t k_interlocked_inc(uint64_t* cell, int64_t add) {
  return __atomic_fetch_add(cell, static_cast<uint64_t>(add), __ATOMIC_SEQ_CST);
}

VEK_API uint64_t k_interlocked_max(uint64_t* cell, uint64_t value) {
  uint64_t current = __atomic_load_n(cell, __ATOMIC_ACQUIRE);
  while (current < value) {
    if (__atomic_compare_exchange_n(cell, &current, value, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
      return value;
  }
  return current;
}

}  // extern "C"
