// API call tracing: the per-call trace record of traced functions with its four
// line kinds, and the per-thread nesting depth that picks the log module and finds
// the outermost call, whose entry may reset the thread's error state.
#pragma once

#include "ILogModule.h"
#include "VekBase.h"

extern "C" {

// Raises the calling thread's nesting depth. At the outermost call (depth now 1):
// a non-zero reset clears the thread's errors and error sections first, and the
// result is the outer-API module when module is VEKMOD_OUTER_API, else the
// kernel-API module. Nested: the module at index module, or null for an index
// outside the table. The result is null while that module is off.
VEK_API ILogModule* open_apilevel(int module, int reset);
// Lowers the calling thread's nesting depth.
VEK_API void close_apilevel();
// Records code as the calling thread's first and last code without logging it.
VEK_API void return_apilevel(VEKERR code);

}  // extern "C"

// The trace record a traced function keeps on its stack. With a null module
// nothing is written; callers test the record (operator bool) before building a
// line's arguments. Every line is level 6 ("Trace") unless said otherwise, carries
// the record's source file and line, and starts with the thread's settings-
// collection id in brackets.
class VEK_API CApiTrace {
 public:
  CApiTrace(ILogModule* module, const char* function, const char* file, int line) noexcept
      : m_Module(module), m_Function(function), m_File(file), m_Line(line) {}

  explicit operator bool() const noexcept { return m_Module != nullptr; }
  // Sets the source line of the next line written.
  CApiTrace& At(int line) noexcept {
    m_Line = line;
    return *this;
  }

  // Entry line: "[id]>function(" + the formatted arguments + ");".
  void Enter(const char* fmt, ...);
  // Intermediate line: "[id] function:" + the formatted text.
  void Note(const char* fmt, ...);
  // Exit line "[id] function Return 0x<code>" at the given source line; returns what
  // the module returns (S_OK when the module is null).
  HRESULT Return(VEKERR code, int line);
  // The same exit line at level 1 ("Fatal error"), so that it passes any threshold.
  HRESULT Fail(VEKERR code, int line);

  ILogModule* m_Module;
  const char* m_Function;
  const char* m_File;
  int m_Line;
};
