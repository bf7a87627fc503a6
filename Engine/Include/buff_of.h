// buff_of<T>: the library's growable, always NUL-terminated text buffer for UTF-8
// (char) and UTF-16 (char16_t) text, with 32 characters of storage inside the
// object and heap growth in blocks of 64 characters.
//
// No member throws or returns an error: when growth is impossible an operation
// truncates silently to what fits, and misuse is reported as a short fixed text
// to the invalid-parameter callback (RmCallback.h). A buffer is a plain value
// used by one thread at a time.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <string>

#include "VekBase.h"

namespace vek {
struct BuffOfAccess;
}

template <class T>
class VEK_API buff_of {
 public:
  // A getter of the RmGetAppName kind: writes a terminated text into the array
  // it is given, whose size in characters it receives.
  typedef VEKERR (*fill_fn)(T* out, int size);

  buff_of() noexcept : p(m_inline), cap(kInline), len(0) { m_inline[0] = 0; }
  // reserve < 32 stays inline; otherwise a heap block of (reserve + 64) rounded
  // down to a multiple of 64 characters, or inline when that allocation fails.
  explicit buff_of(size_t reserve) noexcept;
  // A null text is an empty one.
  buff_of(const T* text) noexcept : buff_of() { add(text); }
  buff_of(size_t reserve, const T* text) noexcept : buff_of(reserve) { add(text); }
  // Adopts what fill writes into a 1024-character array (a non-zero result is
  // reported as "buff_r func ctor"; the text is kept all the same).
  explicit buff_of(fill_fn fill) noexcept;
  buff_of(size_t reserve, fill_fn fill) noexcept : buff_of(reserve) { add(fill); }
  buff_of(const buff_of& other) noexcept : buff_of() { add(other.p, other.len); }
  ~buff_of() {
    if (p != m_inline) release();
  }

  // Reading. The text is always terminated at size(); it holds embedded NULs
  // only where a caller added them with an explicit length.
  operator const T*() const noexcept { return p; }
  const T* str() const noexcept { return p; }
  T* str() noexcept { return p; }
  size_t size() const noexcept { return len; }
  // Index just after the last '/', '\' or ':' (0 when there is none).
  size_t find_name() const noexcept;
  // Index of the last '.' after the last separator, or size() when there is none.
  size_t find_ext() const noexcept;

  // Replacing: each empties the buffer, then appends as the matching add. The
  // source may be this buffer's own text or a part of it.
  void set(const buff_of& other) noexcept { set(other.p, other.len); }
  void set(const T* text) noexcept { set(text, length(text)); }
  void set(const T* text, size_t n) noexcept;
  void set(T ch, int count) noexcept {
    reset();
    add(ch, count);
  }
  void set(fill_fn fill) noexcept {
    reset();
    add(fill);
  }
  buff_of& operator=(const buff_of& other) noexcept {
    set(other);
    return *this;
  }
  buff_of& operator=(const T* text) noexcept {
    set(text);
    return *this;
  }
  void reset() noexcept {
    len = 0;
    p[0] = 0;
  }
  // Replaces the text with the formatted output of fmt (RmPrintf.h); arguments
  // may point into the old text.
  void setf(const T* fmt, ...) noexcept;

  // Appending; every form truncates silently when growth fails, and the source
  // may be this buffer's own text or a part of it.
  void add(const T* text) noexcept { add(text, length(text)); }
  // Exactly n characters from text (no NUL test); a null text adds nothing.
  void add(const T* text, size_t n) noexcept {
    // The members are read once into locals and len is stored last: a store
    // through T* may alias them, so writing the text first and the length after
    // keeps the compiler from reloading them around the copy, and the next
    // append finds len without a load.
    T* const q = p;
    const size_t l = len;
    if (n < cap - l) {
      if (text == nullptr) return;
      if (n == 1)
        q[l] = *text;
      else
        std::memmove(q + l, text, n * sizeof(T));
      q[l + n] = 0;
      len = l + n;
    } else if (n == 1 && text != nullptr) {
      // A copy of the character: the caller's needs no address of its own.
      const T ch = *text;
      add_slow(&ch, 1);
    } else {
      add_slow(text, n);
    }
  }
  void add(const buff_of& other) noexcept { add(other.p, other.len); }
  buff_of& operator+=(const T* text) noexcept {
    add(text);
    return *this;
  }
  buff_of& operator+=(const buff_of& other) noexcept {
    add(other.p, other.len);
    return *this;
  }
  void add_dll(const T* text) noexcept { add(text); }
  // ch count times; a count below 0 or above 100 reports "buff_r addch", a count
  // below 1 appends nothing (a count above 100 is still appended).
  void add(T ch, int count) noexcept;
  // Like the fill constructor, reporting "buff_r func" on a non-zero result.
  void add(fill_fn fill) noexcept;
  // Appends the formatted output of fmt (RmPrintf.h).
  void addf(const T* fmt, ...) noexcept;
  // At most len characters (a negative len runs to the NUL; always stops at a
  // NUL) with markup escapes: 1..31 become "&#xhh;", '"' "&quot;", '&' "&amp;",
  // '<' "&lt;", '>' "&gt;"; everything else is copied unchanged.
  buff_of& add_escaped(const T* text, int len) noexcept;
  // Resolves "&lt;", "&gt;", "&amp;", "&quot;", "&apos;" and "&#x<hex>;" in at
  // most len steps (a reference is one step; a negative len runs to the NUL).
  // A value above 0xFFFF reports "unescape wch" and becomes '@'; a reference
  // without digits or of value 0 is copied as text. The narrow buffer appends
  // values from 0x80 up in the library's UTF-8 form.
  buff_of& add_unescaped(const T* text, int len) noexcept;
  // A blank, name, '=', a double quote, add_escaped(value, len), a double quote.
  buff_of& add_attribute(const T* name, const T* value, int len) noexcept;
  // A blank, name, '=' and value formatted by "%#x" between double quotes.
  buff_of& add_attribute(const T* name, int value) noexcept;
  // Makes room for n more characters and returns where they go (p + size()), or
  // null when growth fails. Commit them with added().
  T* reserve_add(size_t n) noexcept;
  // Commits n characters written after reserve_add; more than fit reports
  // "buff_r added" and commits only what fits.
  void added(size_t n) noexcept;

