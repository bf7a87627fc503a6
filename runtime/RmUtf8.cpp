// UTF-8 <-> UTF-16 conversions in the library's own UTF-8 form.
//
// Every conversion is one pass over the text. Runs of ASCII, the common case for
// names and messages, move 16 bytes (or 8 units) at a time with SSE2.
#include "Engine/Include/RmUtf8.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "runtime/RmReport.h"
#include "runtime/RmUtf8Core.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define VEK_UTF8_SSE2 1
#else
#define VEK_UTF8_SSE2 0
#endif

namespace {

using u8 = unsigned char;

inline bool is_cont(u8 b) { return (b & 0xC0) == 0x80; }

// Length of the valid 2- or 3-byte sequence at p (first byte >= 0x80) that ends
// by end, or 0 when the first byte is invalid there. Reads no byte at or past end.
inline int seq_len(const u8* p, const u8* end) {
  u8 b0 = p[0];
  ptrdiff_t avail = end - p;
  if (b0 >= 0xC2 && b0 <= 0xDF) return (avail >= 2 && is_cont(p[1])) ? 2 : 0;
  if (b0 == 0xE0) return (avail >= 3 && p[1] >= 0xA0 && p[1] <= 0xBF && is_cont(p[2])) ? 3 : 0;
  if (b0 >= 0xE1 && b0 <= 0xEF) return (avail >= 3 && is_cont(p[1]) && is_cont(p[2])) ? 3 : 0;
  return 0;
}

// The same for a NUL-terminated string: the NUL is never a continuation byte, so
// the checks stop at it without knowing the length.
inline int seq_len_z(const u8* p) {
  u8 b0 = p[0];
  if (b0 >= 0xC2 && b0 <= 0xDF) return is_cont(p[1]) ? 2 : 0;
  if (b0 == 0xE0) return (p[1] >= 0xA0 && p[1] <= 0xBF && is_cont(p[2])) ? 3 : 0;
  if (b0 >= 0xE1 && b0 <= 0xEF) return (is_cont(p[1]) && is_cont(p[2])) ? 3 : 0;
  return 0;
}

// The unit of a sequence of n bytes (1 means an invalid byte, reported here
// unless kReport is off).
template <bool kReport = true>
inline char16_t unit_of(const u8* p, int n) {
  if (n == 2) return static_cast<char16_t>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
  if (n == 3) return static_cast<char16_t>(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
  if (kReport) vek::report("illeg utf8");
  return static_cast<char16_t>(0xEC00 + p[0]);
}

// Decodes the character at p of a NUL-terminated string; n gets its byte count.
inline char16_t decode_z(const u8* p, int& n) {
  if (p[0] < 0x80) {
    n = 1;
    return p[0];
  }
  n = seq_len_z(p);
  if (n == 0) n = 1;
  return unit_of(p, n);
}

inline int enc_len(char16_t u) {
  if (u < 0x80) return 1;
  if (u < 0x800) return 2;
  if (u >= 0xEC80 && u <= 0xECFF) return 1;
  return 3;
}

inline int encode_one(char16_t u, char* out) {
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

// Decodes from p towards end into o, stopping early when o reaches oend (only
// when bounded). The caller's block has room for every unit of the input (or up
// to oend): each unit takes at most 3 bytes, so 48 input bytes left guarantee room
// for 16 units, which lets a mixed ASCII chunk be stored whole and the pointer
// advanced past its ASCII prefix only.
template <bool kBounded, bool kReport = true>
void decode_loop(const u8*& pp, const u8* end, char16_t*& oo, char16_t* oend) {
  const u8* p = pp;
  char16_t* o = oo;
  while (p < end && (!kBounded || o < oend)) {
    if (*p < 0x80) {
#if VEK_UTF8_SSE2
      const __m128i zero = _mm_setzero_si128();
      while (end - p >= 16 && (!kBounded || oend - o >= 16)) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(v));
        bool room = kBounded || end - p >= 48 || mask == 0;
        if (!room) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(v, zero));
        if (mask != 0) {
          int k = __builtin_ctz(mask);
          p += k;
          o += k;
          break;
        }
        p += 16;
        o += 16;
      }
#endif
      while (p < end && *p < 0x80 && (!kBounded || o < oend)) *o++ = *p++;
      continue;
    }
    int n = seq_len(p, end);
    if (n == 0) n = 1;
    *o++ = unit_of<kReport>(p, n);
    p += n;
  }
  pp = p;
  oo = o;
}

