// The narrow engine against glibc's snprintf over generated formats in the subset
// both define alike: d i u o x X c s e E f g G with the flags - + <space> # 0,
// widths, precisions (also from '*') and the sizes hh h ll z j t, on ASCII text.
// Left out on purpose, as documented differences: the ''' flag (grouping with
// ','), the "l" size (32 bits here), p (always 16 upper-case digits here), '0'
// on c and s (blank padding here), and "L" (always a double here).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "Engine/Include/RmCallback.h"
#include "Engine/Include/RmPrintf.h"

namespace {

class Generator {
 public:
  explicit Generator(uint32_t seed) : m_rng(seed) {}

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
  bool Coin() { return Pick(2) == 0; }

  int64_t Integer() {
    static const int64_t kEdges[] = {0,     1,     -1,      7,       8,         255,       256,     -128,
                                     65535, 70000, INT_MAX, INT_MIN, LLONG_MAX, LLONG_MIN, 1234567, -1234567};
    if (Coin()) return kEdges[Pick(sizeof kEdges / sizeof kEdges[0])];
    return static_cast<int64_t>(m_rng() << Pick(40)) ^ static_cast<int64_t>(m_rng());
  }
  double Double() {
    static const double kEdges[] = {0.0,         -0.0, 0.5,  1.5,     2.5,      -3.25,     1e-300, 1e300,
                                    123456789.0, 0.1,  1e-5, 99999.5, INFINITY, -INFINITY, NAN};
    if (Coin()) return kEdges[Pick(sizeof kEdges / sizeof kEdges[0])];
    return std::ldexp(std::uniform_real_distribution<double>(-1, 1)(m_rng), Pick(200) - 100);
  }
  std::string Text() {
    std::string s(static_cast<size_t>(Pick(20)), ' ');
    for (char& c : s) c = static_cast<char>(' ' + Pick(95));
    return s;
  }

