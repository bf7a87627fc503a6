// Pointer marking and masking of module texts.
#include "logman/PointerFormat.h"

#include <cstring>

namespace vek::log {

namespace {

// Length of the conversion that starts at fmt[0] == '%', following the engine's
// grammar: flags, width, precision, size, conversion character. A sequence the
// engine would not accept still ends at the character where it stops, so the
// engine sees the same text.
size_t conversion_length(const char* fmt, bool* isPointer) {
  *isPointer = false;
  size_t i = 1;
  if (fmt[i] == '%' || fmt[i] == '/') return i + 1;
  while (fmt[i] != '\0' && std::strchr("-0+ #'", fmt[i]) != nullptr) ++i;
  if (fmt[i] == '*') {
    ++i;
  } else {
    while (fmt[i] >= '0' && fmt[i] <= '9') ++i;
  }
  if (fmt[i] == '.') {
    ++i;
    if (fmt[i] == '*') {
      ++i;
    } else {
      while (fmt[i] >= '0' && fmt[i] <= '9') ++i;
    }
  }
  static const char* const kSizes[] = {"I32", "I64", "I", "L", "hh", "h", "j", "ll", "l", "t", "w", "z"};
  for (const char* size : kSizes) {
    size_t n = std::strlen(size);
    if (std::strncmp(fmt + i, size, n) == 0) {
      i += n;
      break;
    }
  }
  if (fmt[i] == '\0') return i;
  *isPointer = fmt[i] == 'p';
  return i + 1;
}

}  // namespace

bool NeedsMarking(const char* fmt) noexcept {
  size_t n = ::strnlen(fmt, kMaxWorkFormat + 1);
  return n > kMaxWorkFormat || std::memchr(fmt, 'p', n) != nullptr;
}

std::string MarkPointers(const char* fmt) {
  std::string work;
  if (fmt == nullptr) return work;
  const char* p = fmt;
  while (*p != '\0') {
    if (*p != '%') {
      if (work.size() + 1 > kMaxWorkFormat) break;
      work += *p++;
      continue;
    }
    bool isPointer = false;
    size_t n = conversion_length(p, &isPointer);
    size_t need = n + (isPointer ? 6 : 0);
    if (work.size() + need > kMaxWorkFormat) break;
    if (isPointer) work += "[ptr ";
    work.append(p, n);
    if (isPointer) work += ']';
    p += n;
  }
  return work;
}

std::string MaskPointers(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  const char* p = text;
  while (*p != '\0') {
    if (std::strncmp(p, "[ptr", 4) != 0) {
      out += *p++;
      continue;
    }
    const char* inner = p + 4;
    const char* close = std::strchr(inner, ']');
    const char* end = close != nullptr ? close : inner + std::strlen(inner);
    const char* digits = inner;
    if (digits < end && *digits == ' ') ++digits;
    // The engine writes pointers with a "0x" prefix.
    if (end - digits > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits += 2;
    bool zeros = digits < end;
    for (const char* q = digits; q < end; ++q) {
      if (*q != '0') zeros = false;
    }
    out += zeros ? "[ptr0]" : "[ptr]";
    p = close != nullptr ? close + 1 : end;
  }
  return out;
}

}  // namespace vek::log
