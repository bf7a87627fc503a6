// The main loop of the formatted-output engine, shared by both cores: literal
// text in one piece, then each conversion parsed, validated and written.
#include "runtime/RmPrintfCore.h"

#include <cstring>

#include "runtime/RmReport.h"

namespace vek::prf {
namespace {

template <class T>
const T* FindPercent(const T* f) {
  if constexpr (sizeof(T) == 1) {
    return strchrnul(f, '%');
  } else {
    while (*f != 0 && *f != '%') ++f;
    return f;
  }
}

}  // namespace

template <class T>
int Core(T* text, size_t size, void* holder, int mode, const T* fmt, va_list ap) {
  Out<T> out;
  if (!out.Setup(text, size, holder, mode)) return holder == nullptr ? 0 : -1;
  Args args;
  va_copy(args.ap, ap);
  const T* f = fmt;
  for (;;) {
    const T* pct = FindPercent(f);
    if (pct != f) out.Put(f, static_cast<size_t>(pct - f));
    if (*pct == 0) break;
    f = pct + 1;
    if (*f == '%' || *f == '/') {
      if (*f == '%')
        out.Put(T('%'));
      else
        out.PathSeparator();
      ++f;
      continue;
    }
    Spec spec;
    const T* next = ParseSpec(f, spec, args);
    if (next == nullptr) {
      // The '%' is written as text and scanning goes on just after it.
      vek::report("wrong Format");
      out.Put(T('%'));
      continue;
    }
    f = next;
    Validate(spec, mode, sizeof(T) == 1);
    switch (spec.conv) {
      case kC:
      case kCWide:
        ConvertCharacter(out, spec, args);
        break;
      case kS:
      case kSWide:
        ConvertString(out, spec, args);
        break;
      case kF:
      case kE:
      case kEUpper:
      case kG:
      case kGUpper:
        ConvertFloat(out, spec, args);
        break;
      default:
        ConvertInteger(out, spec, args);
        break;
    }
  }
  va_end(args.ap);
  return out.Finish();
}

template int Core<char>(char*, size_t, void*, int, const char*, va_list);
template int Core<char16_t>(char16_t*, size_t, void*, int, const char16_t*, va_list);

}  // namespace vek::prf
