// Strict parsing of the name forms that carry numbers: digits only, no sign, no
// blank, no overflow.
#include "recordfile/VekfileNames.h"

namespace vek::rf {
namespace {

// Accumulates decimal digits from p; false when there are none or the value
// exceeds max. p is left on the first character after the digits.
bool parse_decimal(const char*& p, uint64_t max, uint64_t& value) noexcept {
  const char* start = p;
  value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    if (value > (max - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return p != start;
}

}  // namespace

bool parse_caller_memory(const char* name, uint64_t* address, uint32_t* length) noexcept {
  if (name == nullptr || *name != '*') return false;
  const char* p = name + 1;
  uint64_t addr, len;
  if (!parse_decimal(p, UINT64_MAX, addr) || *p != ',') return false;
  ++p;
  if (!parse_decimal(p, UINT32_MAX, len) || *p != 0 || len == 0) return false;
  if (addr + len < addr) return false;  // the range would wrap
  if (address != nullptr) *address = addr;
  if (length != nullptr) *length = static_cast<uint32_t>(len);
  return true;
}

bool has_zip_form(const char* name) noexcept {
  if (std::string_view(name).substr(0, 4) != "zip:") return false;
  const char* p = name + 4;
  for (const char end : {'#', ':'}) {
    const char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    if (p == digits || *p++ != end) return false;
  }
  return true;
}

bool parse_zip_name(const char* name, ZipName& out) noexcept {
  if (std::string_view(name).substr(0, 4) != "zip:") return false;
  const char* p = name + 4;
  uint64_t length;
  if (!parse_decimal(p, UINT64_MAX, out.offset) || *p++ != '#') return false;
  if (!parse_decimal(p, UINT64_MAX, length) || *p++ != ':') return false;
  if (length > std::string_view(p).size()) return false;
  out.archive = std::string_view(p, static_cast<size_t>(length));
  return true;
}

}  // namespace vek::rf
