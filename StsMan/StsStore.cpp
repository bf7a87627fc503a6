// The settings value store: slot allocation over the shared allocation map, store
// growth, slot release and copy, pointer lookup and the shared value buffers.
#include "StsMan/StsStore.h"

#include <cstring>
#include <new>
#include <vector>

#include "RmMemLeak.h"
#include "StsMan/StsRuntime.h"
#include "runtime/RmHeap.h"

// The record table, the allocation map and the blocks work as one unit: a slot index is an offset
// that holds in the map and in each block alike. StsAllocSlot claims a run of map bytes and fills
// it in the blocks, StsFreeSlot clears both, and StsGrowStore lengthens both together.
// StsNewBuffer, StsAddRefBuffer and StsReleaseBuffer manage the values that do not lie in the
// blocks themselves.
std::atomic<SessionRecord*> g_StsRecords{nullptr};
std::atomic<uint32_t> g_StsRecordCount{0};
uint8_t* g_StsAllocMap = nullptr;
uint32_t g_StsMapSize = 0;
std::atomic<int32_t> g_StsLiveBuffers{0};
std::atomic<int32_t> g_StsInitCount{0};

namespace {

// Slots marked STSMAP_REFERENCE, so that destroying a setting can forget its
// address without scanning the whole map. Plain data: the list lives and goes with
// the map.
uint32_t* g_referenceSlots = nullptr;
uint32_t g_referenceCount = 0;
uint32_t g_referenceCapacity = 0;

// The list doubles when full: 16, 32, 64 entries and so on. The realloc result goes into a local
// first, so on failure the old list and its capacity stay valid.
bool AddReferenceSlot(uint32_t slot) {
  if (g_referenceCount == g_referenceCapacity) {
    const uint32_t capacity = g_referenceCapacity == 0 ? 16 : g_referenceCapacity * 2;
    void* grown = vek::heap_calls().realloc(g_referenceSlots, capacity * sizeof(uint32_t));
    if (grown == nullptr) return false;
    g_referenceSlots = static_cast<uint32_t*>(grown);
    g_referenceCapacity = capacity;
  }
  g_referenceSlots[g_referenceCount++] = slot;
  return true;
}

void RemoveReferenceSlot(uint32_t slot) {
  for (uint32_t i = 0; i < g_referenceCount; ++i) {
    if (g_referenceSlots[i] == slot) {
      // The last entry fills the hole, so order is not kept; StsForgetReferenceTarget visits the
      // whole list and does not depend on it.
      g_referenceSlots[i] = g_referenceSlots[--g_referenceCount];
      return;
    }
  }
}

// Sits directly before the data. Holders keep the data address, so HeaderOf steps back 8 bytes and
// the size must stay exactly 8.
struct BufferHeader {
  uint16_t count;
  uint8_t zero[6];
};
static_assert(sizeof(BufferHeader) == 8, "buffer header is 8 bytes");

BufferHeader* HeaderOf(void* p) { return reinterpret_cast<BufferHeader*>(static_cast<uint8_t*>(p) - 8); }

SessionRecord* Records() { return g_StsRecords.load(std::memory_order_acquire); }

// A table without records counts as no store, so slot operations refuse to run before the first
// collection record exists.
bool StoreExists() { return Records() != nullptr && g_StsRecordCount.load(std::memory_order_acquire) > 0; }

void ReportOutOfMemory() { RmLogMemoryLayout("MEM!", nullptr); }

// Calls fn(block) for the block of every collection in use that has one.
template <typename Fn>
void ForEachBlock(Fn fn) {
  SessionRecord* table = Records();
  uint32_t count = g_StsRecordCount.load(std::memory_order_relaxed);
  for (uint32_t i = 0; i < count; ++i) {
    // A record in use may still have a null block while the store has no bytes, hence the second
    // test.
    if (table[i].inUse.load(std::memory_order_relaxed) == 1 && table[i].block != nullptr) fn(table[i].block);
  }
}

// Adds kStsGrowStep bytes to the map and to every block. Nothing changes when an
// allocation fails.
bool StsGrowStore() {
  const vek::HeapCalls& heap = vek::heap_calls();
  if (g_StsMapSize > UINT32_MAX - kStsGrowStep) return false;
  uint32_t newSize = g_StsMapSize + kStsGrowStep;
  SessionRecord* table = Records();
  uint32_t count = g_StsRecordCount.load(std::memory_order_relaxed);

  // The new map and all new blocks are allocated before any old one is replaced, so a failure
  // halfway can free the new ones and leave the store as it was.
  uint8_t* map = static_cast<uint8_t*>(heap.calloc(1, newSize));
  std::vector<uint8_t*> blocks(count, nullptr);
  bool ok = map != nullptr;
  for (uint32_t i = 0; ok && i < count; ++i) {
    if (table[i].inUse.load(std::memory_order_relaxed) != 1) continue;
    blocks[i] = static_cast<uint8_t*>(heap.calloc(1, newSize));
    ok = blocks[i] != nullptr;
  }
  if (!ok) {
    heap.free(map);
    for (uint8_t* b : blocks) heap.free(b);
    ReportOutOfMemory();
    return false;
  }
  // The bytes beyond the old size stay zero from calloc, which marks them free in the map and
  // empty in the blocks.
  if (g_StsMapSize > 0) std::memcpy(map, g_StsAllocMap, g_StsMapSize);
  heap.free(g_StsAllocMap);
  g_StsAllocMap = map;
  for (uint32_t i = 0; i < count; ++i) {
    if (blocks[i] == nullptr) continue;
    if (table[i].block != nullptr) std::memcpy(blocks[i], table[i].block, g_StsMapSize);
    heap.free(table[i].block);
    // The old block is gone from here on, so an address obtained from StsGetPointer before a
    // growth must not be used after it.
    table[i].block = blocks[i];
  }
  // The size changes last because the copies above still need the old length.
  g_StsMapSize = newSize;
  return true;
}

}  // namespace

