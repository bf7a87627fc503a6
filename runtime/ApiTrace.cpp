// API trace lines and the per-thread nesting depth.
#include "Engine/Include/ApiTrace.h"

#include <cstdarg>

#include "Engine/Include/VekErr.h"
#include "runtime/ApiNesting.h"
#include "runtime/RmThreadRecord.h"

namespace {

// The raw id is printed, whatever the settings manager would report for it.
int trace_id() noexcept { return static_cast<int>(vek::thread_record()->m_SID); }

// Records the code alone: first and last code, and the rule that an error replaces
// a first warning. No text, no XML trace element, no log or dump line.
void record_code(APIERROR& error, VEKERR code) noexcept {
  code &= ~VEK_ERR_TEXTLEN_FLAG;
  if (code == 0) return;
  if ((code == error.m_First || code == error.m_Last) && error.m_Fresh == 0) {
    error.m_Last = code;
    return;
  }
  if (error.m_First == 0 || (!VEK_IS_ERROR(error.m_First) && VEK_IS_ERROR(code))) {
    error.m_First = code;
    error.m_Ext = 0;
  }
  error.m_Fresh = 0;
  error.m_Last = code;
}

}  // namespace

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

HRESULT CApiTrace::Return(VEKERR code, int line) {
  if (m_Module == nullptr) return S_OK;
  return m_Module->PrintFormat3("[%i] %s Return 0x%x", trace_id(), m_Function, code, llTrace, m_File, line);
}

HRESULT CApiTrace::Fail(VEKERR code, int line) {
  if (m_Module == nullptr) return S_OK;
  return m_Module->PrintFormat3("[%i] %s Return 0x%x", trace_id(), m_Function, code, llFatalError, m_File,
                                line);
}

extern "C" {

VEK_API ILogModule* open_apilevel(int module, int reset) {
  return vek::open_api_level(vek::thread_record(), module, reset != 0);
}

VEK_API void close_apilevel() { --vek::thread_record()->m_ApiLevel; }

VEK_API void return_apilevel(VEKERR code) { record_code(vek::thread_record()->m_Error, code); }

}  // extern "C"