  // Inserting and removing. A position past the end reports "buff_r insert_at"
  // and appends; when growth fails the inserted text is cut and the rest kept.
  void insert_at(size_t pos, const T* text, size_t n) noexcept;
  void insert_at(size_t pos, const T* text) noexcept { insert_at(pos, text, length(text)); }
  void insert_at(size_t pos, const T& ch) noexcept { insert_at(pos, &ch, 1); }
  // Removes n characters from the end ("buff_r remove" and empty when n > size()).
  void remove(size_t n) noexcept;
  // Removes n characters at pos, or all from pos when fewer remain; pos > size()
  // reports "buff_r remove_at" and changes nothing.
  void remove_at(size_t pos, size_t n) noexcept;
  // Shortens to n; n > size() reports "buff_r resize" and changes nothing.
  void resize(size_t n) noexcept;
  // Removes one final line feed with every carriage return directly before it.
  void remove_eol() noexcept;
  void remove_ext() noexcept { truncate(find_ext()); }
  void remove_name() noexcept { truncate(find_name()); }
  // Appends '/' unless the text ends in '/', '\' or ':'; an empty buffer reports
  // "buff_r /" and stays empty.
  void close_path() noexcept;
  // Hands the text over as a heap block the caller releases with free (or
  // D_RmFree) and leaves the buffer empty. Inline text is copied to a new block;
  // if that fails, "buff_r detach" is reported, null returned, the text kept.
  T* detach() noexcept;

 protected:
  static constexpr size_t kInline = 32;

  // Re-runs the reserve rule on the object without freeing anything.
  void init(size_t reserve) noexcept;
  // First heap block: capacity (n + cap + 64) rounded down to 64, text copied.
  bool reinit(size_t n) noexcept;
  // Room for n more characters: reinit while inline, else grows the block to
  // n + cap rounded up to 64. On failure the buffer is unchanged.
  bool extend(size_t n) noexcept;

  static size_t length(const T* text) noexcept {
    return text != nullptr ? std::char_traits<T>::length(text) : 0;
  }

  T* p;        // the text: m_inline or a heap block, never null
  size_t cap;  // capacity in characters, terminator included
  size_t len;  // length in characters, terminator excluded
  T m_inline[kInline];

 private:
  friend struct vek::BuffOfAccess;

  void add_slow(const T* text, size_t n) noexcept;
  // extend's steps, inline for the members that grow the buffer.
  inline bool grow(size_t n) noexcept;
  // While the text is on the heap the inline store is unused: it keeps the size
  // of the heap block in characters, so that growth within the block needs no
  // call to the heap.
  size_t block_cap() const noexcept {
    size_t c;
    std::memcpy(&c, m_inline, sizeof c);
    return c;
  }
  void set_block_cap(size_t c) noexcept { std::memcpy(m_inline, &c, sizeof c); }
  void truncate(size_t n) noexcept {
    if (n < len) {
      len = n;
      p[n] = 0;
    }
  }
  void release() noexcept;
};

extern template class buff_of<char>;
extern template class buff_of<char16_t>;

// A buff_of that starts with formatted output (RmPrintf.h).
template <class T>
class VEK_API buff_of_f : public buff_of<T> {
 public:
  explicit buff_of_f(const T* fmt, ...) noexcept;
  // The reserve rule of buff_of first, then the formatted output.
  explicit buff_of_f(size_t reserve, const T* fmt, ...) noexcept;
  using buff_of<T>::operator=;
};

extern template class buff_of_f<char>;
extern template class buff_of_f<char16_t>;

namespace vek::buff_detail {
template <class T>
inline bool is_separator(T c) {
  return c == '/' || c == '\\' || c == ':';
}
}  // namespace vek::buff_detail

// The start of the last name in text (just after the last '/', '\' or ':').
template <class T>
const T* find_name(const T* text) {
  const T* name = text;
  for (const T* q = text; *q != 0; ++q)
    if (vek::buff_detail::is_separator(*q)) name = q + 1;
  return name;
}

// The last '.' of the last name in text, or its terminating NUL.
template <class T>
const T* find_ext(const T* text) {
  const T* ext = nullptr;
  const T* q = text;
  for (; *q != 0; ++q) {
    if (*q == '.')
      ext = q;
    else if (vek::buff_detail::is_separator(*q))
      ext = nullptr;
  }
  return ext != nullptr ? ext : q;
}
