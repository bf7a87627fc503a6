// The library's UTF-8 form: decoding, encoding, lengths and bounded conversions,
// checked against a plain reference of the rules, exhaustively and with iconv.
#include <gtest/gtest.h>
#include <iconv.h>

#include <atomic>
#include <bit>
#include <random>
#include <string>
#include <vector>

#include "RmUtf8.h"
#include "common/ReportCapture.h"

namespace {

// Both convert into blocks of exactly the documented size, so that a write past
// it shows in the sanitizer build.
std::u16string Decode(const std::string& s) {
  // The second length is the number of UTF-16 units without the terminator, hence the extra one.
  // The '#' fill makes a missing terminator visible to the check below.
  std::vector<char16_t> out(strlen_wlen(s.c_str()).second + 1, u'#');
  u8str_to_wcs_nocheck(s.c_str(), out.data());
  EXPECT_EQ(out.back(), 0);
  return std::u16string(out.data(), out.size() - 1);
}

std::string Encode(const std::u16string& w) {
  // Here the second length counts bytes, again without the terminator.
  std::vector<char> out(wcslen_u8len(w.c_str()).second + 1, '#');
  wcs_to_u8str_nocheck(w.c_str(), out.data());
  EXPECT_EQ(out.back(), 0);
  return std::string(out.data(), out.size() - 1);
}

// Counts reports without storing them, for the tests that make millions.
class ReportCounter {
 public:
  // The callback is one global setting, so the previous one is kept and restored by the
  // destructor.
  ReportCounter() { m_previous = set_invalid_parameter_CB(&ReportCounter::Count); }
  ~ReportCounter() { set_invalid_parameter_CB(m_previous); }
  // Reading also resets the count, so each call covers just the reports since the last one.
  long Take() { return s_count.exchange(0); }

 private:
  static void Count(const char*) { s_count.fetch_add(1); }
  // All instances share this count and the constructor doesn't clear it, so reports left untaken
  // pass to the next user.
  static inline std::atomic<long> s_count{0};
  VEK_INVALID_PARAMETER_CB m_previous;
};

bool IsCont(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// The decoding rules, one character at a time, as plainly as they can be put.
std::u16string RefDecode(const std::string& s, long* invalid = nullptr) {
  std::u16string out;
  long bad = 0;
  size_t i = 0;
  // Reading past the end gives 0, which is no continuation byte, so a sequence cut short by the
  // end of the text falls through to the invalid case.
  auto at = [&](size_t k) -> unsigned char { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0; };
  while (i < s.size()) {
    unsigned char b0 = at(i), b1 = at(i + 1), b2 = at(i + 2);
    if (b0 < 0x80) {
      out.push_back(b0);
      i += 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF && IsCont(b1)) {
      // For C3 A9 this is (3 << 6) | 0x29 = U+00E9. Lead bytes C0 and C1 are refused above because
      // they could only spell characters below 0x80.
      out.push_back(static_cast<char16_t>(((b0 & 0x1F) << 6) | (b1 & 0x3F)));
      i += 2;
    } else if (((b0 == 0xE0 && b1 >= 0xA0 && b1 <= 0xBF) || (b0 >= 0xE1 && b0 <= 0xEF && IsCont(b1))) &&
               IsCont(b2)) {
      // For E2 82 AC this is 0x2000 | 0x80 | 0x2C = U+20AC. After E0 the second byte must be at
      // least A0, or the character would fit in two bytes. Surrogates are accepted, so ED A0 80
      // gives the unit D800.
      out.push_back(static_cast<char16_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F)));
      i += 3;
    } else {
      // Only bytes from 0x80 get here, so the result lies in U+EC80..U+ECFF and the byte can be
      // recovered. Just one byte is consumed and the next is judged afresh: E2 82 at the end gives
      // ECE2 and EC82, two invalid bytes.
      out.push_back(static_cast<char16_t>(0xEC00 + b0));
      ++bad;
      i += 1;
    }
  }
  if (invalid != nullptr) *invalid = bad;
  return out;
}

