// The raise sequence of the file manager: log first, then throw.
#include "FileManager/FMRaise.h"

#include "Engine/Include/ILogModule.h"

namespace vek::fm {

void Raise(_FM_ERROR code, const char* source, int line, const char* message) {
  // A null message leaves the error's text at its default and reaches the log as an empty string,
  // so no null pointer is streamed.
  CFMError error;
  error.set_m_Id(code);
  if (message != nullptr) error.set_m_Str(message);
  if (ILogModule* log = log_module(VEKMOD_FILES)) {
    error.SetModulInfo(source, line, VEKMOD_FILES);
    *log << lmBegin << lmSource << source << line << lmFatalError << "Err code: " << static_cast<int>(code)
         << " Description: " << (message != nullptr ? message : "") << lmEnd;
  }
  throw error;
}

// For failures the caller survives: nothing is thrown, and CopyIntoBuffer goes on with a cut name
// after calling it.
void LogFailure(const char* source, int line, const char* format, _FM_ERROR code) noexcept {
  if (ILogModule* log = log_module(VEKMOD_FILES)) log->Print(llError, source, line, format, static_cast<int>(code));
}

}  // namespace vek::fm
