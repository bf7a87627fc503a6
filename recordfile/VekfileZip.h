// Internal: loading one zip archive entry whole into memory for a "zip:" name.
//
// Zip archives are not part of the library yet: the loader reports
// FILE_NOT_IMPLEMENTED_ERR. The zip work fills it in (open the archive, go to the
// entry at offset, read it into a block, close the archive).
#pragma once

#include <cstdint>
#include <string_view>

#include "Engine/Include/VekBase.h"

namespace vek::rf::zip {

// The content of the entry at offset in archive, in a block from the runtime heap
// that the caller owns (*block, *size); FILE_OPEN_ERR when the archive or the
// entry cannot be opened or read.
VEKERR load_entry(std::string_view archive, uint64_t offset, unsigned char** block, uint64_t* size) noexcept;

}  // namespace vek::rf::zip
