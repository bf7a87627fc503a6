// Internal: what the public objects, their plain and their UTF-8 forms share: the
// started file manager, dropping the handle of an open that failed, turning what a
// throwing operation raises into a returned code, and taking a UTF-8 argument over
// to UTF-16.
#pragma once

#include "Engine/Include/FMError.h"
#include "Engine/Include/RmStrHolders.h"

class CFMManager;
class CFMFile;
class CFileHandle;
class CFMRegister;

namespace vek::fm {

// The file manager, which every open of a public object needs started; otherwise
// FILE_INIT_ERR is raised from source and line.
CFMManager& StartedManager(const char* source, int line);

// Closes (whatever the close gives) and deletes a handle made for an open that
// then failed; a null handle is nothing to do.
void DiscardHandle(CFMFile* backend, CFileHandle* made) noexcept;

// Takes the handle of a close that failed out of the register, unless the close
// got that far (unregistered): the handle goes all the same, and a register that
// kept it would refuse the file to every later open. Failures are swallowed.
void ForgetClosedHandle(CFMRegister* registrar, CFileHandle* h, bool unregistered) noexcept;

// Runs work. A CFMError is kept in last (when no error is kept yet) and its code
// returned; anything else is kept as text and fallback (when no error is kept yet)
// and fallback is returned, also when an earlier error is kept.
template <class F>
_FM_ERROR Wrap(CFMError& last, const char* text, _FM_ERROR fallback, F&& work) noexcept {
  try {
    work();
    return 0;
  } catch (const CFMError& e) {
    try {
      last.SetError(e);
    } catch (...) {
    }
    return e.get_m_Id();
  } catch (...) {
    try {
      last.SetError(text, fallback);
    } catch (...) {
    }
    return fallback;
  }
}

// The same for the operations whose CFMError is only returned, never kept (the end
// of an enumeration or a missing element leaves the last error as it was).
template <class F>
_FM_ERROR WrapNotKept(CFMError& last, const char* text, _FM_ERROR fallback, F&& work) noexcept {
  try {
    work();
    return 0;
  } catch (const CFMError& e) {
    return e.get_m_Id();
  } catch (...) {
    try {
      last.SetError(text, fallback);
    } catch (...) {
    }
    return fallback;
  }
}

// The UTF-16 copy of a UTF-8 argument; a null argument or a failed conversion is
// thrown as the bare code FILE_SYNTAX_ERR (not a CFMError).
inline Utf8toUtf16 WideArg(const char* text) {
  if (text == nullptr) throw FILE_SYNTAX_ERR;
  Utf8toUtf16 wide(text);
  if (wide.u16() == nullptr) throw FILE_SYNTAX_ERR;
  return wide;
}

// Copies a UTF-16 name into a caller's UTF-8 buffer of size bytes with strcpy_r
// (cut to size - 1 bytes and reported; a size of 0 writes nothing). A name that
// does not convert is the bare FILE_SYNTAX_ERR; a null buffer with a size above
// 0 is FILE_TOOLARGE_ERR, raised as a CFMError.
void PutUtf8(const char16_t* name, char* buffer, int size);

}  // namespace vek::fm
