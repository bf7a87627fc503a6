// Internal: the process-wide value store behind all settings. One byte-addressed
// value block per collection, one allocation map shared by all blocks (a setting
// occupies the same slot in every block) and reference-counted value buffers that
// collections share until one of them changes its value.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "StsManStore.h"
#include "StsManTypes.h"

// Allocation-map bits; every byte of one slot carries the same value.
inline constexpr uint8_t STSMAP_USED = 0x01;           // byte of an allocated slot
inline constexpr uint8_t STSMAP_RELEASABLE = 0x02;     // StsFreeSlot may release the slot
inline constexpr uint8_t STSMAP_BUFFER = 0x04;         // 8-byte slot holding a shared buffer (or null)
inline constexpr uint8_t STSMAP_REFERENCE = 0x08;      // 8-byte slot holding a setting's address
inline constexpr uint8_t STSMAP_PERCOLLECTION = 0x10;  // not copied into new collections

inline constexpr uint32_t STS_NOSLOT = 0xFFFFFFFFu;
inline constexpr int kStsMaxCollections = 1000;
inline constexpr uint32_t kStsGrowStep = 1024;

// One collection record. Records live in one table that never moves while the
// store exists; a freed record is reused by a later creation.
struct SessionRecord {
  std::atomic<uint32_t> inUse;  // 1 in use, 0 free
  tagSESSIONDATA data;
  uint8_t* block;  // the collection's values; null while the store has no bytes
};

// Store state. The table pointer and the counters are read without a lock by
// SessionValid; everything else is guarded by numbered section 5.
extern std::atomic<SessionRecord*> g_StsRecords;
extern std::atomic<uint32_t> g_StsRecordCount;
extern uint8_t* g_StsAllocMap;
extern uint32_t g_StsMapSize;
extern std::atomic<int32_t> g_StsLiveBuffers;
extern std::atomic<int32_t> g_StsInitCount;

// The operations below expect the caller to hold numbered section 5 unless they
// say they take it themselves.

// Allocates a slot of `size` bytes (4 when 0; 8 holding a buffer of `size` bytes
// with STSMAP_BUFFER) marked with `mapBits`, and fills it in every collection in
// use: plain slots with the `size` bytes at init, buffer slots with one shared
// buffer initialised from the address that init points to (no buffer when init
// points to null). Returns the slot index, or STS_NOSLOT without a store or when
// the store cannot grow.
uint32_t StsAllocSlot(uint32_t size, const void* init, uint8_t mapBits);
// Takes section 5. Releases `width` bytes from `slot` when all of them are
// releasable, releasing the slot's buffers first; false otherwise.
bool StsFreeSlot(uint32_t slot, uint32_t width);
// Takes section 5. Copies one slot's value from collection `from` to `to` (a
// buffer is shared with one more reference; per-collection slots are left
// alone). False without a store or for an invalid id or slot.
bool StsCopySlot(int from, int to, uint32_t slot, uint32_t size);
// The address of `slot` in collection sid's block, or null with a code (the
// STSIRC store codes) in *code when code is not null.
void* StsGetPointer(int sid, uint32_t slot, tagSTSIRC* code);

// Shared value buffers: a zero-filled block with a 16-bit reference count in an
// 8-byte header; holders keep the address of the data. StsNewBuffer(0) is null.
void* StsNewBuffer(size_t n);
int StsAddRefBuffer(void* p);
// Returns the remaining count; at 0 the buffer is freed. -1 for null.
int StsReleaseBuffer(void* p);
// The buffer's reference count (0 for null).
int StsBufferRefs(const void* p);

// Forgets every reference slot that holds `target`, in every collection; run when
// a setting is destroyed so that no reference keeps its address.
void StsForgetReferenceTarget(const void* target);
// Drops the list of reference slots when the map is freed.
void StsClearReferenceSlots();

// Reads and writes the 8-byte address held in a slot (slots are not aligned).
void* StsLoadAddress(const void* slotAddress);
void StsStoreAddress(void* slotAddress, const void* value);

// Number of collection records (used and freed) and whether record sid is in use;
// both under section 5 or 4.
uint32_t StsRecordCount();
bool StsRecordInUse(int sid);
