// Internal: the file manager's part in the library's load order (row 11).
#pragma once

namespace vek::fm {

// Builds the idle manager object. DestroyManager writes its timing report when
// that is active and withdraws it: from then on no caller finds a manager.
void BuildManager() noexcept;
void DestroyManager() noexcept;

}  // namespace vek::fm
