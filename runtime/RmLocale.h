// Internal: the classic "C" locale that number formatting and parsing use,
// whatever locale the host program or the calling thread has set.
#pragma once

#include <locale.h>

namespace vek {

// The process-wide "C" locale for all categories. Created on first use (safe when
// several threads get there first together) and kept for the life of the process.
locale_t classic_locale() noexcept;

}  // namespace vek
