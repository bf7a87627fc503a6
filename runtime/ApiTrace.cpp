// API trace lines and the per-thread nesting depth.
#include "Engine/Include/ApiTrace.h"

#include <cstdarg>

#include "Engine/Include/RmErrRec.h"
#include "Engine/Include/VekErr.h"
#include "runtime/ApiNesting.h"
#include "runtime/RmThreadRecord.h"

namespace {

// The raw id is printed, whatever the settings manager would report for it.
int trace_id() noexcept { return static_cast<int>(vek::thread_record()->m_SID); }

}  // namespace

// The caller's arguments are formatted between the prefix and the closing bracket; the line number
// is the stored m_Line, whereas Return and Fail take their own.
void CApiTrace::Enter(const char* fmt, ...) {
  if (m_Module == nullptr) return;
  va_list args;
  va_start(args, fmt);
  m_Module->PrintDecorated("[%i]>%s(", trace_id(), m_Function, fmt, args, ");", llTrace, m_File, m_Line);
  va_end(args);
}

void CApiTrace::Note(const char* fmt, ...) {
  if (m_Module == nullptr) return;
  va_list args;
  va_start(args, fmt);
  m_Module->PrintDecorated("[%i] %s:", trace_id(), m_Function, fmt, args, "", llTrace, m_File, m_Line);
  va_end(args);
}

// The result is that of printing, or S_OK with tracing off, and not code itself.
HRESULT CApiTrace::Return(VEKERR code, int line) {
  if (m_Module == nullptr) return S_OK;
  return m_Module->PrintFormat3("[%i] %s Return 0x%x", trace_id(), m_Function, code, llTrace, m_File, line);
}

// Differs from Return only in the level, llFatalError.
HRESULT CApiTrace::Fail(VEKERR code, int line) {
  if (m_Module == nullptr) return S_OK;
  return m_Module->PrintFormat3("[%i] %s Return 0x%x", trace_id(), m_Function, code, llFatalError, m_File,
                                line);
}

extern "C" {

// A null result means tracing is off, yet the depth has still gone up, so close_apilevel is due
// either way.
VEK_API ILogModule* open_apilevel(int module, int reset) {
  return vek::open_api_level(vek::thread_record(), module, reset != 0);
}

VEK_API void close_apilevel() { --vek::thread_record()->m_ApiLevel; }

// Records code without lowering the depth; close_apilevel must still be called.
VEK_API void return_apilevel(VEKERR code) { _kVekSetError(code, 0, nullptr, kVekErrSilent, nullptr, 0); }

}  // extern "C"
