// Memory entries of the record-file table: opening by name, caller memory, the
// growth of blocks that several entries share, positions, and the close rules.
#include "recordfile/VekfileMem.h"

#include <algorithm>
#include <cstring>

#include "Engine/Include/RmMemLeak.h"
#include "Engine/Include/VekErrCodes.h"
#include "platform/MemRange.h"
#include "recordfile/VekfileNames.h"

namespace vek::rf::mem {
namespace {

constexpr uint64_t kGrowUnit = 8192;

uintptr_t address_of(const unsigned char* p) noexcept { return reinterpret_cast<uintptr_t>(p); }

bool is_open_memory(const VekFileEntry& e) noexcept { return e.kind == EntryKind::Memory; }

// Entries that use the block at oldBase use the block at newBase from now on.
void rebase(uintptr_t oldBase, unsigned char* newBase) noexcept {
  VekFileEntry* table = g_VekFileTable;
  for (int i = 1; i < kTableSize; ++i) {
    VekFileEntry& e = table[i];
    if (e.base == nullptr || address_of(e.base) != oldBase) continue;
    if (e.current != nullptr) e.current = newBase + (address_of(e.current) - oldBase);
    if (e.stream != nullptr) e.stream = newBase;
    e.base = newBase;
  }
}

// The largest capacity any entry claims in the block at base: a block never
// shrinks below it, so every entry's capacity stays inside its block.
uint64_t claimed_capacity(uintptr_t base) noexcept {
  uint64_t most = 0;
  VekFileEntry* table = g_VekFileTable;
  for (int i = 1; i < kTableSize; ++i) {
    const VekFileEntry& e = table[i];
    if (e.base != nullptr && address_of(e.base) == base) most = std::max(most, e.capacity);
  }
  return most;
}

// Grows e's block so that its capacity exceeds need: whole 8192-byte units, with
// 1, 8 or 64 spare units by the size class of the current capacity. Every entry
// sharing the block moves with it. Under the lock.
VEKERR grow(VekFileEntry& e, uint64_t need) noexcept {
  const uint64_t spare = e.capacity < 0x20000 ? 1 : e.capacity < 0x100000 ? 8 : 64;
  const uint64_t units = (need - e.capacity) / kGrowUnit + spare;
  if (units > (UINT64_MAX - e.capacity) / kGrowUnit) return FILE_MEM_ERR;
  const uint64_t capacity = e.capacity + units * kGrowUnit;
  const uintptr_t old = address_of(e.base);
  const uint64_t bytes = std::max(capacity, claimed_capacity(old));
  if (bytes > SIZE_MAX) return FILE_MEM_ERR;
  auto* block = static_cast<unsigned char*>(D_RmReAlloc(e.base, static_cast<size_t>(bytes)));
  if (block == nullptr) return FILE_MEM_ERR;
  rebase(old, block);
  e.capacity = capacity;
  return 0;
}

// The entry's data end, as an offset from its block.
uint64_t data_end(const VekFileEntry& e) noexcept { return e.viewOffset + e.size; }

uint64_t position(const VekFileEntry& e) noexcept {
  return static_cast<uint64_t>(e.current - e.base) - e.viewOffset;
}

// Under the lock: a new entry that reads the same block as source from position 0
// of its own view; flags as given.
VekFileEntry* share(const VekFileEntry& source, VEKHANDLE* h) noexcept {
  char* name = D_rm_strdup(source.name);
  if (name == nullptr) return nullptr;
  VEKHANDLE index;
  VekFileEntry* e = take_free_entry(&index);
  if (e == nullptr) {
    D_RmFree(name);
    return nullptr;
  }
  *e = source;
  e->name = name;
  e->view = true;
  e->kind = EntryKind::Memory;
  e->stream = e->base;
  *h = index;
  return e;
}

// The reuse rules for an existing memory entry found by name. Under the lock.
VEKERR reuse(VekFileEntry& found, VEKHANDLE foundHandle, int mode, VEKHANDLE* h) noexcept {
  if (found.kind == EntryKind::Memory) {
    // Open: a second, read-only handle on the same bytes.
    if (mode != 2) return FILE_OPEN_ERR;
    VEKHANDLE index;
    VekFileEntry* e = share(found, &index);
    if (e == nullptr) return FILE_OPEN_ERR;
    e->current = e->base;
    e->viewOffset = 0;
    e->flags = kFlagsSecondReader;
    *h = index;
    return 0;
  }
  // Closed: the entry itself opens again.
  const uint32_t m = static_cast<uint32_t>(mode);
  if ((m & kFlagCreate) != 0) found.size = 0;
  if ((m & kFlagWrite) == 0) {
    found.flags = kFlagRead;
    found.capacity = found.size;
  } else {
    found.flags = m;
  }
  found.stream = found.base;
  found.current = found.base;
  found.kind = EntryKind::Memory;
  *h = foundHandle;
  return 0;
}

}  // namespace

VEKERR open(const char* name, int mode, VEKHANDLE* h) noexcept {
  // The mappings are read before the lock is taken; the answer is used only when
  // no memory file of this name exists.
  uint64_t address = 0;
  uint32_t length = 0;
  bool callerMemory = false;
  if (mode == 2 && parse_caller_memory(name, &address, &length) && address != 0) {
    callerMemory = platform::range_readable(static_cast<uintptr_t>(address), length);
  }

  CTableLock lock;
  VEKHANDLE foundHandle;
  if (VekFileEntry* found = find_memory_entry(name, &foundHandle)) return reuse(*found, foundHandle, mode, h);

  VEKHANDLE index;
  VekFileEntry* e = take_free_entry(&index);
  if (e == nullptr) return FILE_OPEN_ERR;
  if (mode == 2 && !callerMemory) return API_PARAMETER_ERR;  // the entry stays free
  if (mode != 2 && (static_cast<uint32_t>(mode) & kFlagCreate) == 0) return FILE_OPEN_ERR;
  e->name = D_rm_strdup(name);
  if (e->name == nullptr) {
    release_entry(*e);
    return FILE_MEM_ERR;
  }
  if (mode == 2) {
    // Read in place; the bytes stay the caller's.
    e->base = reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(address));
    e->size = e->capacity = length;
    e->flags = kFlagRead;
    e->borrowed = true;
  } else {
    e->base = static_cast<unsigned char*>(D_RmAlloc(0));
    if (e->base == nullptr) {
      release_entry(*e);
      return FILE_MEM_ERR;
    }
    e->flags = static_cast<uint32_t>(mode);
  }
  e->current = e->base;
  e->stream = e->base;
  e->kind = EntryKind::Memory;
  *h = index;
  return 0;
}

