// The library's UTF-8 form and its conversions to and from UTF-16.
//
// Narrow text is UTF-8 and wide text UTF-16 everywhere. Only the 2- and 3-byte
// forms are decoded; a byte that does not start a valid sequence becomes the
// unit U+EC00 + byte (reported as "illeg utf8") and is written back as that one
// byte, so any byte string survives a round trip unless it holds the 3-byte form
// of U+EC80..U+ECFF. Surrogates are encoded one unit at a time.
#pragma once

#include "VekBase.h"

// Two lengths of one string: first in its own units, second in the units of the
// other encoding (UTF-8 readers: {bytes, UTF-16 units}; UTF-16 readers: {units,
// UTF-8 bytes}). Neither counts the terminator.
struct IntPair {
  int first;
  int second;
};

extern "C" {

// Byte length (2 or 3) of the valid sequence at p, else 1 with "illeg utf8".
VEK_API int u880_u8len(const char* p);
// Decodes the character at p and advances p past it.
VEK_API char16_t u880_to_w(const char*& p);
// UTF-8 length of unit u (u >= 0x80): 2 below 0x800, 1 for U+EC80..U+ECFF, else 3.
VEK_API int w80_u8len(char16_t u);
// Writes the UTF-8 form of u (u >= 0x80) to out and returns its byte count.
VEK_API int w80_to_u8(char16_t u, char* out);

VEK_API IntPair strlen_wlen(const char* s);
// Whole characters while they fit in maxBytes bytes.
VEK_API IntPair strnlen_wlen(const char* s, int maxBytes);
// At most maxUnits characters; maxUnits < 1 gives {0, 0}.
VEK_API IntPair strwnlen_wlen(const char* s, int maxUnits);
VEK_API IntPair wcslen_u8len(const char16_t* w);
// At most maxUnits units.
VEK_API IntPair wcsnlen_u8len(const char16_t* w, int maxUnits);
// Whole units while their UTF-8 form fits in maxBytes bytes.
VEK_API IntPair wcsu8nlen_u8len(const char16_t* w, int maxBytes);

// out must hold strlen_wlen(s).second + 1 units.
VEK_API void u8str_to_wcs_nocheck(const char* s, char16_t* out);
// out must hold wcslen_u8len(w).second + 1 bytes.
VEK_API void wcs_to_u8str_nocheck(const char16_t* w, char* out);
// Decodes at most size - 1 units and terminates; input left over reports
// "wcs small". A size below 1 writes nothing.
VEK_API void u8str_to_wcs(const char* s, char16_t* out, int size);
// Encodes whole characters while they fit in size - 1 bytes and terminates;
// input left over reports "u8str small". A size below 1 writes nothing.
VEK_API void wcs_to_u8str(const char16_t* w, char* out, int size);

}  // extern "C"
