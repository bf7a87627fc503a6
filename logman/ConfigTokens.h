// Tokens of the log configuration file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vek::log {

struct ConfigToken {
  std::string raw;   // as written (quotes removed)
  std::string text;  // lower-cased unless quoted
  bool quoted = false;
  bool isEquals = false;  // the unquoted "=" token
  int line = 1;
};

// Splits configuration text into tokens. Separators are line feed, carriage
// return, tab, blank and '='; '=' is also a token of its own. A double quote
// starts quoting up to the next one (separators then belong to the token; bytes
// directly before the opening quote too). A token that begins with "//" starts a
// comment up to the end of the line.
class CConfigTokenReader {
 public:
  explicit CConfigTokenReader(std::string_view text) : m_text(text) {}
  // The next token; false at the end of the text.
  bool Next(ConfigToken& token);
  int line() const noexcept { return m_line; }

 private:
  std::string_view m_text;
  size_t m_pos = 0;
  int m_line = 1;
};

}  // namespace vek::log
