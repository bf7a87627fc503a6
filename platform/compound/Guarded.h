// The boundary of every interface method: internal failures become results.
#pragma once

#include <new>

#include "VekStorage.h"
#include "platform/compound/StgError.h"

namespace vek::platform::cfb {

template <typename F>
HRESULT guarded(F&& body) noexcept {
  try {
    return body();
  } catch (const CStgError& e) {
    return e.hr;
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  } catch (...) {
    return STG_E_UNKNOWN;
  }
}

// Whether a mode asks for write access.
inline bool mode_writes(uint32_t mode) { return (mode & (STGM_WRITE | STGM_READWRITE)) != 0; }

}  // namespace vek::platform::cfb
