// The file-manager side of the name functions: the file-manager utilities on the
// UTF-8 name.
#include "recordfile/VekfileFmNames.h"

#include "Engine/Include/FMUtil.h"

namespace vek::rf::fm {

VEKERR check_access(const char* name, int access) noexcept {
  return CFMUtil::CheckStreamAccess(name, access);
}
VEKERR remove_stream(const char* name) noexcept { return CFMUtil::RemoveStream(name, false); }

}  // namespace vek::rf::fm
