// The engine's internal failure: thrown with the HRESULT the interface call
// returns, and caught at every interface method.
#pragma once

#include "VekCom.h"

namespace vek::platform::cfb {

struct CStgError {
  HRESULT hr;
};

[[noreturn]] inline void fail(HRESULT hr) { throw CStgError{hr}; }

}  // namespace vek::platform::cfb
