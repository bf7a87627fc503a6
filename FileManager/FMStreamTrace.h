// Internal: one trace line of a public file-manager object, streamed into the
// file-manager log module piece by piece with the module's default level. Nothing
// is built while the module is not set.
#pragma once

#include "Engine/Include/ILogModule.h"
#include "FileManager/CFile.h"

namespace vek::fm {

// The name of a handle as a piece of a trace line; a null handle adds nothing.
struct NameOf {
  const CFileHandle* handle;
};

class CTraceLine {
 public:
  CTraceLine(const char* source, int line) : m_log(log_module(VEKMOD_FILES)) {
    if (m_log != nullptr) *m_log << lmBegin << lmSource << source << line;
  }
  ~CTraceLine() {
    if (m_log != nullptr) *m_log << lmEnd;
  }
  CTraceLine(const CTraceLine&) = delete;
  CTraceLine& operator=(const CTraceLine&) = delete;

  template <class T>
  CTraceLine& operator<<(T value) {
    if (m_log != nullptr) *m_log << value;
    return *this;
  }
  CTraceLine& operator<<(NameOf name) {
    if (m_log != nullptr && name.handle != nullptr) *m_log << name.handle->Name().c_str();
    return *this;
  }

 private:
  ILogModule* m_log;
};

}  // namespace vek::fm
