// Internal: the file-manager side of the record-file name functions, used while
// the file manager is started.
#pragma once

#include "Engine/Include/VekBase.h"

namespace vek::rf::fm {

// CFMUtil::CheckStreamAccess of a UTF-8 name with a runtime access mode.
VEKERR check_access(const char* name, int access) noexcept;
// CFMUtil::RemoveStream of a UTF-8 name.
VEKERR remove_stream(const char* name) noexcept;

}  // namespace vek::rf::fm
