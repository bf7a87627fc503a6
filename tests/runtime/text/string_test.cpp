// Bounded string functions, the classic-locale parser and the callback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Include/RmString.h"
#include "common/ReportCapture.h"
#include "runtime/text/CommaLocale.h"

// Checks the bounded copy, length, token, number, comparison and lower-case functions, mostly by
// running tables of cases through them. The copy and token tables drive the char and char16_t
// variants from the same rows, widening the ASCII text for the second pass, so both must agree.
// ReportCapture collects the reports that failed calls make. The last two tests touch state
// outside their own buffers, the locale and the installed callback, and put it back before they
// end.
VEK_COMMA_LOCALE_LSAN_SUPPRESSIONS

namespace {

using Reports = std::vector<std::string>;

TEST(BoundedCopy, CopyAndAppendTable) {
  struct Case {
    int line;
    bool append;
    const char* dst;
    size_t size;
    const char* src;
    int result;
    const char* want;
    Reports reports;
  };
  // size is the capacity including the terminator. Appending "cd" to "ab" with size 4 leaves room
  // for one character, giving "abc", result 1 and a report; size 5 fits exactly. A size of 0 or
  // from 2^63 up is refused and leaves the destination untouched.
  const Case cases[] = {
      {__LINE__, false, "", 4, "abcdef", 1, "abc", {"cpy_r small"}},
      {__LINE__, false, "", 4, "abc", 0, "abc", {}},
      {__LINE__, false, "zzzz", 0, "abc", 1, "zzzz", {"cpy_r params"}},
      {__LINE__, false, "zzzz", size_t{1} << 63, "abc", 1, "zzzz", {"cpy_r params"}},
      {__LINE__, false, "zzzz", 1, "abc", 1, "", {"cpy_r small"}},
      {__LINE__, false, "zzzz", 1, "", 0, "", {}},
      {__LINE__, true, "ab", 4, "cd", 1, "abc", {"cat_r small"}},
      {__LINE__, true, "ab", 5, "cd", 0, "abcd", {}},
      {__LINE__, true, "ab", 3, "", 0, "ab", {}},
      {__LINE__, true, "zzzz", 0, "cd", 1, "zzzz", {"cat_r params"}},
      {__LINE__, true, "zzzz", ~size_t{0}, "cd", 1, "zzzz", {"cat_r params"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    char buf[16];
    // The filler contains no NUL, so a result that was left unterminated would show up as trailing
    // Z characters.
    std::memset(buf, 'Z', sizeof buf);
    std::memcpy(buf, c.dst, std::strlen(c.dst) + 1);
    ReportCapture capture;
    int r = c.append ? strcat_r(buf, c.size, c.src) : strcpy_r(buf, c.size, c.src);
    EXPECT_EQ(r, c.result);
    EXPECT_STREQ(buf, c.want);
    EXPECT_EQ(capture.Take(), c.reports);
    char16_t wbuf[16];
    std::u16string wdst(c.dst, c.dst + std::strlen(c.dst));
    std::u16string wsrc(c.src, c.src + std::strlen(c.src));
    // The extra element copies the terminator, which the append cases need to find the end of the
    // text.
    std::copy(wdst.c_str(), wdst.c_str() + wdst.size() + 1, wbuf);
    r = c.append ? wcscat_r(wbuf, c.size, wsrc.c_str()) : wcscpy_r(wbuf, c.size, wsrc.c_str());
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(std::u16string(wbuf), std::u16string(c.want, c.want + std::strlen(c.want)));
    // The wide functions report under the same names as the narrow ones, so one expected list
    // serves both.
    EXPECT_EQ(capture.Take(), c.reports);
  }
}

TEST(BoundedCopy, NeitherReadsNorWritesPastTheBound) {
  // The source has no terminator within the array: the copy must stop at size - 1.
  char src[4] = {'a', 'b', 'c', 'd'};
  char dst[4];
  ReportCapture capture;
  char unterminated[8] = {'x', 'y', 'z', 'w', '!', '!', '!', '!'};
  // Size 3 leaves room for two characters and the terminator, so reading stops before the array's
  // end.
  EXPECT_EQ(strcpy_r(dst, 3, src), 1);
  EXPECT_STREQ(dst, "ab");
  // A destination with no terminator within size - 1 ends (and is cut) there.
  EXPECT_EQ(strcat_r(unterminated, 4, "q"), 1);
  EXPECT_STREQ(unterminated, "xyz");
  EXPECT_EQ(capture.Take(), (Reports{"cpy_r small", "cat_r small"}));
}

TEST(BoundedStrings, Lengths) {
  EXPECT_EQ(strnlen_r("abc", 2), 2);
  EXPECT_EQ(strnlen_r("abc", 9), 3);
  EXPECT_EQ(strnlen_r("abc", 0), 0);
  // A negative bound counts as zero, which is why the null pointer is acceptable here.
  EXPECT_EQ(strnlen_r(nullptr, -1), 0);  // reads nothing
  EXPECT_EQ(wcsnlen_r(u"abc", 2), 2);
  EXPECT_EQ(wcsnlen_r(u"ab", 5), 2);
}

TEST(BoundedStrings, Tokeniser) {
  struct Case {
    int line;
    const char* text;
    const char* delim;
    std::vector<std::string> tokens;
  };
  // Runs of delimiters, also at either end, produce no empty tokens. Each character of delim
  // separates on its own, and an empty delim yields the whole text as one token.
  const Case cases[] = {
      {__LINE__, "a,,b", ",", {"a", "b"}},
      {__LINE__, ",,", ",", {}},
      {__LINE__, "", ",", {}},
      {__LINE__, " x y ", " ", {"x", "y"}},
      {__LINE__, "a;b,c", ",;", {"a", "b", "c"}},
      {__LINE__, "a,b", "", {"a,b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The tokeniser writes NULs into its input, so it works on a copy rather than on the literal.
    std::string text = c.text;
    std::vector<std::string> got;
    char* save = nullptr;
    for (char* t = vek::strtok_r(text.data(), c.delim, &save); t != nullptr;
         t = vek::strtok_r(nullptr, c.delim, &save))
      got.emplace_back(t);
    EXPECT_EQ(got, c.tokens);
    // Even when no token was found, save has been set and points at the terminator, so calling
    // again is valid.
    EXPECT_EQ(*save, '\0');
    EXPECT_EQ(vek::strtok_r(nullptr, c.delim, &save), nullptr);  // stays at the end

    std::u16string wtext(c.text, c.text + std::strlen(c.text));
    std::u16string wdelim(c.delim, c.delim + std::strlen(c.delim));
    std::vector<std::string> wgot;
    char16_t* wsave = nullptr;
    for (char16_t* t = wcstok_r(wtext.data(), wdelim.c_str(), &wsave); t != nullptr;
         t = wcstok_r(nullptr, wdelim.c_str(), &wsave)) {
      std::u16string token(t);
      wgot.emplace_back(token.begin(), token.end());
    }
    EXPECT_EQ(wgot, c.tokens);
  }
}

TEST(BoundedStrings, TokenEndsOnlyAtItsDelimiter) {
  char text[] = "ab,cd";
  char* save = nullptr;
  char* first = vek::strtok_r(text, ",", &save);
  EXPECT_EQ(first, text);
  EXPECT_EQ(save, text + 3);  // just after the delimiter, which became NUL
  EXPECT_EQ(text[2], '\0');
  char* second = vek::strtok_r(nullptr, ",", &save);
  EXPECT_STREQ(second, "cd");
  EXPECT_EQ(save, text + 5);  // the terminating NUL when the token ends the text
}

TEST(BoundedStrings, UnsignedParser) {
  struct Case {
    int line;
    const char* text;
    int radix;
    int max;
    unsigned value;
    int digits;
  };
  // max limits the digits read: "12345" with max 3 gives 123. In radix 16, "1fz" gives 1 * 16 + 15
  // = 31 from two digits. Radix 8 takes no digits at all, even from a leading 1. Signs, spaces and
  // a 0x prefix are not skipped, so "0x1A" stops after its zero.
  const Case cases[] = {
      {__LINE__, "1fz", 16, 5, 31, 2},
      {__LINE__, "1fz", 8, 5, 0, 0},
      {__LINE__, "1fz", 10, 5, 1, 1},
      {__LINE__, "12345", 10, 3, 123, 3},
      {__LINE__, "12345", 10, 0, 0, 0},
      {__LINE__, "-5", 10, 5, 0, 0},
      {__LINE__, " 5", 10, 5, 0, 0},
      {__LINE__, "0x1A", 16, 5, 0, 1},
      {__LINE__, "AbCdEf", 16, 9, 0xABCDEF, 6},
      {__LINE__, "4294967297", 10, 10, 1, 10},  // modulo 2^32
      {__LINE__, "", 10, 5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Starting at -1 shows that the count is written even when no digit was read.
    int digits = -1;
    EXPECT_EQ(strntoui_r(c.text, c.radix, c.max, &digits), c.value);
    EXPECT_EQ(digits, c.digits);
    EXPECT_EQ(strntoui_r(c.text, c.radix, c.max, nullptr), c.value);
  }
}

// Reduces a comparison result to -1, 0 or 1, since the table fixes just the direction.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(BoundedStrings, CaseInsensitiveCompare) {
  struct Case {
    int line;
    const char* a;
    const char* b;
    size_t n;
    int whole;  // signs
    int bounded;
  };
  // The '[' row shows that letters fold to lower case: 0x5B is below 'a' (0x61) but would be above
  // 'A' (0x41). With n = 2, "abX" and "ABy" compare equal because the difference comes third.
  const Case cases[] = {
      {__LINE__, "ABC", "abd", 9, -1, -1},   {__LINE__, "abc", "ABC", 9, 0, 0},
      {__LINE__, "ab", "abc", 9, -1, -1},    {__LINE__, "abc", "ab", 9, 1, 1},
      {__LINE__, "abX", "ABy", 2, -1, 0},    {__LINE__, "[", "a", 9, -1, -1},  // '[' (0x5B) is not folded
      {__LINE__, "\xC0", "\xE0", 9, -1, -1},  // nor are bytes from 0x80 up; compared unsigned
      {__LINE__, "\xE0", "a", 9, 1, 1},      {__LINE__, "", "", 9, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Sign(stricmp_r(c.a, c.b)), c.whole);
    EXPECT_EQ(Sign(strnicmp_r(c.a, c.b, c.n)), c.bounded);
  }
  EXPECT_EQ(stricmp_r("ABC", "abd"), 'c' - 'd');
  EXPECT_EQ(stricmp_r("ab", "abz"), -1);  // a ended: -1, not 0 - 'z'
  EXPECT_EQ(strnicmp_r("", "z", 5), -1);
  // The bytes are compared as unsigned, giving 224 - 97 = 127; signed char values would make this
  // negative.
  EXPECT_EQ(stricmp_r("\xE0", "a"), 0xE0 - 'a');
  EXPECT_EQ(wcsicmp_r(u"ABC", u"abd"), 'c' - 'd');
  EXPECT_EQ(wcsicmp_r(u"ab", u"ABc"), -1);
  EXPECT_EQ(wcsicmp_r(u"\u00C9", u"\u00E9"), 0xC9 - 0xE9);  // only ASCII folds
  EXPECT_EQ(wcsnicmp_r(u"abX", u"ABy", 2), 0);
  EXPECT_GT(wcsicmp_r(u"\uFFFF", u"a"), 0);
}

TEST(BoundedStrings, LowerCase) {
  // '@' and '[' are the neighbours of A and Z in ASCII, so they catch a range that is one too
  // wide. The bytes C3 89 are a UTF-8 capital letter and must stay.
  char text[] = "AbZ[\xC3\x89@";
  EXPECT_EQ(strlwr_r(text), text);
  EXPECT_STREQ(text, "abz[\xC3\x89@");
  char16_t wide[] = u"AZ\u00C9z";
  EXPECT_EQ(wcslwr_r(wide), wide);
  EXPECT_EQ(std::u16string(wide), u"az\u00C9z");
}

TEST(ClassicLocale, StrtodIgnoresTheThreadLocale) {
  char* end = nullptr;
  EXPECT_EQ(strtod_r("1.5x", &end), 1.5);
  EXPECT_STREQ(end, "x");
  // The values are taken while the comma locale is active but checked after its scope ends.
  double plain, ours;
  {
    CommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << "localedef could not build a decimal-comma locale";
    // With a decimal comma, the standard strtod stops at the point and returns 1.0, which proves
    // that the locale took effect.
    plain = std::strtod("1.5", nullptr);
    ours = strtod_r("1.5", &end);
  }
  EXPECT_EQ(plain, 1.0) << "the comma locale is not in effect, so this test proves nothing";
  EXPECT_EQ(ours, 1.5);
  EXPECT_STREQ(end, "");
}

void First(const char*) {}
void Second(const char*) {}

TEST(InvalidParameterCallback, InstallReturnsThePrevious) {
  // The all-ones pointer is a query value: passing it returns the current callback and leaves it
  // installed.
  const auto query = reinterpret_cast<VEK_INVALID_PARAMETER_CB>(~uintptr_t{0});
  VEK_INVALID_PARAMETER_CB original = set_invalid_parameter_CB(&First);
  EXPECT_EQ(set_invalid_parameter_CB(&Second), &First);
  EXPECT_EQ(set_invalid_parameter_CB(query), &Second);
  EXPECT_EQ(set_invalid_parameter_CB(query), &Second);  // the query installed nothing
  // Null is a real value to install, unlike the query, so the next call returns null as the
  // previous callback. That last call also restores the one found at the start.
  EXPECT_EQ(set_invalid_parameter_CB(nullptr), &Second);
  EXPECT_EQ(set_invalid_parameter_CB(original), nullptr);
}

}  // namespace
