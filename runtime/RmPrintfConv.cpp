// The integer, pointer, character and string conversions of the formatted-output
// engine, for both output character types.
#include <algorithm>
#include <cstring>

#include "Engine/Include/RmUtf8.h"
#include "runtime/RmPrintfCore.h"
#include "runtime/RmReport.h"

namespace vek::prf {
namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";
// The two digits of n start at index 2n: 42 is found at 84 and 85.
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr bool IsNarrow(size_t charSize) { return charSize == 1; }

// Writes blanks, the body and blanks: left-justified with '-', else right.
template <class T>
struct Padding {
  Out<T>& out;
  size_t pad;
  bool left;
  // The counted length is in the caller's unit, bytes or characters. Width 8 with 5 counted pads
  // 3; a body as long as the width or longer pads 0, which keeps the subtraction from wrapping.
  Padding(Out<T>& o, const Spec& spec, size_t counted)
      : out(o),
        pad(static_cast<size_t>(spec.width) > counted ? static_cast<size_t>(spec.width) - counted : 0),
        left((spec.flags & kMinus) != 0) {
    if (!left && pad != 0) out.Fill(T(' '), pad);
  }
  // Trailing blanks are written when the object goes out of scope, so a conversion must create it
  // after measuring and before writing its body, and keep it alive until the body is out.
  ~Padding() {
    if (left && pad != 0) out.Fill(T(' '), pad);
  }
};

// Digits of v, least significant first, ending at end; returns their start.
template <class T>
T* Digits(uint64_t v, unsigned radix, bool upper, bool group, T* end) {
  T* d = end;
  // Two digits per division: 12345 stores "45", then "23", and leaves 1 for the single-digit
  // branch.
  if (radix == 10 && !group) {
    while (v >= 100) {
      const char* pair = kPairs + (v % 100) * 2;
      v /= 100;
      *--d = T(pair[1]);
      *--d = T(pair[0]);
    }
    if (v >= 10) {
      const char* pair = kPairs + v * 2;
      *--d = T(pair[1]);
      *--d = T(pair[0]);
    } else {
      *--d = T('0' + v);
    }
    return d;
  }
  const char* table = upper ? kUpperDigits : kLowerDigits;
  unsigned count = 0;
  // Runs at least once so that 0 yields a digit. The count leaves out commas, so one goes in
  // before every further third digit: 1234567 becomes 1,234,567.
  do {
    if (group && count != 0 && count % 3 == 0) *--d = T(',');
    *--d = T(table[v % radix]);
    v /= radix;
    ++count;
  } while (v != 0);
  return d;
}

// The argument of an integer conversion as a magnitude and a sign.
uint64_t FetchInteger(uint32_t flags, bool isSigned, bool* negative, Args& args) {
  int64_t s;
  uint64_t u;
  // Small types arrive promoted to int and are cut back here: 200 under "hh" is -56 when signed
  // and 200 when unsigned.
  if ((flags & kHH) != 0) {
    int v = va_arg(args.ap, int);
    s = static_cast<int8_t>(v);
    u = static_cast<uint8_t>(v);
  } else if ((flags & kH) != 0) {
    int v = va_arg(args.ap, int);
    s = static_cast<int16_t>(v);
    u = static_cast<uint16_t>(v);
  } else if ((flags & (kL | kI32)) != 0) {
    int v = va_arg(args.ap, int);
    s = static_cast<int32_t>(v);
    u = static_cast<uint32_t>(v);
  } else {
    // Anything without one of the smaller size flags takes a 64-bit argument, so Validate must
    // have set the default size before this runs.
    long long v = va_arg(args.ap, long long);
    s = v;
    u = static_cast<uint64_t>(v);
  }
  *negative = isSigned && s < 0;
  if (!isSigned) return u;
  // Negating in unsigned arithmetic also works for the lowest int64_t, whose magnitude 2^63 has no
  // signed form.
  return *negative ? uint64_t{0} - static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
}

// A null string argument: "(null)", or nothing under a precision below 6.
template <class T>
void WriteNull(Out<T>& out, const Spec& spec) {
  static const char kNull[] = "(null)";
  // The word is never cut: precision 3 gives no text at all, though the width is still padded.
  size_t n = (spec.prec >= 0 && spec.prec < 6) ? 0 : 6;
  Padding<T> pad(out, spec, n);
  for (size_t i = 0; i < n; ++i) out.Put(T(kNull[i]));
}

// Two UTF-16 units that are each two printable ASCII bytes look like narrow text
// passed as wide. Reads the second unit only when the first is not NUL.
void CheckWideArgument(const char16_t* w) {
  auto ascii_pair = [](char16_t u) {
    unsigned lo = u & 0xFFu, hi = u >> 8;
    return lo >= 0x20 && lo <= 0x7F && hi >= 0x20 && hi <= 0x7F;
  };
  // Only reports; the string is printed either way. On a little-endian machine the bytes of "Name"
  // read as 0x614E and 0x656D, and both pass the test.
  if (w[0] >= 0x2800 && ascii_pair(w[0]) && ascii_pair(w[1])) vek::report("prf_r char?");
}

// UTF-8 text for narrow output: bytes and characters within the precision, which
// limits bytes without cutting a character (plain bytes with an explicit size,
// characters with '#'). Characters are counted only for '#', which needs them.
void MeasureUtf8(const char* s, size_t bound, const Spec& spec, size_t* bytes, size_t* chars) {
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  const size_t prec = spec.prec < 0 ? SIZE_MAX : static_cast<size_t>(spec.prec);
  if ((spec.flags & kHash) == 0) {
    // For 'a' followed by a two-byte character, precision 2 ends inside the second character, so
    // the cut moves back to 1 byte. With an explicit size it stays at 2.
    size_t n = strnlen(s, std::min(prec, bound));
    // The byte after a cut is there to look at: the text goes on past it.
    if (n == prec && (spec.flags & kExplicit) == 0) n = CharBoundary(u, n, bound);
    *bytes = *chars = n;
    return;
  }
  size_t i = 0, n = 0;
  for (; n < prec && i < bound && u[i] != 0; ++n) i += Utf8CharLength(u + i, bound - i);
  *bytes = i;
  *chars = n;
}

// Encodes units of w in UTF-8 at out's cursor while they fit; returns the bytes.
size_t EncodeWhole(Out<char>& out, const char16_t* w, size_t units, size_t room) {
  char* d = out.Cursor();
  size_t stored = 0;
  for (size_t i = 0; i < units; ++i) {
    char16_t c = w[i];
    size_t k = c < 0x80 ? 1 : static_cast<size_t>(w80_u8len(c));
    // Stops at the first unit that does not fit, so no partial sequence is stored: with room 4,
    // two 3-byte characters store 3 bytes.
    if (stored + k > room) break;
    if (c < 0x80)
      d[stored] = static_cast<char>(c);
    else
      w80_to_u8(c, d + stored);
    stored += k;
  }
  return stored;
}

void StringToNarrow(Out<char>& out, const Spec& spec, Args& args) {
  const bool hash = (spec.flags & kHash) != 0;
  if ((spec.flags & kW) != 0) {
    const char16_t* w = va_arg(args.ap, const char16_t*);
    if (w == nullptr) return WriteNull(out, spec);
    if ((spec.flags & kExplicit) == 0) CheckWideArgument(w);
    // Precision limits UTF-16 units with '#' and UTF-8 bytes without it. The width follows the
    // same unit: two 2-byte characters in width 5 get 3 blanks with '#', otherwise 1.
    IntPair m = spec.prec < 0 ? wcslen_u8len(w)
                : hash        ? wcsnlen_u8len(w, spec.prec)
                              : wcsu8nlen_u8len(w, spec.prec);
    auto units = static_cast<size_t>(m.first), bytes = static_cast<size_t>(m.second);
    Padding<char> pad(out, spec, hash ? units : bytes);
    if (out.Reserve(bytes)) {
      out.Advance(EncodeWhole(out, w, units, bytes));
    } else {
      // Records both the bytes stored and the full size, so the logical length still counts what
      // was cut.
      out.Overflow(EncodeWhole(out, w, units, out.Room()), bytes);
    }
    return;
  }
  const char* s = va_arg(args.ap, const char*);
  if (s == nullptr) return WriteNull(out, spec);
  size_t bound = SIZE_MAX;
  // When appending a string to itself, earlier output may already have overwritten its terminator.
  // Appending "-%s" to "ab" has made it "ab-" by now, and bound keeps the scan to the original 2
  // characters.
  size_t offset = out.Alias(s, &bound);
  size_t bytes, chars;
  MeasureUtf8(s, bound, spec, &bytes, &chars);
  Padding<char> pad(out, spec, hash ? chars : bytes);
  // The left padding above can grow the sink too, so the pointer is rebuilt from its offset after
  // the last possible move.
  if (offset != out.npos) {
    out.Reserve(bytes);  // after this the text no longer moves
    s = out.Rebase(offset);
  }
  out.Put(s, bytes, (spec.flags & kExplicit) == 0);
}

void StringToWide(Out<char16_t>& out, const Spec& spec, Args& args) {
  const size_t prec = spec.prec < 0 ? SIZE_MAX : static_cast<size_t>(spec.prec);
  if ((spec.flags & kHH) != 0) {
    const char* s = va_arg(args.ap, const char*);
    if (s == nullptr) return WriteNull(out, spec);
    const auto* u = reinterpret_cast<const unsigned char*>(s);
    size_t units = 0, bytes = 0;
    // No length limit is needed: the terminating NUL is not a continuation byte, so a truncated
    // sequence at the end cannot carry the scan past it.
    for (; units < prec && u[bytes] != 0; ++units) bytes += Utf8CharLength(u + bytes, SIZE_MAX);
    Padding<char16_t> pad(out, spec, units);
    // Decoding reports each invalid byte once, whether or not its unit fits.
    size_t fit = out.Reserve(units) ? units : out.Room();
    char16_t* d = out.Cursor();
    const char* p = s;
    // Only the measured count ends this loop, not the NUL, so measuring and decoding must agree on
    // where each character ends.
    for (size_t i = 0; i < units; ++i) {
      char16_t c = u880_to_w(p);
      if (i < fit) d[i] = c;
    }
    if (fit == units)
      out.Advance(units);
    else
      out.Overflow(fit, units);
    return;
  }
  const char16_t* w = va_arg(args.ap, const char16_t*);
  if (w == nullptr) return WriteNull(out, spec);
  size_t bound = SIZE_MAX;
  size_t offset = out.Alias(w, &bound);
  if ((spec.flags & kExplicit) == 0) CheckWideArgument(w);
  size_t n = 0;
  // The limit is tested before the unit is read, so this scan never looks past the precision or
  // the old end of aliased text.
  for (size_t limit = std::min(prec, bound); n < limit && w[n] != 0;) ++n;
  Padding<char16_t> pad(out, spec, n);
  if (offset != out.npos) {
    out.Reserve(n);
    w = out.Rebase(offset);
  }
  out.Put(w, n);
}

}  // namespace

