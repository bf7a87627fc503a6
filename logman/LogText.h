// Internal text helpers of the log manager: formatting through the library's
// engine into bounded buffers, ASCII case folding and number parsing.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vek::log {

// Formats fmt with args into buf of size bytes (size > 0), cut to fit and always
// terminated. Returns the length written.
size_t vformat_to(char* buf, size_t size, const char* fmt, va_list args) noexcept;
size_t format_to(char* buf, size_t size, const char* fmt, ...) noexcept;

// The pieces joined into one string. (Used instead of operator+, whose
// instantiations the C++ runtime also exports.)
std::string concat(std::initializer_list<std::string_view> pieces);

// ASCII lower-case copy (no other byte changes).
std::string lower_ascii(std::string_view text);
// ASCII case-insensitive equality.
bool iequals(std::string_view a, std::string_view b) noexcept;

// Reads an optionally signed decimal number at the start of text, clamped to the
// int32 range. Returns the number of bytes read (0: no digits); *value gets the
// clamped number.
size_t parse_decimal(std::string_view text, int32_t* value) noexcept;

}  // namespace vek::log
