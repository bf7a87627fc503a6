// The library's UTF-8 form: decoding, encoding, lengths and bounded conversions.
#include <gtest/gtest.h>

#include <string>

#include "RmUtf8.h"
#include "common/ReportCapture.h"

namespace {

std::u16string Decode(const std::string& s) {
  std::u16string out(strlen_wlen(s.c_str()).second + 1, u'\0');
  u8str_to_wcs_nocheck(s.c_str(), out.data());
  out.pop_back();
  return out;
}

std::string Encode(const std::u16string& w) {
  std::string out(wcslen_u8len(w.c_str()).second + 1, '\0');
  wcs_to_u8str_nocheck(w.c_str(), out.data());
  out.pop_back();
  return out;
}

struct DecodeCase {
  int line;
  std::string bytes;
  std::u16string units;
  int reports;
};

TEST(Utf8, DecodeTable) {
  const DecodeCase cases[] = {
      {__LINE__, "a\xC3\xA9\xE2\x82\xAC", u"a\u00E9\u20AC", 0},
      {__LINE__, "a\xFF", u"a\uECFF", 1},
      {__LINE__, "\xF0\x9F\x98\x80", u"\uECF0\uEC9F\uEC98\uEC80", 4},
      {__LINE__, "\xE0\x80\x80", u"\uECE0\uEC80\uEC80", 3},
      {__LINE__, "\xED\xA0\x80", std::u16string(1, char16_t(0xD800)), 0},
      {__LINE__, "\xC3", u"\uECC3", 1},
      {__LINE__, "\xC0\x80", u"\uECC0\uEC80", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ReportCapture capture;
    EXPECT_EQ(Decode(c.bytes), c.units);
    // The length walk and the conversion each report once per invalid byte.
    EXPECT_EQ(capture.Take().size(), static_cast<size_t>(2 * c.reports));
    ReportCapture quiet;
    EXPECT_EQ(Encode(c.units), c.bytes) << "round trip";
  }
}

TEST(Utf8, EncodeSpecialUnits) {
  EXPECT_EQ(Encode(u"\uECFF"), "\xFF");
  EXPECT_EQ(Encode(u"\uEC7F"), "\xEE\xB1\xBF");
  EXPECT_EQ(Encode(u"\U0001F600"), "\xED\xA0\xBD\xED\xB8\x80");
}

TEST(Utf8, Lengths) {
  ReportCapture capture;
  IntPair p = strlen_wlen("a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(p.first, 6);
  EXPECT_EQ(p.second, 3);
  p = strnlen_wlen("a\xC3\xA9", 2);
  EXPECT_EQ(p.first, 1);
  EXPECT_EQ(p.second, 1);
  p = strwnlen_wlen("a\xC3\xA9", 2);
  EXPECT_EQ(p.first, 3);
  EXPECT_EQ(p.second, 2);
  p = wcsu8nlen_u8len(u"\u20AC", 2);
  EXPECT_EQ(p.first, 0);
  EXPECT_EQ(p.second, 0);
  EXPECT_TRUE(capture.Take().empty());
}

TEST(Utf8, BoundedForms) {
  ReportCapture capture;
  char out[4] = {'x', 'x', 'x', 'x'};
  wcs_to_u8str(u"\u00E9\u00E9", out, 4);
  EXPECT_STREQ(out, "\xC3\xA9");
  EXPECT_EQ(capture.Take(), std::vector<std::string>{"u8str small"});

  char16_t w[3];
  u8str_to_wcs("abc", w, 3);
  EXPECT_EQ(std::u16string(w), u"ab");
  EXPECT_EQ(capture.Take(), std::vector<std::string>{"wcs small"});

  char untouched[2] = {'q', 'q'};
  wcs_to_u8str(u"a", untouched, 0);
  EXPECT_EQ(untouched[0], 'q');
}

}  // namespace
