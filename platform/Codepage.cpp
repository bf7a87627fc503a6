// Code-page conversion on POSIX: iconv for the locale's character set, and an
// own standard UTF-8 codec (no iconv round trip needed for it).
#include "platform/Codepage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace vek::platform {
namespace {

constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
constexpr const char* kFallbackCharset = "ANSI_X3.4-1968";
const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

enum Direction { kToUtf16 = 0, kFromUtf16 = 1 };

std::string environment_charset() {
  // newlocale resolves LC_CTYPE from LC_ALL, LC_CTYPE and LANG in that order.
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return kFallbackCharset;
  std::string charset = nl_langinfo_l(CODESET, loc);
  freelocale(loc);
  return charset.empty() ? std::string(kFallbackCharset) : charset;
}

// The ANSI character set and a small pool of idle iconv descriptors per
// direction: a descriptor carries conversion state, so each conversion takes one
// for itself. Never destroyed, so that conversions stay safe during exit.
struct CAnsiState {
  std::mutex mutex;
  bool loaded = false;
  bool forced = false;
  std::string forced_charset;
  std::string charset;
  char question[8] = "?";  // '?' in the charset, NUL-terminated
  unsigned generation = 0;
  static constexpr size_t kMaxIdle = 4;
  iconv_t idle[2][kMaxIdle] = {};
  size_t idle_count[2] = {0, 0};

  void LoadLocked() {
    if (loaded) return;
    charset = forced ? forced_charset : environment_charset();
    std::strcpy(question, "?");
    iconv_t cd = iconv_open(charset.c_str(), kUtf16);
    if (cd != kNoDescriptor) {
      char16_t q = u'?';
      char* in = reinterpret_cast<char*>(&q);
      size_t inleft = sizeof q;
      char buf[sizeof question] = {};
      char* out = buf;
      size_t outleft = sizeof buf - 1;
      if (iconv(cd, &in, &inleft, &out, &outleft) != static_cast<size_t>(-1) &&
          iconv(cd, nullptr, nullptr, &out, &outleft) != static_cast<size_t>(-1) && out != buf &&
          std::memchr(buf, 0, static_cast<size_t>(out - buf)) == nullptr)
        std::memcpy(question, buf, sizeof buf);
      iconv_close(cd);
    }
    loaded = true;
  }

  void FlushLocked() {
    for (int dir = 0; dir < 2; ++dir) {
      for (size_t i = 0; i < idle_count[dir]; ++i) iconv_close(idle[dir][i]);
      idle_count[dir] = 0;
    }
  }
};

CAnsiState& ansi_state() {
  static CAnsiState* state = new CAnsiState;
  return *state;
}

// One descriptor taken from the pool for the length of a conversion.
class CDescriptor {
 public:
  explicit CDescriptor(Direction dir) : m_dir(dir) {
    CAnsiState& s = ansi_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.LoadLocked();
    m_generation = s.generation;
    std::memcpy(m_question, s.question, sizeof m_question);
    if (s.idle_count[dir] > 0) {
      m_cd = s.idle[dir][--s.idle_count[dir]];
      iconv(m_cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
      return;
    }
    m_cd = dir == kToUtf16 ? iconv_open(kUtf16, s.charset.c_str()) : iconv_open(s.charset.c_str(), kUtf16);
  }
  ~CDescriptor() {
    if (m_cd == kNoDescriptor) return;
    CAnsiState& s = ansi_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.generation == m_generation && s.idle_count[m_dir] < CAnsiState::kMaxIdle) {
      s.idle[m_dir][s.idle_count[m_dir]++] = m_cd;
    } else {
      iconv_close(m_cd);
    }
  }
  CDescriptor(const CDescriptor&) = delete;
  CDescriptor& operator=(const CDescriptor&) = delete;

  bool Valid() const { return m_cd != kNoDescriptor; }
  iconv_t Get() const { return m_cd; }
  const char* Question() const { return m_question; }

