// The file-manager side of the name functions while the file manager's utilities
// are not part of the library: both refuse with FILE_NOT_IMPLEMENTED_ERR.
#include "recordfile/VekfileFmNames.h"

#include "Engine/Include/VekErrCodes.h"

namespace vek::rf::fm {

VEKERR check_access(const char*, int) noexcept { return FILE_NOT_IMPLEMENTED_ERR; }
VEKERR remove_stream(const char*) noexcept { return FILE_NOT_IMPLEMENTED_ERR; }

}  // namespace vek::rf::fm
