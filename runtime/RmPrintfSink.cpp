// The output sinks of the formatted-output engine: a caller's fixed array, a
// heap string and a buff_of, with growth, truncation and the final terminator.
#include <algorithm>
#include <climits>

#include "Engine/Include/RmMemLeak.h"
#include "runtime/BuffOfAccess.h"
#include "runtime/RmHeap.h"
#include "runtime/RmPrintfCore.h"
#include "runtime/RmReport.h"

namespace vek::prf {
namespace {

// A negative length converted to size_t lands at or above this limit, so Setup rejects it together
// with zero.
constexpr size_t kSizeLimit = size_t{1} << 63;
constexpr size_t kBlock = 64;

// The largest multiple of kBlock whose size in bytes still fits size_t.
template <class T>
constexpr size_t kMaxChars = (SIZE_MAX / sizeof(T)) & ~(kBlock - 1);

template <class T>
size_t Length(const T* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// The longest prefix of s (n characters), at most k of them, that ends between
// UTF-8 characters; any prefix for wide text.
template <class T>
size_t WholePrefix(const T* s, size_t n, size_t k) {
  if constexpr (sizeof(T) == 1)
    return CharBoundary(reinterpret_cast<const unsigned char*>(s), k, n);
  else
    return k;
}

}  // namespace

// Binds the output to its destination: no holder means the caller's array, a holder with size 1 a
// heap string, any other size a buff_of. In each case m_room leaves out the terminator, so Finish
// can write one without growing.
template <class T>
bool Out<T>::Setup(T* text, size_t size, void* holder, int mode) {
  m_mode = mode;
  if (holder == nullptr) {
    if (size == 0 || size >= kSizeLimit) {
      vek::report("prf_r maxlen");
      return false;
    }
    m_sink = Sink::kFixed;
    m_base = text;
    m_room = size - 1;
    return true;
  }

  m_growable = true;
  if (size == 1) {
    m_sink = Sink::kHeap;
    m_heap = static_cast<T**>(holder);
    if (text == nullptr) {
      auto* block = static_cast<T*>(D_RmAlloc(kBlock * sizeof(T)));
      if (block == nullptr) return false;
      *m_heap = m_base = block;
      m_heapCap = kBlock;
      m_room = kBlock - 1;
      return true;
    }
    T* old = *m_heap;
    size_t len = Length(old);
    m_pos = len;
    m_aliasing = true;
    // Arguments may point into the string being extended. Its range is kept as plain addresses
    // because the reallocation may move the block; Alias turns them into offsets.
    m_aliasLo = reinterpret_cast<uintptr_t>(old);
    m_aliasHi = m_aliasLo + len * sizeof(T);
    // Rounds up to a block strictly above len: 63 gives 64 with no room left, 64 gives 128 with
    // room for 63.
    size_t want = len < kMaxChars<T> ? (len + kBlock) & ~(kBlock - 1) : 0;
    T* block = want != 0 ? static_cast<T*>(D_RmReAlloc(old, want * sizeof(T))) : nullptr;
    if (block == nullptr) {
      // The string stays as it is and nothing more is written.
      m_base = old;
      m_growable = false;
      m_failed = true;
      return true;
    }
    *m_heap = m_base = block;
    m_heapCap = want;
    m_room = want - 1 - len;
    return true;
  }

  m_sink = Sink::kBuffer;
  m_buffer = static_cast<buff_of<T>*>(holder);
  buff_of<T>& b = *m_buffer;
  T*& p = BuffOfAccess::text(b);
  size_t& len = BuffOfAccess::length(b);
  size_t& cap = BuffOfAccess::capacity(b);
  if (text == nullptr && len != 0) {
    // Replacing: arguments may point into the old text, so it stays readable
    // (its block set aside, or its inline text copied) until the call ends.
    T* store = BuffOfAccess::inline_store(b);
    // p refers to the buffer's own text pointer, so assigning it switches the buffer to its inline
    // store while the old block stays readable for the arguments.
    if (p != store) {
      m_aside = p;
      p = store;
      cap = BuffOfAccess::kInline;
    } else {
      std::memcpy(m_saved, p, (len + 1) * sizeof(T));
      m_aliasing = true;
      m_aliasLo = reinterpret_cast<uintptr_t>(p);
      m_aliasHi = m_aliasLo + len * sizeof(T);
      m_aliasText = m_saved;
    }
    len = 0;
    p[0] = 0;
  } else if (len != 0) {
    m_aliasing = true;
    m_aliasLo = reinterpret_cast<uintptr_t>(p);
    m_aliasHi = m_aliasLo + len * sizeof(T);
  }
  m_base = p;
  m_pos = len;
  m_room = cap - 1 - len;
  return true;
}

// Makes room for n characters; n must exceed m_room or the shortfall wraps. A failure is
// permanent: growth stays off and Finish returns -1.
template <class T>
bool Out<T>::Grow(size_t n) {
  if (!m_growable) return false;
  size_t shortfall = n - m_room;
  if (m_sink == Sink::kBuffer) {
    buff_of<T>& b = *m_buffer;
    // Text is written without updating the buffer's length, so terminator and length are brought
    // up to date before extend works on it.
    m_base[m_pos] = 0;
    BuffOfAccess::length(b) = m_pos;
    if (!BuffOfAccess::extend(b, shortfall)) {
      m_growable = false;
      m_failed = true;
      return false;
    }
    m_base = BuffOfAccess::text(b);
    m_room = BuffOfAccess::capacity(b) - 1 - m_pos;
    return true;
  }
  T* block = nullptr;
  size_t want = 0;
  if (shortfall <= kMaxChars<T> - (kBlock - 1) - m_heapCap) {
    // With capacity 64, position 60 and room 3, n = 10 falls short by 7: want becomes 128 and the
    // room 67.
    want = (shortfall + m_heapCap + kBlock - 1) & ~(kBlock - 1);
    block = static_cast<T*>(D_RmReAlloc(m_base, want * sizeof(T)));
  }
  if (block == nullptr) {
    m_growable = false;
    m_failed = true;
    return false;
  }
  *m_heap = m_base = block;
  m_heapCap = want;
  m_room = want - 1 - m_pos;
  return true;
}

// Only the first overflow fixes m_filled, the end of the stored text; m_pos keeps counting what
// the full output would need.
template <class T>
void Out<T>::Overflow(size_t stored, size_t n) {
  if (!m_overflow) {
    m_filled = m_pos + stored;
    m_overflow = true;
    m_room = 0;
  }
  m_pos += n;
}

// Counts n characters whose text could not be produced. A growable sink fails as a whole, a fixed
// one is merely cut.
template <class T>
void Out<T>::Lost(size_t n) {
  if (m_sink != Sink::kFixed) {
    m_growable = false;
    m_failed = true;
  }
  Overflow(0, n);
}

template <class T>
void Out<T>::PutSlow(const T* s, size_t n, bool wholeUtf8) {
  // Once output was cut, growing again would leave a gap before the later text.
  if (!m_overflow && Grow(n)) {
    std::memcpy(m_base + m_pos, s, n * sizeof(T));
    m_pos += n;
    m_room -= n;
    return;
  }
  size_t k = wholeUtf8 ? WholePrefix(s, n, m_room) : m_room;
  std::memcpy(m_base + m_pos, s, k * sizeof(T));
  Overflow(k, n);
}

template <class T>
void Out<T>::Fill(T c, size_t n) {
  if (n > m_room && (m_overflow || !Grow(n))) {
    std::fill(m_base + m_pos, m_base + m_pos + m_room, c);
    Overflow(m_room, n);
    return;
  }
  std::fill(m_base + m_pos, m_base + m_pos + n, c);
  m_pos += n;
  m_room -= n;
}

template <class T>
void Out<T>::PathSeparator() {
  // After an overflow m_pos lies beyond the stored text, so there is no previous character to
  // inspect.
  if (m_pos == 0 || m_overflow) {
    vek::report("prf_r %/");
    return;
  }
  T prev = m_base[m_pos - 1];
  if (prev != '/' && prev != '\\' && prev != ':') Put(T('/'));
}

// Returns an offset when s lies in the live output, so the caller can find it again after growth;
// npos means s is usable as it stands, perhaps redirected to the saved copy. The bound replaces
// the old terminator, which new output overwrites: index 2 of a 5-character text gives 3.
template <class T>
size_t Out<T>::Alias(const T*& s, size_t* bound) const {
  auto a = reinterpret_cast<uintptr_t>(s);
  if (!m_aliasing || a < m_aliasLo || a > m_aliasHi) return npos;
  size_t offset = (a - m_aliasLo) / sizeof(T);
  *bound = (m_aliasHi - a) / sizeof(T);
  if (m_aliasText != nullptr) {
    s = m_aliasText + offset;
    return npos;
  }
  s = m_base + offset;
  return offset;
}

template <class T>
int Out<T>::Finish() {
  size_t end = m_overflow ? m_filled : m_pos;
  if (m_overflow) vek::report("prf_r small");
  m_base[end] = 0;
  if (m_sink == Sink::kBuffer) BuffOfAccess::length(*m_buffer) = end;
  if (m_aside != nullptr) heap_calls().free(m_aside);
  if (m_sink != Sink::kFixed && m_failed) return -1;
  // Twelve characters into an array of 10 return 9, or 12 under kFullLength.
  size_t result = (m_sink == Sink::kFixed && m_mode != kFullLength) ? end : m_pos;
  return result > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(result);
}

template class Out<char>;
template class Out<char16_t>;

}  // namespace vek::prf
