// The archive file functions of minizip with the open function replaced: archive
// names are UTF-8 and reach the system through fopenU8.
#include "Engine/Include/VekfileU8.h"
#include "recordfile/VekfileZip.h"

namespace vek::rf::zip {
namespace {

voidpf ZCALLBACK open_u8(voidpf, const void* filename, int mode) {
  const char* streamMode = nullptr;
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) {
    streamMode = "rb";
  } else if ((mode & ZLIB_FILEFUNC_MODE_EXISTING) != 0) {
    streamMode = "r+b";
  } else if ((mode & ZLIB_FILEFUNC_MODE_CREATE) != 0) {
    streamMode = "wb";
  }
  if (filename == nullptr || streamMode == nullptr) return nullptr;
  return fopenU8(static_cast<const char*>(filename), streamMode);
}

}  // namespace

void file_functions(zlib_filefunc64_def* def) noexcept {
  fill_fopen64_filefunc(def);
  def->zopen64_file = open_u8;
}

}  // namespace vek::rf::zip