// Encodes from w towards end into o. Unbounded, the block holds the whole output,
// and every unit takes at least one byte, so 8 units left guarantee room for an
// 8-byte store. Bounded, o never passes oend and a unit whose encoding would not
// fit is not started.
template <bool kBounded>
void encode_loop(const char16_t*& ww, const char16_t* end, char*& oo, char* oend) {
  const char16_t* w = ww;
  char* o = oo;
  while (w < end) {
    char16_t u = *w;
    if (u < 0x80) {
#if VEK_UTF8_SSE2
      const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
      const __m128i zero = _mm_setzero_si128();
      while (end - w >= 8 && (!kBounded || oend - o >= 8)) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
        unsigned ascii =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v, v));
        if (ascii != 0xFFFF) {
          int k = __builtin_ctz(~ascii) / 2;
          w += k;
          o += k;
          break;
        }
        w += 8;
        o += 8;
      }
#endif
      while (w < end && *w < 0x80 && (!kBounded || o < oend)) *o++ = static_cast<char>(*w++);
      if (kBounded && o == oend) break;
      continue;
    }
    if (kBounded && oend - o < enc_len(u)) break;
    o += encode_one(u, o);
    ++w;
  }
  ww = w;
  oo = o;
}

size_t wcsnlen16(const char16_t* w, size_t max) {
  size_t n = 0;
  while (n < max && w[n] != 0) ++n;
  return n;
}

inline int clamp_int(size_t v) { return v > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(v); }

inline IntPair pair(size_t a, size_t b) { return IntPair{clamp_int(a), clamp_int(b)}; }

inline size_t limit_of(int max) { return max > 0 ? static_cast<size_t>(max) : 0; }

}  // namespace

namespace vek::utf8 {

#if VEK_UTF8_SSE2
// Scans aligned 16-byte blocks: an aligned block never crosses a page, so the
// bytes read past the terminator are mapped, though they belong to no object,
// which the sanitizers would flag.
__attribute__((no_sanitize("address", "thread"))) size_t length16(const char16_t* w) noexcept {
  const char16_t* p = w;
  while ((reinterpret_cast<uintptr_t>(p) & 15) != 0) {
    if (*p == 0) return static_cast<size_t>(p - w);
    ++p;
  }
  const __m128i zero = _mm_setzero_si128();
  for (;;) {
    __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(p));
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero)));
    if (m != 0) return static_cast<size_t>(p - w) + __builtin_ctz(m) / 2;
    p += 8;
  }
}
#else
size_t length16(const char16_t* w) noexcept { return wcsnlen16(w, SIZE_MAX); }
#endif

size_t count_units(const char* s, size_t len, bool report) noexcept {
  const u8* p = reinterpret_cast<const u8*>(s);
  const u8* end = p + len;
  size_t units = 0;
  while (p < end) {
    if (*p < 0x80) {
#if VEK_UTF8_SSE2
      while (end - p >= 16) {
        unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
        if (mask != 0) {
          int k = __builtin_ctz(mask);
          p += k;
          units += k;
          break;
        }
        p += 16;
        units += 16;
      }
#endif
      while (p < end && *p < 0x80) {
        ++p;
        ++units;
      }
      continue;
    }
    int n = seq_len(p, end);
    if (n == 0) {
      n = 1;
      if (report) vek::report("illeg utf8");
    }
    p += n;
    ++units;
  }
  return units;
}

size_t count_bytes(const char16_t* w, size_t n) noexcept {
  size_t bytes = 0;
  size_t i = 0;
#if VEK_UTF8_SSE2
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 8 <= n; i += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero)) == 0xFFFF) {
      bytes += 8;
      continue;
    }
    for (size_t j = i; j < i + 8; ++j) bytes += enc_len(w[j]);
  }
#endif
  for (; i < n; ++i) bytes += enc_len(w[i]);
  return bytes;
}

size_t decode(const char* s, size_t len, char16_t* out, bool report) noexcept {
  const u8* p = reinterpret_cast<const u8*>(s);
  char16_t* o = out;
  if (report) {
    decode_loop<false, true>(p, p + len, o, nullptr);
  } else {
    decode_loop<false, false>(p, p + len, o, nullptr);
  }
  return static_cast<size_t>(o - out);
}