// Copies through memcpy because a slot can begin at any byte offset, where a direct pointer read
// could be misaligned.
void* StsLoadAddress(const void* slotAddress) {
  void* value;
  std::memcpy(&value, slotAddress, sizeof value);
  return value;
}

void StsStoreAddress(void* slotAddress, const void* value) { std::memcpy(slotAddress, &value, sizeof value); }

uint32_t StsRecordCount() { return Records() != nullptr ? g_StsRecordCount.load(std::memory_order_acquire) : 0; }

bool StsRecordInUse(int sid) {
  SessionRecord* table = Records();
  return table != nullptr && sid >= 0 && static_cast<uint32_t>(sid) < g_StsRecordCount.load(std::memory_order_acquire) &&
         table[sid].inUse.load(std::memory_order_acquire) == 1;
}

// Searches the map for room, marks it, clears the same range in each block and then writes the
// initial value. Growth can happen during the search, so blocks are reached through ForEachBlock
// afterwards and not through addresses kept from before.
uint32_t StsAllocSlot(uint32_t size, const void* init, uint8_t mapBits) {
  try {
    if (!StoreExists()) return STS_NOSLOT;
    const bool buffer = (mapBits & STSMAP_BUFFER) != 0;
    // A buffer slot is 8 bytes wide whatever the size of its value; size then sets only the length
    // of the buffer.
    const uint32_t width = buffer ? 8 : (size != 0 ? size : 4);
    if (width > UINT32_MAX - 2 * kStsGrowStep) return STS_NOSLOT;

    // First fit. A run that reaches the end of the map, complete or not, grows the
    // store and keeps its start.
    uint32_t pos = 0;
    uint32_t start = 0;
    for (;;) {
      while (pos < g_StsMapSize && g_StsAllocMap[pos] != 0) ++pos;
      // If the run breaks off at a used byte, the outer loop skips the used bytes and starts a new
      // run after them.
      start = pos;
      uint32_t run = 0;
      while (run < width && pos < g_StsMapSize && g_StsAllocMap[pos] == 0) {
        ++run;
        ++pos;
      }
      if (run == width && pos < g_StsMapSize) break;
      if (pos >= g_StsMapSize) {
        // With 1024 map bytes, of which 0 to 1021 are used, a 4-byte request starts at 1022 and
        // finds only 2 bytes. One growth makes the map 2048 bytes, and the slot becomes 1022 to
        // 1025. The loop repeats when the width exceeds a single growth step.
        do {
          if (!StsGrowStore()) return STS_NOSLOT;
        } while (g_StsMapSize - start < width);
        break;
      }
    }
    // Done before the map is marked, so a failure here leaves the run free.
    if ((mapBits & STSMAP_REFERENCE) && !AddReferenceSlot(start)) return STS_NOSLOT;

    std::memset(g_StsAllocMap + start, mapBits, width);
    // A new slot never inherits bytes of a released one (a stale buffer address
    // would be released twice).
    ForEachBlock([&](uint8_t* block) { std::memset(block + start, 0, width); });

    if (buffer) {
      const void* source = init != nullptr ? *static_cast<const void* const*>(init) : nullptr;
      void* shared = nullptr;
      // A null init yields a zero-filled buffer, while an init that points to a null address
      // yields null slots and no buffer.
      if (init == nullptr || source != nullptr) shared = StsNewBuffer(size);
      bool first = true;
      ForEachBlock([&](uint8_t* block) {
        StsStoreAddress(block + start, shared);
        // StsNewBuffer already counts one holder, which is the first block. Each further block
        // adds one, so three collections give a count of 3.
        if (!first && shared != nullptr) StsAddRefBuffer(shared);
        first = false;
      });
      if (source != nullptr && shared != nullptr) std::memcpy(shared, source, size);
    } else if (init != nullptr) {
      ForEachBlock([&](uint8_t* block) { std::memcpy(block + start, init, width); });
    }
    return start;
  } catch (...) {
    return STS_NOSLOT;
  }
}

