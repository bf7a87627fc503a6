// The message-file format: comments, the one header, separators, quoted and
// unquoted values, faults recorded and passed over, the end at a later header,
// bounded lines, and the release of every message.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "RmErrMsg.h"
#include "RmErrRec.h"
#include "RmTls.h"
#include "common/ReportCapture.h"
#include "runtime/text/HeapFault.h"
#include "runtime/RmErrMsg.h"
#include "runtime/RmErrTable.h"

namespace {

const char* Sym(size_t row) { return vek::error_table()[row].symbol; }
const char* Message(size_t row) { return vek::error_table()[row].uiMessage; }
std::string S(size_t row) { return Sym(row); }

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class UiMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    free_UIlang_strings();
    kVekResetErrorsAndLevels();
  }
  void TearDown() override { free_UIlang_strings(); }

  static VEKERR Last() { return GetRmTLSData()->m_Error.m_Last; }
  static std::string Texts() { return GetRmTLSData()->m_Error.m_Text.str(); }
};

TEST_F(UiMessages, TheFormat) {
  const std::string file =
      "\xEF\xBB\xBF[Messages]\n"
      "; a comment\n"
      "# a comment\n"
      "  // a comment\n"
      "\n"
      " \t\n" +
      S(0) + "=plain text  \r\n" +                                           // unquoted: trailing blanks and LF kept
      S(1) + " \t \"say \"\"hi\"\"\\nnow\"   // comment\n" +               // doubled quote, \n
      S(2) + "\t'it\\'s \\\\ \\t'\r\n" +                                   // \' and \\ ; other escapes stay
      std::string("\0\0", 2) + S(3) + " = \"junk after\" junk\n" +         // leading NULs; junk is a fault
      "NO_SUCH_SYMBOL = ignored\n" +                                       // unknown symbol: a fault
      S(0) + " = second\n" +                                               // twice: a fault, first stays
      S(4) + " \"no closing quote\n" +                                     // runs to the line end, LF included
      S(5) + " =\n" +                                                      // nothing after the separators
      S(7) + " ''\n" +                                                     // an empty quoted message
      S(6) + " = last line without line feed";
  Write("msg.txt", file);
  ASSERT_TRUE(vek::load_ui_messages("msg.txt"));
  EXPECT_STREQ(Message(0), "plain text  \n");
  EXPECT_STREQ(Message(1), "say \"hi\"\nnow");
  EXPECT_STREQ(Message(2), "it's \\ \\t");
  EXPECT_STREQ(Message(3), "junk after");
  EXPECT_STREQ(Message(4), "no closing quote\n");
  EXPECT_EQ(Message(5), nullptr);
  EXPECT_STREQ(Message(6), "last line without line feed");
  EXPECT_STREQ(Message(7), "");
  EXPECT_EQ(Last(), API_FILEFORMAT_ERR);
  EXPECT_EQ(Texts(), "junk; NO_SUCH_SYMBOL; " + S(0));
}

TEST_F(UiMessages, ALaterHeaderEndsTheFile) {
  Write("end.txt", S(0) + "=first\n[Other]\n" + S(1) + "=never read\n");
  ASSERT_TRUE(vek::load_ui_messages("end.txt"));
  EXPECT_STREQ(Message(0), "first\n");
  EXPECT_EQ(Message(1), nullptr);
  // A second header also ends it.
  Write("two.txt", "[One]\n[Two]\n" + S(2) + "=never read\n");
  ASSERT_TRUE(vek::load_ui_messages("two.txt"));
  EXPECT_EQ(Message(2), nullptr);
  EXPECT_EQ(Last(), 0u);
}

TEST_F(UiMessages, EveryRowInTableOrderAndOutOfIt) {
  const size_t rows = vek::error_table_rows();
  std::string file;
  for (size_t i = 0; i < rows; ++i) file += S(i) + " = m" + std::to_string(i) + "\n";
  file += "NOT_A_ROW=x\n";
  Write("all.txt", file);
  ASSERT_TRUE(vek::load_ui_messages("all.txt"));
  for (size_t i = 0; i < rows; ++i) ASSERT_EQ(std::string(Message(i)), "m" + std::to_string(i) + "\n") << i;
  free_UIlang_strings();
  for (size_t i = 0; i < rows; ++i) ASSERT_EQ(Message(i), nullptr) << i;
  // Backwards, so that every lookup wraps around the table.
  file.clear();
  for (size_t i = rows; i-- > 0;) file += S(i) + "\t'r" + std::to_string(i) + "'\n";
  Write("back.txt", file);
  ASSERT_TRUE(vek::load_ui_messages("back.txt"));
  for (size_t i = 0; i < rows; ++i) ASSERT_EQ(std::string(Message(i)), "r" + std::to_string(i)) << i;
  EXPECT_EQ(Last(), API_FILEFORMAT_ERR);  // NOT_A_ROW, from the first file
}

TEST_F(UiMessages, LongLinesAreReadWhole) {
  // Far beyond one read chunk: the buffer grows until the line feed.
  const std::string longValue(200000, 'v');
  Write("long.txt", S(0) + "=" + longValue + "\n" + S(1) + "=after\n");
  ASSERT_TRUE(vek::load_ui_messages("long.txt"));
  ASSERT_NE(Message(0), nullptr);
  EXPECT_EQ(std::string(Message(0)), longValue + "\n");
  EXPECT_STREQ(Message(1), "after\n");
}

TEST_F(UiMessages, ALineBeyondAFailedGrowthKeepsWhatFits) {
  const std::string longValue(200000, 'v');
  Write("long.txt", S(0) + "=" + longValue + "\n" + S(1) + "=after\n");
  ReportCapture reports;
  {
    HeapFault fault(HeapFault::kRealloc);
    ASSERT_TRUE(vek::load_ui_messages("long.txt"));
  }
  ASSERT_NE(Message(0), nullptr);
  const std::string kept = Message(0);
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), longValue.size());
  EXPECT_EQ(kept.find_first_not_of('v'), std::string::npos);
  EXPECT_STREQ(Message(1), "after\n");  // the rest of the cut line is dropped, not parsed
  const auto texts = reports.Take();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "buff_r added"), texts.end());
}

TEST_F(UiMessages, AMissingFileLeavesNoTrace) {
  _kVekSetError(FILE_SEEK_ERR, 0, "before", kVekErrSilent, "test", 1);
  EXPECT_FALSE(vek::load_ui_messages("missing.txt"));
  load_UIlang_strings("qq");  // no such file in the data folder
  EXPECT_EQ(Last(), FILE_SEEK_ERR);
  EXPECT_EQ(Texts(), "before");
  for (size_t i = 0; i < vek::error_table_rows(); ++i) ASSERT_EQ(Message(i), nullptr);
}

}  // namespace
