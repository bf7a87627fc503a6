// The exported front ends of the formatted-output engine: each picks a sink and a
// mode and runs one of the two cores.
#include "Engine/Include/RmPrintf.h"

#include "Engine/Include/RmMemLeak.h"
#include "Engine/Include/RmString.h"
#include "runtime/RmPrintfCore.h"
#include "runtime/RmReport.h"

using vek::prf::Core;
using vek::prf::kFullLength;
using vek::prf::kOwnType;
using vek::prf::kPlain;

namespace {

// The core's size argument that selects the heap-string sink (any other size
// with a holder selects the buffer sink).
constexpr size_t kHeapSink = 1;
// With a holder, the core only compares this value with 1, so it is a selector and not a capacity.
// Without a holder the same parameter is the array size.
constexpr size_t kBufferSink = 0;

// Clears *out before anything can fail, so a failed setup leaves null there. A string that *out
// held before is neither read nor freed.
template <class T>
int NewHeap(T** out, int mode, const T* fmt, va_list ap) {
  *out = nullptr;
  return Core<T>(nullptr, kHeapSink, out, mode, fmt, ap);
}

// The string goes in twice: as the text to continue and, through inout, as the place where a block
// moved by growth is stored. A null *inout starts a new string.
template <class T>
int AppendHeap(T** inout, const T* fmt, va_list ap) {
  return Core<T>(*inout, kHeapSink, inout, kPlain, fmt, ap);
}

// The old content is not cleared here, because arguments may still point into it; a null text
// tells the core to replace it.
template <class T>
int ReplaceBuffer(buff_of<T>& out, const T* fmt, va_list ap) {
  return Core<T>(nullptr, kBufferSink, &out, kPlain, fmt, ap);
}

template <class T>
int AppendBuffer(buff_of<T>& inout, const T* fmt, va_list ap) {
  return Core<T>(inout.str(), kBufferSink, &inout, kPlain, fmt, ap);
}

// Formats the whole text in memory first, then writes it in one call. The result is the
// formatter's own, or -1 when the write fails.
int NarrowToStream(FILE* f, const char* fmt, va_list ap) {
  char* text = nullptr;
  int r = NewHeap(&text, kPlain, fmt, ap);
  // Without a string there is nothing to write or free, so the core's result goes back unchanged.
  if (text == nullptr) return r;
  if (fputs_r(text, f) < 0) {
    vek::report("prf_r fputs");
    r = -1;
  }
  // Also reached after a failed write, so the temporary string is released on both paths.
  D_RmFree(text);
  return r;
}

// Takes a mode, unlike the narrow form, because the "t" functions share it with kOwnType.
int WideToStream(FILE* f, int mode, const char16_t* fmt, va_list ap) {
  char16_t* text = nullptr;
  int r = NewHeap(&text, mode, fmt, ap);
  if (text == nullptr) return r;
  if (fputws_r(text, f) < 0) {
    vek::report("prf_r fputws");
    r = -1;
  }
  D_RmFree(text);
  return r;
}

}  // namespace

// One variadic front end over its va_list form.
#define VEK_VARIADIC(call) \
  va_list ap;              \
  va_start(ap, fmt);       \
  int r = call;            \
  va_end(ap);              \
  return r