 private:
  Direction m_dir;
  iconv_t m_cd = kNoDescriptor;
  unsigned m_generation = 0;
  char m_question[sizeof CAnsiState::question];
};

// Where converted bytes go. iconv always writes into a scratch block: given a
// nearly full block, some converters answer E2BIG for a character they cannot
// convert at all, so only a block with room for any character tells the truth.
// The scratch is copied to the caller's block, or only counted when measuring.
class CByteSink {
 public:
  CByteSink(char* out, size_t capacity) : m_out(out), m_capacity(capacity) {}
  char** Next() { return &m_next; }
  size_t* Left() { return &m_left; }
  // Empties the scratch block; false when the caller's block is full.
  bool Drain() {
    size_t n = static_cast<size_t>(m_next - m_scratch);
    if (m_out != nullptr) {
      if (m_capacity - m_total < n) return false;
      std::memcpy(m_out + m_total, m_scratch, n);
    }
    m_total += n;
    m_next = m_scratch;
    m_left = sizeof m_scratch;
    return true;
  }
  bool Put(const char* bytes, size_t n) {
    if (m_left < n && !Drain()) return false;
    std::memcpy(m_next, bytes, n);
    m_next += n;
    m_left -= n;
    return true;
  }
  // Drains and returns the bytes converted, or 0 when they did not fit.
  size_t Finish() { return Drain() ? m_total : 0; }

 private:
  char* m_out;
  size_t m_capacity;
  size_t m_total = 0;
  char m_scratch[512];
  char* m_next = m_scratch;
  size_t m_left = sizeof m_scratch;
};

// Bytes to skip at an input position iconv refused. From UTF-16 a pair the
// character set lacks is one character, hence one '?'.
size_t skip_of(Direction dir, const char* in, size_t inleft) {
  if (dir == kToUtf16) return 1;
  if (inleft >= 4) {
    char16_t a, b;
    std::memcpy(&a, in, 2);
    std::memcpy(&b, in + 2, 2);
    if (a >= 0xD800 && a <= 0xDBFF && b >= 0xDC00 && b <= 0xDFFF) return 4;
  }
  return inleft < 2 ? inleft : 2;
}

// Converts through iconv; returns the output bytes, or 0 when they do not fit.
size_t run_iconv(Direction dir, const char* text, size_t len, char* out, size_t capacity) {
  CDescriptor cd(dir);
  if (!cd.Valid()) return 0;
  const char* question = dir == kToUtf16 ? reinterpret_cast<const char*>(u"?") : cd.Question();
  size_t question_len = dir == kToUtf16 ? sizeof(char16_t) : std::strlen(question);
  CByteSink sink(out, capacity);
  char* in = const_cast<char*>(text);
  size_t inleft = len;
  while (inleft > 0) {
    if (iconv(cd.Get(), &in, &inleft, sink.Next(), sink.Left()) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      if (!sink.Drain()) return 0;
      continue;
    }
    // EILSEQ or EINVAL (cut short at the end): one replacement per character.
    size_t skip = skip_of(dir, in, inleft);
    in += skip;
    inleft -= skip;
    if (!sink.Put(question, question_len)) return 0;
  }
  // The bytes that return to the initial shift state, through a block of its own:
  // some converters refuse a full output block even when they have nothing to add.
  char tail[32];
  char* next = tail;
  size_t left = sizeof tail;
  if (iconv(cd.Get(), nullptr, nullptr, &next, &left) == static_cast<size_t>(-1)) return 0;
  if (next != tail && !sink.Put(tail, static_cast<size_t>(next - tail))) return 0;
  return sink.Finish();
}

// Standard UTF-8, written against a counting or filling sink of units.
template <typename T>
class CUnitSink {
 public:
  CUnitSink(T* out, size_t capacity) : m_out(out), m_capacity(capacity) {}
  bool Put(T v) {
    if (m_out != nullptr) {
      if (m_count == m_capacity) return false;
      m_out[m_count] = v;
    }
    ++m_count;
    return true;
  }
  size_t Count() const { return m_count; }

