// The heap summary and the heap check: the runtime heap's totals beside a walk of
// the address space.
#include "Engine/Include/RmMemLeak.h"
#include "platform/AddressSpace.h"
#include "platform/HeapStats.h"
#include "runtime/RmMemInit.h"
#include "runtime/RmMemSection.h"

namespace vek {
namespace {

// Sums up memory use from two sources: the heap's statistics give used and free bytes, and a walk
// of the address space sorts regions into private committed bytes and the rest. The section keeps
// RmHeapdump calls from overlapping. The heap check examines nothing and returns 0.
constinit RmLoadTimeSection g_section;

struct space_totals {
  size_t privateCommitted = 0;
  size_t other = 0;
};

bool add_region(const platform::address_region& r, void* context) {
  auto* t = static_cast<space_totals*>(context);
  const size_t size = r.end - r.begin;
  // File-backed, shared, reserved and free ranges count as other; a private anonymous committed
  // range from 0x1000 to 0x3000 adds 8192 to privateCommitted.
  if (r.state == platform::region_state::committed && r.anonymous && !r.shared) {
    t->privateCommitted += size;
  } else {
    t->other += size;
  }
  return true;
}

}  // namespace

void build_heap_dump_section() noexcept { g_section.Build(); }
void delete_heap_dump_section() noexcept { g_section.Destroy(); }

}  // namespace vek

extern "C" {

VEK_API size_t RmMemCheckHeap(const char*) { return 0; }

VEK_API size_t RmHeapdump(int* status, size_t* usedBlocks, size_t* privateCommitted, size_t* freeBytes,
                          size_t* otherBytes) {
  ENTER_CRITICAL_SECTION guard(vek::g_section);
  // The section does not stop other threads from allocating, so the two readings may differ
  // slightly.
  const vek::platform::heap_stats heap = vek::platform::read_heap_stats();
  vek::space_totals space;
  vek::platform::walk_address_space(&vek::add_region, &space);
  if (status != nullptr) *status = kRmHeapEnd;
  if (usedBlocks != nullptr) *usedBlocks = 0;
  if (privateCommitted != nullptr) *privateCommitted = space.privateCommitted;
  if (freeBytes != nullptr) *freeBytes = heap.free_bytes;
  if (otherBytes != nullptr) *otherBytes = space.other;
  return heap.used_bytes;
}

}  // extern "C"
