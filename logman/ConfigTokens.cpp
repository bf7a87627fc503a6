// Tokens of the log configuration file.
#include "logman/ConfigTokens.h"

#include "logman/LogText.h"

namespace vek::log {

namespace {

// Cuts the text into tokens in one forward pass. Next skips blanks, then returns "=" or collects a
// token up to a separator or closing quote; a comment sends it round the loop again. The position
// and line number persist between calls.
bool is_blank(char c) { return c == '\n' || c == '\r' || c == '\t' || c == ' '; }

}  // namespace

bool CConfigTokenReader::Next(ConfigToken& token) {
  for (;;) {
    while (m_pos < m_text.size() && is_blank(m_text[m_pos])) {
      if (m_text[m_pos] == '\n') ++m_line;
      ++m_pos;
    }
    if (m_pos >= m_text.size()) return false;
    token = ConfigToken();
    // Taken before the token is read, so a quoted token spanning lines reports the line it starts
    // on.
    token.line = m_line;
    if (m_text[m_pos] == '=') {
      ++m_pos;
      token.raw = token.text = "=";
      token.isEquals = true;
      return true;
    }
    while (m_pos < m_text.size()) {
      char c = m_text[m_pos];
      if (is_blank(c) || c == '=') break;
      if (c == '"') {
        size_t close = m_text.find('"', m_pos + 1);
        // An unclosed quote runs to the end of the text and leaves quoted false, so that token is
        // lower-cased.
        size_t end = close == std::string_view::npos ? m_text.size() : close;
        std::string_view inside = m_text.substr(m_pos + 1, end - m_pos - 1);
        for (char q : inside) {
          if (q == '\n') ++m_line;
        }
        token.raw.append(inside);
        m_pos = close == std::string_view::npos ? end : close + 1;
        token.quoted = close != std::string_view::npos;
        // A closing quote ends the token: ab"c d"ef gives "abc d", then "ef".
        break;
      }
      token.raw += c;
      ++m_pos;
    }
    if (token.raw.compare(0, 2, "//") == 0) {
      while (m_pos < m_text.size() && m_text[m_pos] != '\n' && m_text[m_pos] != '\r') ++m_pos;
      continue;
    }
    token.text = token.quoted ? token.raw : lower_ascii(token.raw);
    return true;
  }
}

}  // namespace vek::log
