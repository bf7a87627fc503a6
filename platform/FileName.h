// The lossless codec for file names crossing to the operating system.
//
// Windows keeps names as UTF-16; Linux keeps byte strings that need not be valid
// UTF-8. A name's OS form is UTF-8 with a surrogate pair as one 4-byte sequence
// and a unit U+EC80..U+ECFF as the raw byte unit - 0xEC00; read back, a byte that
// is not part of a valid sequence becomes U+EC00 + byte. Every byte string on disk
// therefore converts to UTF-16 and back unchanged, so whatever a listing returns
// can be opened again. (A lone surrogate travels as its 3-byte form.)
#pragma once

#include <string>
#include <string_view>

namespace vek::platform {

// The OS form of a UTF-16 name.
std::string os_name(std::u16string_view name);
// The OS form of a name in the library's UTF-8 (decoded by the library's rules
// first, so that its raw bytes stay raw bytes on disk).
std::string os_name_from_utf8(std::string_view name);

// The UTF-16 form of an OS name; os_name() of it gives back the same bytes.
std::u16string utf16_from_os_name(std::string_view name);
// The same in the library's UTF-8; os_name_from_utf8() of it gives back the same
// bytes, except in a name holding the 3-byte form of U+EC80..U+ECFF or a pair of
// 3-byte surrogate forms, which the library's UTF-8 cannot tell apart from those
// characters (the UTF-16 route has no exception).
std::string utf8_from_os_name(std::string_view name);

}  // namespace vek::platform
