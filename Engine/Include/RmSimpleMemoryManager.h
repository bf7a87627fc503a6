// The arena: hands out pieces of large zero-filled blocks and frees them only all
// at once. One arena is used by one thread at a time.
#pragma once

#include <cstddef>
#include <vector>

#include "VekBase.h"

namespace rmm {

class VEK_API SimpleMemoryManager {
 public:
  // An empty arena whose blocks are blockSize bytes (0 counts as 1).
  explicit SimpleMemoryManager(size_t blockSize = 32768);
  // Copies every block with its contents and the fill of the last one. Throws
  // std::bad_alloc when memory is exhausted.
  SimpleMemoryManager(const SimpleMemoryManager& other);
  SimpleMemoryManager& operator=(const SimpleMemoryManager&) = delete;
  ~SimpleMemoryManager();

  // size bytes at an address aligned to alignment (a power of two), from the last
  // block when they fit after what it handed out, else from a new zero-filled
  // block (a request larger than the block size gets a block of its own size).
  // Throws std::bad_alloc, after the "MEM!" report, when memory is exhausted.
  unsigned char* getMemory(size_t size, size_t alignment);
  // As above, aligned to 1 for size 1, 2 for sizes 2 and 3, 4 for sizes 4 to 7 and
  // 8 for larger sizes (and 1 for size 0).
  unsigned char* getMemory(size_t size);
  // Frees every block; the next request starts a new one.
  void freeAllMemory();

  size_t blockSize() const noexcept { return m_blockSize; }
  // The number of blocks held.
  size_t blockCount() const noexcept { return m_blocks.size(); }

 private:
  struct Block {
    unsigned char* data;
    size_t size;
  };

  void StartBlock(size_t size);

  size_t m_blockSize;
  std::vector<Block> m_blocks;
  size_t m_used;  // bytes handed out from the last block; the block size when there is none
};

// The library's arena, built at load with the default block size.
extern VEK_API SimpleMemoryManager& cjkSimpleMemoryManager;

}  // namespace rmm
