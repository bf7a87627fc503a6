// Pointer marking and masking of module texts: pointer conversions are wrapped in
// "[ptr ...]" so that a configuration can keep addresses out of the log.
#pragma once

#include <cstddef>
#include <string>

namespace vek::log {

// Largest working format, in bytes without the terminator.
inline constexpr size_t kMaxWorkFormat = 1999;

// Copies fmt conversion by conversion, wrapping each pointer conversion ("%p"
// with any flags, width and size) as "[ptr " conversion "]"; "%%" is text. The
// copy stops before the first piece (a character or a whole conversion) that
// would make it longer than kMaxWorkFormat, so no conversion is misaligned.
std::string MarkPointers(const char* fmt);

// False when MarkPointers would return fmt unchanged (no 'p' at all, and short
// enough); a quick test for the common format.
bool NeedsMarking(const char* fmt) noexcept;

// Rewrites each "[ptr" span up to the next "]" (or the end) as "[ptr]", or as
// "[ptr0]" when the text inside is, after one optional blank and an optional
// "0x", only zeros (a null pointer).
std::string MaskPointers(const char* text);

}  // namespace vek::log
