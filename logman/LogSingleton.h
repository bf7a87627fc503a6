// The process's one log manager.
#pragma once

namespace vek::log {

class CLogManager;

// Clears the singleton pointer when it points to manager.
void ClearSingletonIf(CLogManager* manager) noexcept;

}  // namespace vek::log
