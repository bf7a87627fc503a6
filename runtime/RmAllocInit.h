// Internal: the load-time objects of the small-block allocator, the allocator
// registry and the arena, built and destroyed by the load-order controller.
#pragma once

namespace vek {

// Row 1: the tidy-up's critical section.
void build_tidy_up_section() noexcept;
void delete_tidy_up_section() noexcept;

// Row 4: the exported arena rmm::cjkSimpleMemoryManager.
void build_arena() noexcept;
void free_arena() noexcept;

// Row 6: the small-block allocator (CFastMemCTDT::Init and UnInit).
void start_small_block_allocator() noexcept;
void stop_small_block_allocator() noexcept;

// Row 9: the allocator registry.
void build_allocator_registry() noexcept;
void destroy_allocator_registry() noexcept;

}  // namespace vek
