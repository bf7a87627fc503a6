// Internal: the small-block allocator's tables, its fixed geometry and the pieces
// shared by its allocation, tidy-up and worker files; counts for tests.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Engine/Include/RmSList.h"
#include "runtime/RmMemSection.h"

namespace vek::fastmem {

inline constexpr int kClasses = 16;
inline constexpr int kPools = 3;
inline constexpr size_t kMaxSmall = 128;

// Chunk size and spare chunks kept by the tidy-up, per pool.
inline constexpr size_t kPoolChunkSize[kPools] = {131072, 49152, 24576};
inline constexpr uint64_t kPoolSpare[kPools] = {13, 37, 21};
// The pool of each class (index class - 1).
inline constexpr int kClassPool[kClasses] = {0, 1, 2, 2, 2, 1, 1, 1, 1, 1, 0, 2, 2, 2, 2, 2};

// Offset of a chunk's first block: after the chunk's link word, at the class's
// alignment (8 bytes for odd classes, 16 for even ones).
constexpr size_t first_block_offset(int cls) noexcept { return (cls % 2 == 0) ? 16 : 8; }
constexpr size_t block_size(int cls) noexcept { return 8 * static_cast<size_t>(cls); }
constexpr size_t blocks_per_chunk(int cls) noexcept {
  return (kPoolChunkSize[kClassPool[cls - 1]] - first_block_offset(cls)) / block_size(cls);
}
static_assert(blocks_per_chunk(1) == 16383);

struct alignas(16) ClassRecord {
  k_slist_header free;    // free blocks
  k_slist_header chunks;  // chunks the class carved
};

struct alignas(16) PoolRecord {
  k_slist_header spare;  // chunks with no owner, ready for any class of the pool
  // Chunks given back by the tidy-up: their pages are discarded but stay mapped,
  // so a list reader that still holds one of their addresses reads zeros instead
  // of faulting. They are mapped again first when the pool needs a chunk.
  k_slist_header released;
};

// The tables while the allocator runs; null otherwise.
extern std::atomic<ClassRecord*> g_classes;
extern std::atomic<PoolRecord*> g_pools;

// The tidy-up section (load-time row 1).
extern RmLoadTimeSection g_tidy_section;

// Tidies one class (1..16) of the running allocator: entirely free chunks go to
// their pool's spare list, the other free blocks go back in address order, run by
// run.
void tidy_class(int cls) noexcept;

// Counts the items of a list that other threads may change meanwhile (exact
// while they do not).
uint64_t list_count(k_slist_header* h) noexcept;

// Gives a chunk of pool back: its pages are discarded and it joins the pool's
// released list.
void release_chunk(PoolRecord& pool, int poolIndex, k_slist_item* chunk) noexcept;

// Stops the workers (as QuitTidyUpMT); the caller holds the tidy-up section.
void stop_workers() noexcept;
// Runs one tidy-up of every class on the workers, made on first need; without
// workers the calling thread tidies. The caller holds the tidy-up section.
void run_workers() noexcept;

// Tests.
struct Counts {
  uint64_t chunks_mapped;    // chunks mapped and not unmapped
  uint64_t chunks_released;  // chunks given back by the tidy-up, in total
};
Counts counts() noexcept;
// The number of spare chunks of a pool / chunks owned by a class / free blocks
// of a class; only meaningful while no other thread uses the allocator.
uint64_t spare_chunks(int pool) noexcept;
uint64_t class_chunks(int cls) noexcept;
uint64_t class_free_blocks(int cls) noexcept;
// The number of live worker threads of the tidy-up (0 when there is no set).
int worker_count() noexcept;
// Called by each worker just before it ends (null: none).
void set_worker_exit_hook(void (*hook)()) noexcept;

}  // namespace vek::fastmem
