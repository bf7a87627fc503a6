// The cached classic locale and the locale-independent string-to-double parser.
#include "runtime/RmLocale.h"

#include <stdlib.h>

#include "Engine/Include/RmString.h"

namespace vek {

locale_t classic_locale() noexcept {
  // A function-local static is initialised exactly once even under concurrent
  // first calls. It is never freed: number formatting may still run in the
  // terminators of other libraries after this one's have run.
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return classic;
}

}  // namespace vek

extern "C" VEK_API double strtod_r(const char* s, char** end) {
  return strtod_l(s, end, vek::classic_locale());
}
