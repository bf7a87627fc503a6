// The cursor parser over bytes and UTF-16 units: each row runs a short script of
// reads on a text and compares what it saw, step by step.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Engine/Include/parse_of.h"

namespace {

// ASCII text in the parser's character type.
template <class T>
std::basic_string<T> Text(const char* ascii) {
  // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended when T is
  // wider than char.
  std::basic_string<T> out;
  for (const char* c = ascii; *c != 0; ++c) out.push_back(static_cast<T>(static_cast<unsigned char>(*c)));
  return out;
}

// Cuts each unit to one byte, which loses nothing for the ASCII texts of the scripts. The text
// must end in a zero unit.
template <class T>
std::string Narrow(const T* text) {
  std::string out;
  for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

// What a script saw: results, the cursor (as the rest of the text) and flags.
template <class T>
class Script {
 public:
  // The start must point into the text the parser reads, since At subtracts the two pointers. The
  // parser is held by reference, so each step sees where the cursor is now.
  Script(parse_of<T>& parser, const T* start) : m_parser(parser), m_start(start) {}
  void Int(int v) { m_seen.push_back(std::to_string(v)); }
  void Bool(bool b) { m_seen.push_back(b ? "T" : "F"); }
  // The end of the text is written as a backslash and a zero digit; a real zero character inside
  // the result could not be matched by the C string it is compared with.
  void Char(T c) { m_seen.push_back(c == 0 ? "\\0" : std::string(1, static_cast<char>(c))); }
  void Word(const buff_of<T>& w) { m_seen.push_back("'" + Narrow(w.str()) + "'"); }
  // The rest of the text at the cursor, and how far the cursor is into it.
  void At() { m_seen.push_back("@" + std::to_string(m_parser.p - m_start) + ":" + Narrow(m_parser.p)); }
  // Asking clears the flag: the row for "x" sees "failed" and then "ok". Where a script calls this
  // therefore decides which reads the answer covers.
  void Failed() { m_seen.push_back(m_parser.failed() ? "failed" : "ok"); }
  std::string Joined() const {
    std::string out;
    for (const std::string& s : m_seen) out += (out.empty() ? "" : " ") + s;
    return out;
  }

 private:
  parse_of<T>& m_parser;
  const T* m_start;
  std::vector<std::string> m_seen;
};

template <class T>
struct Case {
  // Source line of the row, shown in the trace when a script's result differs.
  int line;
  const char* text;
  std::function<void(parse_of<T>&, Script<T>&)> run;
  const char* want;
};

template <class T>
std::vector<Case<T>> Cases() {
  // The row using this captures it by value, because the scripts run after this function has
  // returned.
  const std::basic_string<T> comma_blank = Text<T>(", ");
  using P = parse_of<T>;
  using S = Script<T>;
  // A first getInt argument of 2 stops after two digits, while 0 and -1 set no limit. Base 36
  // takes both cases: "zZ9" is 35*1296 + 35*36 + 9 = 46629. Values wrap at 32 bits, so 4294967297
  // gives 1 with all ten digits consumed. Without a digit, as in "-5", the result is 0, the cursor
  // stays and the flag is set. In skip_until the second argument escapes the next character, and
  // an escape at the very end does not carry the cursor past the terminator.
  return {
      {__LINE__, "  42,7",
       [](P& p, S& s) {
         // Skipping is off until asked for; here it lets getInt pass the two leading blanks,
         // leaving the cursor at 4, on the comma.
         p.set_skip_white(true);
         s.Int(p.getInt());
         s.At();
         s.Bool(p.skip(T(',')));
         s.Int(p.getInt());
         s.Failed();
       },
       "42 @4:,7 T 7 ok"},
      {__LINE__, "12345", [](P& p, S& s) { s.Int(p.getInt(2, 10)), s.At(); }, "12 @2:345"},
      {__LINE__, "ff", [](P& p, S& s) { s.Int(p.getInt(0, 16)), s.At(), s.Failed(); }, "255 @2: ok"},
      {__LINE__, "1g", [](P& p, S& s) { s.Int(p.getInt(0, 16)), s.At(); }, "1 @1:g"},
      {__LINE__, "1G", [](P& p, S& s) { s.Int(p.getInt(0, 16)), s.At(); }, "1 @1:G"},
      {__LINE__, "zZ9", [](P& p, S& s) { s.Int(p.getInt(-1, 36)), s.At(); }, "46629 @3:"},
      {__LINE__, "4294967297x", [](P& p, S& s) { s.Int(p.getInt()), s.At(); }, "1 @10:x"},
      {__LINE__, "-5", [](P& p, S& s) { s.Int(p.getInt()), s.At(), s.Failed(); }, "0 @0:-5 failed"},
      {__LINE__, "x", [](P& p, S& s) { s.Int(p.getInt()), s.Failed(), s.Failed(); }, "0 failed ok"},
      {__LINE__, "", [](P& p, S& s) { s.Char(p.getChar()), s.Char(p.getChar()), s.At(), s.Failed(); },
       "\\0 \\0 @0: failed"},
      {__LINE__, " \t\r\nq", [](P& p, S& s) { p.set_skip_white(true), s.Char(p.getChar()), s.At(); },
       "q @5:"},
      {__LINE__, " q", [](P& p, S& s) { s.Char(p.getChar()), s.At(); }, "  @1:q"},
      {__LINE__, "ab\\\"c\"d", [](P& p, S& s) { s.Bool(p.skip_until(T('"'), T('\\'))), s.At(); }, "T @6:d"},
      {__LINE__, "ab\\", [](P& p, S& s) { s.Bool(p.skip_until(T('"'), T('\\'))), s.At(); }, "F @3:"},
      {__LINE__, "abc", [](P& p, S& s) { s.Bool(p.skip_until(T('"'), T('\\'))), s.At(); }, "F @3:"},
      {__LINE__, "abc", [](P& p, S& s) { s.Word(p.getWord_until(T(';'))), s.At(), s.Failed(); },
       "'abc' @3: failed"},
      {__LINE__, " k=v;rest",
       [](P& p, S& s) { p.set_skip_white(true), s.Word(p.getWord_until(T(';'))), s.At(), s.Failed(); },
       "'k=v' @5:rest ok"},
      {__LINE__, ", ,x", [comma_blank](P& p, S& s) { s.Int(p.skip_separ(comma_blank.c_str())), s.At(); },
       "3 @3:x"},
      {__LINE__, "x,", [](P& p, S& s) { s.Int(p.skip_separ(Text<T>("").c_str())), s.At(); }, "0 @0:x,"},
      {__LINE__, "  hello world",
       [](P& p, S& s) {
         // A word ends before the blank that follows it, so the cursor is at 7 after "hello" and
         // the next call skips that blank. The third call finds nothing left and fails with an
         // empty word.
         p.set_skip_white(true);
         s.Word(p.getWord());
         s.At();
         s.Word(p.getWord());
         s.Failed();
         s.Word(p.getWord());
         s.Failed();
       },
       "'hello' @7: world 'world' ok '' failed"},
      {__LINE__, " x", [](P& p, S& s) { s.Word(p.getWord()), s.At(), s.Failed(); }, "'' @0: x failed"},
      {__LINE__, "\t \nz", [](P& p, S& s) { s.Int(p.skip_white()), s.At(), s.Int(p.skip_white()); },
       "3 @3:z 0"},
      {__LINE__, "abc",
       [](P& p, S& s) {
         // A mismatch partway leaves the cursor where it was, and an empty string matches without
         // moving it. At the end, skipping a zero character is refused, so the cursor cannot step
         // over the terminator.
         s.Bool(p.skip(Text<T>("abd").c_str()));
         s.At();
         s.Bool(p.skip(Text<T>("").c_str()));
         s.Bool(p.skip(Text<T>("ab").c_str()));
         s.At();
         s.Bool(p.skip(Text<T>("cd").c_str()));
         s.Bool(p.skip(T('c')));
         s.Bool(p.skip(T(0)));
         s.At();
       },
       "F @0:abc T T @2:c F T F @3:"},
      {__LINE__, "7 8",
       [](P& p, S& s) {
         // Reading 7 from the copy leaves p at the start, so p reads the same 7 again and stops at
         // 1.
         P copy = p;  // a plain value: copies move on their own
         s.Int(copy.getInt());
         s.Bool(p.isnotend());
         s.Int(p.getInt());
         s.Bool(p.isend());
         s.At();
       },
       "7 T 7 F @1: 8"},
  };
}

template <class T>
class ParseOfTest : public ::testing::Test {};
using CharTypes = ::testing::Types<char, char16_t>;
TYPED_TEST_SUITE(ParseOfTest, CharTypes);

TYPED_TEST(ParseOfTest, Scripts) {
  using T = TypeParam;
  for (const Case<T>& c : Cases<T>()) {
    SCOPED_TRACE(c.line);
    // The parser reads from this string's buffer, so the string has to outlive it within the
    // iteration.
    const std::basic_string<T> text = Text<T>(c.text);
    parse_of<T> parser(text.c_str());
    Script<T> script(parser, text.c_str());
    c.run(parser, script);
    EXPECT_EQ(script.Joined(), c.want);
  }
}

// UTF-16 units are taken one by one; bytes of UTF-8 are not decoded.
TEST(ParseOfUnits, WordsKeepUnitsAsTheyAre) {
  // The word is three units long: one accented letter and a surrogate pair, which stays two
  // separate units. The blank ends it.
  const char16_t text[] = {u'\u00E9', 0xD83D, 0xDE00, u' ', u'x', 0};
  parse_of<char16_t> wide(text);
  buff_of<char16_t> w = wide.getWord();
  EXPECT_EQ(std::u16string(w.str()), std::u16string(text, 3));
  parse_of<char> narrow("\xC3\xA9z");
  EXPECT_EQ(narrow.getChar(), '\xC3');
  EXPECT_EQ(narrow.getChar(), '\xA9');
  // The two bytes before it were taken singly, so the cursor is on 'z', which is 35 in base 36.
  EXPECT_EQ(narrow.getInt(0, 36), 35);
}

}  // namespace
