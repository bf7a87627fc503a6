// Internal: the calling thread's record for the library's own code, without a
// call on the common path.
#pragma once

#include "Engine/Include/RmTls.h"

namespace vek {

// The calling thread's record while it exists; null before its first need. Owned by
// the thread-local slot, which frees it when the thread ends.
extern thread_local RMTLSDATA* t_record __attribute__((tls_model("initial-exec")));

// Creates the calling thread's record (or gives the fallback one during unload).
RMTLSDATA* thread_record_slow() noexcept;

// As GetRmTLSData.
inline RMTLSDATA* thread_record() noexcept {
  if (RMTLSDATA* record = t_record) return record;
  return thread_record_slow();
}

}  // namespace vek