VEKERR reopen(const char* name, int mode, VEKHANDLE* h, bool* found) noexcept {
  CTableLock lock;
  VEKHANDLE foundHandle;
  VekFileEntry* e = find_memory_entry(name, &foundHandle);
  *found = e != nullptr;
  return e != nullptr ? reuse(*e, foundHandle, mode, h) : 0;
}

VEKERR adopt(const char* name, unsigned char* block, uint64_t size, VEKHANDLE* h) noexcept {
  char* copy = D_rm_strdup(name);
  CTableLock lock;
  VEKHANDLE index;
  VekFileEntry* e = copy != nullptr ? take_free_entry(&index) : nullptr;
  if (e == nullptr) {
    D_RmFree(copy);
    D_RmFree(block);
    return copy == nullptr ? FILE_MEM_ERR : FILE_OPEN_ERR;
  }
  e->name = copy;
  e->base = e->current = block;
  e->stream = block;
  e->size = e->capacity = size;
  e->flags = kFlagsSecondReader;
  e->kind = EntryKind::Memory;
  *h = index;
  return 0;
}

VEKERR open_at_offset(VekFileEntry& source, int mode, VEKHANDLE* h, const char** name) noexcept {
  CTableLock lock;
  if (!is_open_memory(source)) return API_PARAMETER_ERR;
  *name = source.name;
  if (mode != 2 || (source.flags & kFlagRead) == 0 || (source.flags & kFlagWrite) != 0) {
    return FILE_NOT_IMPLEMENTED_ERR;
  }
  VEKHANDLE index;
  VekFileEntry* e = share(source, &index);
  if (e == nullptr) return FILE_OPEN_ERR;
  // The view ends where the source's data end: the block may hold unused bytes
  // behind them.
  e->viewOffset = static_cast<uint64_t>(source.current - source.base);
  e->size = data_end(source) - std::min(data_end(source), e->viewOffset);
  *h = index;
  return 0;
}

VEKERR read(VekFileEntry& e, void* buffer, unsigned size, unsigned* count) noexcept {
  CTableLock lock;
  if (!is_open_memory(e)) return API_PARAMETER_ERR;
  if ((e.flags & kFlagRead) == 0) return FILE_READ_ERR;
  const uint64_t at = static_cast<uint64_t>(e.current - e.base);
  const uint64_t end = data_end(e);
  const uint64_t n = at < end ? std::min<uint64_t>(size, end - at) : 0;
  if (n != 0) std::memcpy(buffer, e.current, static_cast<size_t>(n));
  e.current += n;
  *count = static_cast<unsigned>(n);
  return 0;
}

