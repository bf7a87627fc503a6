// The record-file handle table: its storage, lock, searches and unload.
#include "recordfile/VekfileTable.h"

#include <cstring>

#include "Engine/Include/RmMemLeak.h"

namespace vek::rf {
namespace {

// Zero initialisation makes each entry Free, since that kind has the value 0.
constinit VekFileEntry s_entries[kTableSize] = {};

// Entries without a block, such as standard-I/O ones, never match, not even each other.
bool same_block(const VekFileEntry& a, const VekFileEntry& b) noexcept {
  return a.base != nullptr && reinterpret_cast<uintptr_t>(a.base) == reinterpret_cast<uintptr_t>(b.base);
}

}  // namespace

VekFileEntry* g_VekFileTable = nullptr;
CRITICAL_SECTION* g_tableSection = nullptr;
std::atomic<unsigned char> g_VekCrtMode{1};

// The entry is still Free on return, so the caller has to set its kind before leaving the lock.
VekFileEntry* take_free_entry(VEKHANDLE* h) noexcept {
  VekFileEntry* table = g_VekFileTable;
  if (table == nullptr) return nullptr;
  for (int i = 1; i < kTableSize; ++i) {
    VekFileEntry& e = table[i];
    if (e.kind != EntryKind::Free) continue;
    e = VekFileEntry{};
    *h = static_cast<VEKHANDLE>(i);
    return &e;
  }
  return nullptr;
}

// Closed entries match too, which lets a later open find the data kept under that name. The
// comparison is exact, including case.
VekFileEntry* find_memory_entry(const char* name, VEKHANDLE* h) noexcept {
  VekFileEntry* table = g_VekFileTable;
  if (table == nullptr) return nullptr;
  for (int i = 1; i < kTableSize; ++i) {
    VekFileEntry& e = table[i];
    if ((e.kind != EntryKind::Memory && e.kind != EntryKind::ClosedMemory) || e.view) continue;
    if (std::strcmp(e.name, name) != 0) continue;
    if (h != nullptr) *h = static_cast<VEKHANDLE>(i);
    return &e;
  }
  return nullptr;
}

void release_entry(VekFileEntry& e) noexcept {
  // The name goes first, because clearing the entry loses the pointer.
  D_RmFree(e.name);
  e = VekFileEntry{};
}

bool block_shared(const VekFileEntry& e) noexcept {
  VekFileEntry* table = g_VekFileTable;
  if (table == nullptr) return false;
  for (int i = 1; i < kTableSize; ++i) {
    const VekFileEntry& other = table[i];
    if (&other != &e && other.kind != EntryKind::Free && same_block(other, e)) return true;
  }
  return false;
}

void build_table() noexcept {
  // Looked up before the guard below is built, so that CTableLock finds the pointer already set.
  g_tableSection = numbered_section(CS_RECORD_FILES);
  CTableLock lock;
  g_VekFileTable = s_entries;
}

// Each entry is cleared before the next is examined. If entries 3 and 7 share an owned block,
// entry 3 leaves it alone because 7 still refers to it, and entry 7 then finds no other user and
// frees it.
void destroy_table() noexcept {
  CTableLock lock;
  VekFileEntry* table = g_VekFileTable;
  if (table == nullptr) return;
  for (int i = 1; i < kTableSize; ++i) {
    VekFileEntry& e = table[i];
    if (e.kind == EntryKind::Free) continue;
    // Entries that share a block free it once: the last of them does.
    if (e.base != nullptr && !e.borrowed && !block_shared(e)) D_RmFree(e.base);
    release_entry(e);
  }
  // From here entry_of and the searches give null instead of a cleared entry.
  g_VekFileTable = nullptr;
}

}  // namespace vek::rf
