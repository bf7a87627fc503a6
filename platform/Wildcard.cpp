// Wildcard patterns of the Windows file search, matched by running the compiled
// pattern as a set of states over the name, one UTF-16 unit at a time.
#include "platform/Wildcard.h"

#include <cstring>
#include <string>

#include "platform/FileName.h"

namespace vek::platform {
namespace {

template <class Char>
inline char16_t fold(Char c) noexcept {
  const auto u = static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(c));
  return u >= 'A' && u <= 'Z' ? static_cast<char16_t>(u + ('a' - 'A')) : u;
}

// A set of pattern positions 0..m; positions fit in a few words for any
// reasonable pattern, longer ones spill to the heap.
class CStates {
 public:
  explicit CStates(size_t positions) : m_words((positions + 63) / 64) {
    if (m_words > kInline) {
      m_heap.assign(m_words, 0);
      m_bits = m_heap.data();
    } else {
      std::memset(m_inline, 0, sizeof m_inline);
      m_bits = m_inline;
    }
  }
  CStates(const CStates&) = delete;
  CStates& operator=(const CStates&) = delete;

  bool has(size_t s) const noexcept { return (m_bits[s / 64] >> (s % 64)) & 1; }
  void add(size_t s) noexcept { m_bits[s / 64] |= uint64_t{1} << (s % 64); }
  void clear() noexcept { std::memset(m_bits, 0, m_words * sizeof(uint64_t)); }
  bool empty() const noexcept {
    for (size_t w = 0; w < m_words; ++w) {
      if (m_bits[w] != 0) return false;
    }
    return true;
  }
  void swap(CStates& other) noexcept { std::swap(m_bits, other.m_bits); }

 private:
  static constexpr size_t kInline = 4;
  size_t m_words;
  uint64_t* m_bits;
  uint64_t m_inline[kInline];
  std::vector<uint64_t> m_heap;
};

bool is_ascii(std::string_view s) noexcept {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

wildcard::wildcard(std::u16string_view pattern) {
  // "*.*" means every name, which the token rules alone would not give it.
  if (pattern == u"*.*") pattern = u"*";
  m_tokens.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char16_t c = pattern[i];
    const char16_t next = i + 1 < pattern.size() ? pattern[i + 1] : 0;
    if (c == '?') {
      m_tokens.push_back({Kind::OneOrEnd, 0});
    } else if (c == '*') {
      m_tokens.push_back({next == '.' ? Kind::StarToLastDot : Kind::Star, 0});
    } else if (c == '.' && (next == 0 || next == '?' || next == '*')) {
      m_tokens.push_back({Kind::DotOrEnd, 0});
    } else {
      m_tokens.push_back({Kind::Literal, fold(c)});
    }
  }
}

bool wildcard::has_wildcards(std::u16string_view pattern) noexcept {
  return pattern.find_first_of(u"*?") != std::u16string_view::npos;
}

template <class Char>
bool wildcard::Match(const Char* name, size_t n) const {
  const size_t m = m_tokens.size();
  size_t lastDot = n;  // n: the name has no dot
  for (size_t i = n; i-- > 0;) {
    if (name[i] == '.') {
      lastDot = i;
      break;
    }
  }
  CStates now(m + 1), next(m + 1);
  // Adds the positions reachable from the set without consuming the unit at i;
  // every skip goes forward, so one pass in order reaches them all.
  auto close = [&](CStates& set, size_t i) {
    const bool atEnd = i == n;
    const bool atDot = !atEnd && name[i] == '.';
    for (size_t s = 0; s < m; ++s) {
      if (!set.has(s)) continue;
      switch (m_tokens[s].kind) {
        case Kind::Star:
        case Kind::StarToLastDot:
          set.add(s + 1);
          break;
        case Kind::OneOrEnd:
          if (atEnd || atDot) set.add(s + 1);
          break;
        case Kind::DotOrEnd:
          if (atEnd) set.add(s + 1);
          break;
        case Kind::Literal:
          break;
      }
    }
  };
  now.add(0);
  close(now, 0);
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = fold(name[i]);
    next.clear();
    for (size_t s = 0; s < m; ++s) {
      if (!now.has(s)) continue;
      const Token& t = m_tokens[s];
      switch (t.kind) {
        case Kind::Star:
          next.add(s);
          break;
        case Kind::StarToLastDot:
          // Runs up to the name's last dot, never past it.
          if (lastDot == n || i < lastDot) next.add(s);
          break;
        case Kind::OneOrEnd:
          if (c != '.') next.add(s + 1);
          break;
        case Kind::DotOrEnd:
          if (c == '.') next.add(s + 1);
          break;
        case Kind::Literal:
          if (c == t.ch) next.add(s + 1);
          break;
      }
    }
    if (next.empty()) return false;
    close(next, i + 1);
    now.swap(next);
  }
  return now.has(m);
}

bool wildcard::matches(std::u16string_view name) const { return Match(name.data(), name.size()); }

bool wildcard::matches_os(std::string_view os_name) const {
  // ASCII names are their own UTF-16 units; others go through the codec.
  if (is_ascii(os_name)) return Match(os_name.data(), os_name.size());
  const std::u16string units = utf16_from_os_name(os_name);
  return Match(units.data(), units.size());
}

}  // namespace vek::platform
