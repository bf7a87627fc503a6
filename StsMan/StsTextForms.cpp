// The shared pieces of the setting value text forms: writer protocol, escaped
// strings, INT and double forms, and the bit-field form of enumeration values.
#include "StsMan/StsTextForms.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "RmPrintf.h"
#include "RmString.h"
#include "RmUtf8.h"

namespace vek::sts {

void CTextOut::Put(const char* s) {
  while (*s != 0) Put(*s++);
}

// Digits come out lowest first and are written back in reverse: 305 is collected as 5, 0, 3. Ten
// places hold the largest value, 4294967295, and the do loop makes 0 print one digit.
void CTextOut::PutUnsigned(uint32_t v) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) Put(digits[--n]);
}

void CTextOut::PutInt(int32_t v) {
  if (v < 0) {
    Put('-');
    // Negating as unsigned also works for INT32_MIN, which has no positive int32_t counterpart: it
    // prints as -2147483648.
    PutUnsigned(0u - static_cast<uint32_t>(v));
  } else {
    PutUnsigned(static_cast<uint32_t>(v));
  }
}

// Ends the output and reports the size, counting the terminator. A 5-character text needs 6 bytes:
// without a buffer *size becomes 6 and the result is OK, with a capacity of 4 it also becomes 6
// but the buffer is emptied and STSIRC_SHORTBUFFER returned. When the text fits, *size is left as
// it was.
tagSTSIRC CTextOut::Finish(unsigned* size, size_t minimum) {
  size_t needed = m_length + 1;
  if (needed < minimum) needed = minimum;
  if (needed > UINT32_MAX) needed = UINT32_MAX;
  if (m_buffer == nullptr) {
    *size = static_cast<unsigned>(needed);
    return STSIRC_OK;
  }
  if (m_capacity < needed) {
    *size = static_cast<unsigned>(needed);
    if (m_capacity > 0) m_buffer[0] = 0;
    return STSIRC_SHORTBUFFER;
  }
  m_buffer[m_length] = 0;
  return STSIRC_OK;
}

