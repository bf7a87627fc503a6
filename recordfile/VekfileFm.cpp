// The file-manager back-end while the file manager is not built in: it cannot be
// started, so no stream handle is ever made and every operation refuses.
#include "recordfile/VekfileFm.h"

#include "Engine/Include/VekErrCodes.h"

namespace vek::rf::fm {

VEKERR start() noexcept { return FILE_NOT_IMPLEMENTED_ERR; }
void stop() noexcept {}
bool is_live(VEKHANDLE) noexcept { return false; }

VEKERR open(const char*, uint32_t, VEKHANDLE*) noexcept { return FILE_NOT_IMPLEMENTED_ERR; }
VEKERR open_at_offset(VEKHANDLE, VEKHANDLE*) noexcept { return FILE_NOT_IMPLEMENTED_ERR; }
VEKERR read(VEKHANDLE, void*, unsigned, unsigned*) noexcept { return FILE_NOT_IMPLEMENTED_ERR; }
VEKERR write(VEKHANDLE, const void*, unsigned, unsigned*) noexcept { return FILE_NOT_IMPLEMENTED_ERR; }
VEKERR seek(VEKHANDLE, int64_t, int) noexcept { return FILE_NOT_IMPLEMENTED_ERR; }
VEKERR tell(VEKHANDLE, uint64_t*) noexcept { return FILE_NOT_IMPLEMENTED_ERR; }
VEKERR get_size(VEKHANDLE, uint64_t*) noexcept { return FILE_NOT_IMPLEMENTED_ERR; }
VEKERR set_size(VEKHANDLE, uint64_t) noexcept { return FILE_NOT_IMPLEMENTED_ERR; }
VEKERR commit(VEKHANDLE) noexcept { return FILE_NOT_IMPLEMENTED_ERR; }
VEKERR close(VEKHANDLE) noexcept { return FILE_NOT_IMPLEMENTED_ERR; }
VEKERR mem_file_ptr(VEKHANDLE, unsigned char**, uint64_t*) noexcept { return FILE_NOT_IMPLEMENTED_ERR; }

}  // namespace vek::rf::fm
