// parse_of<T>: a cursor over a NUL-terminated text of bytes (char) or UTF-16 units
// (char16_t) for simple line and token formats. It never allocates for itself,
// never throws and never moves past the terminating NUL. A read that finds
// nothing sets a sticky failure flag that the caller tests once after a series
// of reads; the skip members answer by their result only.
#pragma once

#include <cstddef>

#include "buff_of.h"

template <class T>
class parse_of {
 public:
  // The cursor on text; both flags clear.
  explicit parse_of(const T* text) noexcept : p(text), m_failed(false), m_skipWhite(false) {}

  bool isend() const noexcept { return *p == 0; }
  bool isnotend() const noexcept { return *p != 0; }

  // With skipping on, getChar, getInt and the getWord members first skip white
  // space (blank, tab, carriage return, line feed).
  void set_skip_white(bool on) noexcept { m_skipWhite = on; }

  // Returns the failure flag and clears it.
  bool failed() noexcept {
    bool was = m_failed;
    m_failed = false;
    return was;
  }

  // Steps over ch when the cursor is on it.
  bool skip(T ch) noexcept {
    if (ch == 0 || *p != ch) return false;
    ++p;
    return true;
  }

  // Steps over text when the cursor's text begins with it; otherwise the cursor
  // stays. An empty text gives true.
  bool skip(const T* text) noexcept {
    size_t n = 0;
    while (text[n] != 0) {
      if (p[n] != text[n]) return false;
      ++n;
    }
    p += n;
    return true;
  }

  // Skips white space whatever the skipping flag says; returns how many characters.
  int skip_white() noexcept {
    const T* from = p;
    while (is_white(*p)) ++p;
    return static_cast<int>(p - from);
  }

  // Skips every character that separators holds; returns how many.
  int skip_separ(const T* separators) noexcept {
    const T* from = p;
    while (*p != 0 && contains(separators, *p)) ++p;
    return static_cast<int>(p - from);
  }

  // Moves to just after the next stop and returns true. An escape character
  // makes the one after it ordinary (both are stepped over). At the NUL: false,
  // with the cursor on it.
  bool skip_until(T stop, T escape) noexcept {
    while (*p != 0) {
      const T c = *p++;
      if (c == escape) {
        if (*p == 0) return false;
        ++p;
      } else if (c == stop) {
        return true;
      }
    }
    return false;
  }

  // The character at the cursor, stepped over; at the NUL sets the failure flag
  // and returns 0.
  T getChar() noexcept {
    white_first();
    if (*p == 0) {
      m_failed = true;
      return 0;
    }
    return *p++;
  }

  // Decimal digits as an unsigned value modulo 2^32; no sign. Sets the failure
  // flag (and returns 0) when no digit was read.
  int getInt() noexcept { return getInt(0, 10); }

  // At most maxDigits digits (0 or negative: no limit) of radix: '0' to '9', then
  // letters of either case from 10 on, each only while its value is below radix.
  // The cursor stays on the first character not taken.
  int getInt(int maxDigits, int radix) noexcept {
    white_first();
    unsigned value = 0;
    int digits = 0;
    for (;;) {
      if (maxDigits > 0 && digits == maxDigits) break;
      const int d = digit_value(*p);
      if (d < 0 || d >= radix) break;
      value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
      ++p;
      ++digits;
    }
    if (digits == 0) m_failed = true;
    return static_cast<int>(value);
  }

  // The characters up to the next white space or the NUL; the cursor stays on
  // that white space. An empty word sets the failure flag.
  buff_of<T> getWord() noexcept {
    white_first();
    const T* from = p;
    while (*p != 0 && !is_white(*p)) ++p;
    if (p == from) m_failed = true;
    return word(from, static_cast<size_t>(p - from));
  }

  // The characters up to the next stop, which is stepped over, or up to the NUL,
  // which sets the failure flag (the characters read are still returned).
  buff_of<T> getWord_until(T stop) noexcept {
    white_first();
    const T* from = p;
    while (*p != 0 && *p != stop) ++p;
    const size_t n = static_cast<size_t>(p - from);
    if (*p == 0) {
      m_failed = true;
    } else {
      ++p;
    }
    return word(from, n);
  }

  // The cursor into the caller's text (not owned).
  const T* p;

 private:
  static bool is_white(T c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  static bool contains(const T* set, T c) noexcept {
    for (; *set != 0; ++set) {
      if (*set == c) return true;
    }
    return false;
  }

  static int digit_value(T c) noexcept {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a') + 10;
    if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A') + 10;
    return -1;
  }

  static buff_of<T> word(const T* from, size_t n) noexcept {
    buff_of<T> w;
    w.set(from, n);
    return w;
  }

  void white_first() noexcept {
    if (m_skipWhite) skip_white();
  }

  bool m_failed;
  bool m_skipWhite;
};
