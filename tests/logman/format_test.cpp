// Line assembly: the default line, width rules, message pieces, wrapping and the
// hex dump, checked against golden texts.
#include <gtest/gtest.h>

#include "RmPrintf.h"

#include <cstdio>
#include <string>

#include "logman/LineAssembly.h"
#include "logman/MsgFormat.h"

using namespace vek::log;

namespace {

// Each number is different, so a field printed in the wrong place is easy to spot. Fields not set
// here, such as process and thread, are filled in by the tests that use them.
CRawLogLine SampleLine() {
  CRawLogLine line;
  line.message = "hello";
  line.moduleName = "core";
  line.sourceFile = "c:\\src\\a.src";
  line.sourceLine = 12;
  line.lineNumber = 7;
  line.elapsedTicks = 15;
  line.level = 6;
  return line;
}

// The flag marks a token as quoted: true adds it as literal text, false has it read as a keyword
// or a width rule. The order matters, as a width applies to the item added before it.
CMsgFormat FormatOf(std::initializer_list<std::pair<const char*, bool>> tokens) {
  CMsgFormat format;
  for (auto& [token, quoted] : tokens) EXPECT_EQ(S_OK, format.AddItem(token, quoted)) << token;
  return format;
}

}  // namespace

TEST(LineAssembly, DefaultFormatGolden) {
  CMsgFormat format;
  format.SetDefault();
  // The default format puts no space between a value and the next label. The 7 is the line number,
  // 12 the source line directly after the path, and 15 the elapsed ticks.
  EXPECT_EQ("7> helloMod: coreSrc: c:\\src\\a.src12Time: 15\n", FormatLine(format, SampleLine(), 200));
}

// The prefix comes from the line's level of 1 and not from an item in the format. Level 7 has no
// text, so its item gives an empty string while the literal after it still appears.
TEST(LineAssembly, FatalLinesArePrefixedAndUnknownLevelsRenderNothing) {
  CMsgFormat format = FormatOf({{"level", false}, {"|", true}});
  CRawLogLine line = SampleLine();
  line.level = 1;
  EXPECT_EQ("<FATAL_ERROR> Fatal error|", FormatLine(format, line, 200));
  line.level = 7;
  EXPECT_EQ("|", FormatLine(format, line, 200));
}

// The filename keyword cuts the path at the last slash or backslash, so both styles give a bare
// name, whereas the default format prints the full path. The crnl keyword gives a single line
// feed.
TEST(LineAssembly, FieldKeywords) {
  CMsgFormat format = FormatOf({{"filename", false},
                                {",", true},
                                {"procname", false},
                                {",", true},
                                {"procid", false},
                                {",", true},
                                {"threadname", false},
                                {",", true},
                                {"threadid", false},
                                {",", true},
                                {"tab", false},
                                {"crnl", false}});
  CRawLogLine line = SampleLine();
  line.sourceFile = "/work/src/mod/b.cpp";
  line.processName = "prog";
  line.processId = 42;
  line.threadName = "TH_3";
  line.threadId = 99;
  EXPECT_EQ("b.cpp,prog,42,TH_3,99,\t\n", FormatLine(format, line, 200));
  line.sourceFile = "c:\\src\\a.src";
  format = FormatOf({{"filename", false}});
  EXPECT_EQ("a.src", FormatLine(format, line, 200));
}

