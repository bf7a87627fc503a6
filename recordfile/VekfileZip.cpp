// The zip entry loader while zip archives are not built in.
#include "recordfile/VekfileZip.h"

#include "Engine/Include/VekErrCodes.h"

namespace vek::rf::zip {

VEKERR load_entry(std::string_view, uint64_t, unsigned char**, uint64_t*) noexcept {
  return FILE_NOT_IMPLEMENTED_ERR;
}

}  // namespace vek::rf::zip