bool StsFreeSlot(uint32_t slot, uint32_t width) {
  try {
    vek::sts::CSection values(vek::sts::kCsValues);
    if (!StoreExists() || width == 0 || slot >= g_StsMapSize || width > g_StsMapSize - slot) return false;
    // All bytes are checked before anything is released, so a refusal changes nothing.
    for (uint32_t i = 0; i < width; ++i) {
      if ((g_StsAllocMap[slot + i] & STSMAP_RELEASABLE) == 0) return false;
    }
    if (g_StsAllocMap[slot] & STSMAP_BUFFER) {
      // Each block gives up its own reference; a buffer shared by three blocks is freed at the
      // third release.
      ForEachBlock([&](uint8_t* block) { StsReleaseBuffer(StsLoadAddress(block + slot)); });
    }
    if (g_StsAllocMap[slot] & STSMAP_REFERENCE) RemoveReferenceSlot(slot);
    std::memset(g_StsAllocMap + slot, 0, width);
    ForEachBlock([&](uint8_t* block) { std::memset(block + slot, 0, width); });
    return true;
  } catch (...) {
    return false;
  }
}

bool StsCopySlot(int from, int to, uint32_t slot, uint32_t size) {
  try {
    vek::sts::CSection values(vek::sts::kCsValues);
    if (!StoreExists() || !StsRecordInUse(from) || !StsRecordInUse(to) || slot >= g_StsMapSize) return false;
    if (from == to) return true;  // releasing first would free the buffer it is about to share
    const uint8_t bits = g_StsAllocMap[slot];
    // An unallocated or per-collection slot counts as success although nothing is copied, so a
    // caller can pass over such slots without treating them as errors.
    if (bits == 0 || (bits & STSMAP_PERCOLLECTION)) return true;
    SessionRecord* table = Records();
    uint8_t* src = table[from].block + slot;
    uint8_t* dst = table[to].block + slot;
    if (bits & STSMAP_BUFFER) {
      if (g_StsMapSize - slot < 8) return false;
      void* shared = StsLoadAddress(src);
      void* old = StsLoadAddress(dst);
      // The new reference is taken before the old one is dropped. If both slots already share one
      // buffer with count 2, it goes to 3 and back to 2.
      StsAddRefBuffer(shared);
      StsReleaseBuffer(old);
      StsStoreAddress(dst, shared);
    } else {
      if (size > g_StsMapSize - slot) return false;
      std::memcpy(dst, src, size);
    }
    return true;
  } catch (...) {
    return false;
  }
}