template <class T>
void ConvertInteger(Out<T>& out, const Spec& spec, Args& args) {
  const uint32_t flags = spec.flags;
  const int conv = spec.conv;
  int prec = spec.prec;
  int width = spec.width;
  // Two slots suffice: a sign occurs only in decimal, while "0x" and the octal '0' belong to
  // unsigned conversions.
  T prefix[2];
  size_t np = 0;
  uint64_t v;
  unsigned radix = 16;
  bool upper = true;

  if (conv == kP) {
    v = reinterpret_cast<uintptr_t>(va_arg(args.ap, void*));
    prefix[0] = T('0');
    prefix[1] = T('x');
    np = 2;
    // A null pointer prints as "0x0"; with '#' and no width it is padded to 18, the length of "0x"
    // plus 16 digits. Others get leading zeros: 0xBEEF becomes 0x000000000000BEEF.
    if (v == 0) {
      prec = -1;
      if ((flags & kHash) != 0 && width == 0) width = 18;
    } else if (prec < 0) {
      prec = 16;
    }
  } else {
    const bool isSigned = conv == kD || conv == kI;
    bool negative;
    v = FetchInteger(flags, isSigned, &negative, args);
    radix = conv == kO ? 8 : (conv == kX || conv == kXUpper) ? 16 : 10;
    upper = conv == kXUpper;
    if (negative)
      prefix[np++] = T('-');
    else if (isSigned && (flags & kPlus) != 0)
      prefix[np++] = T('+');
    else if (isSigned && (flags & kBlank) != 0)
      prefix[np++] = T(' ');
  }

  // The longest result is a grouped 64-bit octal number, 22 digits and 7 commas, which fits in 32.
  T buf[32];
  T* end = buf + 32;
  T* d = (v == 0 && prec == 0) ? end : Digits(v, radix, upper, (flags & kGroup) != 0, end);
  size_t nd = static_cast<size_t>(end - d);

  if ((flags & kHash) != 0 && conv != kP) {
    if (radix == 16 && v != 0) {
      prefix[np++] = T('0');
      prefix[np++] = T(conv == kXUpper ? 'X' : 'x');
    } else if (radix == 8 && (nd == 0 || *d != '0')) {
      // Octal needs one leading zero, from whichever source applies. For 8, "%#o" adds a prefix
      // and gives 010, "%#.5o" already has zeros in 00010, and "%#06o" gets them from the width
      // fill, 000010.
      if (prec >= 0)
        prec = std::max(prec, static_cast<int>(nd) + 1);
      else if (!((flags & kZero) != 0 && static_cast<size_t>(width) > nd))
        prefix[np++] = T('0');
    }
  }

  size_t zeros = prec > static_cast<int>(nd) ? static_cast<size_t>(prec) - nd : 0;
  // Zeros go between prefix and digits: -42 under "%06d" has one sign and two digits, so 3 zeros
  // give -00042 and no blanks remain to pad.
  if ((flags & kZero) != 0 && static_cast<size_t>(width) > np + nd)
    zeros = static_cast<size_t>(width) - np - nd;
  // Padding reads the width from a spec, and the null-pointer case may have changed it, so a copy
  // carries the new value.
  Spec padded = spec;
  padded.width = width;
  Padding<T> pad(out, padded, np + zeros + nd);
  if (np != 0) out.Put(prefix, np);
  if (zeros != 0) out.Fill(T('0'), zeros);
  out.Put(d, nd);
}

