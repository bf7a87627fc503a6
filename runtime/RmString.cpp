// Bounded copying, appending, measuring, tokenising, comparing and case folding
// over bytes and UTF-16 units; one template per function serves both widths.
#include "Engine/Include/RmString.h"

#include <cstdint>
#include <type_traits>

#include "runtime/RmReport.h"

namespace {

// Sizes from 2^63 up are treated as a negative length passed by mistake.
constexpr size_t kSizeLimit = size_t{1} << 63;

// size counts units, terminator included. With size 4, "abc" fits and gives 0, while "abcd" is cut
// to "abc", reported and gives 1. A refused size leaves dst untouched.
template <class T>
int copy_r(T* dst, size_t size, const T* src) {
  if (size == 0 || size >= kSizeLimit) {
    vek::report("cpy_r params");
    return 1;
  }
  // The last unit is kept for the terminator; with size 1 the loop copies nothing and dst becomes
  // empty.
  T* last = dst + (size - 1);
  while (dst < last && *src != 0) *dst++ = *src++;
  *dst = 0;
  // Looking at the source instead of the room left lets an exact fit count as success.
  if (*src == 0) return 0;
  vek::report("cpy_r small");
  return 1;
}

template <class T>
int cat_r(T* dst, size_t size, const T* src) {
  if (size == 0 || size >= kSizeLimit) {
    vek::report("cat_r params");
    return 1;
  }
  // size is the whole buffer, not the room left: with size 6, "abc" plus "def" gives "abcde" and
  // 1. The search for the end is bounded as well, so a dst without a terminator is cut at its last
  // unit.
  T* last = dst + (size - 1);
  while (dst < last && *dst != 0) ++dst;
  while (dst < last && *src != 0) *dst++ = *src++;
  *dst = 0;
  if (*src == 0) return 0;
  vek::report("cat_r small");
  return 1;
}

// The bound is tested before the unit is read, so s needs no terminator within max units, and a
// max of zero or less gives 0 without a read.
template <class T>
int nlen_r(const T* s, int max) {
  int n = 0;
  while (n < max && s[n] != 0) ++n;
  return n;
}

template <class T>
bool is_delim(T c, const T* delim) {
  for (; *delim != 0; ++delim)
    if (*delim == c) return true;
  return false;
}

// Writes terminators into the text and keeps its position in save, so s must be writable. Runs of
// delimiters give no empty tokens: ",a,,b" split at "," gives "a", "b", then null.
template <class T>
T* tok_r(T* s, const T* delim, T** save) {
  T* p = s != nullptr ? s : *save;
  while (*p != 0 && is_delim(*p, delim)) ++p;
  // save stays on the terminator, so further calls with a null s return null again.
  if (*p == 0) {
    *save = p;
    return nullptr;
  }
  T* token = p;
  while (*p != 0 && !is_delim(*p, delim)) ++p;
  // Steps over a delimiter it has just overwritten, but never over the text's own terminator,
  // which would send the next call past the end.
  if (*p != 0) *p++ = 0;
  *save = p;
  return token;
}

// Folds 'A'..'Z' only; the value is that of the unsigned character.
template <class T>
inline unsigned fold(T c) {
  using U = std::make_unsigned_t<T>;
  // Where char is signed, byte 0xE9 would widen to a huge value; going through the unsigned type
  // gives 233.
  unsigned u = static_cast<U>(c);
  return (u >= 'A' && u <= 'Z') ? u + ('a' - 'A') : u;
}

template <class T>
int nicmp_r(const T* a, const T* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned ca = fold(a[i]);
    unsigned cb = fold(b[i]);
    // Ends the comparison when both texts end together, before anything past the terminators is
    // read. If only b ends, the next line gives a positive result: "abC" against "ab" returns 99,
    // the reverse -1.
    if (ca == 0) return cb != 0 ? -1 : 0;
    if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
  }
  return 0;
}

// Changes the text in place. Bytes of multi-byte UTF-8 characters lie outside 'A' to 'Z' and stay
// as they are.
template <class T>
T* lwr_r(T* s) {
  for (T* p = s; *p != 0; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<T>(*p + ('a' - 'A'));
  return s;
}

}  // namespace

extern "C" {

VEK_API int strcpy_r(char* dst, size_t size, const char* src) { return copy_r(dst, size, src); }
VEK_API int wcscpy_r(char16_t* dst, size_t size, const char16_t* src) { return copy_r(dst, size, src); }
VEK_API int strcat_r(char* dst, size_t size, const char* src) { return cat_r(dst, size, src); }
VEK_API int wcscat_r(char16_t* dst, size_t size, const char16_t* src) { return cat_r(dst, size, src); }
VEK_API int strnlen_r(const char* s, int max) { return nlen_r(s, max); }
VEK_API int wcsnlen_r(const char16_t* s, int max) { return nlen_r(s, max); }

VEK_API char16_t* wcstok_r(char16_t* s, const char16_t* delim, char16_t** save) {
  return tok_r(s, delim, save);
}

// Stops at the first character that is no digit of the radix, and skips no blanks, sign or prefix:
// "1Fz" in radix 16 gives 31 with 2 digits read. Another radix reads nothing.
VEK_API unsigned int strntoui_r(const char* s, int radix, int maxDigits, int* digitsRead) {
  unsigned value = 0;
  int n = 0;
  if ((radix == 10 || radix == 16) && maxDigits > 0) {
    for (; n < maxDigits; ++n) {
      unsigned c = static_cast<unsigned char>(s[n]);
      unsigned d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (radix == 16 && c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (radix == 16 && c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        break;
      // Wraps modulo 2^32 without notice: "4294967296" in radix 10 gives 0 with 10 digits read.
      value = value * static_cast<unsigned>(radix) + d;
    }
  }
  // The count tells a real zero from no number at all, as both return 0.
  if (digitsRead != nullptr) *digitsRead = n;
  return value;
}

// SIZE_MAX stands for no limit, so both texts must be terminated.
VEK_API int stricmp_r(const char* a, const char* b) { return nicmp_r(a, b, SIZE_MAX); }
VEK_API int wcsicmp_r(const char16_t* a, const char16_t* b) { return nicmp_r(a, b, SIZE_MAX); }
VEK_API int strnicmp_r(const char* a, const char* b, size_t n) { return nicmp_r(a, b, n); }
VEK_API int wcsnicmp_r(const char16_t* a, const char16_t* b, size_t n) { return nicmp_r(a, b, n); }
VEK_API char* strlwr_r(char* s) { return lwr_r(s); }
VEK_API char16_t* wcslwr_r(char16_t* s) { return lwr_r(s); }

}  // extern "C"

namespace vek {

// Being in the namespace keeps this apart from the POSIX function of the same name.
VEK_API char* strtok_r(char* s, const char* delim, char** save) { return tok_r(s, delim, save); }

}  // namespace vek
