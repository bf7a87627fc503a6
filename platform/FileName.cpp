// The lossless file-name codec: UTF-16 or the library's UTF-8 to the bytes the
// kernel stores, and back.
#include "platform/FileName.h"

#include <cstddef>
#include <cstdint>

#include "runtime/RmUtf8Core.h"

namespace vek::platform {
namespace {

using u8 = unsigned char;

inline bool is_cont(u8 b) { return (b & 0xC0) == 0x80; }
inline bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Length of a valid 2-, 3- or 4-byte sequence at p (first byte >= 0x80), 0 if
// there is none; the unit (or code point) goes to cp.
int os_sequence(const u8* p, const u8* end, uint32_t& cp) {
  u8 b0 = p[0];
  ptrdiff_t avail = end - p;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (avail < 2 || !is_cont(p[1])) return 0;
    cp = ((b0 & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (avail < 3 || !is_cont(p[1]) || !is_cont(p[2]) || (b0 == 0xE0 && p[1] < 0xA0)) return 0;
    cp = ((b0 & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (avail < 4 || !is_cont(p[1]) || !is_cont(p[2]) || !is_cont(p[3])) return 0;
    if ((b0 == 0xF0 && p[1] < 0x90) || (b0 == 0xF4 && p[1] > 0x8F)) return 0;
    cp = ((b0 & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    return 4;
  }
  return 0;
}

void put_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string os_name(std::u16string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    char16_t u = name[i];
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u >= 0xEC80 && u <= 0xECFF) {
      out.push_back(static_cast<char>(u - 0xEC00));
    } else if (is_high(u) && i + 1 < name.size() && is_low(name[i + 1])) {
      put_utf8(out, 0x10000 + ((u - 0xD800u) << 10) + (name[i + 1] - 0xDC00u));
      ++i;
    } else {
      put_utf8(out, u);
    }
  }
  return out;
}

std::string os_name_from_utf8(std::string_view name) {
  std::u16string wide(utf8::count_units(name.data(), name.size(), false), u'\0');
  utf8::decode(name.data(), name.size(), wide.data(), false);
  return os_name(wide);
}

std::u16string utf16_from_os_name(std::string_view name) {
  const u8* p = reinterpret_cast<const u8*>(name.data());
  const u8* end = p + name.size();
  std::u16string out;
  out.reserve(name.size());
  while (p < end) {
    if (*p < 0x80) {
      out.push_back(*p++);
      continue;
    }
    uint32_t cp = 0;
    int n = os_sequence(p, end, cp);
    if (n == 3) {
      // Sequences whose unit would not encode back to the same bytes stay raw:
      // U+EC80..U+ECFF (written as one byte) and a high surrogate followed by a
      // low one (the pair would be written as one 4-byte sequence).
      bool raw = cp >= 0xEC80 && cp <= 0xECFF;
      uint32_t next = 0;
      if (!raw && is_high(static_cast<char16_t>(cp)) && end - p > 3 && os_sequence(p + 3, end, next) == 3 &&
          is_low(static_cast<char16_t>(next)))
        raw = true;
      if (raw) n = 0;
    }
    if (n == 0) {
      out.push_back(static_cast<char16_t>(0xEC00 + *p++));
    } else if (n == 4) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
      p += 4;
    } else {
      out.push_back(static_cast<char16_t>(cp));
      p += n;
    }
  }
  return out;
}

std::string utf8_from_os_name(std::string_view name) {
  std::u16string wide = utf16_from_os_name(name);
  std::string out(utf8::count_bytes(wide.data(), wide.size()), '\0');
  utf8::encode(wide.data(), wide.size(), out.data());
  return out;
}

}  // namespace vek::platform
