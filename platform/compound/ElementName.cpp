// Element-name validity and the upper-case mapping that orders sibling names.
#include "platform/compound/ElementName.h"

#include <algorithm>
#include <iterator>

#include "VekStorage.h"
#include "platform/compound/CfbFormat.h"

namespace vek::platform::cfb {
namespace {

// Checks element names and folds them to the keys under which siblings are stored and found.
// check_element_name measures a name and bounds its length, and name_key maps each UTF-16 unit on
// its own through upper_unit, so a key is as long as its name.
struct UpperPair {
  char16_t unit;
  char16_t upper;
};

constexpr UpperPair kUpper[] = {
#include "platform/compound/NameUpperTable.inc"
};

}  // namespace

HRESULT check_element_name(const char16_t* name, size_t& len) {
  if (name == nullptr) return STG_E_INVALIDPOINTER;
  size_t n = 0;
  // Stops at most one unit past the limit, which is enough to tell that a name is too long.
  for (; n <= kMaxNameUnits && name[n] != 0; ++n) {
    const char16_t c = name[n];
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!') return STG_E_INVALIDNAME;
  }
  if (n == 0 || n > kMaxNameUnits) return STG_E_INVALIDNAME;
  len = n;
  return S_OK;
}

char16_t upper_unit(char16_t u) {
  if (u < 0x80) return (u >= u'a' && u <= u'z') ? static_cast<char16_t>(u - 32) : u;
  const auto* end = std::end(kUpper);
  // The binary search needs kUpper sorted by unit.
  const auto* it = std::lower_bound(std::begin(kUpper), end, u,
                                    [](const UpperPair& p, char16_t v) { return p.unit < v; });
  return (it != end && it->unit == u) ? it->upper : u;
}

std::u16string name_key(const char16_t* name, size_t len) {
  std::u16string key(name, len);
  for (char16_t& c : key) c = upper_unit(c);
  return key;
}

}  // namespace vek::platform::cfb
