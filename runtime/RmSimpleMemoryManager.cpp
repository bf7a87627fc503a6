// The arena: pieces of large zero-filled blocks, freed all at once; and the
// library's instance, rmm::cjkSimpleMemoryManager.
#include "Engine/Include/RmSimpleMemoryManager.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "runtime/RmAllocInit.h"
#include "runtime/RmHeap.h"
#include "runtime/RmLoadTimeStorage.h"
#include "runtime/RmMemReport.h"

namespace rmm {
namespace {

// Heap blocks are aligned this far already; a larger alignment may need slack.
constexpr size_t kHeapAlignment = alignof(std::max_align_t);

unsigned char* zeroed_block(size_t size) {
  void* p = vek::heap_calls().calloc(1, size != 0 ? size : 1);
  if (p == nullptr) vek::throw_bad_allocation();
  return static_cast<unsigned char*>(p);
}

// The offset from base at which an address aligned to alignment begins.
size_t aligned_offset(const unsigned char* base, size_t from, size_t alignment) noexcept {
  const uintptr_t at = reinterpret_cast<uintptr_t>(base) + from;
  const uintptr_t rounded = (at + alignment - 1) / alignment * alignment;
  return from + static_cast<size_t>(rounded - at);
}

// The library's arena, built and emptied at its fixed places in the load order.
constinit vek::RmLoadTimeStorage<SimpleMemoryManager> g_arena;

}  // namespace

VEK_API SimpleMemoryManager& cjkSimpleMemoryManager = g_arena.object;

SimpleMemoryManager::SimpleMemoryManager(size_t blockSize)
    : m_blockSize(blockSize != 0 ? blockSize : 1), m_used(m_blockSize) {}

SimpleMemoryManager::SimpleMemoryManager(const SimpleMemoryManager& other)
    : m_blockSize(other.m_blockSize), m_used(other.m_used) {
  try {
    m_blocks.reserve(other.m_blocks.size());
    for (const Block& b : other.m_blocks) {
      unsigned char* data = zeroed_block(b.size);
      std::memcpy(data, b.data, b.size);
      m_blocks.push_back({data, b.size});
    }
  } catch (const std::bad_alloc&) {
    freeAllMemory();
    vek::throw_bad_allocation();
  }
}

SimpleMemoryManager::~SimpleMemoryManager() { freeAllMemory(); }

void SimpleMemoryManager::StartBlock(size_t size) {
  try {
    m_blocks.reserve(m_blocks.size() + 1);
  } catch (const std::bad_alloc&) {
    vek::throw_bad_allocation();
  }
  m_blocks.push_back({zeroed_block(size), size});
  m_used = 0;
}

unsigned char* SimpleMemoryManager::getMemory(size_t size, size_t alignment) {
  if (alignment == 0) alignment = 1;
  if (!m_blocks.empty()) {
    const Block& last = m_blocks.back();
    const size_t offset = aligned_offset(last.data, m_used, alignment);
    if (offset <= last.size && size <= last.size - offset) {
      m_used = offset + size;
      return last.data + offset;
    }
  }
  // A new block: of the block size, or of the request's own size when that is
  // larger, with room to align beyond what the heap guarantees.
  size_t need = size;
  if (alignment > kHeapAlignment) {
    if (need > SIZE_MAX - (alignment - 1)) vek::throw_bad_allocation();
    need += alignment - 1;
  }
  StartBlock(std::max(m_blockSize, need));
  const Block& last = m_blocks.back();
  const size_t offset = aligned_offset(last.data, 0, alignment);
  m_used = offset + size;
  return last.data + offset;
}

unsigned char* SimpleMemoryManager::getMemory(size_t size) {
  size_t alignment = size >= 8 ? 8 : size >= 4 ? 4 : size >= 2 ? 2 : 1;
  return getMemory(size, alignment);
}

void SimpleMemoryManager::freeAllMemory() {
  for (const Block& b : m_blocks) vek::heap_calls().free(b.data);
  std::vector<Block>().swap(m_blocks);
  m_used = m_blockSize;
}

}  // namespace rmm

namespace vek {

void build_arena() noexcept { new (&rmm::g_arena.object) rmm::SimpleMemoryManager(); }

// The object stays valid and empty: a use during the rest of the unload starts a
// new block instead of touching freed memory.
void free_arena() noexcept { rmm::cjkSimpleMemoryManager.freeAllMemory(); }

}  // namespace vek
