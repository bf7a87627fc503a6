// The file-manager error object: message ownership, comparison and the
// first-error-wins rule of the public objects' last error.
#include "Engine/Include/FMError.h"

#include <cstring>

namespace {

// An exact-length private copy of text; null for null.
char* CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text) + 1;
  char* copy = new char[n];
  std::memcpy(copy, text, n);
  return copy;
}

}  // namespace

// The text is duplicated, not shared, because each object's destructor deletes its own m_Str.
CFMError::CFMError(const CFMError& other) : CVekException(other), m_Str(CopyText(other.m_Str)) {}

CFMError& CFMError::operator=(const CFMError& other) {
  // Self-assignment must stop here: set_m_Str frees the old text before it copies, and here both
  // are the same text.
  if (this == &other) return *this;
  CVekException::operator=(other);
  set_m_Str(other.m_Str);
  return *this;
}

CFMError::~CFMError() { delete[] m_Str; }

bool CFMError::operator==(const CFMError& other) const noexcept {
  if (m_ErrCode != other.m_ErrCode) return false;
  // A null text equals only another null: null and "" compare unequal, although GetErrDescription
  // gives "" for both.
  if (m_Str == nullptr || other.m_Str == nullptr) return m_Str == other.m_Str;
  return std::strcmp(m_Str, other.m_Str) == 0;
}

void CFMError::set_m_Str(const char* text) {
  delete[] m_Str;
  // Nulled before the copy, so that an allocation that throws leaves no freed pointer for the
  // destructor.
  m_Str = nullptr;
  m_Str = CopyText(text);
}

const char* CFMError::GetErrDescription() const { return m_Str != nullptr ? m_Str : ""; }

void CFMError::SetError(const CFMError& other) {
  if (m_ErrCode != 0 || this == &other) return;
  *this = other;
}

void CFMError::SetError(const char* message, _FM_ERROR code) {
  if (m_ErrCode != 0) return;
  set_m_Str(message);
  m_ErrCode = code;
}

// Reading the error also clears it, and only the zeroed code lets SetError store a new one.
_FM_ERROR CFMError::GetLastErrorId() noexcept {
  const _FM_ERROR code = m_ErrCode;
  m_ErrCode = 0;
  delete[] m_Str;
  m_Str = nullptr;
  return code;
}

void CFMError::ThrowError() const { throw CFMError(*this); }
