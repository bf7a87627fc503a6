// buff_of<T>: capacities, misuse reports, growth failure, file-name members,
// escapes, and operations whose source is the buffer's own text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Include/RmUtf8.h"
#include "Engine/Include/buff_of.h"
#include "common/ReportCapture.h"
#include "runtime/text/HeapFault.h"

namespace {

using Reports = std::vector<std::string>;

// Exposes the capacity and the storage kind, which the interface keeps protected.
template <class T>
struct Probe : buff_of<T> {
  using buff_of<T>::buff_of;
  using buff_of<T>::operator=;
  // Counts characters of T, not bytes, and includes the terminator's place: an inline buffer gives
  // 32 and holds at most 31.
  size_t Cap() const { return this->cap; }
  // True while the text sits in the array inside the object; the tests use it to tell a move to
  // the heap from a growth that failed.
  bool Inline() const { return this->p == this->m_inline; }
  // Takes the length from size() rather than from the terminator, so a wrong size shows in a
  // comparison even when the characters look right.
  std::basic_string<T> Text() const { return std::basic_string<T>(this->str(), this->size()); }
};

// The ASCII text as a string of T.
template <class T>
std::basic_string<T> A(const std::string& ascii) {
  // Converts char by char, which suits ASCII alone: where char is signed, the byte 0xE9 would
  // widen to 0xFFE9.
  return std::basic_string<T>(ascii.begin(), ascii.end());
}

template <class T>
class BuffTest : public ::testing::Test {};
using CharTypes = ::testing::Types<char, char16_t>;
TYPED_TEST_SUITE(BuffTest, CharTypes);

TYPED_TEST(BuffTest, CapacityFollowsTheReserveAndGrowthRules) {
  using T = TypeParam;
  ReportCapture capture;
  const auto x31 = A<T>(std::string(31, 'x'));
  const auto y32 = A<T>(std::string(32, 'y'));
  // line holds the row's own __LINE__, which SCOPED_TRACE prints, so a failure inside the loop
  // names the row that caused it.
  struct Case {
    int line;
    std::function<void(Probe<T>&)> act;
    // Passed to the constructor. 31 still fits the inline 32 with its terminator; from 32 up the
    // block is (reserve + 64) rounded down to a multiple of 64: 32 gives 96, so 64, and 100 gives
    // 164, so 128.
    size_t reserve;
    size_t cap;
    size_t size;
    bool inl;
  };
  const Case cases[] = {
      {__LINE__, [](Probe<T>&) {}, 0, 32, 0, true},
      {__LINE__, [](Probe<T>&) {}, 31, 32, 0, true},
      {__LINE__, [](Probe<T>&) {}, 32, 64, 0, false},
      {__LINE__, [](Probe<T>&) {}, 100, 128, 0, false},
      {__LINE__, [&](Probe<T>& b) { b.add(x31.c_str()); }, 0, 32, 31, true},
      // 31 held inline, 32 more: (32 + 96) rounded down to 64.
      {__LINE__,
       [&](Probe<T>& b) {
         // 31 characters and the terminator fill the inline store, so the next add has to move the
         // text to the heap.
         b.add(x31.c_str());
         b.add(y32.c_str());
       },
       0, 128, 63, false},
      // A full 64-character block grown by one character.
      {__LINE__,
       [&](Probe<T>& b) {
         // The reserve of 32 has already made a block of 64; 63 characters and the terminator fill
         // it.
         b.add(T('z'), 63);
         b.add(T('z'), 1);
       },
       32, 128, 64, false},
      // One character at a time: each full block grows by 64 only.
      {__LINE__, [&](Probe<T>& b) { b.add(T('z'), 150); }, 0, 192, 150, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Probe<T> b(c.reserve);
    c.act(b);
    EXPECT_EQ(b.Cap(), c.cap);
    EXPECT_EQ(b.size(), c.size);
    EXPECT_EQ(b.Inline(), c.inl);
    // The terminator must stand right behind the text, in the inline store as well as in a heap
    // block.
    EXPECT_EQ(b.str()[b.size()], T(0));
  }
  Probe<T> empty;
  EXPECT_EQ(empty.Text(), A<T>(""));
  // An empty buffer converts to a terminated string, not to a null pointer.
  EXPECT_EQ(static_cast<const T*>(empty)[0], T(0));
  capture.Take();  // "buff_r addch" of the 150-character case
}

TYPED_TEST(BuffTest, MisuseIsReportedAndRepaired) {
  using T = TypeParam;
  struct Case {
    int line;
    const char* start;
    std::function<void(Probe<T>&)> act;
    std::string want;
    Reports reports;
  };
  const auto xy = A<T>("XY");
  // Rows with an empty report list are legal edge cases and must stay silent. Positions and counts
  // past the end are handled differently: remove(4) on "abc" empties it, remove_at(4, 1) changes
  // nothing, remove_at(2, 99) on "abcd" just cuts the tail without a report, and insert_at(9, ...)
  // appends. A repeat count of 101 is reported but still carried out.
  const Case cases[] = {
      {__LINE__, "ab", [](Probe<T>& b) { b.add(T('-'), -1); }, "ab", {"buff_r addch"}},
      {__LINE__, "ab", [](Probe<T>& b) { b.add(T('-'), 0); }, "ab", {}},
      {__LINE__,
       "ab",
       [](Probe<T>& b) { b.add(T('-'), 101); },
       "ab" + std::string(101, '-'),
       {"buff_r addch"}},
      {__LINE__, "abc", [](Probe<T>& b) { b.remove(4); }, "", {"buff_r remove"}},
      {__LINE__, "abc", [](Probe<T>& b) { b.remove(2); }, "a", {}},
      {__LINE__, "abc", [](Probe<T>& b) { b.remove_at(4, 1); }, "abc", {"buff_r remove_at"}},
      {__LINE__, "abcd", [](Probe<T>& b) { b.remove_at(1, 2); }, "ad", {}},
      {__LINE__, "abcd", [](Probe<T>& b) { b.remove_at(2, 99); }, "ab", {}},
      {__LINE__, "abc", [](Probe<T>& b) { b.resize(4); }, "abc", {"buff_r resize"}},
      {__LINE__, "abc", [](Probe<T>& b) { b.resize(1); }, "a", {}},
      {__LINE__, "", [](Probe<T>& b) { b.close_path(); }, "", {"buff_r /"}},
      {__LINE__, "abc", [&](Probe<T>& b) { b.insert_at(9, xy.c_str()); }, "abcXY", {"buff_r insert_at"}},
      {__LINE__, "abc", [&](Probe<T>& b) { b.insert_at(1, xy.c_str()); }, "aXYbc", {}},
      {__LINE__, "abc", [&](Probe<T>& b) { b.insert_at(3, xy.c_str()); }, "abcXY", {}},
      {__LINE__, "abc", [](Probe<T>& b) { b.insert_at(0, T('>')); }, ">abc", {}},
      {__LINE__, "abc", [](Probe<T>& b) { b.reset(); }, "", {}},
      {__LINE__, "abc", [](Probe<T>& b) { b.set(T('q'), 2); }, "qq", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Probe<T> b(A<T>(c.start).c_str());
    // Set up after the buffer has its starting text, so the list holds reports from the tested
    // call alone.
    ReportCapture capture;
    c.act(b);
    EXPECT_EQ(b.Text(), A<T>(c.want));
    EXPECT_EQ(capture.Take(), c.reports);
  }
}

TYPED_TEST(BuffTest, AddedCommitsOnlyWhatFits) {
  using T = TypeParam;
  Probe<T> b;
  // Hands out room behind the text without changing the size; the characters count as text once
  // added() commits them.
  T* at = b.reserve_add(5);
  ASSERT_NE(at, nullptr);
  for (int i = 0; i < 5; ++i) at[i] = T('a' + i);
  ReportCapture capture;
  b.added(5);
  EXPECT_EQ(b.Text(), A<T>("abcde"));
  EXPECT_TRUE(capture.Take().empty());
  // The inline store holds 31; committing more is cut there.
  b.added(40);
  // 5 + 40 would be 45, so the size stops at 31. The 26 extra characters were never written by the
  // test, which is why the size is checked and not the text.
  EXPECT_EQ(b.size(), 31u);
  EXPECT_EQ(capture.Take(), Reports{"buff_r added"});
}

TYPED_TEST(BuffTest, FileNameMembers) {
  using T = TypeParam;
  struct Case {
    int line;
    const char* text;
    // Index where the last component starts, behind the last '/', '\' or ':'. For "c:abc" it is 2.
    size_t name;
    // Index of the last dot within the name, or the text's length when the name has none. In
    // "dir.d\file" the dot belongs to the directory, so the value is 10, the length. In ".profile"
    // it is 0, so removing the extension leaves nothing.
    size_t ext;
    const char* without_ext;
    const char* without_name;
    // The text after close_path, which adds '/' unless the text already ends in a separator or a
    // colon.
    const char* closed;
  };
  const Case cases[] = {
      {__LINE__, "dir.d\\file", 6, 10, "dir.d\\file", "dir.d\\", "dir.d\\file/"},
      {__LINE__, "a.b.c", 0, 3, "a.b", "", "a.b.c/"},
      {__LINE__, ".profile", 0, 0, "", "", ".profile/"},
      {__LINE__, "c:abc", 2, 5, "c:abc", "c:", "c:abc/"},
      {__LINE__, "c:", 2, 2, "c:", "c:", "c:"},
      {__LINE__, "/usr/lib/x.so", 9, 10, "/usr/lib/x", "/usr/lib/", "/usr/lib/x.so/"},
      {__LINE__, "dir/", 4, 4, "dir/", "dir/", "dir/"},
      {__LINE__, "", 0, 0, "", "", ""},
  };
  ReportCapture capture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto text = A<T>(c.text);
    Probe<T> b(text.c_str());
    EXPECT_EQ(b.find_name(), c.name);
    EXPECT_EQ(b.find_ext(), c.ext);
    // The free functions must find the same places as the members, given as pointers into the text
    // instead of indexes.
    EXPECT_EQ(find_name(text.c_str()), text.c_str() + c.name);
    EXPECT_EQ(find_ext(text.c_str()), text.c_str() + c.ext);
    // Each of the three calls edits its buffer in place, so each gets its own copy.
    Probe<T> e(b), n(b), p(b);
    e.remove_ext();
    n.remove_name();
    p.close_path();
    EXPECT_EQ(e.Text(), A<T>(c.without_ext));
    EXPECT_EQ(n.Text(), A<T>(c.without_name));
    EXPECT_EQ(p.Text(), A<T>(c.closed));
  }
  // The capture spans the whole loop: the single report comes from close_path on the empty text,
  // and the other rows add none.
  EXPECT_EQ(capture.Take(), Reports{"buff_r /"});
}

TYPED_TEST(BuffTest, RemoveEol) {
  using T = TypeParam;
  // One "\n" goes, together with the "\r" characters directly before it. A second "\n" stays, and
  // so does a "\r" with no "\n" behind it.
  const std::pair<const char*, const char*> cases[] = {
      {"ab\r\r\n", "ab"}, {"ab\n\n", "ab\n"}, {"ab\r", "ab\r"}, {"\r\n", ""}, {"a\rb\n", "a\rb"}, {"", ""},
  };
  for (const auto& [in, out] : cases) {
    Probe<T> b(A<T>(in).c_str());
    b.remove_eol();
    EXPECT_EQ(b.Text(), A<T>(out)) << in;
  }
}

TYPED_TEST(BuffTest, EscapesAndReferences) {
  using T = TypeParam;
  struct Case {
    int line;
    bool escape;
    const char* in;
    // -1 takes the text up to its terminator. When unescaping, a limit counts the characters
    // produced, not those read: "&lt;ab" with 2 gives "<a".
    int len;
    const char* want;
    Reports reports;
  };
  // A reference that doesn't fit one 16-bit unit becomes '@' with a report, while a malformed one
  // is copied as it stands and reports nothing. Only a lower-case x starts a hexadecimal
  // reference. When escaping, the apostrophe and 0x7f pass unchanged, but control characters below
  // 32 become references.
  const Case cases[] = {
      {__LINE__, true, "a<b\t", -1, "a&lt;b&#x09;", {}},
      {__LINE__, true, "abc", 2, "ab", {}},
      {__LINE__, true, "x\"&'>\x1f\x7f", -1, "x&quot;&amp;'&gt;&#x1f;\x7f", {}},
      {__LINE__, true, "abc", 0, "", {}},
      {__LINE__, false, "x&#x41;y&bogus;", -1, "xAy&bogus;", {}},
      {__LINE__, false, "&lt;ab", 2, "<a", {}},
      {__LINE__, false, "&lt;&gt;&amp;&quot;&apos;", -1, "<>&\"'", {}},
      {__LINE__, false, "&#x1F600;", -1, "@", {"unescape wch"}},
      // Digits beyond 32 bits saturate instead of wrapping round to 'A'.
      {__LINE__, false, "&#x100000041;", -1, "@", {"unescape wch"}},
      // No digits, or the value 0: kept as text, so no NUL enters the buffer.
      {__LINE__, false, "a&#x;b&#x00;c", -1, "a&#x;b&#x00;c", {}},
      {__LINE__, false, "&#X41;&#x41&#x4g;", -1, "&#X41;&#x41&#x4g;", {}},
      {__LINE__, false, "&amp", -1, "&amp", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Probe<T> b;
    ReportCapture capture;
    const auto in = A<T>(c.in);
    if (c.escape)
      b.add_escaped(in.c_str(), c.len);
    else
      b.add_unescaped(in.c_str(), c.len);
    EXPECT_EQ(b.Text(), A<T>(c.want));
    EXPECT_EQ(capture.Take(), c.reports);
  }
}

TEST(BuffOf, NarrowReferencesBecomeUtf8) {
  ReportCapture capture;
  buff_of<char> b;
  // U+00E9 takes two bytes and U+20AC three. U+ECFF is 0xEC00 + 0xFF, the form an invalid byte
  // 0xFF has in wide text, so it turns back into that one byte.
  b.add_unescaped("&#xE9;&#x20AC;&#xECFF;", -1);
  EXPECT_STREQ(b, "\xC3\xA9\xE2\x82\xAC\xFF");
  EXPECT_TRUE(capture.Take().empty());
}

TEST(BuffOf, EveryByteSurvivesEscapeAndUnescape) {
  std::string all;
  // Starts at 1 because the text is passed with length -1 and so ends at the first NUL.
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  buff_of<char> escaped;
  escaped.add_escaped(all.c_str(), -1);
  for (size_t i = 0; i < escaped.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(escaped[i]);
    // '&' is missing from this check because the references written by the escaping contain it
    // themselves.
    ASSERT_TRUE(c >= 32 && c != '<' && c != '>' && c != '"') << i;
  }
  buff_of<char> back;
  back.add_unescaped(escaped, -1);
  EXPECT_EQ(std::string(back, back.size()), all);
}

TEST(BuffOf, EveryUnitSurvivesANumericReference) {
  ReportCapture capture;
  for (unsigned u = 1; u <= 0xFFFF; ++u) {
    char ref[16];
    std::snprintf(ref, sizeof ref, "&#x%x;", u);
    buff_of<char16_t> wide;
    std::u16string wref(ref, ref + std::strlen(ref));
    wide.add_unescaped(wref.c_str(), -1);
    ASSERT_EQ(wide.size(), 1u) << u;
    ASSERT_EQ(wide[0], char16_t(u));
    buff_of<char> narrow;
    narrow.add_unescaped(ref, -1);
    // Three bytes are enough for a single 16-bit unit in UTF-8. There is no place for a
    // terminator, so the comparison below passes the length n.
    char want[3] = {static_cast<char>(u)};
    // w80_to_u8 is called for units from 0x80 up only; a smaller unit is its own single byte.
    size_t n = u < 0x80 ? 1 : static_cast<size_t>(w80_to_u8(char16_t(u), want));
    ASSERT_EQ(std::string(narrow, narrow.size()), std::string(want, n)) << u;
    // Escaping leaves every unit from 32 up alone except the markup characters.
    buff_of<char16_t> escaped;
    // The length 1 limits the read to this unit.
    escaped.add_escaped(&wide[0], 1);
    buff_of<char16_t> back;
    back.add_unescaped(escaped, -1);
    ASSERT_EQ(back.size(), 1u);
    ASSERT_EQ(back[0], char16_t(u));
  }
  // One capture covers the whole range, surrogates included, so a report for a single unit fails
  // here.
  EXPECT_TRUE(capture.Take().empty());
}

TEST(BuffOf, Attribute) {
  buff_of<char> b("<e");
  // add_attribute writes the blank, the name and the quotes, and escapes the value. It returns the
  // buffer, which makes the chain possible, and the length 2 cuts "xyz" to "xy".
  b.add_attribute("v", "a<\"b\"", -1).add_attribute("n", "xyz", 2);
  EXPECT_STREQ(b, "<e v=\"a&lt;&quot;b&quot;\" n=\"xy\"");
}

VEKERR FillShort(char* out, int size) {
  std::snprintf(out, static_cast<size_t>(size), "%s", "app");
  return 0;
}
// Returns a failure code although it has written its text, to show that the buffer reports the
// failure and still keeps the 40 characters.
VEKERR FillLongFailing(char* out, int size) {
  std::snprintf(out, static_cast<size_t>(size), "%s", std::string(40, 'L').c_str());
  return 0x80000001u;
}
// Ignores the size, so the room it is given must hold at least two units.
VEKERR FillWide(char16_t* out, int) {
  out[0] = u'w';
  out[1] = 0;
  return 0;
}

TEST(BuffOf, FillGetters) {
  ReportCapture capture;
  Probe<char> a(&FillShort);
  EXPECT_EQ(a.Text(), "app");
  EXPECT_TRUE(a.Inline());
  EXPECT_TRUE(capture.Take().empty());

  Probe<char> b(&FillLongFailing);
  EXPECT_EQ(b.Text(), std::string(40, 'L'));
  EXPECT_EQ(b.Cap(), 64u);  // reserved for its length: (40 + 64) rounded down
  EXPECT_EQ(capture.Take(), Reports{"buff_r func ctor"});

  // Appends a second 40 characters to the first; the report text tells this call from the
  // constructor.
  b.add(&FillLongFailing);
  EXPECT_EQ(b.size(), 80u);
  EXPECT_EQ(capture.Take(), Reports{"buff_r func"});
  b.set(&FillShort);
  EXPECT_EQ(b.Text(), "app");

  // The first argument is the room offered to the function, and (40 + 64) rounds down to 64. The
  // size comes from the terminator it writes, hence 1 and not 40.
  Probe<char16_t> w(40, &FillWide);
  EXPECT_EQ(w.Text(), u"w");
  EXPECT_EQ(w.Cap(), 64u);
}

TYPED_TEST(BuffTest, NullTextIsEmpty) {
  using T = TypeParam;
  // The typed variable selects the overloads that take text.
  const T* none = nullptr;
  Probe<T> b(none);
  EXPECT_EQ(b.size(), 0u);
  b = A<T>("keep").c_str();
  b.add(none);
  b.add(none, 5);
  b.insert_at(1, none);
  EXPECT_EQ(b.Text(), A<T>("keep"));
  // Replacing by null clears the buffer, whereas adding or inserting null leaves the text alone.
  b.set(none);
  EXPECT_EQ(b.Text(), A<T>(""));
}

TYPED_TEST(BuffTest, OwnTextAsSource) {
  using T = TypeParam;
  const auto base = A<T>("0123456789");
  // Inline, then across the move to the heap, then across a heap reallocation.
  for (size_t start : {size_t{10}, size_t{20}, size_t{100}}) {
    SCOPED_TRACE(start);
    std::basic_string<T> want;
    while (want.size() < start) want += base;
    want.resize(start);
    Probe<T> b(want.c_str());

    Probe<T>& same = b;
    b = same;  // self-assignment keeps the text
    EXPECT_EQ(b.Text(), want);
    b.set(b);
    b.set(b.str());
    EXPECT_EQ(b.Text(), want);
    b.set(b.str() + 2);  // a suffix of its own text
    EXPECT_EQ(b.Text(), want.substr(2));
    b = want.c_str();

    b += b;
    EXPECT_EQ(b.Text(), want + want);
    b.add(b.str() + 1, 3);
    std::basic_string<T> doubled = want + want;
    EXPECT_EQ(b.Text(), doubled + want.substr(1, 3));

    b = want.c_str();
    b.insert_at(2, b.str() + 1, 4);
    EXPECT_EQ(b.Text(), want.substr(0, 2) + want.substr(1, 4) + want.substr(2));
    b = want.c_str();
    b.insert_at(1, b.str());
    EXPECT_EQ(b.Text(), want.substr(0, 1) + want + want.substr(1));
    b = want.c_str();
    b.insert_at(0, b[start - 1]);
    EXPECT_EQ(b.Text(), want.substr(start - 1) + want);

    // One character of its own text into a full buffer: the block moves first.
    b = want.c_str();
    std::basic_string<T> full = want;
    while (b.size() + 1 < b.Cap()) {
      b.add(b.str(), 1);
      full += want[0];
    }
    b.add(b.str() + 1, 1);
    EXPECT_EQ(b.Text(), full + want[1]);
  }
}

TYPED_TEST(BuffTest, DetachHandsOverTheBlock) {
  using T = TypeParam;
  Probe<T> b(A<T>("abc").c_str());
  // Inline text lives inside the object and can't be given away, so the caller receives a heap
  // block with a copy and must free it.
  T* block = b.detach();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::basic_string<T>(block), A<T>("abc"));
  EXPECT_TRUE(b.Inline());
  EXPECT_EQ(b.size(), 0u);
  std::free(block);

  const auto longer = A<T>(std::string(50, 'h'));
  b = longer.c_str();
  const T* heap = b.str();
  block = b.detach();
  // Text already on the heap is handed over as it is, without a copy; the buffer falls back to its
  // inline store and no longer refers to the block.
  EXPECT_EQ(block, heap);
  EXPECT_EQ(std::basic_string<T>(block), longer);
  EXPECT_TRUE(b.Inline());
  std::free(block);
}

// Long texts move their block only now and then; every growth still keeps the
// 64-character rule and hands out zero-filled room, also after the block was
// handed over or replaced by formatted output.
TYPED_TEST(BuffTest, LongGrowthKeepsTheRuleAndZeroFill) {
  using T = TypeParam;
  ReportCapture capture;
  // Room up to the capacity is zero and the text is what was added.
  auto check = [](Probe<T>& b, const std::basic_string<T>& want) {
    ASSERT_EQ(b.Text(), want);
    for (size_t i = b.size(); i < b.Cap(); ++i) ASSERT_EQ(b.str()[i], T(0)) << "at " << i;
  };
  Probe<T> b;
  std::basic_string<T> want;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    size_t cap = b.Cap();
    for (size_t i = 0; i < 5000; ++i) {
      const T c = T('a' + i % 26);
      b.add(&c, 1);
      want += c;
      if (b.Cap() != cap) {
        // One character at a time: the capacity grows by 64 exactly.
        ASSERT_EQ(b.Cap(), cap == 32 ? 64u : cap + 64) << "at " << i;
        cap = b.Cap();
        check(b, want);
      }
    }
    // Room taken at once follows the rule as well: n + cap rounded up to 64.
    const size_t before = b.Cap();
    T* room = b.reserve_add(3000);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(b.Cap(), (before + 3000 + 63) / 64 * 64);
    check(b, want);
    std::free(b.detach());
    want.clear();
  }
  // Formatted output replacing a heap text moves it to a new block.
  b.add(T('q'), 90);
  b.setf(A<T>("%s%s").c_str(), std::string(70, 'r').c_str(), std::string(70, 's').c_str());
  want = A<T>(std::string(70, 'r') + std::string(70, 's'));
  check(b, want);
  for (int i = 0; i < 300; ++i) b.add(T('t'), 1);
  check(b, want + A<T>(std::string(300, 't')));
  capture.Take();
}

TEST(BuffOf, CopiesAreIndependent) {
  buff_of<char> a(std::string(40, 'a').c_str());
  buff_of<char> b(a);
  buff_of<char> c;
  c = a;
  // The 40 characters are on the heap, so a block shared between the buffers would show this
  // change in b and c.
  a.remove(40);
  EXPECT_EQ(std::string(b), std::string(40, 'a'));
  EXPECT_EQ(std::string(c), std::string(40, 'a'));
}

// Growth failure: the buffer stays valid and keeps what fits.
TEST(BuffOfGrowth, InlineBufferKeeps31WhenTheFirstBlockFails) {
  const std::string hundred(100, 'k');
  {
    ReportCapture capture;
    HeapFault fault(HeapFault::kAll);
    Probe<char> b;
    b.add(hundred.c_str());
    // The inline store takes 31 of the 100 characters and the rest is dropped, with one report for
    // the whole loss.
    EXPECT_EQ(b.Text(), hundred.substr(0, 31));
    EXPECT_TRUE(b.Inline());
    EXPECT_EQ(capture.Take(), Reports{"buff_r alloc"});
  }
  {
    ReportCapture capture;
    HeapFault fault(HeapFault::kCalloc);  // the wide kind allocates with D_RmAlloc
    Probe<char16_t> w;
    w.add(A<char16_t>(hundred).c_str());
    EXPECT_EQ(w.size(), 31u);
    EXPECT_EQ(capture.Take(), Reports{"buff_r alloc"});
  }
}

TYPED_TEST(BuffTest, GrowthFailureTruncates) {
  using T = TypeParam;
  ReportCapture capture;
  Probe<T> b(A<T>(std::string(60, 'a')).c_str());
  ASSERT_EQ(b.Cap(), 128u);
  {
    HeapFault fault(HeapFault::kAll);
    b.add(A<T>(std::string(100, 'b')).c_str());
    EXPECT_EQ(b.Text(), A<T>(std::string(60, 'a') + std::string(67, 'b')));
    EXPECT_EQ(capture.Take(), Reports{"buff_r extend"});
    b.add(T('c'), 5);
    EXPECT_EQ(b.size(), 127u);
    EXPECT_EQ(capture.Take(), Reports{"buff_r extend"});
    const T one = T('d');
    b.add(&one, 1);
    EXPECT_EQ(b.size(), 127u);
    EXPECT_EQ(b.str()[127], T(0));
    EXPECT_EQ(capture.Take(), Reports{"buff_r extend"});
    EXPECT_EQ(b.reserve_add(1), nullptr);
    capture.Take();
    // An insertion keeps the tail whole and cuts the inserted text.
    b.resize(120);
    b.insert_at(0, A<T>("0123456789").c_str());
    EXPECT_EQ(b.Text(), A<T>("0123456" + std::string(60, 'a') + std::string(60, 'b')));

    Probe<T> r(64);
    EXPECT_TRUE(r.Inline());
    EXPECT_EQ(r.Cap(), 32u);
    EXPECT_EQ(capture.Take(), (Reports{"buff_r extend", "buff_r alloc"}));

    Probe<T> d(A<T>("abc").c_str());
    EXPECT_EQ(d.detach(), nullptr);
    EXPECT_EQ(d.Text(), A<T>("abc"));
    EXPECT_EQ(capture.Take(), Reports{"buff_r detach"});
  }
  // Sizes that would wrap are a failed growth, not a tiny block.
  b.add(T('x'), 0);
  EXPECT_EQ(b.reserve_add(SIZE_MAX - 10), nullptr);
  EXPECT_EQ(b.size(), 127u);
  EXPECT_EQ(capture.Take(), Reports{"buff_r extend"});
  Probe<T> inl;
  EXPECT_EQ(inl.reserve_add(SIZE_MAX - 10), nullptr);
  EXPECT_EQ(capture.Take(), Reports{"buff_r alloc"});
}

}  // namespace
