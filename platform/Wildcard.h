// File-name patterns with the wildcard rules of the Windows file search.
//
// A plain glob is not what Windows callers expect: there "*.*" matches every name,
// also one without a dot; '*' crosses dots, but a '*' just before a '.' stops at
// the name's last dot; a '?' matches one character, or nothing before a dot or at
// the end of the name; a '.' before a wildcard or at the end of the pattern also
// matches the end of a name ("*." lists the names without a dot). Letters compare
// case-insensitively by ASCII folding, as the patterns of this library always do.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vek::platform {

class wildcard {
 public:
  // Compiles a pattern (one name, no folders) given in UTF-16.
  explicit wildcard(std::u16string_view pattern);

  // Whether the name, in UTF-16 or in its OS form (the file-name codec), matches.
  // Both compare UTF-16 units, as Windows does.
  bool matches(std::u16string_view name) const;
  bool matches_os(std::string_view os_name) const;

  // Whether the pattern holds '*' or '?'.
  static bool has_wildcards(std::u16string_view pattern) noexcept;

 private:
  enum class Kind : uint8_t { Literal, Star, StarToLastDot, OneOrEnd, DotOrEnd };
  struct Token {
    Kind kind;
    char16_t ch;  // Literal: the folded character
  };

  template <class Char>
  bool Match(const Char* name, size_t n) const;

  std::vector<Token> m_tokens;
};

}  // namespace vek::platform