TEST(LineAssembly, DateIsMonthDayYearOfLocalTime) {
  CMsgFormat format = FormatOf({{"date", false}});
  CRawLogLine line = SampleLine();
  line.timeOfDay = 1700000000;
  struct tm local;
  localtime_r(&line.timeOfDay, &local);
  char want[32];
  // tm_mon counts from 0 and tm_year from 1900. The expected text is built from local time as
  // well, so the test holds in any time zone. The year has four digits, since %02d sets a minimum
  // width.
  std::snprintf(want, sizeof(want), "%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
  EXPECT_EQ(want, FormatLine(format, line, 200));
}

TEST(LineAssembly, MemSizeLooksLikeMegabytes) {
  CMsgFormat format = FormatOf({{"memsize", false}});
  std::string text = FormatLine(format, SampleLine(), 200);
  double mib = 0;
  char unit[8] = "";
  // The value depends on the running process, so its form and sign are checked and not its amount.
  // %7s leaves room for the terminator in unit.
  ASSERT_EQ(2, std::sscanf(text.c_str(), "%lf%7s", &mib, unit)) << text;
  EXPECT_STREQ("MB", unit);
  EXPECT_GT(mib, 0.0);
}

TEST(LineAssembly, WidthRules) {
  struct Case {
    int line;
    const char* width;
    const char* text;
    const char* want;
  };
  // A plain number both cuts and pads, a minus sign just cuts and a plus sign just pads. Cutting
  // keeps the end of the text, or its start with 'l'; 'r' pads on the left. With width 11 the dots
  // take 3 columns and leave 8 letters, "rstuvwxy"; with width 10 all ten columns hold text.
  const Case kCases[] = {
      // "..." marks a cut only above 10 columns.
      {__LINE__, "10", "abcdefghijklmnopqrstuvwxy", "pqrstuvwxy"},
      {__LINE__, "10l", "abcdefghijklmnopqrstuvwxy", "abcdefghij"},
      {__LINE__, "11", "abcdefghijklmnopqrstuvwxy", "...rstuvwxy"},
      {__LINE__, "11l", "abcdefghijklmnopqrstuvwxy", "abcdefgh..."},
      {__LINE__, "-8", "abcdefghijkl", "efghijkl"},
      {__LINE__, "-8l", "abcdefghijkl", "abcdefgh"},
      {__LINE__, "-11", "abcdefghijkl", "...efghijkl"},
      {__LINE__, "-11l", "abcdefghijkl", "abcdefgh..."},
      {__LINE__, "-20", "short", "short"},
      {__LINE__, "6", "abc", "abc   "},
      {__LINE__, "6r", "abc", "   abc"},
      {__LINE__, "+6", "abc", "abc   "},
      {__LINE__, "+6r", "abc", "   abc"},
      {__LINE__, "+3", "abcdef", "abcdef"},
      {__LINE__, "3", "abcdef", "def"},
      {__LINE__, "2000", "x", nullptr},  // padded to the limit
  };
  for (const Case& c : kCases) {
    CMsgFormat format;
    ASSERT_EQ(S_OK, format.AddItem(c.text, true));
    ASSERT_EQ(S_OK, format.AddItem(c.width, false)) << "line " << c.line;
    // Line length 0 turns wrapping off, so the width rule is the one thing that shapes the result.
    std::string got = FormatLine(format, CRawLogLine(), 0);
    if (c.want != nullptr) {
      EXPECT_EQ(c.want, got) << "line " << c.line;
    } else {
      EXPECT_EQ(std::string("x") + std::string(1999, ' '), got) << "line " << c.line;
    }
  }
}

// A refused token must leave the format as it was: at the end there is still one item, with no
// width rule. 2001 is one past the limit, and the 20-digit number checks that a value too large
// for an integer is refused and does not wrap into range.
TEST(LineAssembly, WidthTokensThatAreRefused) {
  CMsgFormat format;
  EXPECT_EQ(E_FAIL, format.AddItem("20", false));  // no item to apply it to
  ASSERT_EQ(S_OK, format.AddItem("message", false));
  EXPECT_EQ(E_FAIL, format.AddItem("2001", false));
  EXPECT_EQ(E_FAIL, format.AddItem("99999999999999999999", false));
  EXPECT_EQ(E_FAIL, format.AddItem("nosuchkeyword", false));
  EXPECT_EQ(E_FAIL, format.AddItem("Message", false));  // keyword names are exact
  EXPECT_EQ(1u, format.items().size());
  EXPECT_EQ(WidthMode::kNone, format.items()[0].mode);
}

// The second modulename is given no width of its own but is padded to 6 like the first. The
// literal between them stays one column wide.
TEST(LineAssembly, RepeatedKeywordCopiesTheFirstItemsRule) {
  CMsgFormat format;
  ASSERT_EQ(S_OK, format.AddItem("modulename", false));
  ASSERT_EQ(S_OK, format.AddItem("6r", false));
  ASSERT_EQ(S_OK, format.AddItem("|", true));
  ASSERT_EQ(S_OK, format.AddItem("modulename", false));
  EXPECT_EQ("  core|  core", FormatLine(format, SampleLine(), 200));
}

TEST(LineAssembly, MessagePiecesFollowLineFeeds) {
  CMsgFormat format;
  format.SetDefault();
  CRawLogLine line = SampleLine();
  line.message = "a\nb";
  EXPECT_EQ("7> a\nbMod: coreSrc: c:\\src\\a.src12Time: 15\n", FormatLine(format, line, 200));
  line.message = "a\n";  // the last piece's line feed is dropped
  EXPECT_EQ("7> aMod: coreSrc: c:\\src\\a.src12Time: 15\n", FormatLine(format, line, 200));
}

TEST(LineAssembly, WidthAppliesToEachMessagePiece) {
  CMsgFormat format;
  ASSERT_EQ(S_OK, format.AddItem("message", false));
  ASSERT_EQ(S_OK, format.AddItem("4r", false));
  ASSERT_EQ(S_OK, format.AddItem("|", true));
  CRawLogLine line;
  line.message = "ab\ncd";
  // A piece's line feed counts towards its width: "ab" with its line feed is 3 long and gets one
  // space, while "cd" is 2 long and gets two.
  EXPECT_EQ(" ab\n  cd|", FormatLine(format, line, 0));
  // Without 'r' a piece that ends the line is not padded.
  CMsgFormat left;
  ASSERT_EQ(S_OK, left.AddItem("message", false));
  ASSERT_EQ(S_OK, left.AddItem("4", false));
  ASSERT_EQ(S_OK, left.AddItem("|", true));
  EXPECT_EQ("ab\ncd  |", FormatLine(left, line, 0));
}

TEST(LineAssembly, LongMessagesAreCutIntoPiecesOf1999Bytes) {
  CMsgFormat format;
  ASSERT_EQ(S_OK, format.AddItem("message", false));
  ASSERT_EQ(S_OK, format.AddItem("|", true));
  CRawLogLine line;
  // At 2009 bytes the message is cut in two. With no wrapping the pieces join again without a
  // mark. With a line length of 200 the first piece starts at column 0 and gets no break, but the
  // second finds the column far past the limit and does.
  const std::string message = std::string(1999, 'a') + std::string(10, 'b');
  line.message = message;
  EXPECT_EQ(message + "|", FormatLine(format, line, 0));
  // With wrapping on, the second piece starts a new line.
  EXPECT_EQ(std::string(1999, 'a') + "\n" + std::string(10, 'b') + "|", FormatLine(format, line, 200));
}

TEST(LineAssembly, WrapBreaksBeforeAPieceThatPassesTheLineLength) {
  CMsgFormat format;
  ASSERT_EQ(S_OK, format.AddItem(std::string(30, 'x'), true));
  ASSERT_EQ(S_OK, format.AddItem(std::string(20, 'y'), true));
  ASSERT_EQ(S_OK, format.AddItem(std::string(20, 'z'), true));
  std::string want = std::string(30, 'x') + "\n" + std::string(20, 'y') + std::string(20, 'z');
  // 30 + 20 passes 40, so a break goes before y. Then 20 + 20 just reaches 40, which is allowed,
  // and z stays on the same line.
  EXPECT_EQ(want, FormatLine(format, CRawLogLine(), 40));  // the column after y is 20
  EXPECT_EQ(std::string(30, 'x') + std::string(20, 'y') + std::string(20, 'z'),
            FormatLine(format, CRawLogLine(), 0));
}

TEST(LineAssembly, WrapColumnRestartsAfterALineFeed) {
  CMsgFormat format;
  // The line feed inside the piece sets the column back to 0. If it did not, the next 30 letters
  // would pass 40 and a second line feed would be added.
  ASSERT_EQ(S_OK, format.AddItem(std::string(30, 'x') + "\n", true));
  ASSERT_EQ(S_OK, format.AddItem(std::string(30, 'y'), true));
  EXPECT_EQ(std::string(30, 'x') + "\n" + std::string(30, 'y'), FormatLine(format, CRawLogLine(), 40));
  // A piece longer than the line at the start of the line gets no empty line before it.
  CMsgFormat single;
  ASSERT_EQ(S_OK, single.AddItem(std::string(50, 'w'), true));
  EXPECT_EQ(std::string(50, 'w'), FormatLine(single, CRawLogLine(), 40));
}

TEST(LineAssembly, HexDumpRows) {
  const unsigned char data[5] = {'A', 0x00, 'z', 0x7F, 0x80};
  // Length 200 gives (200 - 10) / 4 + 1 = 48 bytes a row, so 43 are missing and each leaves 3
  // spaces. In the character column 0x00 and 0x80 become dots, but 0x7F is passed through as it
  // is.
  std::string want = "0000: 41 00 7A 7F 80 " + std::string(43 * 3, ' ') + "A.z" + "\x7f" + ".\n";
  EXPECT_EQ(want, HexDumpText(data, 5, 200));
  // Line length 30: (30 - 10) / 4 + 1 = 6 bytes a row.
  unsigned char many[8];
  for (int i = 0; i < 8; ++i) many[i] = static_cast<unsigned char>('a' + i);
  EXPECT_EQ("0000: 61 62 63 64 65 66 abcdef\n0006: 67 68             gh\n", HexDumpText(many, 8, 30));
  // For length 0 the formula gives a number below 1, so it has to be raised to 1 or the rows would
  // make no progress.
  EXPECT_EQ("0000: 61 a\n0001: 62 b\n", HexDumpText(many, 2, 0));  // at least one byte a row
  EXPECT_EQ("", HexDumpText(many, 0, 200));
  EXPECT_EQ("", HexDumpText(many, -4, 200));
}

// The default format's closing line feed does not appear before the dump header, which brings its
// own; otherwise an empty line would separate the two. The header is built at run time because the
// address of data changes from run to run.
TEST(LineAssembly, HexDumpFollowsTheLine) {
  CMsgFormat format;
  format.SetDefault();
  const char data[3] = {'x', 'y', 'z'};
  CRawLogLine line = SampleLine();
  line.hexData = data;
  line.hexSize = 3;
  char head[64];
  sprintf_r(head, sizeof(head), "\nHexdump: Ptr:%p Size:3\n",
            static_cast<const void*>(data));  // the engine's pointer form
  EXPECT_EQ(std::string("7> helloMod: coreSrc: c:\\src\\a.src12Time: 15") + head + HexDumpText(data, 3, 200),
            FormatLine(format, line, 200));
}
