// Code-page conversion between UTF-16 and a byte encoding: the "ANSI code page"
// and standard UTF-8.
//
// Windows has one system ANSI code page with best-fit mappings; here the ANSI
// code page is the character set of the user's locale (LC_ALL, LC_CTYPE, LANG),
// converted with iconv, and a character that cannot be converted becomes '?'.
#pragma once

#include <cstddef>
#include <string>

namespace vek::platform {

enum class Codepage {
  // The locale's character set, read once from the environment.
  ansi,
  // Standard UTF-8: 4-byte sequences and surrogate pairs are decoded and
  // encoded; an invalid sequence or a lone surrogate becomes U+FFFD.
  utf8,
};

// Converts len bytes of cp text to UTF-16. With out null, returns the number of
// units the result takes; otherwise writes it to out when it fits in capacity
// units and returns the units written, else returns 0. Returns 0 as well when
// the conversion is impossible (iconv does not know the locale's character set)
// or len is 0. A NUL byte converts like any other character, so a caller who
// passes the terminator in len gets a terminated result. Each byte that is not
// valid in cp becomes '?' (ANSI) or U+FFFD (UTF-8 maximal invalid subpart).
size_t mb_to_utf16(Codepage cp, const char* text, size_t len, char16_t* out, size_t capacity) noexcept;

// Converts len units of UTF-16 to cp text, with the same conventions in bytes. A
// character the code page lacks (or a lone surrogate, in ANSI) becomes '?'.
size_t utf16_to_mb(Codepage cp, const char16_t* text, size_t len, char* out, size_t capacity) noexcept;

// The iconv name of the ANSI code page ("UTF-8", "ISO-8859-15", ...). Without a
// usable locale in the environment it is the "C" locale's, "ANSI_X3.4-1968".
std::string ansi_charset();

// Tests only: makes the ANSI code page the iconv character set name (null goes
// back to the environment's). No conversion may run meanwhile.
void set_ansi_charset_for_testing(const char* name);

}  // namespace vek::platform
