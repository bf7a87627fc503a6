// Internal: the numbered critical sections for the library's own code and its
// exit routine.
#pragma once

#include "Engine/Include/VekCS.h"

namespace vek {

// Numbered section index, or null for an index outside 0..12.
CRITICAL_SECTION* numbered_section(int index) noexcept;
// Deletes all thirteen; from then on entering or leaving them does nothing.
void delete_numbered_sections() noexcept;

}  // namespace vek
