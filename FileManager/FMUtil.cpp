// Bounded copies of names into callers' buffers.
#include "FileManager/FMUtil.h"

#include <cstdint>
#include <cstring>

#include "Engine/Include/VekErrCodes.h"
#include "FileManager/FMRaise.h"

namespace {
constexpr const char* kSource = "..\\..\\FileManager\\FMUtil";
}

int CopyIntoBuffer(const char16_t* src, char16_t* dst, int size, int length) {
  if (dst == nullptr) vek::fm::Raise(FILE_ERR, kSource, __LINE__);
  int n = length;
  // The sum is taken in 64 bits so that a length of INT_MAX cannot overflow. With size 4 and
  // length 5, 6 > 4 holds, n becomes 3 and the terminator lands in dst[3].
  if (static_cast<int64_t>(length) + 1 > size) {
    vek::fm::LogFailure(kSource, __LINE__, "CopyIntoBuffer", FILE_TOOLARGE_ERR);
    n = size > 0 ? size - 1 : 0;
    if (size <= 0) return 0;
  }
  if (n > 0) std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(char16_t));
  dst[n] = 0;
  return n;
}
