// Internal: the two implementations of the lock-free list functions and the
// once-per-process choice between them, open to tests.
#pragma once

#include "Engine/Include/RmSList.h"

namespace vek {

enum class slist_layout {
  wide,     // first item in word 0; depth (48 bits) and sequence (16 bits) in word 1
  compact,  // everything packed into word 0
};

// The four list operations of one layout.
struct SListOps {
  k_slist_item* (*first)(k_slist_header* h);
  k_slist_item* (*push)(k_slist_header* h, k_slist_item* first, uint64_t count, k_slist_item* last);
  k_slist_item* (*pop)(k_slist_header* h);
  k_slist_item* (*pop_all)(k_slist_header* h);
  // The number of items, as the head records it: exact in the wide layout, modulo
  // 2^10 in the compact one.
  uint64_t (*depth)(const k_slist_header* h);
};

// The operations of one layout, to be used on heads that no public function
// touches (tests run both layouts this way).
const SListOps& slist_ops(slist_layout layout) noexcept;

// Whether this processor has the 16-byte compare-and-exchange (asked once).
bool slist_wide_supported() noexcept;

// The layout of the process, chosen at the first call if no list operation made
// the choice yet.
slist_layout slist_current_layout() noexcept;

// Tests: makes layout the layout of the process. True when no list operation has
// chosen one yet (or it is the one already chosen); the wide layout also needs the
// processor's support.
bool slist_select_layout(slist_layout layout) noexcept;

}  // namespace vek
