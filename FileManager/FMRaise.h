// Internal: how file-manager components raise and log their failures.
#pragma once

#include <cstdint>

#include "Engine/Include/FMError.h"

namespace vek::fm {

// Raises code: when the file-manager log module is set, the error takes the source
// and module 6 and one "Fatal error" line "Err code: <code as int> Description:
// <message>" goes to that module first; without the module the source fields keep
// their defaults. message may be null.
[[noreturn]] void Raise(_FM_ERROR code, const char* source, int line, const char* message = nullptr);

// A failure that is only logged: format (one "%i") printed with code at level 2
// ("Error") through the file-manager log module, when it is set.
void LogFailure(const char* source, int line, const char* format, _FM_ERROR code) noexcept;

// The exception boundary of a component: a CFMError passes unchanged, any other
// exception is raised anew as code.
template <class F>
auto Guarded(_FM_ERROR code, const char* source, int line, F&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const CFMError&) {
    throw;
  } catch (...) {
    Raise(code, source, line);
  }
}

}  // namespace vek::fm
