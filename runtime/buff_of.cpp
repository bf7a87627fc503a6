// The out-of-line members of buff_of<T>: growth, the fill getters, escapes,
// insertion and removal; both character types are instantiated here.
#include "Engine/Include/buff_of.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "Engine/Include/RmMemLeak.h"
#include "Engine/Include/RmUtf8.h"
#include "runtime/RmHeap.h"
#include "runtime/RmReport.h"

namespace {

// Largest capacity whose byte size cannot wrap, kept a multiple of 64 so that the
// rounding below stays within it.
template <class T>
constexpr size_t kMaxCap = (SIZE_MAX / sizeof(T)) & ~size_t{63};

// A zero-filled block of n characters from the runtime heap. The narrow kind
// writes the "MEM!" report itself; D_RmAlloc does that for the wide kind.
template <class T>
T* alloc_zeroed(size_t n);

template <>
char* alloc_zeroed<char>(size_t n) {
  void* block = vek::heap_calls().malloc(n);
  if (block == nullptr) {
    RmLogMemoryLayout("MEM!", nullptr);
    return nullptr;
  }
  std::memset(block, 0, n);
  return static_cast<char*>(block);
}

template <>
char16_t* alloc_zeroed<char16_t>(size_t n) {
  return static_cast<char16_t*>(D_RmAlloc(n * sizeof(char16_t)));
}

// Length of a getter's output, which may be missing its terminator.
template <class T>
size_t bounded_length(const T* text, size_t max) {
  const T* end = std::char_traits<T>::find(text, max, T(0));
  return end != nullptr ? static_cast<size_t>(end - text) : max;
}

template <class T>
bool points_into(const T* q, const T* block, size_t cap) {
  auto a = reinterpret_cast<uintptr_t>(q);
  auto lo = reinterpret_cast<uintptr_t>(block);
  return a >= lo && a < lo + cap * sizeof(T);
}

constexpr size_t kFillSize = 1024;

// Below this capacity a heap block that must move doubles.
constexpr size_t kDoublingCap = 4096;

// Tail of an entity reference after the '&', and the character it stands for.
struct NamedRef {
  const char* tail;
  size_t size;
  char value;
};
constexpr NamedRef kNamedRefs[] = {
    {"lt;", 3, '<'}, {"gt;", 3, '>'}, {"amp;", 4, '&'}, {"quot;", 5, '"'}, {"apos;", 5, '\''},
};

template <class T>
bool matches(const T* text, const char* ascii, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (text[i] != static_cast<T>(ascii[i])) return false;  // stops at a NUL too
  return true;
}

int hex_digit(unsigned c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Recognises a reference at text (which starts with '&'). Returns its length in
// characters, semicolon included, and its value in *value; 0 when it is none.
// Numeric values saturate just above 0xFFFF, and a reference to 0 is not
// recognised so that no NUL enters the text.
template <class T>
size_t match_reference(const T* text, uint32_t* value) {
  for (const NamedRef& ref : kNamedRefs) {
    if (matches(text + 1, ref.tail, ref.size)) {
      *value = static_cast<unsigned char>(ref.value);
      return ref.size + 1;
    }
  }
  if (text[1] != '#' || text[2] != 'x') return 0;
  uint32_t v = 0;
  size_t i = 3;
  for (int d; (d = hex_digit(static_cast<unsigned>(text[i]))) >= 0; ++i)
    v = std::min<uint32_t>(v * 16 + static_cast<uint32_t>(d), 0x10000);
  if (i == 3 || text[i] != ';' || v == 0) return 0;
  *value = v;
  return i + 1;
}

}  // namespace

template <class T>
buff_of<T>::buff_of(size_t reserve) noexcept {
  init(reserve);
}

template <class T>
buff_of<T>::buff_of(fill_fn fill) noexcept : buff_of() {
  T text[kFillSize];
  text[0] = 0;
  if (fill(text, static_cast<int>(kFillSize)) != 0) vek::report("buff_r func ctor");
  size_t n = bounded_length(text, kFillSize);
  if (n >= kInline) init(n);
  add(text, n);
}

template <class T>
void buff_of<T>::init(size_t reserve) noexcept {
  p = m_inline;
  len = 0;
  m_inline[0] = 0;
  cap = kInline;
  if (reserve >= kInline) {
    cap = 0;
    if (!reinit(reserve)) cap = kInline;
  }
}

template <class T>
bool buff_of<T>::reinit(size_t n) noexcept {
  if (n > kMaxCap<T> - 64 - cap) {
    vek::report("buff_r alloc");
    return false;
  }
  size_t grown = (n + cap + 64) & ~size_t{63};
  T* block = alloc_zeroed<T>(grown);
  if (block == nullptr) {
    vek::report("buff_r alloc");
    return false;
  }
  std::memcpy(block, p, (len + 1) * sizeof(T));
  p = block;
  cap = grown;
  set_block_cap(grown);
  return true;
}

template <class T>
inline bool buff_of<T>::grow(size_t n) noexcept {
  if (p == m_inline) return reinit(n);
  if (cap > kMaxCap<T> - 63 || n > kMaxCap<T> - 63 - cap) {
    vek::report("buff_r extend");
    return false;
  }
  const size_t grown = (n + cap + 63) & ~size_t{63};
  // The capacity grows by the 64-character rule, but the block underneath
  // doubles while it is small and grows by half again after that, so that a text
  // built by many appends moves rarely. The part of the block beyond the
  // capacity is kept zero-filled, so growth within the block only moves the
  // capacity.
  if (grown > block_cap()) {
    const size_t ahead = cap < kDoublingCap ? cap : cap / 2;
    size_t roomy = std::min(std::max(grown, cap + ahead + 63), kMaxCap<T>) & ~size_t{63};
    T* block = static_cast<T*>(vek::heap_calls().realloc(p, roomy * sizeof(T)));
    if (block == nullptr && roomy != grown) {
      roomy = grown;
      block = static_cast<T*>(vek::heap_calls().realloc(p, grown * sizeof(T)));
    }
    if (block == nullptr) {
      vek::report("buff_r extend");
      return false;
    }
    std::memset(block + cap, 0, (roomy - cap) * sizeof(T));
    p = block;
    set_block_cap(roomy);
  }
  cap = grown;
  return true;
}

template <class T>
bool buff_of<T>::extend(size_t n) noexcept {
  return grow(n);
}

template <class T>
void buff_of<T>::release() noexcept {
  vek::heap_calls().free(p);
}

template <class T>
void buff_of<T>::add_slow(const T* text, size_t n) noexcept {
  if (text == nullptr || n == 0) return;
  // Growth may move the block, so a source inside this buffer is followed by
  // its offset.
  bool own = points_into(text, p, cap);
  size_t offset = own ? static_cast<size_t>(text - p) : 0;
  if (!grow(n)) n = cap - len - 1;
  if (own) text = p + offset;
  std::memmove(p + len, text, n * sizeof(T));
  len += n;
  p[len] = 0;
}

template <class T>
void buff_of<T>::set(const T* text, size_t n) noexcept {
  if (text != nullptr && points_into(text, p, cap)) {
    size_t offset = static_cast<size_t>(text - p);
    n = std::min(n, cap - 1 - offset);
    std::memmove(p, text, n * sizeof(T));
    len = n;
    p[len] = 0;
    return;
  }
  reset();
  add(text, n);
}

template <class T>
void buff_of<T>::add(T ch, int count) noexcept {
  if (count < 0 || count > 100) vek::report("buff_r addch");
  // Each character passes the room test, so growth goes one step at a time.
  for (size_t left = count > 0 ? static_cast<size_t>(count) : 0; left > 0;) {
    if (len + 1 >= cap && !grow(1)) break;
    size_t k = std::min(left, cap - 1 - len);
    std::fill(p + len, p + len + k, ch);
    len += k;
    left -= k;
  }
  p[len] = 0;
}

template <class T>
void buff_of<T>::add(fill_fn fill) noexcept {
  T text[kFillSize];
  text[0] = 0;
  if (fill(text, static_cast<int>(kFillSize)) != 0) vek::report("buff_r func");
  add(text, bounded_length(text, kFillSize));
}

template <class T>
buff_of<T>& buff_of<T>::add_escaped(const T* text, int n) noexcept {
  if (text == nullptr) return *this;
  static const char kHex[] = "0123456789abcdef";
  size_t limit = n < 0 ? SIZE_MAX : static_cast<size_t>(n);
  size_t run = 0, i = 0;
  for (; i < limit && text[i] != 0; ++i) {
    auto c = static_cast<std::make_unsigned_t<T>>(text[i]);
    const char* named = nullptr;
    switch (c) {
      case '"':
        named = "&quot;";
        break;
      case '&':
        named = "&amp;";
        break;
      case '<':
        named = "&lt;";
        break;
      case '>':
        named = "&gt;";
        break;
      default:
        if (c >= 32) continue;
    }
    add(text + run, i - run);
    T esc[6];
    size_t k = 0;
    if (named != nullptr) {
      for (; named[k] != 0; ++k) esc[k] = static_cast<T>(named[k]);
    } else {
      const char code[] = {'&', '#', 'x', kHex[c >> 4], kHex[c & 15], ';'};
      for (; k < sizeof code; ++k) esc[k] = static_cast<T>(code[k]);
    }
    add(esc, k);
    run = i + 1;
  }
  add(text + run, i - run);
  return *this;
}

template <class T>
buff_of<T>& buff_of<T>::add_unescaped(const T* text, int n) noexcept {
  if (text == nullptr) return *this;
  size_t limit = n < 0 ? SIZE_MAX : static_cast<size_t>(n);
  size_t run = 0, i = 0;
  for (size_t steps = 0; steps < limit && text[i] != 0; ++steps) {
    uint32_t value;
    size_t ref = text[i] == '&' ? match_reference(text + i, &value) : 0;
    if (ref == 0) {
      ++i;
      continue;
    }
    add(text + run, i - run);
    if (value > 0xFFFF) {
      vek::report("unescape wch");
      value = '@';
    }
    if constexpr (sizeof(T) == 1) {
      char bytes[3] = {static_cast<char>(value)};
      add(bytes, value < 0x80 ? 1 : static_cast<size_t>(w80_to_u8(static_cast<char16_t>(value), bytes)));
    } else {
      T unit = static_cast<T>(value);
      add(&unit, 1);
    }
    i += ref;
    run = i;
  }
  add(text + run, i - run);
  return *this;
}

template <class T>
buff_of<T>& buff_of<T>::add_attribute(const T* name, const T* value, int n) noexcept {
  const T open[] = {' '};
  const T eq[] = {'=', '"'};
  const T quote = '"';
  add(open, 1);
  add(name);
  add(eq, 2);
  add_escaped(value, n);
  add(&quote, 1);
  return *this;
}

template <class T>
T* buff_of<T>::reserve_add(size_t n) noexcept {
  if (n >= cap - len && !grow(n)) return nullptr;
  return p + len;
}

template <class T>
void buff_of<T>::added(size_t n) noexcept {
  if (n >= cap - len) {
    vek::report("buff_r added");
    n = cap - len - 1;
  }
  len += n;
  p[len] = 0;
}

template <class T>
void buff_of<T>::insert_at(size_t pos, const T* text, size_t n) noexcept {
  if (pos > len) {
    vek::report("buff_r insert_at");
    pos = len;
  }
  // Appending first lets add() deal with growth and with a source inside this
  // buffer; the rotation then moves the new characters into place.
  size_t old = len;
  add(text, n);
  if (pos < old) std::rotate(p + pos, p + old, p + len);
}

template <class T>
void buff_of<T>::remove(size_t n) noexcept {
  if (n > len) {
    vek::report("buff_r remove");
    n = len;
  }
  len -= n;
  p[len] = 0;
}

template <class T>
void buff_of<T>::remove_at(size_t pos, size_t n) noexcept {
  if (pos > len) {
    vek::report("buff_r remove_at");
    return;
  }
  n = std::min(n, len - pos);
  std::memmove(p + pos, p + pos + n, (len - pos - n) * sizeof(T));
  len -= n;
  p[len] = 0;
}

template <class T>
void buff_of<T>::resize(size_t n) noexcept {
  if (n > len) {
    vek::report("buff_r resize");
    return;
  }
  truncate(n);
}

template <class T>
void buff_of<T>::remove_eol() noexcept {
  if (len == 0 || p[len - 1] != '\n') return;
  size_t end = len - 1;
  while (end > 0 && p[end - 1] == '\r') --end;
  truncate(end);
}

template <class T>
size_t buff_of<T>::find_name() const noexcept {
  size_t name = 0;
  for (size_t i = 0; i < len; ++i)
    if (vek::buff_detail::is_separator(p[i])) name = i + 1;
  return name;
}

template <class T>
size_t buff_of<T>::find_ext() const noexcept {
  size_t ext = len;
  for (size_t i = 0; i < len; ++i) {
    if (p[i] == '.')
      ext = i;
    else if (vek::buff_detail::is_separator(p[i]))
      ext = len;
  }
  return ext;
}

template <class T>
void buff_of<T>::close_path() noexcept {
  if (len == 0) {
    vek::report("buff_r /");
    return;
  }
  if (!vek::buff_detail::is_separator(p[len - 1])) {
    const T slash = '/';
    add(&slash, 1);
  }
}

template <class T>
T* buff_of<T>::detach() noexcept {
  if (p != m_inline) {
    T* block = p;
    p = m_inline;
    cap = kInline;
    reset();
    return block;
  }
  T* block = alloc_zeroed<T>(len + 1);
  if (block == nullptr) {
    vek::report("buff_r detach");
    return nullptr;
  }
  std::memcpy(block, p, len * sizeof(T));
  reset();
  return block;
}

template class buff_of<char>;
template class buff_of<char16_t>;
