// Bounded copies of names into callers' buffers and the element-name pattern
// test.
#include "FileManager/FMUtil.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "Engine/Include/VekErrCodes.h"
#include "FileManager/FMRaise.h"

namespace {
constexpr const char* kSource = "..\\..\\FileManager\\FMUtil";
}

int CopyIntoBuffer(const char16_t* src, char16_t* dst, int size, int length) {
  if (dst == nullptr) vek::fm::Raise(FILE_ERR, kSource, __LINE__);
  int n = length;
  // The sum is taken in 64 bits so that a length of INT_MAX cannot overflow. With size 4 and
  // length 5, 6 > 4 holds, n becomes 3 and the terminator lands in dst[3].
  if (static_cast<int64_t>(length) + 1 > size) {
    vek::fm::LogFailure(kSource, __LINE__, "CopyIntoBuffer", FILE_TOOLARGE_ERR);
    n = size > 0 ? size - 1 : 0;
    if (size <= 0) return 0;
  }
  if (n > 0) std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(char16_t));
  dst[n] = 0;
  return n;
}

namespace {

char16_t Upper(char16_t c) noexcept { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// One half (base or extension) of a name against the same half of a pattern;
// after says what follows each half (the dot or the end).
bool HalfMatches(std::u16string_view name, std::u16string_view pattern, char16_t nameAfter,
                 char16_t patternAfter) noexcept {
  size_t i = 0;
  for (size_t j = 0;; ++j, ++i) {
    if (j == pattern.size()) return i == name.size() && nameAfter == patternAfter;
    if (pattern[j] == u'*') return true;
    if (i == name.size()) return false;
    if (pattern[j] != u'?' && Upper(pattern[j]) != Upper(name[i])) return false;
  }
}

}  // namespace

bool MatchWildcardName(const std::u16string& name, const std::u16string& pattern) {
  const std::u16string_view n(name);
  const std::u16string_view p(pattern);
  const size_t nd = std::min(n.find(u'.'), n.size());
  const size_t pd = std::min(p.find(u'.'), p.size());
  const char16_t nAfter = nd < n.size() ? u'.' : 0;
  const char16_t pAfter = pd < p.size() ? u'.' : 0;
  if (!HalfMatches(n.substr(0, nd), p.substr(0, pd), nAfter, pAfter)) return false;
  const std::u16string_view nExt = nd < n.size() ? n.substr(nd + 1) : std::u16string_view();
  const std::u16string_view pExt = pd < p.size() ? p.substr(pd + 1) : std::u16string_view();
  return HalfMatches(nExt, pExt, 0, 0);
}
