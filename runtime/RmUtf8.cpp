// UTF-8 <-> UTF-16 conversions in the library's own UTF-8 form.
#include "Engine/Include/RmUtf8.h"

#include <climits>

#include "runtime/RmReport.h"

namespace {

inline bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the valid multi-byte sequence at p (first byte >= 0x80), or 0 when
// the first byte is invalid. Never reads past a NUL: NUL is not a continuation.
inline int seq_len(const unsigned char* p) {
  unsigned char b0 = p[0];
  if (b0 >= 0xC2 && b0 <= 0xDF) return is_cont(p[1]) ? 2 : 0;
  if (b0 == 0xE0) return (p[1] >= 0xA0 && p[1] <= 0xBF && is_cont(p[2])) ? 3 : 0;
  if (b0 >= 0xE1 && b0 <= 0xEF) return (is_cont(p[1]) && is_cont(p[2])) ? 3 : 0;
  return 0;
}

// Decodes one character at p, returning the unit and its byte count in n.
inline char16_t decode(const unsigned char* p, int& n) {
  unsigned char b0 = p[0];
  if (b0 < 0x80) {
    n = 1;
    return b0;
  }
  n = seq_len(p);
  if (n == 2) return static_cast<char16_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F));
  if (n == 3) return static_cast<char16_t>(((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
  vek::report("illeg utf8");
  n = 1;
  return static_cast<char16_t>(0xEC00 + b0);
}

inline int enc_len(char16_t u) {
  if (u < 0x80) return 1;
  if (u < 0x800) return 2;
  if (u >= 0xEC80 && u <= 0xECFF) return 1;
  return 3;
}

inline int encode(char16_t u, char* out) {
  if (u < 0x80) {
    out[0] = static_cast<char>(u);
    return 1;
  }
  if (u < 0x800) {
    out[0] = static_cast<char>(0xC0 | (u >> 6));
    out[1] = static_cast<char>(0x80 | (u & 0x3F));
    return 2;
  }
  if (u >= 0xEC80 && u <= 0xECFF) {
    out[0] = static_cast<char>(u - 0xEC00);
    return 1;
  }
  out[0] = static_cast<char>(0xE0 | (u >> 12));
  out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (u & 0x3F));
  return 3;
}

inline int clamp_int(size_t v) { return v > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(v); }

inline IntPair pair(size_t a, size_t b) { return IntPair{clamp_int(a), clamp_int(b)}; }

}  // namespace

extern "C" {

VEK_API int u880_u8len(const char* p) {
  int n = seq_len(reinterpret_cast<const unsigned char*>(p));
  if (n == 0) {
    vek::report("illeg utf8");
    return 1;
  }
  return n;
}

VEK_API char16_t u880_to_w(const char*& p) {
  int n;
  char16_t u = decode(reinterpret_cast<const unsigned char*>(p), n);
  p += n;
  return u;
}

VEK_API int w80_u8len(char16_t u) { return enc_len(u); }

VEK_API int w80_to_u8(char16_t u, char* out) { return encode(u, out); }

VEK_API IntPair strlen_wlen(const char* s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  size_t bytes = 0, units = 0;
  while (p[bytes] != 0) {
    int n;
    decode(p + bytes, n);
    bytes += n;
    ++units;
  }
  return pair(bytes, units);
}

VEK_API IntPair strnlen_wlen(const char* s, int maxBytes) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  size_t bytes = 0, units = 0;
  size_t limit = maxBytes > 0 ? static_cast<size_t>(maxBytes) : 0;
  while (bytes < limit && p[bytes] != 0) {
    int n;
    decode(p + bytes, n);
    if (bytes + n > limit) break;
    bytes += n;
    ++units;
  }
  return pair(bytes, units);
}

VEK_API IntPair strwnlen_wlen(const char* s, int maxUnits) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  size_t bytes = 0, units = 0;
  size_t limit = maxUnits > 0 ? static_cast<size_t>(maxUnits) : 0;
  while (units < limit && p[bytes] != 0) {
    int n;
    decode(p + bytes, n);
    bytes += n;
    ++units;
  }
  return pair(bytes, units);
}

VEK_API IntPair wcslen_u8len(const char16_t* w) {
  size_t units = 0, bytes = 0;
  for (; w[units] != 0; ++units) bytes += enc_len(w[units]);
  return pair(units, bytes);
}

VEK_API IntPair wcsnlen_u8len(const char16_t* w, int maxUnits) {
  size_t units = 0, bytes = 0;
  size_t limit = maxUnits > 0 ? static_cast<size_t>(maxUnits) : 0;
  for (; units < limit && w[units] != 0; ++units) bytes += enc_len(w[units]);
  return pair(units, bytes);
}

VEK_API IntPair wcsu8nlen_u8len(const char16_t* w, int maxBytes) {
  size_t units = 0, bytes = 0;
  size_t limit = maxBytes > 0 ? static_cast<size_t>(maxBytes) : 0;
  for (; w[units] != 0; ++units) {
    int n = enc_len(w[units]);
    if (bytes + n > limit) break;
    bytes += n;
  }
  return pair(units, bytes);
}

VEK_API void u8str_to_wcs_nocheck(const char* s, char16_t* out) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  while (*p != 0) {
    int n;
    *out++ = decode(p, n);
    p += n;
  }
  *out = 0;
}

VEK_API void wcs_to_u8str_nocheck(const char16_t* w, char* out) {
  for (; *w != 0; ++w) out += encode(*w, out);
  *out = 0;
}

VEK_API void u8str_to_wcs(const char* s, char16_t* out, int size) {
  if (size < 1) return;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  char16_t* end = out + (size - 1);
  while (*p != 0 && out < end) {
    int n;
    *out++ = decode(p, n);
    p += n;
  }
  *out = 0;
  if (*p != 0) vek::report("wcs small");
}

VEK_API void wcs_to_u8str(const char16_t* w, char* out, int size) {
  if (size < 1) return;
  size_t room = static_cast<size_t>(size - 1);
  for (; *w != 0; ++w) {
    size_t n = static_cast<size_t>(enc_len(*w));
    if (n > room) break;
    out += encode(*w, out);
    room -= n;
  }
  *out = 0;
  if (*w != 0) vek::report("u8str small");
}

}  // extern "C"
