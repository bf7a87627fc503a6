// Internal: what the library's load-order controller keeps for the rest of the
// library, and its observation hook for tests.
#pragma once

namespace vek {

// The library's module handle (the base address it was loaded at). Before the
// attach handler stored it, the library is looked up by an address inside it.
const void* library_module() noexcept;

// Tests: called with each unload step as it runs: 0 for the detach handler, then
// the number of each load-time row whose terminator runs. Null switches it off.
using UnloadObserver = void (*)(int step);
void set_unload_observer(UnloadObserver observer) noexcept;

}  // namespace vek
