// The floating-point conversions of the formatted-output engine: the C library's
// formatter under the classic locale, whatever locale the caller has set.
#include <locale.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/RmHeap.h"
#include "runtime/RmLocale.h"
#include "runtime/RmPrintfCore.h"

namespace vek::prf {
namespace {

// Rebuilds the validated spec for the C library. The 'L' size is dropped: the
// argument is always a double, and the C library would read a long double.
void BuildSpec(const Spec& spec, char* out) {
  char* p = out;
  *p++ = '%';
  const uint32_t f = spec.flags;
  if (f & kHash) *p++ = '#';
  if (f & kMinus) *p++ = '-';
  if (f & kPlus) *p++ = '+';
  if (f & kBlank) *p++ = ' ';
  if (f & kZero) *p++ = '0';
  if (spec.width != 0) p += std::snprintf(p, 8, "%d", spec.width);
  if (spec.prec >= 0) p += std::snprintf(p, 9, ".%d", spec.prec);
  *p++ = kConvChars[spec.conv];
  *p = 0;
}

// Runs the C library's formatter on the calling thread under the "C" locale.
int FormatDouble(char* out, size_t size, const char* fmt, double v) {
  locale_t previous = uselocale(vek::classic_locale());
  int n = std::snprintf(out, size, fmt, v);
  uselocale(previous);
  return n;
}

}  // namespace

template <class T>
void ConvertFloat(Out<T>& out, const Spec& spec, Args& args) {
  const double v = va_arg(args.ap, double);
  char fmt[32];
  BuildSpec(spec, fmt);
  char local[4096];
  int n = FormatDouble(local, sizeof local, fmt, v);
  if (n < 0) return;
  const char* text = local;
  char* heap = nullptr;
  const auto len = static_cast<size_t>(n);
  if (len >= sizeof local) {
    // Never cut a number short: a longer result is formatted again, whole.
    heap = static_cast<char*>(vek::heap_calls().malloc(len + 1));
    if (heap == nullptr) return out.Lost(len);
    FormatDouble(heap, len + 1, fmt, v);
    text = heap;
  }
  if constexpr (sizeof(T) == 1) {
    out.Put(text, len);
  } else {
    size_t fit = out.Reserve(len) ? len : out.Room();
    T* d = out.Cursor();
    for (size_t i = 0; i < fit; ++i) d[i] = static_cast<unsigned char>(text[i]);
    if (fit == len)
      out.Advance(len);
    else
      out.Overflow(fit, len);
  }
  vek::heap_calls().free(heap);
}

template void ConvertFloat<char>(Out<char>&, const Spec&, Args&);
template void ConvertFloat<char16_t>(Out<char16_t>&, const Spec&, Args&);

}  // namespace vek::prf
