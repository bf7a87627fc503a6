// Internal: the record-file handle table, its lock, and the classification of a
// handle value.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "Engine/Include/Vekfile.h"
#include "runtime/RmCS.h"
#include "runtime/RmNumberedCS.h"

namespace vek::rf {

inline constexpr int kTableSize = 200;  // index 0 is never handed out

// Flag bits of a memory entry: the open mode's bits and the temporary mark.
inline constexpr uint32_t kFlagCreate = 0x1;
inline constexpr uint32_t kFlagRead = 0x2;
inline constexpr uint32_t kFlagWrite = 0x4;
inline constexpr uint32_t kFlagTemporary = 0x80;
inline constexpr uint32_t kFlagsSecondReader = kFlagTemporary | kFlagRead;

// What an entry holds. Only the thread that opens or closes an entry changes its
// kind, so the owner of a handle can read it without the lock.
enum class EntryKind : uint8_t {
  Free = 0,
  Stdio,       // stream is its FILE
  Memory,      // an open memory entry: open mark == base
  ClosedMemory, // keeps name, block, size and capacity for the next open by name
  Reserved      // taken by a standard-I/O open still under way; no handle yet
};

struct VekFileEntry {
  char* name;           // own copy of the name it was opened with; null when free
  uint32_t flags;       // memory entries: open-mode bits and kFlagTemporary; else 0
  void* stream;         // standard I/O: the FILE; memory: the open mark (== base while open)
  uint64_t viewOffset;  // position 0 of this handle inside the file or block
  unsigned char* base;  // memory block; non-null marks a memory entry
  unsigned char* current;
  uint64_t size;      // bytes of data counted from base + viewOffset
  uint64_t capacity;  // bytes of the block this entry may use, from base
  EntryKind kind;
  // The block is the caller's (caller memory, and every entry made from one): it
  // is never written, grown or freed.
  bool borrowed;
  // Made from another entry (a second reader or an offset view): never found by
  // name, so a later open by name reaches the original, and always freed at close.
  bool view;
};

// Numbered section 10, looked up once when the table is built.
extern CRITICAL_SECTION* g_tableSection;
inline CRITICAL_SECTION* table_section() noexcept {
  CRITICAL_SECTION* cs = g_tableSection;
  return cs != nullptr ? cs : numbered_section(CS_RECORD_FILES);
}

// Guards the table: every search, every change of an entry's fields, and every
// use of a memory block's fields (blocks are shared and move when they grow).
// Scope guard over numbered critical section 10, entered and left as
// kVekEnterCriticalSection and kVekLeaveCriticalSection do, with their trace lines
// while the lock module logs; without it, straight on the lock.
class CTableLock {
 public:
  CTableLock() noexcept {
    if (__builtin_expect(g_VekLogModules[VEKMOD_MEMORY] != nullptr, 0)) {
      kVekEnterCriticalSection(CS_RECORD_FILES);
    } else {
      cs_enter(m_cs);
    }
  }
  ~CTableLock() {
    if (__builtin_expect(g_VekLogModules[VEKMOD_MEMORY] != nullptr, 0)) {
      kVekLeaveCriticalSection(CS_RECORD_FILES);
    } else {
      cs_leave(m_cs);
    }
  }
  CTableLock(const CTableLock&) = delete;
  CTableLock& operator=(const CTableLock&) = delete;

 private:
  CRITICAL_SECTION* const m_cs = table_section();
};

// The 200 entries while the library is loaded, null before and after.
extern VekFileEntry* g_VekFileTable;

// The entry of a handle value 1..199 while the table exists, else null.
inline VekFileEntry* entry_of(VEKHANDLE h) noexcept {
  VekFileEntry* table = g_VekFileTable;
  return table != nullptr && h >= 1 && h < kTableSize ? &table[h] : nullptr;
}
// Under the lock: the lowest free entry (cleared) and its handle, or null.
VekFileEntry* take_free_entry(VEKHANDLE* h) noexcept;
// Under the lock: the first memory entry, open or closed, named exactly name that
// is not a view, or null.
VekFileEntry* find_memory_entry(const char* name, VEKHANDLE* h = nullptr) noexcept;
// Under the lock: frees the name and clears the entry (the block is not touched).
void release_entry(VekFileEntry& e) noexcept;
// Under the lock: whether another entry than e uses e's block.
bool block_shared(const VekFileEntry& e) noexcept;

// Built at load (row 13 of the load order) and destroyed at unload: destroying
// frees every name and every owned block once; open FILE streams are left open.
void build_table() noexcept;
void destroy_table() noexcept;

// 1 while file paths go to standard-I/O files, 0 while the file manager has them.
extern std::atomic<unsigned char> g_VekCrtMode;

}  // namespace vek::rf