std::string RefEncode(const std::u16string& w) {
  std::string out;
  // Units are encoded one at a time and surrogate pairs are not joined: U+1F600 becomes two 3-byte
  // sequences, ED A0 BD and ED B8 80.
  for (char16_t u : w) {
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      // U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u >= 0xEC80 && u <= 0xECFF) {
      // This range has to be tested before the general 3-byte form, or a raw byte such as FF would
      // come back as three bytes.
      out.push_back(static_cast<char>(u - 0xEC00));
    } else {
      out.push_back(static_cast<char>(0xE0 | (u >> 12)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return out;
}

struct DecodeCase {
  int line;
  std::string bytes;
  std::u16string units;
  // Invalid bytes in the text, which is the number of reports from a single pass over it.
  int reports;
};

TEST(Utf8, DecodeTable) {
  // The rows cover valid text, a 4-byte sequence (not accepted, so four raw units), overlong
  // forms, a lone surrogate, and sequences cut short by the end or by an ASCII character.
  const DecodeCase cases[] = {
      {__LINE__, "a\xC3\xA9\xE2\x82\xAC", u"a\u00E9\u20AC", 0},
      {__LINE__, "a\xFF", u"a\uECFF", 1},
      {__LINE__, "\xF0\x9F\x98\x80", u"\uECF0\uEC9F\uEC98\uEC80", 4},
      {__LINE__, "\xE0\x80\x80", u"\uECE0\uEC80\uEC80", 3},
      {__LINE__, "\xED\xA0\x80", std::u16string(1, char16_t(0xD800)), 0},
      {__LINE__, "\xC3", u"\uECC3", 1},
      {__LINE__, "\xC0\x80", u"\uECC0\uEC80", 2},
      {__LINE__, "\xE2\x82", u"\uECE2\uEC82", 2},
      {__LINE__, "\xE2\x82x", u"\uECE2\uEC82x", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ReportCapture capture;
    EXPECT_EQ(Decode(c.bytes), c.units);
    // The length walk and the conversion each report once per invalid byte.
    EXPECT_EQ(capture.Take(), std::vector<std::string>(2 * c.reports, "illeg utf8"));
    // Invalid bytes survive the round trip because each one has a raw unit of its own.
    EXPECT_EQ(Encode(c.units), c.bytes) << "round trip";
    EXPECT_TRUE(capture.Take().empty()) << "encoding never reports";
  }
}

TEST(Utf8, EncodeSpecialUnits) {
  EXPECT_EQ(Encode(u"\uECFF"), "\xFF");
  // U+EC7F lies just below the raw range, so it takes the ordinary 3-byte form.
  EXPECT_EQ(Encode(u"\uEC7F"), "\xEE\xB1\xBF");
  EXPECT_EQ(Encode(u"\U0001F600"), "\xED\xA0\xBD\xED\xB8\x80");
}

TEST(Utf8, SingleCharacterFunctions) {
  ReportCapture capture;
  EXPECT_EQ(u880_u8len("\xC3\xA9"), 2);
  EXPECT_EQ(u880_u8len("\xE2\x82\xAC"), 3);
  // A sequence that is cut short counts as one invalid byte of length 1, not as the two bytes
  // present.
  EXPECT_EQ(u880_u8len("\xE2\x82"), 1);
  EXPECT_EQ(capture.Take(), std::vector<std::string>{"illeg utf8"});

  // The literal is split because 'b' is a hex digit and would be read as part of the escape before
  // it.
  const char* text = "\xE2\x82\xAC\xFF" "b";
  const char* p = text;
  // The pointer is passed by reference and moves past what was read: three bytes here, then one
  // for the invalid FF.
  EXPECT_EQ(u880_to_w(p), u'\u20AC');
  EXPECT_EQ(p, text + 3);
  EXPECT_EQ(u880_to_w(p), u'\uECFF');
  EXPECT_EQ(p, text + 4);
  EXPECT_EQ(capture.Take(), std::vector<std::string>{"illeg utf8"});

  char out[4];
  // U+07FF is the last unit that takes two bytes.
  EXPECT_EQ(w80_u8len(u'\u07FF'), 2);
  EXPECT_EQ(w80_u8len(u'\uEC80'), 1);
  EXPECT_EQ(w80_u8len(u'\uEC7F'), 3);
  EXPECT_EQ(w80_to_u8(u'\uECA9', out), 1);
  EXPECT_EQ(out[0], '\xA9');
}

TEST(Utf8, EveryUnitRoundTrips) {
  ReportCounter counter;
  // Zero is left out because it ends the text.
  for (unsigned u = 1; u <= 0xFFFF; ++u) {
    std::u16string w(1, static_cast<char16_t>(u));
    std::string bytes = Encode(w);
    ASSERT_EQ(bytes, RefEncode(w)) << std::hex << u;
    ASSERT_EQ(Decode(bytes), w) << std::hex << u;
    if (u >= 0x80) {
      // Three bytes is the longest form of one unit, and the result is compared by its returned
      // length, not as a terminated string.
      char out[3];
      ASSERT_EQ(w80_to_u8(static_cast<char16_t>(u), out), static_cast<int>(bytes.size()));
      ASSERT_EQ(std::string(out, bytes.size()), bytes);
      ASSERT_EQ(w80_u8len(static_cast<char16_t>(u)), static_cast<int>(bytes.size()));
    }
  }
  // The raw units decode from their single invalid byte, which is reported.
  EXPECT_EQ(counter.Take(), 2 * 128);
}

// Every byte string of one, two and three bytes (three: a first byte from 0x80,
// below that the first byte stands alone) decodes as the rules say and encodes
// back unchanged, apart from the 3-byte forms of U+EC80..U+ECFF.
TEST(Utf8, EveryShortByteStringRoundTrips) {
  ReportCounter counter;
  // Up to three bytes and a terminator; the last element stays zero throughout.
  char in[4] = {};
  char16_t wide[4];
  // Three units of at most three bytes each, and the terminator, make 10.
  char back[10];
  long mismatches = 0;
  // Compares one string with the reference, including its number of reports. The conversion runs
  // without a length walk, so each invalid byte is expected once, not twice as with Decode().
  auto check = [&](size_t len) {
    std::string s(in, len);
    long invalid = 0;
    std::u16string want = RefDecode(s, &invalid);
    u8str_to_wcs_nocheck(in, wide);
    if (std::u16string(wide) != want || counter.Take() != invalid) ++mismatches;
    wcs_to_u8str_nocheck(wide, back);
    // EE B2 80 to EE B3 BF decode to U+EC80..U+ECFF, and those units encode as one raw byte.
    bool raw_form = len == 3 && static_cast<unsigned char>(in[0]) == 0xEE &&
                    (static_cast<unsigned char>(in[1]) == 0xB2 || static_cast<unsigned char>(in[1]) == 0xB3) &&
                    IsCont(static_cast<unsigned char>(in[2]));
    // Equal strings are wrong for a raw form and unequal ones are wrong for everything else, so a
    // mismatch is when both sides agree.
    if ((s == back) == raw_form) ++mismatches;
  };
  for (int a = 1; a < 256; ++a) {
    in[0] = static_cast<char>(a);
    in[1] = 0;
    check(1);
    for (int b = 1; b < 256; ++b) {
      in[1] = static_cast<char>(b);
      in[2] = 0;
      check(2);
      // An ASCII first byte is a character by itself, so a third byte would only repeat the
      // two-byte cases.
      if (a < 0x80) continue;
      for (int c = 1; c < 256; ++c) {
        in[2] = static_cast<char>(c);
        check(3);
      }
      in[2] = 0;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Random text of every kind of byte, with ASCII runs of every length around the
// 16- and 48-byte strides of the fast paths, against the reference.
TEST(Utf8, RandomTextMatchesReference) {
  ReportCounter counter;
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 rng(12345);
  // The last piece is twelve 3-byte characters, 36 bytes without ASCII. EE B2 80 is the 3-byte
  // form of a raw unit, so it doesn't encode back to itself.
  const char* pieces[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xFF", "\x80", "\xE2\x82", "\xED\xA0\x80", "\xEE\xB2\x80",
                          "\xF0\x9F\x98\x80",
                          ("\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"
                           "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC")};
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    int parts = static_cast<int>(rng() % 8);
    for (int i = 0; i < parts; ++i) {
      // The run is often empty, which lets pieces join: E2 82 followed by 80 becomes the valid
      // U+2080. The expected text therefore comes from the whole string, not from the pieces.
      s.append(rng() % 4 == 0 ? 0 : rng() % 70, static_cast<char>('a' + rng() % 26));
      s.append(pieces[rng() % std::size(pieces)]);
    }
    s.append(rng() % 70, 'z');
    SCOPED_TRACE(s);
    long invalid = 0;
    std::u16string want = RefDecode(s, &invalid);
    IntPair len = strlen_wlen(s.c_str());
    ASSERT_EQ(len.first, static_cast<int>(s.size()));
    ASSERT_EQ(len.second, static_cast<int>(want.size()));
    ASSERT_EQ(Decode(s), want);
    ASSERT_EQ(counter.Take(), 3 * invalid);  // strlen_wlen twice, the conversion once
    // The comparison is with the reference and not with s, since a 3-byte form of a raw unit comes
    // back as one byte.
    ASSERT_EQ(Encode(want), RefEncode(want));
    IntPair wlen = wcslen_u8len(want.c_str());
    ASSERT_EQ(wlen.first, static_cast<int>(want.size()));
    ASSERT_EQ(wlen.second, static_cast<int>(RefEncode(want).size()));

    // Bounded forms at a random size: a prefix of whole characters.
    int size = static_cast<int>(rng() % (want.size() + 3)) + 1;
    // The size runs from 1 to two more than the text and its terminator need, so both cut and
    // complete results occur. The 16 extra units catch a write past the end.
    std::vector<char16_t> w(size + 16, u'#');
    u8str_to_wcs(s.c_str(), w.data(), size);
    // One unit of the size is reserved for the terminator.
    size_t fit = std::min(want.size(), static_cast<size_t>(size - 1));
    ASSERT_EQ(std::u16string(w.data()), want.substr(0, fit));
    ASSERT_EQ(w[size], u'#') << "wrote past size";
    // The bounded call's reports aren't checked here, but they must be cleared or the exact count
    // in the next round would be wrong.
    counter.Take();

    std::vector<char> b(size + 16, '#');
    wcs_to_u8str(want.c_str(), b.data(), size);
    std::string got(b.data());
    std::string whole;
    for (char16_t u : want) {
      std::string one = RefEncode(std::u16string(1, u));
      // The prefix ends at the first character that doesn't fit, even if a later and shorter one
      // would. For "a" and U+20AC at size 4, only "a" is kept, because three bytes are left after
      // reserving the terminator and the two need four.
      if (whole.size() + one.size() > static_cast<size_t>(size - 1)) break;
      whole += one;
    }
    ASSERT_EQ(got, whole);
    ASSERT_EQ(b[size], '#') << "wrote past size";
    counter.Take();
  }
}

// Valid Unicode text (no surrogates, no U+EC80..U+ECFF) converts exactly as iconv
// converts it.
TEST(Utf8, MatchesIconvOnValidText) {
  // Naming the byte order makes iconv take the units as they are, without looking for a byte order
  // mark.
  const char* utf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
  iconv_t to8 = iconv_open("UTF-8", utf16);
  ASSERT_NE(to8, reinterpret_cast<iconv_t>(-1));
  std::mt19937 rng(777);
  for (int round = 0; round < 500; ++round) {
    std::u16string w;
    int n = static_cast<int>(rng() % 300);
    for (int i = 0; i < n; ++i) {
      unsigned kind = rng() % 4, u;
      do {
        // The ranges are 1 to 0x7F, 0x80 to 0x7FF and 0x800 to 0xFFFE, the characters of one, two
        // and three bytes. Two of the four kinds fall in the last, and a unit from an excluded
        // range is drawn again.
        u = kind == 0 ? 1 + rng() % 0x7F : kind == 1 ? 0x80 + rng() % 0x780 : 0x800 + rng() % 0xF7FF;
      } while ((u >= 0xD800 && u <= 0xDFFF) || (u >= 0xEC80 && u <= 0xECFF));
      w.push_back(static_cast<char16_t>(u));
    }
    // No unit needs more than three bytes, so iconv can't run out of room; the unused part is cut
    // off afterwards.
    std::string want(w.size() * 3, '\0');
    char* in = reinterpret_cast<char*>(w.data());
    size_t inleft = w.size() * 2;
    char* out = want.data();
    size_t outleft = want.size();
    ASSERT_NE(iconv(to8, &in, &inleft, &out, &outleft), static_cast<size_t>(-1));
    want.resize(want.size() - outleft);
    ASSERT_EQ(Encode(w), want);
    ReportCapture capture;
    ASSERT_EQ(Decode(want), w);
    ASSERT_TRUE(capture.Take().empty());
  }
  iconv_close(to8);
}

TEST(Utf8, Lengths) {
  ReportCapture capture;
  struct Case {
    int line;
    IntPair got;
    IntPair want;
  };
  // Each pair is the length in the input's own elements, then in the other encoding. The limit
  // counts bytes for strnlen_wlen and wcsu8nlen_u8len, and units for strwnlen_wlen and
  // wcsnlen_u8len. A character that crosses a byte limit is left out whole and without a report:
  // "a" and U+00E9 at 2 bytes give {1, 1}.
  const Case cases[] = {
      {__LINE__, strlen_wlen("a\xC3\xA9\xE2\x82\xAC"), {6, 3}},
      {__LINE__, strnlen_wlen("a\xC3\xA9", 2), {1, 1}},
      {__LINE__, strnlen_wlen("a\xC3\xA9", 3), {3, 2}},
      {__LINE__, strnlen_wlen("a\xC3\xA9", 0), {0, 0}},
      {__LINE__, strwnlen_wlen("a\xC3\xA9", 2), {3, 2}},
      {__LINE__, strwnlen_wlen("a\xC3\xA9", 0), {0, 0}},
      {__LINE__, strwnlen_wlen("a\xC3\xA9", -5), {0, 0}},
      {__LINE__, wcslen_u8len(u"a\u00E9\u20AC\uEC80"), {4, 7}},
      {__LINE__, wcsnlen_u8len(u"a\u00E9\u20AC", 2), {2, 3}},
      {__LINE__, wcsnlen_u8len(u"a\u00E9\u20AC", 0), {0, 0}},
      {__LINE__, wcsu8nlen_u8len(u"\u20AC", 2), {0, 0}},
      {__LINE__, wcsu8nlen_u8len(u"a\u20ACb", 4), {2, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.got.first, c.want.first);
    EXPECT_EQ(c.got.second, c.want.second);
  }
  EXPECT_TRUE(capture.Take().empty());
  IntPair p = strlen_wlen("a\xFF");
  EXPECT_EQ(p.first, 2);
  EXPECT_EQ(p.second, 2);
  EXPECT_EQ(capture.Take(), std::vector<std::string>{"illeg utf8"});
}

TEST(Utf8, BoundedForms) {
  ReportCapture capture;
  char out[4] = {'x', 'x', 'x', 'x'};
  // Both characters need four bytes and a terminator, one more than there is. The first takes two,
  // and the third byte holds the terminator, not half a character.
  wcs_to_u8str(u"\u00E9\u00E9", out, 4);
  EXPECT_STREQ(out, "\xC3\xA9");
  EXPECT_EQ(capture.Take(), std::vector<std::string>{"u8str small"});

  char16_t w[3];
  u8str_to_wcs("abc", w, 3);
  EXPECT_EQ(std::u16string(w), u"ab");
  EXPECT_EQ(capture.Take(), std::vector<std::string>{"wcs small"});

  // Exactly enough room: no report.
  u8str_to_wcs("ab", w, 3);
  EXPECT_EQ(std::u16string(w), u"ab");
  // Two bytes and the terminator fill the size of 3 exactly.
  wcs_to_u8str(u"\u00E9", out, 3);
  EXPECT_STREQ(out, "\xC3\xA9");
  EXPECT_TRUE(capture.Take().empty());

  // A size below 1 writes nothing, in both directions.
  char untouched[2] = {'q', 'q'};
  wcs_to_u8str(u"a", untouched, 0);
  wcs_to_u8str(u"a", untouched, -1);
  EXPECT_EQ(untouched[0], 'q');
  char16_t wuntouched[2] = {u'q', u'q'};
  u8str_to_wcs("a", wuntouched, 0);
  u8str_to_wcs("a", wuntouched, -3);
  EXPECT_EQ(wuntouched[0], u'q');

  // Size 1: just the terminator.
  u8str_to_wcs("a", wuntouched, 1);
  EXPECT_EQ(wuntouched[0], 0);
  // The one report comes from the call with size 1, so the four calls with a size below 1 reported
  // nothing.
  EXPECT_EQ(capture.Take(), std::vector<std::string>{"wcs small"});
}

}  // namespace
