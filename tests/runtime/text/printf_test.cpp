// The formatted-output engine: one table through both cores, truncation in the
// three sinks, growth failure, the front ends and arguments that alias the text.
#include <gtest/gtest.h>
#include <malloc.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Engine/Include/RmMemLeak.h"
#include "Engine/Include/RmPrintf.h"
#include "Engine/Include/RmUtf8.h"
#include "common/ReportCapture.h"
#include "runtime/text/CommaLocale.h"
#include "runtime/text/HeapFault.h"

// Placed at global scope because LeakSanitizer looks the function up by its external name; inside
// the unnamed namespace it would have internal linkage.
VEK_COMMA_LOCALE_LSAN_SUPPRESSIONS

namespace {

using Reports = std::vector<std::string>;

// UTF-8 to UTF-16 by the library's rules (an invalid byte becomes U+EC00 + byte).
// Reports nothing: it stands for the test's own view of the text.
std::u16string Widen(const std::string& s) {
  // Fmt calls this while a ReportCapture is active. Without the null callback, an invalid byte in
  // the output would add the conversion's own report to those of the row under test.
  VEK_INVALID_PARAMETER_CB previous = set_invalid_parameter_CB(nullptr);
  // The second value is the length in UTF-16 units. One more place is kept for the terminator the
  // conversion writes, and pop_back takes it off again.
  std::u16string out(static_cast<size_t>(strlen_wlen(s.c_str()).second) + 1, u'\0');
  u8str_to_wcs_nocheck(s.c_str(), out.data());
  out.pop_back();
  set_invalid_parameter_CB(previous);
  return out;
}

// The reverse of Widen: a unit such as U+ECFF becomes the byte 0xFF again. It doesn't mute
// reports, so callers take the captured ones first.
std::string Narrow(const std::u16string& w) {
  std::string out(static_cast<size_t>(wcslen_u8len(w.c_str()).second) + 1, '\0');
  wcs_to_u8str_nocheck(w.c_str(), out.data());
  out.pop_back();
  return out;
}

// Runs a row's format through the narrow core (sprintf_r) or the wide core
// (swprintf_r, the format widened) into a fixed array of size characters.
struct Fmt {
  bool wide;
  size_t size;
  std::u16string text;
  template <class... A>
  int operator()(const char* fmt, A... args) {
    if (!wide) {
      // The fill is not zero, so a core that left out the terminator couldn't pass by luck.
      std::vector<char> buf(size, '\x7f');
      int r = sprintf_r(buf.data(), size, fmt, args...);
      // Both branches leave UTF-16 here, which lets one comparison serve both cores.
      text = Widen(buf.data());
      return r;
    }
    std::u16string wfmt = Widen(fmt);
    std::vector<char16_t> buf(size, u'\x7f');
    // The same arguments suit both cores, because in swprintf_r too "%s" takes narrow text and
    // "%S" wide text.
    int r = swprintf_r(buf.data(), size, wfmt.c_str(), args...);
    text = buf.data();
    return r;
  }
};

struct Row {
  int line;
  std::function<int(Fmt&)> call;
  std::string want;  // UTF-8 text of the narrow core's output
  // Compared in order and in full; an empty list demands silence.
  Reports reports;
  // Widths and precisions count the output's own units. U+00E9 is two bytes, so "%3C" pads it with
  // one blank in narrow output but two in wide output, while '#' makes the narrow core count
  // characters and pad with two.
  std::optional<std::u16string> wideWant = std::nullopt;  // when the wide core's output differs
  std::optional<Reports> wideReports = std::nullopt;
  // In characters of the core's type, terminator included. The rows with saturated widths need
  // 5000.
  size_t size = 64;
};

// Widths are capped at 4095, so a one-digit number gets 4094 blanks.
const std::string kBlanks4094(4094, ' ');

// The size rows show values cut to their width before printing: "%hd" of 70000 gives 70000 - 65536
// = 4464, "%hhu" of 300 gives 300 - 256 = 44, and 0xFF read as a signed char gives -1.
std::vector<Row> Rows() {
  // Only printed, never read through, so the made-up address does no harm.
  const void* p1234 = reinterpret_cast<const void*>(uintptr_t{0x1234});
  return {
      // Integers: flags, widths, precisions, repairs.
      {__LINE__, [](Fmt& f) { return f("%5d|%-5d|%05d", 42, 42, -42); }, "   42|42   |-0042", {}},
      {__LINE__, [](Fmt& f) { return f("%+d %+d % d %i", 5, -5, 5, -7); }, "+5 -5  5 -7", {}},
      {__LINE__, [](Fmt& f) { return f("%+ d", 5); }, "+5", {"+ ignores <space>"}},
      {__LINE__, [](Fmt& f) { return f("%-05d|", 7); }, "7    |", {"- ignores 0"}},
      {__LINE__, [](Fmt& f) { return f("%05.2d", 7); }, "   07", {"Precision ignores 0"}},
      {__LINE__, [](Fmt& f) { return f("%.0d|%.0x|%5.0u|", 0, 0, 0); }, "||     |", {}},
      {__LINE__, [](Fmt& f) { return f("%'d %'d %'u", 1234567, -1234, 999u); }, "1,234,567 -1,234 999", {}},
      {__LINE__, [](Fmt& f) { return f("%'x", 1234567); }, "12d687", {"extra Flag"}},
      {__LINE__, [](Fmt& f) { return f("%+u %#d", 5u, 6); }, "5 6", {"extra Flag", "extra Flag"}},
      // Sizes: each reads its own width, and d and i sign-extend at every size.
      {__LINE__,
       [](Fmt& f) { return f("%hd %hd %hhd %hhu", 70000, 0xFFFF, 0xFF, 300); },
       "4464 -1 -1 44",
       {}},
      {__LINE__, [](Fmt& f) { return f("%hu %hhx", -1, -1); }, "65535 ff", {}},
      {__LINE__, [](Fmt& f) { return f("%ld %lu %I32d", -1, -1, INT_MIN); }, "-1 4294967295 -2147483648", {}},
      {__LINE__,
       [](Fmt& f) { return f("%lld %llu", LLONG_MIN, ULLONG_MAX); },
       "-9223372036854775808 18446744073709551615",
       {}},
      {__LINE__,
       [](Fmt& f) { return f("%I64x %Id %Iu", 0x123456789abcdefLL, ptrdiff_t{-3}, SIZE_MAX); },
       "123456789abcdef -3 18446744073709551615",
       {}},
      {__LINE__,
       [](Fmt& f) { return f("%zd %jd %td", ptrdiff_t{-1}, intmax_t{-5}, ptrdiff_t{-7}); },
       "-1 -5 -7",
       {}},
      {__LINE__, [](Fmt& f) { return f("%wd %Ld", 3, 4); }, "3 4", {"extra Length", "extra Length"}},
      // The alternate forms.
      {__LINE__,
       [](Fmt& f) { return f("%#o %#o %#.0o %#5o %#05o %#.4o", 8, 0, 0, 8, 8, 8); },
       "010 0 0   010 00010 0010",
       {}},
      {__LINE__,
       [](Fmt& f) { return f("%#x %#X %#x %#06x %#.0x|", 0, 255, 255, 255, 0); },
       "0 0XFF 0xff 0x00ff |",
       {}},
      {__LINE__, [](Fmt& f) { return f("%X %x", 0xABC, 0xABC); }, "ABC abc", {}},
      // Pointers.
      {__LINE__,
       [=](Fmt& f) { return f("%p %p %.4p", p1234, nullptr, p1234); },
       "0x0000000000001234 0x0 0x1234",
       {}},
      {__LINE__,
       [](Fmt& f) { return f("%#p|%-#p|", nullptr, nullptr); },
       "               0x0|0x0               |",
       {}},
      {__LINE__,
       [=](Fmt& f) { return f("%+p %lp", p1234, p1234); },
       "0x0000000000001234 0x0000000000001234",
       {"extra Flag", "extra Length"}},
      // Characters.
      {__LINE__, [](Fmt& f) { return f("%c|%3c|%-3c|%hc", 'A', 'A', 'A', 'x'); }, "A|  A|A  |x", {}},
      {__LINE__, [](Fmt& f) { return f("%.2c %#c", 'A', 'B'); }, "A B", {"extra Precision", "extra Flag"}},
      {__LINE__,
       [](Fmt& f) { return f("%C|%3C|%#3C|", 0xE9, 0xE9, 0xE9); },
       "\xC3\xA9| \xC3\xA9|  \xC3\xA9|",
       {},
       u"\u00E9|  \u00E9|  \u00E9|"},
      {__LINE__,
       [](Fmt& f) { return f("%C%lc%wc", 0xECFF, 0x20AC, 0x41); },
       "\xFF\xE2\x82\xAC"
       "A",
       {}},
      // A narrow character in wide output is the unit of the same value.
      {__LINE__, [](Fmt& f) { return f("%c", 0xE9); }, "\xE9", {}, u"\u00E9"},
      // Narrow strings.
      {__LINE__,
       [](Fmt& f) { return f("%s|%5s|%-5s|%.2s", "abc", "abc", "abc", "abc"); },
       "abc|  abc|abc  |ab",
       {}},
      {__LINE__,
       [](Fmt& f) { return f("%s|%.3s|%8s|%.6s", nullptr, nullptr, nullptr, nullptr); },
       "(null)||  (null)|(null)",
       {}},
      {__LINE__,
       [](Fmt& f) { return f("%.2s|%.1s|%#.1s", "\xC3\xA9x", "\xC3\xA9x", "\xC3\xA9x"); },
       "\xC3\xA9||\xC3\xA9",
       {},
       u"\u00E9x|\u00E9|\u00E9"},
      {__LINE__, [](Fmt& f) { return f("%.1hs|", "\xC3\xA9"); }, "\xC3|", {}, u"\u00E9|"},
      {__LINE__,
       [](Fmt& f) { return f("%4s|%#4s|", "\xC3\xA9", "\xC3\xA9"); },
       "  \xC3\xA9|   \xC3\xA9|",
       {},
       u"   \u00E9|   \u00E9|"},
      {__LINE__, [](Fmt& f) { return f("%#s", "a"); }, "a", {"extra #"}},
      {__LINE__, [](Fmt& f) { return f("%s", "a\xFF"); }, "a\xFF", {}, std::nullopt, Reports{"illeg utf8"}},
      // Wide strings.
      {__LINE__,
       [](Fmt& f) { return f("%S|%3S|%#3S|", u"\u00E9", u"\u00E9", u"\u00E9"); },
       "\xC3\xA9| \xC3\xA9|  \xC3\xA9|",
       {},
       u"\u00E9|  \u00E9|  \u00E9|"},
      {__LINE__,
       [](Fmt& f) { return f("%.1S|%#.1S|%.3S", u"\u00E9x", u"\u00E9x", u"a\u20AC"); },
       "|\xC3\xA9|a",
       {},
       u"\u00E9|\u00E9|a\u20AC"},
      {__LINE__, [](Fmt& f) { return f("%ls%ws%hs%S", u"l", u"w", "h", nullptr); }, "lwh(null)", {}},
      {__LINE__,
       [](Fmt& f) { return f("%S", u"\u4141\u4242"); },
       "\xE4\x85\x81\xE4\x89\x82",
       {"prf_r char?"}},
      {__LINE__,
       [](Fmt& f) { return f("%wS%S", u"\u4141\u4242", u"\u4141"); },
       "\xE4\x85\x81\xE4\x89\x82\xE4\x85\x81",
       {}},
      // Floating point, under the classic locale.
      {__LINE__,
       [](Fmt& f) { return f("%f %Lf %+.2e", 2.5, 2.5, 12345.678); },
       "2.500000 2.500000 +1.23e+04",
       {}},
      {__LINE__,
       [](Fmt& f) { return f("%08.3f|%-8.1f|%g|%#.3g|%G", -3.14159, 1.25, 1e-5, 1.0, 1e20); },
       "-003.142|1.2     |1e-05|1.00|1E+20",
       {}},
      {__LINE__,
       [](Fmt& f) { return f("%'f %hf", 1.0, 2.0); },
       "1.000000 2.000000",
       {"extra Flag", "extra Length"}},
      {__LINE__, [](Fmt& f) { return f("%5.1f|% E", -INFINITY, 0.5); }, " -inf| 5.000000E-01", {}},
      // Text, the path separator and unknown conversions.
      {__LINE__, [](Fmt& f) { return f("100%% a%yb %n"); }, "100% a%yb %n", {"wrong Format", "wrong Format"}},
      {__LINE__,
       [](Fmt& f) { return f("%5%|%"); },
       "%5%|%",
       {"wrong Format", "wrong Format", "wrong Format"}},
      {__LINE__, [](Fmt& f) { return f("dir%/x c:%/ a/%/ a\\%/"); }, "dir/x c: a/ a\\", {}},
      {__LINE__, [](Fmt& f) { return f("%/x"); }, "x", {"prf_r %/"}},
      // Widths and precisions from arguments, saturated and clamped.
      {__LINE__,
       [](Fmt& f) { return f("%*d|%*d|%.*d|%.*d", 5, 42, -5, 42, 3, 7, -1, 7); },
       "   42|42   |007|7",
       {"Precision<0"}},
      {__LINE__,
       [](Fmt& f) { return f("%*d|", INT_MIN, 1); },
       "1" + kBlanks4094 + "|",
       {"large Width"},
       std::nullopt,
       std::nullopt,
       5000},
      {__LINE__,
       [](Fmt& f) { return f("%99999999999999999999d|", 1); },
       kBlanks4094 + "1|",
       {"large Width"},
       std::nullopt,
       std::nullopt,
       5000},
      {__LINE__,
       [](Fmt& f) { return f("%.5000d", 1); },
       std::string(4094, '0') + "1",
       {"large Precision"},
       std::nullopt,
       std::nullopt,
       5000},
  };
}

TEST(Printf, TableThroughBothCores) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.line);
    for (bool wide : {false, true}) {
      SCOPED_TRACE(wide ? "wide core" : "narrow core");
      // Falls back to the narrow core's text when a row gives no separate wide one.
      const std::u16string want = wide && row.wideWant ? *row.wideWant : Widen(row.want);
      const Reports& reports = wide && row.wideReports ? *row.wideReports : row.reports;
      // A new object for each run, so no text is left over from the other core.
      Fmt f{wide, row.size, {}};
      ReportCapture capture;
      int r = row.call(f);
      // Taken before the comparisons below, where Narrow runs conversions with the capture's
      // callback in place.
      Reports got = capture.Take();
      EXPECT_EQ(Narrow(f.text), Narrow(want));
      EXPECT_EQ(r, static_cast<int>(wide ? want.size() : row.want.size()));
      EXPECT_EQ(got, reports);
    }
  }
}

