// libFuzzer target for the formatted-output engine: the input is a format string
// run through the narrow and the wide core and every sink (fixed arrays, heap
// strings, text buffers, appending). The arguments are a fixed list of ints, so a
// format is run only when every conversion in it takes an int: the format is
// first walked with the engine's own directive parser and validation, and any
// conversion of a string, pointer, double or 64-bit integer rejects the input
// (reading such an argument from an int would be undefined behaviour).
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include "RmMemLeak.h"
#include "RmPrintf.h"
#include "buff_of.h"
#include "runtime/RmPrintfCore.h"

namespace prf = vek::prf;

namespace {

constexpr int kArgCount = 40;
const int kV[kArgCount] = {
    0, 1, -1, INT_MIN, INT_MAX, 0xE9, 0xD800, 0xEC80, 0xECFF, 300, 70000, 1234567, '%', 'a', 0x20AC, -4096,
    4096, 4095, 7, 255, 0x10000, -300, 65535, 0x7F, 0x80, 0xFF, 9, 10, 64, 100, 5000, -5, 3, 2, 16, 8, 0xDC00,
    0x1F600, -100000, 42};
#define VEK_FUZZ_ARGS kV[0], kV[1], kV[2], kV[3], kV[4], kV[5], kV[6], kV[7], kV[8], kV[9], kV[10], kV[11], kV[12], kV[13], kV[14], kV[15], kV[16], kV[17], kV[18], kV[19], kV[20], kV[21], kV[22], kV[23], kV[24], kV[25], kV[26], kV[27], kV[28], kV[29], kV[30], kV[31], kV[32], kV[33], kV[34], kV[35], kV[36], kV[37], kV[38], kV[39]

// Walks fmt as the engine's main loop does, fetching '*' values from the fixed
// ints; true when every conversion takes one int.
template <class T>
bool IntsOnly(int mode, const T* fmt, ...) {
  prf::Args args;
  va_start(args.ap, fmt);
  bool ok = true;
  const T* f = fmt;
  for (;;) {
    while (*f != 0 && *f != '%') ++f;
    if (*f == 0) break;
    ++f;
    if (*f == '%' || *f == '/') {
      ++f;
      continue;
    }
    prf::Spec spec;
    const T* next = prf::ParseSpec(f, spec, args);
    if (next == nullptr) continue;
    f = next;
    prf::Validate(spec, mode, sizeof(T) == 1);
    const int conv = spec.conv;
    if (conv == prf::kC || conv == prf::kCWide) continue;
    const bool integer = conv >= prf::kD && conv <= prf::kXUpper;
    if (!integer || (spec.flags & (prf::kHH | prf::kH | prf::kL | prf::kI32)) == 0) {
      ok = false;
      break;
    }
  }
  va_end(args.ap);
  return ok;
}

// Each directive takes at most its '*' values and one argument, so this bounds
// what a format can fetch.
template <class T>
bool FewArguments(const std::basic_string<T>& fmt) {
  size_t n = 0;
  for (T c : fmt) n += c == '%' || c == '*';
  return n < kArgCount;
}

void Narrow(const std::string& fmt) {
  const char* f = fmt.c_str();
  if (!FewArguments(fmt) || !IntsOnly(prf::kPlain, f, VEK_FUZZ_ARGS)) return;
  char small[8];
  char large[512];
  sprintf_r(small, sizeof small, f, VEK_FUZZ_ARGS);
  sprintf_r(large, sizeof large, f, VEK_FUZZ_ARGS);
  snprintf_r(small, sizeof small, f, VEK_FUZZ_ARGS);
  char* heap = nullptr;
  asprintf_r(&heap, f, VEK_FUZZ_ARGS);
  reasprintf_r(&heap, f, VEK_FUZZ_ARGS);
  D_RmFree(heap);
  buff_of<char> buffer("dir");
  reasprintf_r(buffer, f, VEK_FUZZ_ARGS);
  asprintf_r(buffer, f, VEK_FUZZ_ARGS);
}

void Wide(const std::u16string& fmt) {
  const char16_t* f = fmt.c_str();
  if (!FewArguments(fmt)) return;
  if (IntsOnly(prf::kPlain, f, VEK_FUZZ_ARGS)) {
    char16_t small[8];
    char16_t large[512];
    swprintf_r(small, sizeof small / sizeof small[0], f, VEK_FUZZ_ARGS);
    swprintf_r(large, sizeof large / sizeof large[0], f, VEK_FUZZ_ARGS);
    char16_t* heap = nullptr;
    aswprintf_r(&heap, f, VEK_FUZZ_ARGS);
    reaswprintf_r(&heap, f, VEK_FUZZ_ARGS);
    D_RmFree(heap);
    buff_of<char16_t> buffer(u"c:");
    reaswprintf_r(buffer, f, VEK_FUZZ_ARGS);
  }
  if (IntsOnly(prf::kOwnType, f, VEK_FUZZ_ARGS)) {
    char16_t out[64];
    swprintf_rt(out, sizeof out / sizeof out[0], f, VEK_FUZZ_ARGS);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  // The format ends at the first NUL, as the engine reads it.
  std::string narrow(reinterpret_cast<const char*>(data), size);
  narrow.resize(narrow.find('\0') == std::string::npos ? size : narrow.find('\0'));
  Narrow(narrow);
  // The wide format: each byte one unit, and 0xFF with the two bytes after it
  // one unit of any value.
  std::u16string wide;
  for (size_t i = 0; i < narrow.size(); ++i) {
    const auto b = static_cast<uint8_t>(narrow[i]);
    if (b == 0xFF && i + 2 < narrow.size()) {
      wide += static_cast<char16_t>(static_cast<uint8_t>(narrow[i + 1]) << 8 | static_cast<uint8_t>(narrow[i + 2]));
      i += 2;
    } else {
      wide += static_cast<char16_t>(b);
    }
  }
  Wide(wide);
  return 0;
}
