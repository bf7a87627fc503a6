// Internal: the pieces of the setting value text forms that several kinds share:
// the writer protocol, escaped strings, the INT and double forms and the
// bit-field form of enumeration values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "StsManEnum.h"
#include "StsManTypes.h"

namespace vek::sts {

// The writer protocol over a caller's buffer of *size bytes (or null): text goes
// into the buffer while it fits and is counted in any case, so the size needed
// is known after one pass.
class CTextOut {
 public:
  CTextOut(char* buffer, const unsigned* size) : m_buffer(buffer), m_capacity(buffer != nullptr ? *size : 0) {}

  void Put(char c) {
    if (m_length + 1 < m_capacity) m_buffer[m_length] = c;
    ++m_length;
  }
  void Put(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) Put(s[i]);
  }
  void Put(const char* s);
  void PutUnsigned(uint32_t v);
  void PutInt(int32_t v);

  // Ends the text: with a null buffer *size receives the size needed and the
  // result is 0; a buffer that is too short (or shorter than minimum) is emptied
  // and gets -1 with the size needed; otherwise the text is terminated and 0.
  tagSTSIRC Finish(unsigned* size, size_t minimum = 0);

 private:
  char* m_buffer;
  size_t m_capacity;
  size_t m_length = 0;
};

// Writes an empty text (or size 0) and returns code.
tagSTSIRC EmptyText(char* buffer, unsigned* size, tagSTSIRC code);

// String form: the bytes with control bytes, backslash and every byte from 0x80
// up escaped, so the text is printable ASCII.
void PutEscaped(CTextOut& out, const char* bytes, size_t n);
// Decodes the escapes of the string form; wide also reads "\u" with up to four
// hex digits, stored as the code's UTF-8 form.
std::string Unescape(const char* text, bool wide);

// INT form: "false", "no", "true" and "yes" in any case, else a C number in base
// 0. False for a number outside the 32-bit range.
bool ParseIntText(const char* text, int32_t* value);

// Double form: 15 significant digits, more where the value needs them to read
// back unchanged.
void PutDouble(CTextOut& out, double v);
// False for an overflow or an underflow to zero; text without a number reads as
// 0.0.
bool ParseDoubleText(const char* text, double* value);

// Bit-field form of value over type: element names joined by "|", leftover bits
// after "+" in decimal.
void PutBitField(CTextOut& out, const CEnumType* type, uint32_t value);
// Reads the bit-field form; false for a piece that is neither a name nor, as the
// whole text, a number.
bool ParseBitField(const CEnumType* type, char* text, int32_t* value);

// The first element of type with exactly this value, or null.
const char* NameOfValue(const CEnumType* type, int32_t value);

// Writers of doubles and INT values need at least this many bytes.
inline constexpr size_t kIntTextSize = 12;
inline constexpr size_t kDoubleTextSize = 22;

}  // namespace vek::sts