TEST(Printf, OwnTypeFunctions) {
  char16_t buf[64];
  // In the _rt functions "%s" and "%c" take the type of the format, here char16_t, and "%S" and
  // "%C" the other one. "%hs" and "%ws" name the type outright and don't depend on the function.
  EXPECT_EQ(swprintf_rt(buf, 64, u"%s|%S|%c|%C|%hs|%ws", u"wide", "narrow", u'\u20AC', 'n', "h", u"w"), 19);
  EXPECT_EQ(std::u16string(buf), u"wide|narrow|\u20AC|n|h|w");
  EXPECT_EQ(swprintf_r(buf, 64, u"%s|%S|%c", "utf8 \xC3\xA9", u"wide", 'c'), 13);
  EXPECT_EQ(std::u16string(buf), u"utf8 \u00E9|wide|c");
  char16_t* heap = nullptr;
  // vaswprintf_rt wants a va_list, so a variadic lambda is needed to build one.
  auto call = [&](const char16_t* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = vaswprintf_rt(&heap, fmt, ap);
    va_end(ap);
    return r;
  };
  EXPECT_EQ(call(u"%s-%S", u"a", "b"), 3);
  EXPECT_EQ(std::u16string(heap), u"a-b");
  D_RmFree(heap);
}

TEST(Printf, FixedSinkTruncation) {
  ReportCapture capture;
  char buf[16];
  // Size 8 leaves room for 7 characters. sprintf_r returns what it stored, 7, while snprintf_r
  // below returns the complete length, 10.
  EXPECT_EQ(sprintf_r(buf, 8, "%s", "abcdefghij"), 7);
  EXPECT_STREQ(buf, "abcdefg");
  EXPECT_EQ(capture.Take(), Reports{"prf_r small"});
  EXPECT_EQ(snprintf_r(buf, 8, "%s", "abcdefghij"), 10);
  EXPECT_STREQ(buf, "abcdefg");
  // After "12" one byte is free. The three-byte character is left out whole, yet it still counts
  // in the result: 2 + 3 = 5.
  EXPECT_EQ(snprintf_r(buf, 4, "%d%s", 12, "\xE2\x82\xAC"), 5);
  EXPECT_STREQ(buf, "12");
  // Empties the capture without a check, so the list compared next starts clean.
  capture.Take();

  // The known fill shows whether a refused call writes anything, even a terminator.
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(sprintf_r(buf, 0, "%s", "x"), 0);
  // A size of 2^63 is refused in the same way as 0: the result is 0, a report is made and the
  // array stays untouched.
  EXPECT_EQ(sprintf_r(buf, size_t{1} << 63, "%s", "x"), 0);
  EXPECT_EQ(swprintf_r(reinterpret_cast<char16_t*>(buf), 0, u"x"), 0);
  EXPECT_EQ(buf[0], 'Z');
  EXPECT_EQ(capture.Take(), (Reports{"prf_r maxlen", "prf_r maxlen", "prf_r maxlen"}));

  // Strings and characters are cut only between UTF-8 characters, unless a
  // string's size was explicit.
  struct Case {
    int line;
    std::function<int(char*)> call;
    const char* want;
  };
  // Size 5 leaves four bytes of room. "ab" plus a three-byte character needs five, so "%s" stops
  // after "ab", whereas "%hs" fills the room and splits the character. Digits are cut at any
  // place: "a 123" becomes "a 12".
  const Case cases[] = {
      {__LINE__, [](char* b) { return sprintf_r(b, 5, "%s", "ab\xE2\x82\xAC"); }, "ab"},
      {__LINE__, [](char* b) { return sprintf_r(b, 5, "%hs", "ab\xE2\x82\xAC"); }, "ab\xE2\x82"},
      {__LINE__, [](char* b) { return sprintf_r(b, 5, "%S", u"ab\u20AC"); }, "ab"},
      {__LINE__, [](char* b) { return sprintf_r(b, 5, "xy%C", 0x20AC); }, "xy"},
      {__LINE__, [](char* b) { return sprintf_r(b, 5, "%s%s", "abcd", "x"); }, "abcd"},
      {__LINE__, [](char* b) { return sprintf_r(b, 5, "a%4d", 123); }, "a 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::memset(buf, 'Z', sizeof buf);
    // The result is the length after the cut, not the one that was asked for.
    EXPECT_EQ(c.call(buf), static_cast<int>(std::strlen(c.want)));
    EXPECT_STREQ(buf, c.want);
    EXPECT_EQ(capture.Take(), Reports{"prf_r small"});
  }

  char16_t wbuf[8];
  // For the wide functions the size is in units, not bytes, so 4 means three characters and the
  // terminator.
  EXPECT_EQ(swprintf_r(wbuf, 4, u"%s", "abcdef"), 3);
  EXPECT_EQ(std::u16string(wbuf), u"abc");
  EXPECT_EQ(capture.Take(), Reports{"prf_r small"});

  char line[20];
  // The size comes from the array's type, so this form needs a real array, not a pointer: 20
  // places hold 19 characters.
  EXPECT_EQ(sprintf_r(line, "%s", "0123456789012345678901234"), 19);  // the char[20] form
  EXPECT_STREQ(line, "0123456789012345678");
  EXPECT_EQ(capture.Take(), Reports{"prf_r small"});
  char number[30];
  EXPECT_EQ(sprintf_r(number, "%d", -12), 3);
  EXPECT_STREQ(number, "-12");
}

// Cuts by precision, by '#' precision and by a full array, over strings of lead,
// continuation and invalid bytes: each keeps the longest run of whole characters
// as the library's codec counts them.
TEST(Printf, CutsNeverSplitACharacter) {
  const unsigned char alphabet[] = {'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xE0, 0xA0, 0xED, 0xFF, 0x80};
  // The fixed seed, and plain remainders instead of a library distribution, give the same texts on
  // each run.
  std::mt19937 rng(7);
  // Invalid bytes would cause a stream of reports; only the outputs matter here.
  VEK_INVALID_PARAMETER_CB previous = set_invalid_parameter_CB(nullptr);
  for (int iteration = 0; iteration < 5000; ++iteration) {
    std::string text(1 + rng() % 8, ' ');
    for (char& c : text) c = static_cast<char>(alphabet[rng() % sizeof alphabet]);
    SCOPED_TRACE(::testing::PrintToString(text));
    // Goes one past the length, to cover cuts inside the text, exactly at its end and beyond it.
    for (int n = 0; n <= static_cast<int>(text.size()) + 1; ++n) {
      char out[32];
      // Without '#' the precision is a limit in bytes, and a character that would pass it is left
      // out whole.
      sprintf_r(out, sizeof out, "%.*s", n, text.c_str());
      ASSERT_EQ(std::string(out), text.substr(0, static_cast<size_t>(strnlen_wlen(text.c_str(), n).first)))
          << n;
      // With '#' the limit is on the decoded length instead, so a precision of 1 keeps both bytes
      // of "\xC3\xA9".
      sprintf_r(out, sizeof out, "%#.*s", n, text.c_str());
      ASSERT_EQ(std::string(out), text.substr(0, static_cast<size_t>(strwnlen_wlen(text.c_str(), n).first)))
          << n;
      // An array of n + 1 leaves n bytes for text, so the cut must match that of precision n.
      sprintf_r(out, static_cast<size_t>(n) + 1, "%s", text.c_str());
      ASSERT_EQ(std::string(out), text.substr(0, static_cast<size_t>(strnlen_wlen(text.c_str(), n).first)))
          << n;
    }
  }
  set_invalid_parameter_CB(previous);
}

TEST(Printf, HeapSink) {
  ReportCapture capture;
  char* s = reinterpret_cast<char*>(uintptr_t{1});  // overwritten, never read
  // The result is the length of the text. The old value of s is neither freed nor appended to.
  EXPECT_EQ(asprintf_r(&s, "%d", 7), 1);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "7");
  // Even a one-character text gets a block of at least 64 bytes, so short appends have room.
  EXPECT_GE(malloc_usable_size(s), 64u);
  // Appends, and returns the length of the whole string, 1 + 2, not just that of the new part.
  EXPECT_EQ(reasprintf_r(&s, "%s", "de"), 3);
  EXPECT_STREQ(s, "7de");
  std::string longer(300, 'q');
  EXPECT_EQ(reasprintf_r(&s, "%s", longer.c_str()), 303);
  EXPECT_EQ(std::string(s), "7de" + longer);
  D_RmFree(s);

  char* abc = D_rm_strdup("abc");
  // Also works on a string that came from D_rm_strdup. The address of the pointer is passed
  // because growing may move the block.
  EXPECT_EQ(reasprintf_r(&abc, "de"), 5);
  EXPECT_STREQ(abc, "abcde");
  D_RmFree(abc);
  char* none = nullptr;
  // A null pointer counts as an empty string, so the append creates the first block.
  EXPECT_EQ(reasprintf_r(&none, "%s", "new"), 3);
  EXPECT_STREQ(none, "new");
  D_RmFree(none);

  char16_t* w = nullptr;
  EXPECT_EQ(aswprintf_r(&w, u"%S%s", u"\u20AC", "\xC3\xA9"), 2);
  EXPECT_EQ(std::u16string(w), u"\u20AC\u00E9");
  EXPECT_EQ(reaswprintf_r(&w, u"%d", 42), 4);
  EXPECT_EQ(std::u16string(w), u"\u20AC\u00E942");
  D_RmFree(w);
  EXPECT_TRUE(capture.Take().empty());
}

TEST(Printf, BufferSink) {
  ReportCapture capture;
  buff_of<char> b("old text");
  // asprintf_r on a buffer replaces what it held, while reasprintf_r appends and returns the
  // total, 3 + 2 = 5.
  EXPECT_EQ(asprintf_r(b, "%d-%s", 5, "x"), 3);
  EXPECT_STREQ(b, "5-x");
  EXPECT_EQ(reasprintf_r(b, "%s", "yz"), 5);
  EXPECT_STREQ(b, "5-xyz");
  EXPECT_EQ(b.size(), 5u);
  std::string longer(200, 'w');
  // 5 + 200 characters go past the inline store, so the buffer has to grow while it is being
  // formatted into.
  EXPECT_EQ(reasprintf_r(b, "%s", longer.c_str()), 205);
  EXPECT_EQ(std::string(b, b.size()), "5-xyz" + longer);
  b.setf("%u", 9u);
  EXPECT_STREQ(b, "9");
  b.addf("%c", 'z');
  EXPECT_STREQ(b, "9z");

  buff_of<char16_t> w;
  EXPECT_EQ(aswprintf_r(w, u"%S", u"wide"), 4);
  EXPECT_EQ(reaswprintf_r(w, u"%s", "\xC3\xA9"), 5);
  EXPECT_EQ(std::u16string(w.str()), u"wide\u00E9");

  buff_of_f<char> f("%03d", 7);
  EXPECT_STREQ(f, "007");
  // The leading number is a reserve; the format comes after it.
  buff_of_f<char16_t> fw(100, u"%s", "r");
  EXPECT_EQ(std::u16string(fw.str()), u"r");
  f = "plain %d";  // assignment copies text; it does not format
  EXPECT_STREQ(f, "plain %d");

  // "%/" sees the text that was there before an append; a replace starts empty.
  buff_of<char> dir("dir");
  EXPECT_EQ(reasprintf_r(dir, "%/x"), 5);
  EXPECT_STREQ(dir, "dir/x");
  EXPECT_TRUE(capture.Take().empty());
  // The old "dir/x" doesn't count as text before "%/" here, so no separator is written, a report
  // is made and "y" alone remains.
  EXPECT_EQ(asprintf_r(dir, "%/y"), 1);
  EXPECT_STREQ(dir, "y");
  EXPECT_EQ(capture.Take(), Reports{"prf_r %/"});

  buff_of<char> attr("<e");
  // Numbers are written in hexadecimal with "0x", except 0, which stays bare. -1 appears as its 32
  // unsigned bits.
  attr.add_attribute("n", 31).add_attribute("z", 0).add_attribute("m", -1);
  EXPECT_STREQ(attr, "<e n=\"0x1f\" z=\"0\" m=\"0xffffffff\"");
  buff_of<char16_t> wattr;
  wattr.add_attribute(u"n", 255);
  EXPECT_EQ(std::u16string(wattr.str()), u" n=\"0xff\"");
}

// Arguments that point into the text being replaced or appended to must be read
// as they were, even when the block moves (ASan checks the reads).
TEST(Printf, ArgumentsMayBeTheTextItself) {
  for (size_t n : {size_t{5}, size_t{40}, size_t{150}}) {
    SCOPED_TRACE(n);
    std::string t;
    for (size_t i = 0; i < n; ++i) t.push_back(static_cast<char>('a' + i % 26));
    buff_of<char> b(t.c_str());
    // The first character written would already replace the start of both arguments. With 150
    // characters the result is 302 long, more than the 192 of the first block, so the block has to
    // grow as well.
    b.setf("<%s|%s>", b.str(), b.str() + 1);
    EXPECT_EQ(std::string(b), "<" + t + "|" + t.substr(1) + ">");
    b = t.c_str();
    // The third argument is the last character of the old text, so it must not pick up what the
    // first two have appended; the result is 3n + 1 long.
    b.addf("%s%s%s", b.str(), b.str(), b.str() + n - 1);
    EXPECT_EQ(std::string(b), t + t + t + t.substr(n - 1));
    b = t.c_str();
    EXPECT_EQ(reasprintf_r(b, "%.3s", b.str()), static_cast<int>(n + std::min<size_t>(n, 3)));
    EXPECT_EQ(std::string(b), t + t.substr(0, 3));

    char* h = D_rm_strdup(t.c_str());
    // The two arguments hold the old address of the string, while the function may move the block
    // through &h.
    EXPECT_EQ(reasprintf_r(&h, "%s%s", h, h), static_cast<int>(3 * n));
    EXPECT_EQ(std::string(h), t + t + t);
    D_RmFree(h);

    std::u16string wt(t.begin(), t.end());
    buff_of<char16_t> w(wt.c_str());
    w.addf(u"%S|%S", w.str(), w.str());
    EXPECT_EQ(std::u16string(w.str()), wt + wt + u"|" + wt);
    // The source starts one unit into the text being replaced, so source and destination overlap.
    w.setf(u"(%S)", w.str() + 1);
    EXPECT_EQ(std::u16string(w.str()), u"(" + (wt + wt + u"|" + wt).substr(1) + u")");
  }
}

TEST(Printf, GrowthFailure) {
  ReportCapture capture;
  {
    // The first block of a new heap string.
    HeapFault fault(HeapFault::kCalloc);
    // A pointer that is neither null nor valid, so the check below proves that a failure sets it
    // to null.
    char* s = reinterpret_cast<char*>(uintptr_t{1});
    EXPECT_EQ(asprintf_r(&s, "%s", "x"), -1);
    EXPECT_EQ(s, nullptr);
  }
  char* s = nullptr;
  // 62 characters and the terminator leave one byte of a 64-byte block, too little for the
  // three-byte character appended next.
  ASSERT_EQ(asprintf_r(&s, "%s", std::string(62, 'a').c_str()), 62);
  {
    // The block is resized once when the append starts; the growth after it fails.
    HeapFault fault(HeapFault::kRealloc, 1);
    // A heap string that cannot grow keeps whole characters only.
    EXPECT_EQ(reasprintf_r(&s, "%s", "\xE2\x82\xAC"), -1);
    // None of the character's bytes were stored, although one would have fitted.
    EXPECT_EQ(std::string(s), std::string(62, 'a'));
  }
  // There is one report for both failures: the append made it, and the failed first block made
  // none.
  EXPECT_EQ(capture.Take(), Reports{"prf_r small"});
  D_RmFree(s);

  char* big = D_rm_strdup(std::string(100, 'b').c_str());
  {
    // No call is allowed here, so the resize at the start of the append already fails.
    HeapFault fault(HeapFault::kRealloc);
    EXPECT_EQ(reasprintf_r(&big, "more"), -1);  // the string stays as it is
    EXPECT_EQ(std::string(big), std::string(100, 'b'));
  }
  EXPECT_EQ(capture.Take(), Reports{"prf_r small"});
  D_RmFree(big);

  // 29 characters leave two of the inline 31 free, so a three-byte character doesn't fit and the
  // text stays as it was.
  buff_of<char> b(std::string(29, 'c').c_str());
  {
    HeapFault fault(HeapFault::kAll);
    EXPECT_EQ(reasprintf_r(b, "%s", "\xE2\x82\xAC\xE2\x82\xAC"), -1);
    EXPECT_EQ(std::string(b), std::string(29, 'c'));
    // The order matters: first the buffer reports that it got no block, then the engine reports
    // that it cut the text.
    EXPECT_EQ(capture.Take(), (Reports{"buff_r alloc", "prf_r small"}));
    buff_of<char16_t> w;
    // Of the 40 digits 31 are kept, because a number may be cut anywhere. The result is -1 all the
    // same, so a caller can't take it for the length.
    EXPECT_EQ(aswprintf_r(w, u"%040d", 1), -1);
    EXPECT_EQ(w.size(), 31u);
    EXPECT_EQ(capture.Take(), (Reports{"buff_r alloc", "prf_r small"}));
  }
}

TEST(Printf, LongFloatsAreNeverCut) {
  char want[5000];
  // 1e308 has 309 digits before the point, so with the point and 4095 decimals the text is 4405
  // characters long. 4095 is also the largest precision the engine takes without a report.
  int n = std::snprintf(want, sizeof want, "%.4095f", 1e308);
  ASSERT_GT(n, 4096);
  std::vector<char> got(6000);
  ReportCapture capture;
  EXPECT_EQ(sprintf_r(got.data(), got.size(), "%.4095f", 1e308), n);
  EXPECT_STREQ(got.data(), want);
  std::vector<char16_t> wgot(6000);
  EXPECT_EQ(swprintf_r(wgot.data(), wgot.size(), u"%.4095f", 1e308), n);
  EXPECT_EQ(Narrow(wgot.data()), want);
  // Too long for the array: cut as any text is, with a report.
  EXPECT_EQ(sprintf_r(got.data(), 4200, "%.4095f", 1e308), 4199);
  EXPECT_EQ(std::string(got.data()), std::string(want, 4199));
  EXPECT_EQ(capture.Take(), Reports{"prf_r small"});
}

TEST(Printf, FloatsIgnoreTheThreadLocale) {
  // Must live to the end of the test, since its destructor gives the thread its former locale
  // back.
  CommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "localedef could not build a decimal-comma locale";
  char c[16];
  // A control on the C library: it has to print a comma here, or the result below would say
  // nothing about the engine.
  std::snprintf(c, sizeof c, "%.1f", 1.5);
  ASSERT_STREQ(c, "1,5") << "the comma locale is not in effect, so this test proves nothing";
  char buf[16];
  // Both values are exact in binary, so the length 3 + 1 + 4 = 8 and the text depend on the
  // separator alone.
  EXPECT_EQ(sprintf_r(buf, sizeof buf, "%.1f|%g", 1.5, 0.25), 8);
  EXPECT_STREQ(buf, "1.5|0.25");
}

}  // namespace
