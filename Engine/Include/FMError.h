// The file manager's result codes and the exception object every file-manager
// failure is raised as.
#pragma once

#include "VekErr.h"

// A file-manager result: 0 (VEK_OK) or one of the FILE_* codes of VekErrCodes.h.
typedef VEKERR _FM_ERROR;

// A file-manager failure: a code, an optional message and where it was raised
// (the fields of CVekException). The serial number is taken at construction and
// kept by copies, so a caught copy can be matched with the raised object.
class VEK_API CFMError : public CVekException {
 public:
  // Code 0, source "Unknown", line -1, module 0, no message.
  CFMError() noexcept = default;
  // Copies the code, the source fields and the serial number; duplicates the message.
  CFMError(const CFMError& other);
  CFMError& operator=(const CFMError& other);
  ~CFMError() override;

  // Equal when the codes are equal and both messages are null or both hold the
  // same bytes (a null message differs from an empty one).
  bool operator==(const CFMError& other) const noexcept;
  bool operator!=(const CFMError& other) const noexcept { return !(*this == other); }

  // Frees the message, then keeps a copy of text (null: no message). When the copy
  // cannot be allocated the object is left without a message and std::bad_alloc
  // propagates.
  void set_m_Str(const char* text);
  // The message, null when there is none.
  const char* get_m_Str() const noexcept { return m_Str; }
  const char* GetLastErrorStr() const noexcept { return m_Str; }
  // The message, or "" when there is none; never null.
  const char* GetErrDescription() const override;

  _FM_ERROR get_m_Id() const noexcept { return m_ErrCode; }
  void set_m_Id(_FM_ERROR code) noexcept { m_ErrCode = code; }

  // The first error wins: both forms change nothing unless this object's code is 0.
  // Takes over the code, source fields, serial number and message of other.
  void SetError(const CFMError& other);
  void SetError(const char* message, _FM_ERROR code);

  // Returns the code and clears code and message; the source fields and the serial
  // number stay.
  _FM_ERROR GetLastErrorId() noexcept;

  // Throws a copy of this object.
  [[noreturn]] void ThrowError() const;

 private:
  char* m_Str = nullptr;
};
