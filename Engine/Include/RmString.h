// Bounded string functions, console-aware stream output, line reading and
// locale-independent number parsing. Narrow text is UTF-8, wide text UTF-16; the
// functions here work on bytes and UTF-16 units and never decode.
//
// None of them fails hard: a size that is too small or invalid is reported as a
// short fixed text to the invalid-parameter callback (RmCallback.h) and the
// function goes on with the result stated below.
#pragma once

#include <cstdio>

#include "RmCallback.h"
#include "VekBase.h"
#include "buff_of.h"

extern "C" {

// Copies at most size - 1 characters of src and always terminates dst. Returns 0
// when all of src fit, else 1 with "cpy_r small" (dst then holds the first
// size - 1 characters). A size of 0 or not below 2^63 reports "cpy_r params",
// returns 1 and leaves dst untouched. Reads no further than it writes.
VEK_API int strcpy_r(char* dst, size_t size, const char* src);
VEK_API int wcscpy_r(char16_t* dst, size_t size, const char16_t* src);

// Appends src to the text in dst. The end of dst is looked for within its first
// size - 1 characters; a dst not terminated there is treated as ending (and is
// terminated) at size - 1. Returns 0 when all of src was appended, else 1 with
// "cat_r small"; size 0 or not below 2^63 reports "cat_r params", returns 1 and
// leaves dst untouched.
VEK_API int strcat_r(char* dst, size_t size, const char* src);
VEK_API int wcscat_r(char16_t* dst, size_t size, const char16_t* src);

// Number of characters before the terminator, at most max; max < 1 gives 0
// without reading s.
VEK_API int strnlen_r(const char* s, int max);
VEK_API int wcsnlen_r(const char16_t* s, int max);

// Re-entrant tokeniser over UTF-16 text; see vek::strtok_r below.
VEK_API char16_t* wcstok_r(char16_t* s, const char16_t* delim, char16_t** save);

// Unsigned value of at most maxDigits digits at s, modulo 2^32. Radix 10 takes
// '0'..'9', radix 16 also 'A'..'F' and 'a'..'f'; no sign, blank or prefix; stops
// at the first other character. Any other radix, or maxDigits < 1, gives 0 with
// 0 digits. digitsRead, when not null, receives the number of digits taken.
VEK_API unsigned int strntoui_r(const char* s, int radix, int maxDigits, int* digitsRead);

// Compares with only 'A'..'Z' folded to lower case. At the first difference the
// result is the folded character of a minus that of b (as unsigned values);
// when a ends first the result is -1, when both end together 0.
VEK_API int stricmp_r(const char* a, const char* b);
VEK_API int wcsicmp_r(const char16_t* a, const char16_t* b);
// The same over at most n characters; 0 when the first n match.
VEK_API int strnicmp_r(const char* a, const char* b, size_t n);
VEK_API int wcsnicmp_r(const char16_t* a, const char16_t* b, size_t n);

// Folds 'A'..'Z' to lower case in place (nothing else changes); returns s.
VEK_API char* strlwr_r(char* s);
VEK_API char16_t* wcslwr_r(char16_t* s);

// The C library's string-to-double conversion under the classic "C" locale: the
// decimal point is '.', whatever locale the thread or the program set.
VEK_API double strtod_r(const char* s, char** end);

// Writes UTF-8 text to f; the result is that of fputs (EOF on failure). A
// console takes UTF-8 here, so the bytes go out unchanged on every stream.
VEK_API int fputs_r(const char* text, FILE* f);

// Writes UTF-16 text to f. To standard output or standard error it goes out as
// UTF-8: on a console (isatty) the result is 0 when all of it was written, else
// -1; redirected, the result is that of fprintf_r with "%wS". To any other
// stream the units are written unchanged with one fwrite (no byte-order mark):
// 0 on success (an empty text writes nothing), -1 otherwise.
VEK_API int fputws_r(const char16_t* text, FILE* f);

}  // extern "C"

// Reads one line of f into line (emptied first), its line feed included, and
// returns its length; 0 at the end of the file. A CR LF or CR CR LF ending
// becomes LF; a carriage return anywhere else stays, and NUL bytes are kept as
// part of the line. A line longer than the buffer can grow to is cut silently.
VEK_API size_t fgetline_r(buff_of<char>& line, FILE* f);

namespace vek {

// Re-entrant tokeniser: starts at s, or at *save when s is null; skips leading
// characters of delim. At the end of the text it stores the end in *save and
// returns null; otherwise the token runs to the next character of delim, which
// is overwritten with NUL, and *save points after it (or to the terminating NUL
// when the token ends the text). An empty delim makes the whole rest one token.
// It lives in this namespace because the C library exports the same name.
VEK_API char* strtok_r(char* s, const char* delim, char** save);

}  // namespace vek
