// Internal: the nesting steps of traced functions, inline for the library's own
// traced functions.
#pragma once

#include "Engine/Include/ApiTrace.h"
#include "Engine/Include/VekErr.h"
#include "runtime/RmThreadRecord.h"

namespace vek {

// open_apilevel on the given record.
inline ILogModule* open_api_level(RMTLSDATA* record, int module, bool reset) noexcept {
  if (++record->m_ApiLevel == 1) {
    if (reset) kVekResetErrorsAndLevels();
    return g_VekLogModules[module == VEKMOD_OUTER_API ? VEKMOD_OUTER_API : VEKMOD_KERNEL_API];
  }
  return log_module(module);
}

}  // namespace vek

// Scope form of open_apilevel and close_apilevel: the depth is lowered on every way
// out, exceptions included.
class CApiNesting {
 public:
  CApiNesting(int module, bool reset) noexcept
      : m_Record(vek::thread_record()), m_Module(vek::open_api_level(m_Record, module, reset)) {}
  ~CApiNesting() { --m_Record->m_ApiLevel; }
  CApiNesting(const CApiNesting&) = delete;
  CApiNesting& operator=(const CApiNesting&) = delete;

  // The module chosen for this call's trace lines (null: tracing off).
  ILogModule* module() const noexcept { return m_Module; }

 private:
  RMTLSDATA* m_Record;
  ILogModule* m_Module;
};
