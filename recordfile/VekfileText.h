// Internal: UTF-8 and UTF-16 text of the record-file API as standard strings, in
// the library's UTF-8 form (raw bytes stay raw bytes) and without reports.
#pragma once

#include <string>
#include <string_view>

#include "runtime/RmUtf8Core.h"

namespace vek::rf {

inline std::u16string utf16_of(std::string_view text) {
  std::u16string out(utf8::count_units(text.data(), text.size(), false), u'\0');
  utf8::decode(text.data(), text.size(), out.data(), false);
  return out;
}

inline std::string utf8_of(std::u16string_view text) {
  std::string out(utf8::count_bytes(text.data(), text.size()), '\0');
  utf8::encode(text.data(), text.size(), out.data());
  return out;
}

}  // namespace vek::rf