 private:
  std::mt19937 m_rng;
};

struct Spec {
  std::string format;
  bool starWidth = false, starPrec = false;
  int width = 0, prec = 0;
};

// Formats with both engines; the arguments follow the '*' values.
template <class... A>
void Compare(const Spec& spec, size_t size, A... args) {
  char ours[256], theirs[256];
  int a, b;
  if (spec.starWidth && spec.starPrec) {
    a = snprintf_r(ours, size, spec.format.c_str(), spec.width, spec.prec, args...);
    b = std::snprintf(theirs, size, spec.format.c_str(), spec.width, spec.prec, args...);
  } else if (spec.starWidth || spec.starPrec) {
    int star = spec.starWidth ? spec.width : spec.prec;
    a = snprintf_r(ours, size, spec.format.c_str(), star, args...);
    b = std::snprintf(theirs, size, spec.format.c_str(), star, args...);
  } else {
    a = snprintf_r(ours, size, spec.format.c_str(), args...);
    b = std::snprintf(theirs, size, spec.format.c_str(), args...);
  }
  ASSERT_EQ(a, b) << "format \"" << spec.format << "\" size " << size;
  ASSERT_STREQ(ours, theirs) << "format \"" << spec.format << "\" size " << size;
}

TEST(PrintfAgainstGlibc, GeneratedFormats) {
  // Misuse reports are expected along the way (flags that don't apply); the
  // outputs are what is compared.
  VEK_INVALID_PARAMETER_CB previous = set_invalid_parameter_CB(nullptr);
  const uint32_t seed = 20261227;
  Generator g(seed);
  static const char kConvs[] = "diuoxXcseEfgG";
  static const char* const kSizes[] = {"", "hh", "h", "ll", "z", "j", "t"};
  for (int iteration = 0; iteration < 100000; ++iteration) {
    SCOPED_TRACE(iteration);
    const char conv = kConvs[g.Pick(sizeof kConvs - 1)];
    const bool integer = std::strchr("diuoxX", conv) != nullptr;
    Spec spec;
    spec.format = g.Coin() ? "<" : "";
    spec.format += '%';
    static const char kFlags[] = "-+ #0";
    for (int i = g.Pick(4); i > 0; --i) {
      char flag = kFlags[g.Pick(5)];
      if (flag == '0' && (conv == 'c' || conv == 's')) continue;
      spec.format += flag;
    }
    switch (g.Pick(3)) {
      case 0:
        break;
      case 1:
        spec.format += std::to_string(g.Pick(30));
        break;
      default:
        spec.format += '*';
        spec.starWidth = true;
        spec.width = g.Pick(61) - 30;
    }
    switch (g.Pick(4)) {
      case 0:
        break;
      case 1:
        spec.format += '.';
        break;
      case 2:
        spec.format += '.' + std::to_string(g.Pick(30));
        break;
      default:
        spec.format += ".*";
        spec.starPrec = true;
        spec.prec = g.Pick(36) - 5;
    }
    const char* size = integer ? kSizes[g.Pick(7)] : "";
    spec.format += size;
    spec.format += conv;
    if (g.Coin()) spec.format += ">";
    // Mostly roomy, sometimes cut short, to compare the complete length too.
    const size_t room = g.Pick(4) == 0 ? static_cast<size_t>(1 + g.Pick(12)) : 256;

    if (integer) {
      int64_t v = g.Integer();
      if (*size == 0 || std::strchr("h", *size) != nullptr)
        Compare(spec, room, static_cast<int>(v));
      else
        Compare(spec, room, static_cast<long long>(v));
    } else if (conv == 'c') {
      Compare(spec, room, ' ' + g.Pick(95));
    } else if (conv == 's') {
      std::string text = g.Text();
      Compare(spec, room, text.c_str());
    } else {
      Compare(spec, room, g.Double());
    }
    if (HasFatalFailure()) break;
  }
  set_invalid_parameter_CB(previous);
}

// The wide core against the narrow one, which the test above holds to glibc:
// over generated formats of every conversion, with the engine's own sizes too,
// and ASCII arguments, both give the same text and the same length, also when
// the array is too small.
TEST(PrintfWideCore, AgreesWithTheNarrowCore) {
  VEK_INVALID_PARAMETER_CB previous = set_invalid_parameter_CB(nullptr);
  Generator g(20270103);
  static const char kConvs[] = "diuoxXcCsSpfeEgG";
  static const char* const kSizes[] = {"", "hh", "h", "l", "ll", "z", "j", "t", "I", "I32", "I64", "w", "L"};
  static const char* const kStringSizes[] = {"", "h", "l", "w"};
  for (int iteration = 0; iteration < 50000; ++iteration) {
    SCOPED_TRACE(iteration);
    const char conv = kConvs[g.Pick(sizeof kConvs - 1)];
    std::string format = "<%";
    for (int i = g.Pick(4); i > 0; --i) format += "-+ #0'"[g.Pick(6)];
    if (g.Coin()) format += std::to_string(g.Pick(25));
    if (g.Coin()) format += '.' + (g.Coin() ? std::to_string(g.Pick(25)) : std::string());
    const bool string = conv == 's' || conv == 'S';
    const char* size = string ? kStringSizes[g.Pick(4)] : kSizes[g.Pick(13)];
    format += size;
    format += conv;
    format += '>';
    const std::u16string wideFormat(format.begin(), format.end());
    const size_t room = g.Pick(3) == 0 ? static_cast<size_t>(1 + g.Pick(12)) : 256;

    char narrow[256];
    char16_t wide[256];
    int a, b;
    if (std::strchr("feEgG", conv) != nullptr) {
      const double v = g.Double();
      a = sprintf_r(narrow, room, format.c_str(), v);
      b = swprintf_r(wide, room, wideFormat.c_str(), v);
    } else if (string) {
      // "l" and "w" make either a wide string, "h" a narrow one; without a size
      // s is narrow and S wide.
      const bool wideArg = *size == 'l' || *size == 'w' || (conv == 'S' && *size != 'h');
      const std::string text = g.Text();
      const std::u16string wideText(text.begin(), text.end());
      const void* arg = wideArg ? static_cast<const void*>(wideText.c_str()) : text.c_str();
      a = sprintf_r(narrow, room, format.c_str(), arg);
      b = swprintf_r(wide, room, wideFormat.c_str(), arg);
    } else if (conv == 'c' || conv == 'C') {
      const int v = ' ' + g.Pick(95);
      a = sprintf_r(narrow, room, format.c_str(), v);
      b = swprintf_r(wide, room, wideFormat.c_str(), v);
    } else {
      const long long v = g.Integer();
      a = sprintf_r(narrow, room, format.c_str(), v);
      b = swprintf_r(wide, room, wideFormat.c_str(), v);
    }
    const std::string narrowText(narrow);
    ASSERT_EQ(a, b) << "format \"" << format << "\" size " << room;
    ASSERT_EQ(std::u16string(wide), std::u16string(narrowText.begin(), narrowText.end()))
        << "format \"" << format << "\" size " << room;
  }
  set_invalid_parameter_CB(previous);
}

}  // namespace
