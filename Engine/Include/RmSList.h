// Lock-free singly linked lists (LIFO) and interlocked 64-bit counters. The
// small-block allocator keeps its free blocks and chunks on these lists.
#pragma once

#include <cstdint>

#include "VekBase.h"

// An item: any 8-byte aligned block whose first pointer-sized word is the link to
// the next item. While an item is on a list that word belongs to the list.
typedef struct k_slist_item {
  struct k_slist_item* Next;
} k_slist_item;

// A list head: 16 bytes, 16-byte aligned, all zero when empty. Its words are only
// ever read and changed by the functions below. Every head of a process uses one
// layout, chosen at the first list operation: with the processor's 16-byte
// compare-and-exchange the first item, the depth and a push sequence sit in two
// words; without it they are packed into the first word (then items must lie
// below 2^47, the top of the user address space on x86-64 Linux).
typedef struct alignas(16) k_slist_header {
  uint64_t Word[2];
} k_slist_header;

static_assert(sizeof(k_slist_header) == 16 && alignof(k_slist_header) == 16);

extern "C" {

// Makes h an empty list. Not atomic: no other thread may use h meanwhile.
VEK_API void k_initialize_slist(k_slist_header* h);

// The first item of h without removing it; null when h is empty. The answer may
// be out of date as soon as it is returned.
VEK_API k_slist_item* VEK_SLIST_FIRST_ITEM(k_slist_header* h);

// Pushes the chain first..last that the caller linked already (last null: the
// single item first); count is the number of items in it. Returns the item that
// was first before the push (null when h was empty).
VEK_API k_slist_item* k_interlocked_push_items_slist(k_slist_header* h, k_slist_item* first, uint64_t count,
                                                     k_slist_item* last);

// Removes and returns the first item; null when h is empty.
VEK_API k_slist_item* k_interlocked_pop_item_slist(k_slist_header* h);

// Detaches the whole chain and returns its first item (the items stay linked, the
// last one's link is null); h is empty afterwards. Null when h was empty.
VEK_API k_slist_item* k_interlocked_pop_all_slist(k_slist_header* h);

// Atomic fetch-and-add of a signed amount; returns the value before the addition.
VEK_API uint64_t k_interlocked_inc(uint64_t* cell, int64_t add);

// Atomically raises cell to value when value is larger (unsigned comparison).
// Returns the cell's resulting value.
VEK_API uint64_t k_interlocked_max(uint64_t* cell, uint64_t value);

}  // extern "C"
