// The process's address space, region by region, read without allocating so that
// it can be reported while the heap is exhausted.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vek::platform {

// Windows answers region queries for the whole address space; here the regions
// are the mappings of /proc/self/maps, with the gaps between them as free regions.
enum class region_state : uint8_t {
  free,       // no mapping
  reserved,   // a private mapping without access (PROT_NONE): address space only
  committed,  // any other mapping
};

struct address_region {
  uintptr_t begin;
  uintptr_t end;  // exclusive
  region_state state;
  bool readable;
  bool writable;
  bool executable;
  bool shared;     // MAP_SHARED
  bool anonymous;  // no file behind it (heap, stacks, anonymous mappings)
  // The main thread's [stack] mapping, or the guard pages of a thread stack: a
  // small reserved mapping directly below a read-write one.
  bool stack;
};

// Receives one region; returning false ends the walk.
using region_visitor = bool (*)(const address_region& region, void* context);

// The end (exclusive) of the application address space, learnt once from the
// position of the main stack and kept.
uintptr_t highest_app_address() noexcept;

// Visits every region from address 0 up to highest_app_address(), in address
// order, with no gaps and no overlaps. Allocates nothing. Returns false when the
// map cannot be read (regions visited until then stand).
bool walk_address_space(region_visitor visit, void* context) noexcept;

// The same over a maps text read from fd, up to top; for tests.
bool walk_address_space_fd(int fd, uintptr_t top, region_visitor visit, void* context) noexcept;

}  // namespace vek::platform