 private:
  T* m_out;
  size_t m_capacity;
  size_t m_count = 0;
};

inline bool in_range(unsigned char b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

size_t utf8_to_utf16(const char* text, size_t len, char16_t* out, size_t capacity) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + len;
  CUnitSink<char16_t> sink(out, capacity);
  while (p < end) {
    unsigned b0 = *p;
    if (b0 < 0x80) {
      if (!sink.Put(static_cast<char16_t>(b0))) return 0;
      ++p;
      continue;
    }
    // Expected length and the allowed range of the second byte.
    int need = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (in_range(b0, 0xC2, 0xDF)) {
      need = 2;
    } else if (in_range(b0, 0xE0, 0xEF)) {
      need = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (in_range(b0, 0xF0, 0xF4)) {
      need = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    }
    // The longest valid prefix; anything short of a whole sequence is one U+FFFD.
    int have = 1;
    if (need > 0 && p + 1 < end && in_range(p[1], lo, hi)) {
      have = 2;
      while (have < need && p + have < end && in_range(p[have], 0x80, 0xBF)) ++have;
    }
    if (need == 0 || have < need) {
      if (!sink.Put(0xFFFD)) return 0;
      p += have;
      continue;
    }
    uint32_t cp = b0 & (0x7F >> need);
    for (int i = 1; i < need; ++i) cp = (cp << 6) | (p[i] & 0x3F);
    p += need;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      if (!sink.Put(static_cast<char16_t>(0xD800 + (cp >> 10))) ||
          !sink.Put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF))))
        return 0;
    } else if (!sink.Put(static_cast<char16_t>(cp))) {
      return 0;
    }
  }
  return sink.Count();
}

size_t utf16_to_utf8(const char16_t* text, size_t len, char* out, size_t capacity) {
  CUnitSink<char> sink(out, capacity);
  for (size_t i = 0; i < len; ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < len && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    char b[4];
    int n;
    if (cp < 0x80) {
      b[0] = static_cast<char>(cp);
      n = 1;
    } else if (cp < 0x800) {
      b[0] = static_cast<char>(0xC0 | (cp >> 6));
      b[1] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 2;
    } else if (cp < 0x10000) {
      b[0] = static_cast<char>(0xE0 | (cp >> 12));
      b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      b[2] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 3;
    } else {
      b[0] = static_cast<char>(0xF0 | (cp >> 18));
      b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      b[3] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 4;
    }
    for (int k = 0; k < n; ++k)
      if (!sink.Put(b[k])) return 0;
  }
  return sink.Count();
}

}  // namespace

size_t mb_to_utf16(Codepage cp, const char* text, size_t len, char16_t* out, size_t capacity) noexcept {
  if (len == 0) return 0;
  if (cp == Codepage::utf8) return utf8_to_utf16(text, len, out, capacity);
  if (capacity > SIZE_MAX / 2) capacity = SIZE_MAX / 2;
  return run_iconv(kToUtf16, text, len, reinterpret_cast<char*>(out), capacity * 2) / 2;
}

size_t utf16_to_mb(Codepage cp, const char16_t* text, size_t len, char* out, size_t capacity) noexcept {
  if (len == 0 || len > SIZE_MAX / 2) return 0;
  if (cp == Codepage::utf8) return utf16_to_utf8(text, len, out, capacity);
  return run_iconv(kFromUtf16, reinterpret_cast<const char*>(text), len * 2, out, capacity);
}

std::string ansi_charset() {
  CAnsiState& s = ansi_state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.LoadLocked();
  return s.charset;
}

void set_ansi_charset_for_testing(const char* name) {
  CAnsiState& s = ansi_state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.FlushLocked();
  ++s.generation;
  s.loaded = false;
  s.forced = name != nullptr;
  s.forced_charset = name != nullptr ? name : "";
}

}  // namespace vek::platform
