// Readable ranges from the walk of the process's mappings.
#include "platform/MemRange.h"

#include "platform/AddressSpace.h"

namespace vek::platform {
namespace {

struct RangeWalk {
  uintptr_t covered;  // every byte below this (from the start of the range) is readable
  uintptr_t last;     // the end of the range
  bool readable;
};

// Regions come in address order without gaps: the range is readable when the
// regions from its start on are readable mappings until its end.
bool visit(const address_region& region, void* context) noexcept {
  RangeWalk& walk = *static_cast<RangeWalk*>(context);
  if (region.end <= walk.covered) return true;
  if (region.state == region_state::free || !region.readable) return false;
  walk.covered = region.end;
  if (walk.covered < walk.last) return true;
  walk.readable = true;
  return false;
}

}  // namespace

bool range_readable(uintptr_t address, size_t length) noexcept {
  if (length == 0) return true;
  if (address + length < address) return false;
  RangeWalk walk{address, address + length, false};
  walk_address_space(&visit, &walk);
  return walk.readable;
}

}  // namespace vek::platform