// The returned address points into the block, so for a buffer slot it is the address of the slot
// and not of the text or data behind it.
void* StsGetPointer(int sid, uint32_t slot, tagSTSIRC* code) {
  tagSTSIRC result = STSIRC_OK;
  void* address = nullptr;
  try {
    if (!StoreExists()) {
      result = STSIRC_NOSTORE;
    } else if (!StsRecordInUse(sid)) {
      result = STSIRC_BADSID;
    } else if (slot >= g_StsMapSize || g_StsAllocMap[slot] == 0) {
      result = STSIRC_BADSLOT;
    } else {
      address = Records()[sid].block + slot;
    }
  } catch (...) {
    result = STSIRC_EXCEPTION;
    address = nullptr;
  }
  if (code != nullptr) *code = result;
  return address;
}

void* StsNewBuffer(size_t n) {
  if (n == 0) return nullptr;
  // Keeps the sum of data and header size from wrapping around to a small allocation.
  if (n > SIZE_MAX - sizeof(BufferHeader)) return nullptr;
  void* block = vek::heap_calls().calloc(1, n + sizeof(BufferHeader));
  if (block == nullptr) {
    ReportOutOfMemory();
    return nullptr;
  }
  // The one reference belongs to the caller, who must store it in a slot or release it.
  static_cast<BufferHeader*>(block)->count = 1;
  g_StsLiveBuffers.fetch_add(1, std::memory_order_relaxed);
  return static_cast<uint8_t*>(block) + sizeof(BufferHeader);
}

int StsAddRefBuffer(void* p) {
  if (p == nullptr) return -1;
  return ++HeaderOf(p)->count;
}

int StsReleaseBuffer(void* p) {
  if (p == nullptr) return -1;
  BufferHeader* header = HeaderOf(p);
  // The last holder does not decrement but frees the whole block, which starts at the header and
  // not at the data address.
  if (header->count > 1) return --header->count;
  vek::heap_calls().free(header);
  g_StsLiveBuffers.fetch_sub(1, std::memory_order_relaxed);
  return 0;
}

int StsBufferRefs(const void* p) {
  if (p == nullptr) return 0;
  return reinterpret_cast<const BufferHeader*>(static_cast<const uint8_t*>(p) - 8)->count;
}

void StsForgetReferenceTarget(const void* target) {
  try {
    vek::sts::CSection values(vek::sts::kCsValues);
    if (!StoreExists() || target == nullptr) return;
    for (uint32_t i = 0; i < g_referenceCount; ++i) {
      const uint32_t slot = g_referenceSlots[i];
      ForEachBlock([&](uint8_t* block) {
        // Only the stored address is compared and cleared; the target itself is not dereferenced,
        // and the slot stays allocated.
        if (StsLoadAddress(block + slot) == target) StsStoreAddress(block + slot, nullptr);
      });
    }
  } catch (...) {
  }
}

// Resets the capacity too, so that the next AddReferenceSlot allocates a fresh list instead of
// writing through a null pointer.
void StsClearReferenceSlots() {
  vek::heap_calls().free(g_referenceSlots);
  g_referenceSlots = nullptr;
  g_referenceCount = 0;
  g_referenceCapacity = 0;
}
