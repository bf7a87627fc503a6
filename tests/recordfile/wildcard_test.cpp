// The Windows wildcard rules of the folder search, as a table of patterns and names.
#include <gtest/gtest.h>

#include <string>

#include "platform/Wildcard.h"

namespace {

using vek::platform::wildcard;

struct Case {
  int line;
  const char16_t* pattern;
  const char* name;  // OS form
  bool match;
};

const Case kCases[] = {
    // "*.*" and "*" match every name, with or without dots.
    {__LINE__, u"*.*", "readme", true},
    {__LINE__, u"*.*", "a.b.c", true},
    {__LINE__, u"*.*", ".", true},
    {__LINE__, u"*", "a.b", true},
    {__LINE__, u"*", "noext", true},
    // '*' before a dot runs up to the last dot of the name.
    {__LINE__, u"*.txt", "a.txt", true},
    {__LINE__, u"*.txt", "a.b.txt", true},
    {__LINE__, u"*.txt", "a.txtx", false},
    {__LINE__, u"*.txt", "a.txt.bak", false},
    {__LINE__, u"*.txt", "txt", false},
    {__LINE__, u"a*.t*", "ab.c.txt", true},
    // Letters fold by ASCII only.
    {__LINE__, u"*.TXT", "a.txt", true},
    {__LINE__, u"README", "readme", true},
    {__LINE__, u"\u00C4*", "\xC3\xA4.txt", false},
    {__LINE__, u"\u00E4*", "\xC3\xA4.txt", true},
    // '?' is one character, or nothing before a dot and at the end.
    {__LINE__, u"a?c", "abc", true},
    {__LINE__, u"a?c", "ac", false},
    {__LINE__, u"a?c", "a.c", false},
    {__LINE__, u"a??", "a", true},
    {__LINE__, u"a??", "ab", true},
    {__LINE__, u"a??", "abcd", false},
    {__LINE__, u"a?.txt", "a.txt", true},
    {__LINE__, u"a?.txt", "ab.txt", true},
    {__LINE__, u"a?.txt", "abc.txt", false},
    {__LINE__, u"?.txt", "\xC3\xA9.txt", true},  // one UTF-16 unit, two bytes
    {__LINE__, u"?.txt", "\xFF.txt", true},      // a raw byte is one character
    // A trailing '.' (or one before a wildcard) also matches the end of the name.
    {__LINE__, u"abc.", "abc", true},
    {__LINE__, u"*.", "noext", true},
    {__LINE__, u"*.", "a.b", false},
    {__LINE__, u"a.*", "a", true},
    {__LINE__, u"a.*", "a.b", true},
    {__LINE__, u"a.?", "a", true},
    {__LINE__, u"*.???", "archive.gz", true},
    // '*' in the middle and several stars.
    {__LINE__, u"*a*", "xAy", true},
    {__LINE__, u"*a*b*", "xaybz", true},
    {__LINE__, u"*a*b*", "xbya", false},
    {__LINE__, u"x", "xx", false},
};

TEST(Wildcard, WindowsRules) {
  for (const Case& c : kCases) {
    const wildcard w(c.pattern);
    EXPECT_EQ(w.matches_os(c.name), c.match) << "line " << c.line;
  }
}

TEST(Wildcard, LongPatternsSpillPastTheInlineStates) {
  std::u16string pattern;
  std::string name;
  for (int i = 0; i < 300; ++i) {
    pattern += u"?*";
    name += 'a';
  }
  EXPECT_TRUE(wildcard(pattern).matches_os(name));
  EXPECT_FALSE(wildcard(pattern + u"b").matches_os(name));
  EXPECT_TRUE(wildcard(pattern + u"b").matches_os(name + "b"));
}

TEST(Wildcard, KnowsWhichPatternsHoldWildcards) {
  EXPECT_TRUE(wildcard::has_wildcards(u"a*"));
  EXPECT_TRUE(wildcard::has_wildcards(u"?"));
  EXPECT_FALSE(wildcard::has_wildcards(u"plain.txt"));
}

}  // namespace