extern "C" {

// VEK_VARIADIC ends in a return and must be the whole body; it needs a last parameter named fmt
// and a call that uses ap. A size of 0 writes nothing and returns 0.
VEK_API int sprintf_r(char* out, size_t size, const char* fmt, ...) {
  VEK_VARIADIC(Core<char>(out, size, nullptr, kPlain, fmt, ap));
}
// The core works on its own va_copy, so ending ap stays with the caller.
VEK_API int vsprintf_r(char* out, size_t size, const char* fmt, va_list ap) {
  return Core<char>(out, size, nullptr, kPlain, fmt, ap);
}
// Only the mode differs from sprintf_r; the core hands it to the sink, whose Finish gives the
// result.
VEK_API int snprintf_r(char* out, size_t size, const char* fmt, ...) {
  VEK_VARIADIC(Core<char>(out, size, nullptr, kFullLength, fmt, ap));
}
// Here size counts char16_t units, not bytes: an array of 100 units passes 100, not 200.
VEK_API int swprintf_r(char16_t* out, size_t size, const char16_t* fmt, ...) {
  VEK_VARIADIC(Core<char16_t>(out, size, nullptr, kPlain, fmt, ap));
}
VEK_API int vswprintf_r(char16_t* out, size_t size, const char16_t* fmt, va_list ap) {
  return Core<char16_t>(out, size, nullptr, kPlain, fmt, ap);
}
// With kOwnType, a character or string conversion without an explicit size takes the output's own
// type, char16_t.
VEK_API int swprintf_rt(char16_t* out, size_t size, const char16_t* fmt, ...) {
  VEK_VARIADIC(Core<char16_t>(out, size, nullptr, kOwnType, fmt, ap));
}
VEK_API int vswprintf_rt(char16_t* out, size_t size, const char16_t* fmt, va_list ap) {
  return Core<char16_t>(out, size, nullptr, kOwnType, fmt, ap);
}

// The caller owns the string and releases it with D_RmFree, as the stream functions above do.
VEK_API int asprintf_r(char** out, const char* fmt, ...) { VEK_VARIADIC(NewHeap(out, kPlain, fmt, ap)); }
VEK_API int vasprintf_r(char** out, const char* fmt, va_list ap) { return NewHeap(out, kPlain, fmt, ap); }
VEK_API int aswprintf_r(char16_t** out, const char16_t* fmt, ...) {
  VEK_VARIADIC(NewHeap(out, kPlain, fmt, ap));
}
VEK_API int vaswprintf_r(char16_t** out, const char16_t* fmt, va_list ap) {
  return NewHeap(out, kPlain, fmt, ap);
}

VEK_API int reasprintf_r(char** inout, const char* fmt, ...) { VEK_VARIADIC(AppendHeap(inout, fmt, ap)); }
VEK_API int vreasprintf_r(char** inout, const char* fmt, va_list ap) { return AppendHeap(inout, fmt, ap); }
VEK_API int reaswprintf_r(char16_t** inout, const char16_t* fmt, ...) {
  VEK_VARIADIC(AppendHeap(inout, fmt, ap));
}
VEK_API int vreaswprintf_r(char16_t** inout, const char16_t* fmt, va_list ap) {
  return AppendHeap(inout, fmt, ap);
}

VEK_API int fprintf_r(FILE* f, const char* fmt, ...) { VEK_VARIADIC(NarrowToStream(f, fmt, ap)); }
VEK_API int vfprintf_r(FILE* f, const char* fmt, va_list ap) { return NarrowToStream(f, fmt, ap); }
VEK_API int fwprintf_r(FILE* f, const char16_t* fmt, ...) { VEK_VARIADIC(WideToStream(f, kPlain, fmt, ap)); }
VEK_API int vfwprintf_r(FILE* f, const char16_t* fmt, va_list ap) { return WideToStream(f, kPlain, fmt, ap); }
VEK_API int fwprintf_rt(FILE* f, const char16_t* fmt, ...) {
  VEK_VARIADIC(WideToStream(f, kOwnType, fmt, ap));
}
VEK_API int vfwprintf_rt(FILE* f, const char16_t* fmt, va_list ap) {
  return WideToStream(f, kOwnType, fmt, ap);
}

}  // extern "C"

VEK_API int vaswprintf_rt(char16_t** out, const char16_t* fmt, va_list ap) {
  return NewHeap(out, kOwnType, fmt, ap);
}

// The overloads from here on need C++ linkage: only one function of a given name can have C
// linkage, and the pointer forms above take it.
VEK_API int asprintf_r(buff_of<char>& out, const char* fmt, ...) {
  VEK_VARIADIC(ReplaceBuffer(out, fmt, ap));
}
VEK_API int vasprintf_r(buff_of<char>& out, const char* fmt, va_list ap) {
  return ReplaceBuffer(out, fmt, ap);
}
VEK_API int aswprintf_r(buff_of<char16_t>& out, const char16_t* fmt, ...) {
  VEK_VARIADIC(ReplaceBuffer(out, fmt, ap));
}
VEK_API int vaswprintf_r(buff_of<char16_t>& out, const char16_t* fmt, va_list ap) {
  return ReplaceBuffer(out, fmt, ap);
}

VEK_API int reasprintf_r(buff_of<char>& inout, const char* fmt, ...) {
  VEK_VARIADIC(AppendBuffer(inout, fmt, ap));
}
VEK_API int vreasprintf_r(buff_of<char>& inout, const char* fmt, va_list ap) {
  return AppendBuffer(inout, fmt, ap);
}
VEK_API int reaswprintf_r(buff_of<char16_t>& inout, const char16_t* fmt, ...) {
  VEK_VARIADIC(AppendBuffer(inout, fmt, ap));
}
VEK_API int vreaswprintf_r(buff_of<char16_t>& inout, const char16_t* fmt, va_list ap) {
  return AppendBuffer(inout, fmt, ap);
}

// Since out is a reference to an array, sizeof gives its full 2000 bytes; for a pointer parameter
// it would give the pointer's size. An array of another length matches none of these three
// overloads.
VEK_API int sprintf_r(char (&out)[2000], const char* fmt, ...) {
  VEK_VARIADIC(Core<char>(out, sizeof out, nullptr, kPlain, fmt, ap));
}
VEK_API int sprintf_r(char (&out)[20], const char* fmt, ...) {
  VEK_VARIADIC(Core<char>(out, sizeof out, nullptr, kPlain, fmt, ap));
}
VEK_API int sprintf_r(char (&out)[30], const char* fmt, ...) {
  VEK_VARIADIC(Core<char>(out, sizeof out, nullptr, kPlain, fmt, ap));
}
