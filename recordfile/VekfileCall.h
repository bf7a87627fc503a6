// Internal: the conventions every record-file function follows: its trace record
// on log module 6, the recording of failures in the thread's error state with the
// source name "Vekfile", and the errno map of standard-I/O failures.
#pragma once

#include <cerrno>

#include "Engine/Include/ApiTrace.h"
#include "Engine/Include/ILogModule.h"
#include "Engine/Include/RmErrRec.h"
#include "Engine/Include/VekErrCodes.h"

namespace vek::rf {

inline constexpr const char* kSource = "Vekfile";

// A failed standard-I/O call's errno as a code; fallback for anything unlisted.
inline VEKERR code_from_errno(int err, VEKERR fallback) noexcept {
  switch (err) {
    case ENOENT:
      return FILE_NOTFOUND_ERR;
    case ENOMEM:
      return FILE_MEM_ERR;
    case EACCES:
      return FILE_ACCESS_ERR;
    case ENOSPC:
    case EDQUOT:  // a full quota is a full disk to the caller
      return FILE_DISKFULL_ERR;
    default:
      return fallback;
  }
}

// The trace record of one call and its ways out. Each way out writes the exit
// line (when tracing is on) and returns the code; "recorded" ways also put the
// code, with text when not null, into the thread's error state.
class CRfCall {
 public:
  CRfCall(const char* function, int line) noexcept
      : m_trace(vek::log_module(VEKMOD_FILES), function, kSource, line) {}

  explicit operator bool() const noexcept { return static_cast<bool>(m_trace); }
  CApiTrace& trace() noexcept { return m_trace; }

  // A code this function decided: exit line at level 1, recorded.
  VEKERR Fail(VEKERR code, const char* text, int line) {
    Record(code, text, line);
    if (m_trace) m_trace.Fail(code, line);
    return code;
  }
  // A code passed up from below: exit line at level 6, recorded.
  VEKERR Pass(VEKERR code, const char* text, int line) {
    Record(code, text, line);
    if (m_trace) m_trace.Return(code, line);
    return code;
  }
  // Exit line at level 6, not recorded.
  VEKERR Return(VEKERR code, int line) {
    if (m_trace) m_trace.Return(code, line);
    return code;
  }
  // Exit line at level 1, not recorded.
  VEKERR FailQuiet(VEKERR code, int line) {
    if (m_trace) m_trace.Fail(code, line);
    return code;
  }
  // Recorded without an exit line.
  static VEKERR Record(VEKERR code, const char* text, int line) {
    return _kVekSetError(code, 0, text, kVekErrNormal, kSource, line);
  }

 private:
  CApiTrace m_trace;
};

}  // namespace vek::rf
