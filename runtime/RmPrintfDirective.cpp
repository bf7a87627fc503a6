// The formatted-output grammar: parsing one conversion directive and validating it
// against the conversion table.
#include <climits>

#include "runtime/RmPrintfCore.h"
#include "runtime/RmReport.h"

namespace vek::prf {
namespace {

// Conversion index + 1 for each ASCII character, 0 for none.
constexpr auto kConvIndex = [] {
  struct Table {
    unsigned char index[128] = {};
  } t;
  for (int i = 0; kConvChars[i] != 0; ++i)
    t.index[static_cast<int>(kConvChars[i])] = static_cast<unsigned char>(i + 1);
  return t;
}();

// Flags and sizes each conversion allows, and its size when none is given.
constexpr uint32_t kAllowed[] = {
    0x1DAEF, 0x1DAEF,                           // d i: - 0 + <space> ' hh h l I32 ll z j t
    0x1DAE3,                                    // u: - 0 ' hh h l I32 ll z j t
    0x1DAD3, 0x1DAD3, 0x1DAD3,                  // o x X: - 0 # hh h l I32 ll z j t
    0x781,   0x791,                             // c: - h w l T; C: - # h w l T
    0x20791, 0x20791,                           // s S
    0x20013,                                    // p: - 0 #
    0x201F,  0x201F,  0x201F,  0x201F, 0x201F,  // f e E g G: - 0 + <space> # L
};
constexpr uint32_t kDefaultSize[] = {
    kI32, kI32, kI32,     kI32,    kI32,    kI32,    kHH,     kW,
    kHH,  kW,   kPointer, kDouble, kDouble, kDouble, kDouble, kDouble,
};
static_assert(sizeof kAllowed / sizeof kAllowed[0] == sizeof kConvChars - 1);
static_assert(sizeof kDefaultSize / sizeof kDefaultSize[0] == sizeof kConvChars - 1);

// Decimal digits at f, saturating at INT_MAX.
template <class T>
int ParseNumber(const T*& f) {
  int v = 0;
  for (; *f >= '0' && *f <= '9'; ++f) {
    int d = static_cast<int>(*f - '0');
    v = v > (INT_MAX - d) / 10 ? INT_MAX : v * 10 + d;
  }
  return v;
}

bool IsCharOrString(int conv) { return conv >= kC && conv <= kSWide; }

}  // namespace

template <class T>
const T* ParseSpec(const T* f, Spec& spec, Args& args) {
  uint32_t flags = 0;
  for (;; ++f) {
    if (*f == '-')
      flags |= kMinus;
    else if (*f == '0')
      flags |= kZero;
    else if (*f == '+')
      flags |= kPlus;
    else if (*f == ' ')
      flags |= kBlank;
    else if (*f == '#')
      flags |= kHash;
    else if (*f == '\'')
      flags |= kGroup;
    else
      break;
  }

  int width = 0;
  if (*f == '*') {
    ++f;
    int w = va_arg(args.ap, int);
    if (w < 0) {
      flags |= kMinus;
      w = w == INT_MIN ? INT_MAX : -w;
    }
    width = w;
  } else {
    width = ParseNumber(f);
  }

  int prec = -1;
  if (*f == '.') {
    ++f;
    if (*f == '*') {
      ++f;
      prec = va_arg(args.ap, int);
      if (prec < 0) {
        vek::report("Precision<0");
        prec = -1;
      }
    } else {
      prec = ParseNumber(f);
    }
  }

  switch (*f) {
    case 'I':
      if (f[1] == '3' && f[2] == '2') {
        flags |= kI32;
        f += 3;
      } else if (f[1] == '6' && f[2] == '4') {
        flags |= kLL;
        f += 3;
      } else {
        flags |= kZ;
        ++f;
      }
      break;
    case 'L':
      flags |= kLongDouble, ++f;
      break;
    case 'h':
      if (f[1] == 'h') {
        flags |= kHH;
        f += 2;
      } else {
        flags |= kH;
        ++f;
      }
      break;
    case 'j':
      flags |= kJ, ++f;
      break;
    case 'l':
      if (f[1] == 'l') {
        flags |= kLL;
        f += 2;
      } else {
        flags |= kL;
        ++f;
      }
      break;
    case 't':
      flags |= kPtrDiff, ++f;
      break;
    case 'w':
      flags |= kW, ++f;
      break;
    case 'z':
      flags |= kZ, ++f;
      break;
    default:
      break;
  }

  unsigned c = static_cast<unsigned>(*f);
  int index = c < 128 ? kConvIndex.index[c] : 0;
  if (index == 0) return nullptr;
  spec.flags = flags;
  spec.width = width;
  spec.prec = prec;
  spec.conv = index - 1;
  return f + 1;
}

void Validate(Spec& spec, int mode, bool narrowOutput) {
  uint32_t& flags = spec.flags;
  const int conv = spec.conv;
  const bool charOrString = IsCharOrString(conv);
  if (mode == kOwnType && charOrString && (flags & kSizeBits) == 0) flags |= kT;

  uint32_t removed = flags & ~kAllowed[conv];
  if (removed != 0) {
    vek::report((removed & kSizeBits) != 0 ? "extra Length" : "extra Flag");
    flags &= ~removed;
  }

  if (charOrString) {
    if ((flags & (kH | kW | kL)) != 0) flags |= kExplicit;
    if ((flags & kH) != 0) flags = (flags & ~kH) | kHH;
    if ((flags & kL) != 0) flags = (flags & ~kL) | kW;
    if ((flags & kHash) != 0 && spec.width == 0 && spec.prec < 0) vek::report("extra #");
  }

  if ((flags & (kSizeBits | kT)) == 0) flags |= kDefaultSize[conv];

  if (spec.width > kMaxField) {
    vek::report("large Width");
    spec.width = kMaxField;
  }

  if (spec.prec >= 0) {
    if (conv == kC || conv == kCWide) {
      vek::report("extra Precision");
      spec.prec = -1;
    } else {
      if (conv <= kXUpper && (flags & kZero) != 0) {
        vek::report("Precision ignores 0");
        flags &= ~kZero;
      }
      if (spec.prec > kMaxField) {
        vek::report("large Precision");
        spec.prec = kMaxField;
      }
    }
  }

  if ((flags & (kMinus | kZero)) == (kMinus | kZero)) {
    vek::report("- ignores 0");
    flags &= ~kZero;
  }
  if ((flags & (kPlus | kBlank)) == (kPlus | kBlank)) {
    vek::report("+ ignores <space>");
    flags &= ~kBlank;
  }

  // The "t" functions: c and s take the output's own character type, C and S the
  // other one.
  if ((flags & kT) != 0) {
    bool ownConv = conv == kC || conv == kS;
    flags |= ownConv == narrowOutput ? kHH : kW;
  }
}

template const char* ParseSpec<char>(const char*, Spec&, Args&);
template const char16_t* ParseSpec<char16_t>(const char16_t*, Spec&, Args&);

}  // namespace vek::prf