VEKERR write(VekFileEntry& e, const void* buffer, unsigned size) noexcept {
  CTableLock lock;
  if (!is_open_memory(e)) return API_PARAMETER_ERR;
  if ((e.flags & kFlagWrite) == 0 || e.borrowed) return FILE_WRITE_ERR;
  const uint64_t at = static_cast<uint64_t>(e.current - e.base);
  const uint64_t need = at + size;
  // Growth also happens when the write ends exactly at the capacity.
  if (e.capacity <= need) {
    if (const VEKERR code = grow(e, need)) return code;
  }
  if (size != 0) std::memcpy(e.current, buffer, size);
  e.current += size;
  if (need > data_end(e)) e.size = need - e.viewOffset;
  return 0;
}

VEKERR seek(VekFileEntry& e, int64_t offset, int origin) noexcept {
  CTableLock lock;
  if (!is_open_memory(e)) return API_PARAMETER_ERR;
  // The target saturates instead of overflowing, then is clamped to 0..size.
  const int64_t size = static_cast<int64_t>(std::min<uint64_t>(e.size, INT64_MAX));
  int64_t from;
  switch (origin) {
    case 0:
      from = 0;
      break;
    case 1:
      from = static_cast<int64_t>(std::min<uint64_t>(position(e), INT64_MAX));
      break;
    case 2:
      from = size;
      break;
    default:
      return FILE_SEEK_ERR;
  }
  int64_t target;
  if (__builtin_add_overflow(from, offset, &target)) target = offset < 0 ? INT64_MIN : INT64_MAX;
  target = std::clamp<int64_t>(target, 0, size);
  e.current = e.base + e.viewOffset + static_cast<uint64_t>(target);
  return 0;
}

VEKERR tell(VekFileEntry& e, uint64_t* pos) noexcept {
  CTableLock lock;
  if (!is_open_memory(e)) return API_PARAMETER_ERR;
  *pos = position(e);
  return 0;
}

VEKERR get_size(VekFileEntry& e, uint64_t* size) noexcept {
  CTableLock lock;
  if (!is_open_memory(e)) return API_PARAMETER_ERR;
  *size = e.size;
  return 0;
}

VEKERR set_size(VekFileEntry& e, uint64_t size) noexcept {
  CTableLock lock;
  if (!is_open_memory(e)) return API_PARAMETER_ERR;
  if (size == UINT64_MAX) size = position(e);
  if (size > e.capacity - std::min(e.capacity, e.viewOffset)) {
    // Reads must never run past the block: only an owned, writable block grows.
    if ((e.flags & kFlagWrite) == 0 || e.borrowed || e.view) return FILE_WRITE_ERR;
    if (size > UINT64_MAX - e.viewOffset) return FILE_MEM_ERR;
    if (const VEKERR code = grow(e, e.viewOffset + size)) return code;
  }
  e.size = size;
  return 0;
}

VEKERR close(VekFileEntry& e) noexcept {
  CTableLock lock;
  if (!is_open_memory(e)) return API_PARAMETER_ERR;
  e.current = nullptr;
  e.stream = nullptr;
  if (e.borrowed) {
    release_entry(e);  // the memory stays the caller's
    return 0;
  }
  if (!e.view && ((e.flags & kFlagCreate) != 0 || (e.flags & kFlagTemporary) == 0)) {
    e.kind = EntryKind::ClosedMemory;  // found again by the next open of its name
    return 0;
  }
  if (!block_shared(e)) D_RmFree(e.base);
  release_entry(e);
  return 0;
}

VEKERR set_temporary(VekFileEntry& e, bool temporary) noexcept {
  CTableLock lock;
  if (!is_open_memory(e)) return FILE_ERR;
  e.flags = temporary ? (e.flags | kFlagTemporary) : (e.flags & ~kFlagTemporary);
  return 0;
}

VEKERR block_of(VekFileEntry& e, unsigned char** block, uint64_t* length) noexcept {
  CTableLock lock;
  if (!is_open_memory(e)) return API_PARAMETER_ERR;
  *block = e.base;
  *length = data_end(e);
  return 0;
}

VEKERR block_of(const char* name, unsigned char** block, uint64_t* length) noexcept {
  CTableLock lock;
  const VekFileEntry* e = find_memory_entry(name);
  if (e == nullptr) return FILE_ACCESS_ERR;
  *block = e->base;
  *length = data_end(*e);
  return 0;
}

VEKERR span_of(VEKHANDLE h, const unsigned char** data, uint64_t* size) noexcept {
  CTableLock lock;
  VekFileEntry* e = entry_of(h);
  if (e == nullptr || !is_open_memory(*e)) return API_PARAMETER_ERR;
  *data = e->base + e->viewOffset;
  *size = e->size;
  return 0;
}

}  // namespace vek::rf::mem