template <class T>
void ConvertCharacter(Out<T>& out, const Spec& spec, Args& args) {
  const int v = va_arg(args.ap, int);
  const bool wideArg = (spec.flags & kW) != 0;
  T buf[3];
  size_t n = 1;
  if constexpr (IsNarrow(sizeof(T))) {
    auto u = static_cast<char16_t>(v);
    if (!wideArg || u < 0x80)
      buf[0] = static_cast<char>(v);
    else
      n = static_cast<size_t>(w80_to_u8(u, buf));
  } else {
    // Going through unsigned char avoids sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    buf[0] = wideArg ? static_cast<char16_t>(v) : static_cast<char16_t>(static_cast<unsigned char>(v));
  }
  Padding<T> pad(out, spec, (spec.flags & kHash) != 0 ? 1 : n);
  // The last argument keeps a multi-byte character whole when it does not fit. A value of 0 is
  // written and counted like any other character.
  out.Put(buf, n, true);
}

template <class T>
void ConvertString(Out<T>& out, const Spec& spec, Args& args) {
  if constexpr (IsNarrow(sizeof(T)))
    StringToNarrow(out, spec, args);
  else
    StringToWide(out, spec, args);
}

// The templates are defined in this source file but called from the core's, so both character
// types must be instantiated here for the program to link.
template void ConvertInteger<char>(Out<char>&, const Spec&, Args&);
template void ConvertInteger<char16_t>(Out<char16_t>&, const Spec&, Args&);
template void ConvertCharacter<char>(Out<char>&, const Spec&, Args&);
template void ConvertCharacter<char16_t>(Out<char16_t>&, const Spec&, Args&);
template void ConvertString<char>(Out<char>&, const Spec&, Args&);
template void ConvertString<char16_t>(Out<char16_t>&, const Spec&, Args&);

}  // namespace vek::prf