// Passes the code through unchanged, so a caller can clear its output and return the error in one
// statement.
tagSTSIRC EmptyText(char* buffer, unsigned* size, tagSTSIRC code) {
  if (buffer == nullptr) {
    *size = 0;
  } else if (*size > 0) {
    buffer[0] = 0;
  }
  return code;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The letter after a backslash for a byte that has one, else 0.
char EscapeLetter(unsigned char b) {
  switch (b) {
    case 0x07: return 'a';
    case 0x08: return 'b';
    case 0x09: return 't';
    case 0x0A: return 'n';
    case 0x0B: return 'v';
    case 0x0C: return 'f';
    case 0x0D: return 'r';
    case 0x5C: return '\\';
    default: return 0;
  }
}

// The byte a backslash and letter stand for, or -1.
int EscapedByte(char letter) {
  switch (letter) {
    case '\\': return 0x5C;
    case 'a': return 0x07;
    case 'b': return 0x08;
    case 'f': return 0x0C;
    case 'n': return 0x0A;
    case 'r': return 0x0D;
    case 't': return 0x09;
    case 'v': return 0x0B;
    default: return -1;
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void PutEscaped(CTextOut& out, const char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    // Letters take precedence over hex, so a tab becomes \t and not \x09. Byte 0x1B becomes \x1b,
    // and each byte of a UTF-8 sequence is written separately, which keeps the output plain ASCII.
    if (const char letter = EscapeLetter(b)) {
      out.Put('\\');
      out.Put(letter);
    } else if (b < 0x20 || b >= 0x80) {
      out.Put('\\');
      out.Put('x');
      out.Put(kHex[b >> 4]);
      out.Put(kHex[b & 0xF]);
    } else {
      out.Put(static_cast<char>(b));
    }
  }
}

std::string Unescape(const char* text, bool wide) {
  std::string out;
  out.reserve(std::strlen(text));
  const char* p = text;
  while (*p != 0) {
    if (*p != '\\') {
      out.push_back(*p++);
      continue;
    }
    const char next = p[1];
    if (next == 0) {  // a backslash at the very end stays
      out.push_back('\\');
      break;
    }
    if (const int b = EscapedByte(next); b >= 0) {
      out.push_back(static_cast<char>(b));
      p += 2;
      continue;
    }
    if (next == 'x') {
      // The next two characters are consumed; the hex digits among them, from
      // the first on, make the byte.
      p += 2;
      if (*p == 0) break;
      int value = 0;
      int taken = 0;
      while (taken < 2 && p[taken] != 0) {
        const int h = HexValue(p[taken]);
        if (h < 0) break;
        value = value * 16 + h;
        ++taken;
      }
      // Records whether the text ended within the two characters, because stepping over both would
      // then pass the terminator. For \x4 at the end, byte 4 is added and the loop stops; for
      // \x4g, byte 4 is added and the g is skipped.
      const bool ended = p[0] == 0 || p[1] == 0;
      out.push_back(static_cast<char>(value));
      if (ended) break;
      p += 2;
      continue;
    }
    if (wide && next == 'u') {
      unsigned code = 0;
      int consumed = 0;
      if (std::sscanf(p + 2, "%4x%n", &code, &consumed) == 1 && consumed > 0) {
        const char16_t unit = static_cast<char16_t>(code);
        if (unit < 0x80) {
          out.push_back(static_cast<char>(unit));
        } else {
          char utf8[4];
          const int n = w80_to_u8(unit, utf8);
          out.append(utf8, static_cast<size_t>(n));
        }
        p += 2 + consumed;
        continue;
      }
    }
    // Any other character after a backslash keeps both.
    out.push_back('\\');
    out.push_back(next);
    p += 2;
  }
  return out;
}

// Tries the words first, ignoring case, then a number. On failure *value is not written.
bool ParseIntText(const char* text, int32_t* value) {
  if (stricmp_r(text, "false") == 0 || stricmp_r(text, "no") == 0) {
    *value = 0;
    return true;
  }
  if (stricmp_r(text, "true") == 0 || stricmp_r(text, "yes") == 0) {
    *value = 1;
    return true;
  }
  // The number is read as a 32-bit long: a value beyond its range is an error.
  errno = 0;
  // Base 0 accepts prefixes: 0x10 gives 16 and 010 gives 8. Characters after the number are not
  // looked at.
  const long long v = std::strtoll(text, nullptr, 0);
  // ERANGE covers only what exceeds 64 bits; the comparisons refuse the rest, such as 2147483648.
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

void PutDouble(CTextOut& out, double v) {
  // 15 significant digits; a value that would read back as another number (or
  // overflow, as the greatest double does) gets the 16 or 17 it needs.
  char text[64];
  for (int digits = 15; digits <= 17; ++digits) {
    sprintf_r(text, sizeof text, "%.*g", digits, v);
    if (!std::isfinite(v) || strtod_r(text, nullptr) == v) break;
  }
  out.Put(text);
}

bool ParseDoubleText(const char* text, double* value) {
  errno = 0;
  const double v = strtod_r(text, nullptr);
  // The C library reports a range error for subnormal results too; only an
  // overflow or an underflow to zero loses the number.
  if (errno == ERANGE && (v == 0.0 || std::isinf(v))) return false;
  *value = v;
  return true;
}

// Takes names off the value one at a time and writes leftover bits as a number. If A is 1 and B is
// 2, and the lookup returns B before A, the value 11 becomes B|A+8.
void PutBitField(CTextOut& out, const CEnumType* type, uint32_t value) {
  const SEnumTypeElement* elements = type != nullptr ? type->GetElements() : nullptr;
  if (value == 0) {
    // Zero has no bits to peel off, so it is looked up directly and falls back to the digit 0.
    const int index = type != nullptr ? type->GetIndexOfGreatestSet(0) : -1;
    if (index >= 0) {
      out.Put(elements[index].name);
    } else {
      out.Put('0');
    }
    return;
  }
  uint32_t remaining = value;
  bool named = false;
  while (remaining != 0 && type != nullptr) {
    const int index = type->GetIndexOfGreatestSet(remaining);
    if (index < 0) break;
    if (named) out.Put('|');
    out.Put(elements[index].name);
    named = true;
    remaining &= ~static_cast<uint32_t>(elements[index].value);
  }
  if (remaining != 0) {
    // Unsigned, so that every value reads back as written.
    if (named) out.Put('+');
    out.PutUnsigned(remaining);
  }
}

namespace {

// A C number in base 0, as 32 bits (the bit-field form counts bits, so values
// up to 0xFFFFFFFF are accepted); false for a number that 32 bits cannot hold.
bool BitsOf(const char* text, uint32_t* bits) {
  errno = 0;
  const long long v = std::strtoll(text, nullptr, 0);
  if (errno == ERANGE || v < INT32_MIN || v > static_cast<long long>(UINT32_MAX)) return false;
  *bits = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

bool ParseBitField(const CEnumType* type, char* text, int32_t* value) {
  const SEnumTypeElement* elements = type != nullptr ? type->GetElements() : nullptr;
  const int count = type != nullptr ? type->GetNumOfEnums() : 0;
  uint32_t sum = 0;
  bool first = true;
  char* p = text;
  for (;;) {
    char* end = p;
    while (*end != 0 && *end != '|' && *end != '+') ++end;
    const char delimiter = *end;
    *end = 0;
    const int index = type != nullptr ? type->GetIndexOfName(p) : -1;
    *end = delimiter;
    if (index < 0 || index >= count) {
      if (!first || !(text[0] >= '0' && text[0] <= '9')) return false;
      uint32_t bits = 0;
      if (!BitsOf(text, &bits)) return false;
      *value = static_cast<int32_t>(bits);
      return true;
    }
    sum += static_cast<uint32_t>(elements[index].value);
    first = false;
    if (delimiter == '+') {
      uint32_t bits = 0;
      if (!BitsOf(end + 1, &bits)) return false;
      sum += bits;
      break;
    }
    if (delimiter == 0) break;
    p = end + 1;
  }
  *value = static_cast<int32_t>(sum);
  return true;
}

// Needs an exact match and does not split combined bits. When several elements share a value, the
// first one wins.
const char* NameOfValue(const CEnumType* type, int32_t value) {
  if (type == nullptr) return nullptr;
  const SEnumTypeElement* elements = type->GetElements();
  for (int i = 0; i < type->GetNumOfEnums(); ++i) {
    if (elements[i].value == value) return elements[i].name;
  }
  return nullptr;
}

}  // namespace vek::sts
