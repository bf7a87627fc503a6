// The library's printf family: bounded, never failing hard, UTF-8 for narrow
// text in every direction and UTF-16 for wide text.
//
// Grammar after '%': flags (- 0 + <space> # '), width (digits or *), precision
// (. then digits or *), size (hh h l I32 ll I64 I z j t w L), conversion
// (d i u o x X c C s S p f e E g G), plus "%%" and "%/" (a '/' unless the text
// before it already ends in '/', '\' or ':'). "%s" and "%c" take UTF-8 and "%S"
// and "%C" UTF-16 in narrow and wide functions alike; only the "_rt" functions
// make "%s" and "%c" follow their own character type. "l" is 32 bits; ''' groups
// the digits of d, i and u by three with ','. Floating point is formatted by the
// C library under the classic "C" locale. There is no conversion that stores a
// count. The functions carry no format attribute on purpose: "%S" means UTF-16.
//
// Misuse (a flag or size the conversion does not take, a width or precision above
// 4095, an unknown conversion, a buffer too small) is reported to the
// invalid-parameter callback (RmCallback.h) and repaired; output that does not
// fit is cut, never inside a UTF-8 character of a string argument.
//
// Results, terminator excluded: fixed arrays give the length written (snprintf_r:
// the length of the complete output); buffers and heap strings the length of the
// whole text afterwards, earlier text included when appending, or -1 when they
// could not grow (they then hold what fitted); the stream functions -1 when the
// write failed. A fixed size of 0 or from 2^63 up gives 0, writes nothing and
// reports "prf_r maxlen".
#pragma once

#include <cstdarg>
#include <cstdio>

#include "VekBase.h"
#include "buff_of.h"

extern "C" {

// Into the caller's array of size characters.
VEK_API int sprintf_r(char* out, size_t size, const char* fmt, ...);
VEK_API int vsprintf_r(char* out, size_t size, const char* fmt, va_list ap);
VEK_API int snprintf_r(char* out, size_t size, const char* fmt, ...);
VEK_API int swprintf_r(char16_t* out, size_t size, const char16_t* fmt, ...);
VEK_API int vswprintf_r(char16_t* out, size_t size, const char16_t* fmt, va_list ap);
VEK_API int swprintf_rt(char16_t* out, size_t size, const char16_t* fmt, ...);
VEK_API int vswprintf_rt(char16_t* out, size_t size, const char16_t* fmt, va_list ap);

// Into a new heap string stored in *out at once (null when even its first block
// cannot be allocated); the caller releases it with D_RmFree.
VEK_API int asprintf_r(char** out, const char* fmt, ...);
VEK_API int vasprintf_r(char** out, const char* fmt, va_list ap);
VEK_API int aswprintf_r(char16_t** out, const char16_t* fmt, ...);
VEK_API int vaswprintf_r(char16_t** out, const char16_t* fmt, va_list ap);

// Appends to the heap string in *inout (null: a new one); on failure the string
// keeps its text.
VEK_API int reasprintf_r(char** inout, const char* fmt, ...);
VEK_API int vreasprintf_r(char** inout, const char* fmt, va_list ap);
VEK_API int reaswprintf_r(char16_t** inout, const char16_t* fmt, ...);
VEK_API int vreaswprintf_r(char16_t** inout, const char16_t* fmt, va_list ap);

// Formats into a heap string, then writes it with fputs_r or fputws_r.
VEK_API int fprintf_r(FILE* f, const char* fmt, ...);
VEK_API int vfprintf_r(FILE* f, const char* fmt, va_list ap);
VEK_API int fwprintf_r(FILE* f, const char16_t* fmt, ...);
VEK_API int vfwprintf_r(FILE* f, const char16_t* fmt, va_list ap);
VEK_API int fwprintf_rt(FILE* f, const char16_t* fmt, ...);
VEK_API int vfwprintf_rt(FILE* f, const char16_t* fmt, va_list ap);

}  // extern "C"

// A new heap string, "%s" and "%c" taking UTF-16.
VEK_API int vaswprintf_rt(char16_t** out, const char16_t* fmt, va_list ap);

// Replace the buffer's text.
VEK_API int asprintf_r(buff_of<char>& out, const char* fmt, ...);
VEK_API int vasprintf_r(buff_of<char>& out, const char* fmt, va_list ap);
VEK_API int aswprintf_r(buff_of<char16_t>& out, const char16_t* fmt, ...);
VEK_API int vaswprintf_r(buff_of<char16_t>& out, const char16_t* fmt, va_list ap);

// Append to the buffer's text.
VEK_API int reasprintf_r(buff_of<char>& inout, const char* fmt, ...);
VEK_API int vreasprintf_r(buff_of<char>& inout, const char* fmt, va_list ap);
VEK_API int reaswprintf_r(buff_of<char16_t>& inout, const char16_t* fmt, ...);
VEK_API int vreaswprintf_r(buff_of<char16_t>& inout, const char16_t* fmt, va_list ap);

// Fixed arrays of the sizes the log modules format lines, times and numbers into.
VEK_API int sprintf_r(char (&out)[2000], const char* fmt, ...);
VEK_API int sprintf_r(char (&out)[20], const char* fmt, ...);
VEK_API int sprintf_r(char (&out)[30], const char* fmt, ...);
