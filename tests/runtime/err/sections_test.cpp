// The XML error trace and error sections: start tags written on first use,
// empty elements, level mismatches, resets, and well-formedness checked by
// xmllint.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "RmErrRec.h"
#include "VekErr.h"
#include "common/FakeLogModule.h"
#include "runtime/err/ErrState.h"

namespace {

// The tests open and close sections around recorded errors and compare the thread's XML trace with
// the exact expected text. A start returns the new nesting level, and a stop takes the level to
// close. Start tags are held back until something inside is written, so sections without content
// normally leave no trace. Several results are also passed to xmllint, and some tests check the
// messages logged when levels do not match.
class Sections : public ::testing::Test {
 protected:
  void SetUp() override { kVekResetErrorsAndLevels(); }
  void TearDown() override { kVekResetErrorsAndLevels(); }

  // True when the trace, wrapped in one root element, is well-formed XML.
  static bool WellFormed(const std::string& xml) {
    const std::string path = std::string(std::getenv("VEK_TEST_SCRATCH")) + "/trace.xml";
    // The root element is needed because a trace may hold several top-level elements. The
    // temporary stream closes at the end of this statement, so the file is complete before xmllint
    // reads it.
    std::ofstream(path, std::ios::trunc) << "<root>\n" << xml << "\n</root>\n";
    // A missing xmllint also gives a non-zero status and so counts as malformed.
    return std::system(("xmllint --noout " + path).c_str()) == 0;
  }
};

constexpr VEKERR kErr = FILE_NOTFOUND_ERR;  // "0x8004c104", FILE_NOTFOUND_ERR
constexpr VEKERR kWarn = API_CRYPT_MISS_WARN;

TEST_F(Sections, ElementsAndNestedSections) {
  _kVekSetError(kErr, 0, "a<b & \"c\"", 0, "f", 1);
  int outer = kVekStartErrorSection("load", "file=\"x.ini\"");
  int inner = kVekStartErrorSection("line", nullptr);
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(inner, 2);
  _kVekSetError(kWarn, 0x21, nullptr, 0, "f", 1);
  // Raw text goes into the element as it stands, so it must already be a valid attribute; ordinary
  // text is escaped and placed in str.
  _kVekSetError(kErr, 0, "detail=\"raw\"", kVekErrRawXml, "f", 1);
  kVekStopErrorSection(inner, false);
  _kVekSetError(0x8004C4FFu, 0, nullptr, 0, "f", 1);  // not in the table: no symbol
  kVekStopErrorSection(outer, false);
  // Tags are indented by one space per level, and elements by the level of the section they are
  // in: the last error, recorded at level 1, has one space.
  const std::string want =
      "<error code=\"0x8004c104\" sym=\"FILE_NOTFOUND_ERR\" str=\"a&lt;b &amp; &quot;c&quot;\"/>\n"
      " <load file=\"x.ini\">\n"
      "  <line>\n"
      "  <warning code=\"0x4c41c\" sym=\"API_CRYPT_MISS_WARN\" ext=\"0x21\"/>\n"
      "  <error code=\"0x8004c104\" sym=\"FILE_NOTFOUND_ERR\" detail=\"raw\"/>\n"
      "  </line>\n"
      " <error code=\"0x8004c4ff\"/>\n"
      " </load>";
  EXPECT_EQ(ThreadXml(), want);
  EXPECT_TRUE(WellFormed(ThreadXml()));
  EXPECT_EQ(ThreadError().m_Section.m_Level, 0);
}

TEST_F(Sections, UnusedSectionsShowOnlyWhenWrittenEmpty) {
  _kVekSetError(kErr, 0, nullptr, 0, "f", 1);
  const std::string before = ThreadXml();
  int level = kVekStartErrorSection("quiet", "k=\"v\"");
  kVekStopErrorSection(level, false);
  EXPECT_EQ(ThreadXml(), before);
  int outer = kVekStartErrorSection("outer", nullptr);
  // The leading space in the attributes is not doubled in the output.
  level = kVekStartErrorSection("empty", " k=\"v\"");
  kVekStopErrorSection(level, true);
  kVekStopErrorSection(outer, false);
  // Writing the empty element also forces out the start tag of the outer section, which had been
  // held back until then.
  EXPECT_EQ(ThreadXml(), before + "\n <outer>\n  <empty k=\"v\"/>\n </outer>");
  EXPECT_TRUE(WellFormed(ThreadXml()));
}

TEST_F(Sections, StoppingAnOuterLevelClosesTheInnerOnes) {
  FakeLogModule log(VEKMOD_DEFAULT);
  kVekStartErrorSection("a", nullptr);
  kVekStartErrorSection("b", nullptr);
  kVekStartErrorSection("c", nullptr);
  _kVekSetError(kErr, 0, nullptr, 0, "f", 1);
  // Level 1 is stopped while 3 is open, so c, b and a are closed in that order. The mismatch is
  // logged once, not once per closed section.
  kVekStopErrorSection(1, false);
  EXPECT_EQ(ThreadXml(),
            " <a>\n  <b>\n   <c>\n   <error code=\"0x8004c104\" sym=\"FILE_NOTFOUND_ERR\"/>\n   </c>\n  "
            "</b>\n </a>");
  EXPECT_EQ(ThreadError().m_Section.m_Level, 0);
  EXPECT_TRUE(WellFormed(ThreadXml()));
  std::vector<FakeLogModule::Line> lines = log.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "XMLLEVEL 3 not matching section 1");
  EXPECT_EQ(lines[0].level, llError);
}

