// Internal: the file manager's part in the library's load order (row 11).
#pragma once

namespace vek::fm {

// Builds the idle manager object; DestroyManager ends it (after which the
// manager is gone for every caller).
void BuildManager() noexcept;
void DestroyManager() noexcept;

}  // namespace vek::fm
