// Internal text helpers of the log manager.
#include "logman/LogText.h"

#include <climits>
#include "RmPrintf.h"

namespace vek::log {

// Turns values into bounded text and reads text back, keeping no state between calls. format_to
// packs its arguments into a va_list and leaves the work to vformat_to, which returns 0 for an
// unusable buffer or a failed format, so callers need no sign check. lower_ascii and iequals fold
// only A to Z, whatever the locale.
size_t vformat_to(char* buf, size_t size, const char* fmt, va_list args) noexcept {
  if (buf == nullptr || size == 0) return 0;
  int n = vsprintf_r(buf, size, fmt, args);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

size_t format_to(char* buf, size_t size, const char* fmt, ...) noexcept {
  va_list args;
  va_start(args, fmt);
  size_t n = vformat_to(buf, size, fmt, args);
  va_end(args);
  return n;
}

std::string concat(std::initializer_list<std::string_view> pieces) {
  size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::string out;
  out.reserve(size);
  for (std::string_view piece : pieces) out.append(piece);
  return out;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

size_t parse_decimal(std::string_view text, int32_t* value) noexcept {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  size_t digitsAt = i;
  int64_t magnitude = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Digits stop counting once the magnitude passes 2147483648, yet the loop still consumes them.
    // The largest value multiplied here grows to at most 21474836489, far inside int64, so
    // "99999999999" reads 11 bytes and is clamped to 2147483647.
    if (magnitude <= static_cast<int64_t>(INT32_MAX) + 1) magnitude = magnitude * 10 + (text[i] - '0');
    ++i;
  }
  if (i == digitsAt) {
    *value = 0;
    return 0;
  }
  int64_t v = negative ? -magnitude : magnitude;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  *value = static_cast<int32_t>(v);
  return i;
}

}  // namespace vek::log
