// Internal: the folder services' part in the library's load and unload.
#pragma once

#include "Engine/Include/VekCS.h"

namespace vek {

// The folder-services section: guards the per-process folder and the company
// and application names. Live from the start (the log start looks folders up
// before the load order reaches row 10); deleted by row 10's terminator, after
// which it does nothing.
CRITICAL_SECTION* folder_section() noexcept;
void delete_folder_section() noexcept;

// Removes the per-process temporary folder if this process made it; called by
// the detach handler.
void RemoveProcessTemp() noexcept;

}  // namespace vek
