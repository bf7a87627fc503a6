// Internal: the length-aware core of the library's UTF-8 codec, in size_t, for
// the holders and other code that sizes a block once and converts into it.
#pragma once

#include <cstddef>

namespace vek::utf8 {

// Number of UTF-16 units of a NUL-terminated UTF-16 string.
size_t length16(const char16_t* w) noexcept;

// Units the library's decoding of len bytes gives. With report set, each invalid
// byte is reported as "illeg utf8"; otherwise nothing is reported.
size_t count_units(const char* s, size_t len, bool report) noexcept;
// UTF-8 bytes the library's encoding of n units gives.
size_t count_bytes(const char16_t* w, size_t n) noexcept;

// Decodes len bytes into out, which holds count_units(s, len) units; with report
// set, reports each invalid byte once. Writes no terminator; returns the units
// written.
size_t decode(const char* s, size_t len, char16_t* out, bool report) noexcept;
// Encodes n units into out, which holds count_bytes(w, n) bytes. Writes no
// terminator; returns the bytes written.
size_t encode(const char16_t* w, size_t n, char* out) noexcept;

}  // namespace vek::utf8