size_t encode(const char16_t* w, size_t n, char* out) noexcept {
  char* o = out;
  encode_loop<false>(w, w + n, o, nullptr);
  return static_cast<size_t>(o - out);
}

}  // namespace vek::utf8

extern "C" {

VEK_API int u880_u8len(const char* p) {
  int n = seq_len_z(reinterpret_cast<const u8*>(p));
  if (n == 0) {
    vek::report("illeg utf8");
    return 1;
  }
  return n;
}

VEK_API char16_t u880_to_w(const char*& p) {
  int n;
  char16_t u = decode_z(reinterpret_cast<const u8*>(p), n);
  p += n;
  return u;
}

VEK_API int w80_u8len(char16_t u) { return enc_len(u); }

VEK_API int w80_to_u8(char16_t u, char* out) { return encode_one(u, out); }

VEK_API IntPair strlen_wlen(const char* s) {
  size_t len = std::strlen(s);
  return pair(len, vek::utf8::count_units(s, len, true));
}

VEK_API IntPair strnlen_wlen(const char* s, int maxBytes) {
  const u8* p = reinterpret_cast<const u8*>(s);
  size_t bytes = 0, units = 0;
  size_t limit = limit_of(maxBytes);
  while (bytes < limit && p[bytes] != 0) {
    int n;
    decode_z(p + bytes, n);
    if (bytes + n > limit) break;
    bytes += n;
    ++units;
  }
  return pair(bytes, units);
}

VEK_API IntPair strwnlen_wlen(const char* s, int maxUnits) {
  const u8* p = reinterpret_cast<const u8*>(s);
  size_t bytes = 0, units = 0;
  size_t limit = limit_of(maxUnits);
  while (units < limit && p[bytes] != 0) {
    int n;
    decode_z(p + bytes, n);
    bytes += n;
    ++units;
  }
  return pair(bytes, units);
}

VEK_API IntPair wcslen_u8len(const char16_t* w) {
  size_t n = vek::utf8::length16(w);
  return pair(n, vek::utf8::count_bytes(w, n));
}

VEK_API IntPair wcsnlen_u8len(const char16_t* w, int maxUnits) {
  size_t n = wcsnlen16(w, limit_of(maxUnits));
  return pair(n, vek::utf8::count_bytes(w, n));
}

VEK_API IntPair wcsu8nlen_u8len(const char16_t* w, int maxBytes) {
  size_t units = 0, bytes = 0;
  size_t limit = limit_of(maxBytes);
  for (; w[units] != 0; ++units) {
    int n = enc_len(w[units]);
    if (bytes + n > limit) break;
    bytes += n;
  }
  return pair(units, bytes);
}

VEK_API void u8str_to_wcs_nocheck(const char* s, char16_t* out) {
  size_t n = vek::utf8::decode(s, std::strlen(s), out, true);
  out[n] = 0;
}

VEK_API void wcs_to_u8str_nocheck(const char16_t* w, char* out) {
  size_t n = vek::utf8::encode(w, vek::utf8::length16(w), out);
  out[n] = 0;
}

VEK_API void u8str_to_wcs(const char* s, char16_t* out, int size) {
  if (size < 1) return;
  // size - 1 units take at most 3 bytes each; one byte more tells whether input is left.
  size_t units = static_cast<size_t>(size - 1);
  size_t len = strnlen(s, 3 * units + 1);
  const u8* p = reinterpret_cast<const u8*>(s);
  const u8* end = p + len;
  char16_t* o = out;
  decode_loop<true>(p, end, o, out + units);
  *o = 0;
  if (p < end) vek::report("wcs small");
}

VEK_API void wcs_to_u8str(const char16_t* w, char* out, int size) {
  if (size < 1) return;
  // Every unit takes at least one byte, so at most size - 1 units can fit; one
  // more tells whether input is left.
  size_t room = static_cast<size_t>(size - 1);
  const char16_t* end = w + wcsnlen16(w, room + 1);
  char* o = out;
  encode_loop<true>(w, end, o, out + room);
  *o = 0;
  if (w < end) vek::report("u8str small");
}

}  // extern "C"
