// Element names of compound files: the validity rule for names callers pass, and
// the order the format keeps siblings in (shorter names first, then unit by unit
// after simple upper-casing), which is also how names match.
#pragma once

#include <cstddef>
#include <string>

#include "VekCom.h"

namespace vek::platform::cfb {

// S_OK for a name of 1 to 31 UTF-16 units without '/', '\', ':' or '!';
// STG_E_INVALIDPOINTER for null, STG_E_INVALIDNAME otherwise. Reads at most 32
// units of name. On success len receives the length.
HRESULT check_element_name(const char16_t* name, size_t& len);

// The simple upper-case form of one UTF-16 unit (surrogates map to themselves).
char16_t upper_unit(char16_t u);

// The key under which a name is ordered and matched: its upper-cased form.
std::u16string name_key(const char16_t* name, size_t len);
inline std::u16string name_key(const std::u16string& name) { return name_key(name.data(), name.size()); }

// Sibling order of the format on keys: shorter first, then by unit value.
struct NameKeyLess {
  bool operator()(const std::u16string& a, const std::u16string& b) const {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
  }
};

}  // namespace vek::platform::cfb