TEST_F(Sections, StoppingALevelThatIsNotOpenChangesNothing) {
  FakeLogModule log(VEKMOD_DEFAULT);
  kVekStopErrorSection(1, true);  // nothing open
  EXPECT_EQ(ThreadError().m_Section.m_Level, 0);
  EXPECT_EQ(ThreadXml(), "");
  int level = kVekStartErrorSection("only", nullptr);
  // Level 3 is above the open level 1, so nothing is closed, and the log names both numbers.
  kVekStopErrorSection(level + 2, true);  // not open: the open one stays
  EXPECT_EQ(ThreadError().m_Section.m_Level, level);
  EXPECT_EQ(ThreadXml(), "");
  EXPECT_EQ(log.TakeTexts(), (std::vector<std::string>{"XMLLEVEL 0 not matching section 1",
                                                       "XMLLEVEL 1 not matching section 3"}));
  // The section can still be closed normally after the rejected stop.
  kVekStopErrorSection(level, true);
  EXPECT_EQ(ThreadXml(), " <only/>");
}

TEST_F(Sections, ResetKeepsTheTraceWellFormed) {
  kVekStartErrorSection("outer", nullptr);
  kVekStartErrorSection("inner", nullptr);
  _kVekSetError(kErr, 0, nullptr, 0, "f", 1);
  kVekResetErrors();  // the trace is emptied while both sections stay open
  EXPECT_EQ(ThreadXml(), "");
  EXPECT_EQ(ThreadError().m_First, 0u);
  EXPECT_EQ(ThreadError().m_Section.m_Level, 2);
  // After the reset the start tags count as unwritten, so this record writes both again. Otherwise
  // the stop below would add end tags that have no start.
  _kVekSetError(kErr, 0, nullptr, 0, "f", 1);
  kVekStopErrorSection(1, false);
  EXPECT_EQ(
      ThreadXml(),
      " <outer>\n  <inner>\n  <error code=\"0x8004c104\" sym=\"FILE_NOTFOUND_ERR\"/>\n  </inner>\n </outer>");
  EXPECT_TRUE(WellFormed(ThreadXml()));
}

TEST_F(Sections, ResetWithLevelsClosesEverything) {
  kVekStartErrorSection("a", "x=\"1\"");
  kVekStartErrorSection("b", nullptr);
  kVekResetErrorsAndLevels();
  EXPECT_EQ(ThreadError().m_Section.m_Level, 0);
  EXPECT_EQ(ThreadError().m_Section.m_Next, nullptr);
  // With no section left open, numbering begins again at 1.
  EXPECT_EQ(kVekStartErrorSection("c", nullptr), 1);
}

TEST_F(Sections, NamelessSectionNestsWithoutTags) {
  FakeLogModule log(VEKMOD_DEFAULT);
  int outer = kVekStartErrorSection("named", nullptr);
  // A section without a name still takes level 2, so the inner one is indented by three spaces,
  // but its attributes are dropped.
  int blank = kVekStartErrorSection(nullptr, "ignored=\"1\"");
  int inner = kVekStartErrorSection("inner", nullptr);
  EXPECT_EQ(blank, 2);
  EXPECT_EQ(inner, 3);
  _kVekSetError(kErr, 0, nullptr, 0, "f", 1);
  kVekStopErrorSection(inner, false);
  // Asking for an empty element has no effect here, as there is no name to write.
  kVekStopErrorSection(blank, true);
  kVekStopErrorSection(outer, false);
  EXPECT_EQ(ThreadXml(),
            " <named>\n   <inner>\n   <error code=\"0x8004c104\" sym=\"FILE_NOTFOUND_ERR\"/>\n   </inner>\n "
            "</named>");
  EXPECT_TRUE(WellFormed(ThreadXml()));
  EXPECT_EQ(log.TakeTexts(), std::vector<std::string>{"XMLLEVEL not zero"});
}

TEST_F(Sections, DeepCopyIsIndependent) {
  kVekStartErrorSection("a", "k=\"1\"");
  kVekStartErrorSection("b", nullptr);
  APIERROR copy;
  FirstErrorInheritsFromSecond(copy, ThreadError());
  // Closing the live sections must not touch the copy: nodes or strings shared between the two
  // would show up in the checks below.
  kVekStopErrorSection(1, true);
  ASSERT_EQ(copy.m_Section.m_Level, 2);
  ASSERT_NE(copy.m_Section.m_Next, nullptr);
  EXPECT_STREQ(copy.m_Section.m_Name, "b");
  EXPECT_STREQ(copy.m_Section.m_Next->m_Name, "a");
  EXPECT_STREQ(copy.m_Section.m_Next->m_Attributes, "k=\"1\"");
}

}  // namespace
