// The stream operations that reach storages and foreign storage streams. Neither
// is part of the library yet: both refuse with FILE_NOT_IMPLEMENTED_ERR after
// their trace line and validation.
#include <cstdint>

#include "Engine/Include/FMStream.h"
#include "FileManager/CCheck.h"
#include "FileManager/FMRaise.h"
#include "FileManager/FMStreamTrace.h"

namespace {
constexpr const char* kSource = "..\\..\\FileManager\\CFMStream";
}

void CFMStreamExcp::GetStorage(CFMStorageExcp&) {
  vek::fm::CTraceLine(kSource, __LINE__) << "CFMStream::GetStorage";
  vek::fm::Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    Validator().CheckGetStorage(m_Handle, &m_ErrObj);
    vek::fm::Raise(FILE_NOT_IMPLEMENTED_ERR, kSource, __LINE__, "storages are not available");
  });
}

_FM_ERROR CFMStreamExcp::Attach(IStream* stream) {
  vek::fm::CTraceLine(kSource, __LINE__) << "CFMStreamExcp::Attach\t"
                                         << static_cast<int>(reinterpret_cast<uintptr_t>(stream));
  return FILE_NOT_IMPLEMENTED_ERR;
}
