// Error recording: first and last codes, joined texts, the text-length flag, the
// error log line, and saving and restoring the thread's state.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "RmErrRec.h"
#include "VekErr.h"
#include "common/FakeLogModule.h"
#include "runtime/err/ErrState.h"

namespace {

// The tests record codes through _kVekSetError and then read the calling thread's error state:
// first and last code, extra code, joined text and XML trace. That state outlives a single test,
// so the fixture resets it, with its open sections, before and after each one. The later tests
// save, restore and copy the whole state.
class Record : public ::testing::Test {
 protected:
  void SetUp() override { kVekResetErrorsAndLevels(); }
  void TearDown() override { kVekResetErrorsAndLevels(); }
};

constexpr VEKERR kWarn = API_CRYPT_MISS_WARN;
constexpr VEKERR kErrA = FILE_NOTFOUND_ERR;
constexpr VEKERR kErrB = FILE_OPEN_ERR;

TEST_F(Record, FirstAndLastCodes) {
  struct Step {
    VEKERR code;
    int ext;
  };
  struct Case {
    int line;
    std::vector<Step> steps;
    VEKERR first, last;
    uint32_t ext;
  };
  // The first code is the first error if there is one, otherwise the first warning: a later error
  // replaces a warning, but a warning never replaces an error. The extra code goes with the first
  // code, so warning 1 then error 2 gives 2, while error 3 then warning 4 keeps 3. Code 0 records
  // nothing, not even its extra code.
  const Case cases[] = {
      {__LINE__, {{kWarn, 1}, {kErrA, 2}}, kErrA, kErrA, 2},
      {__LINE__, {{kErrA, 3}, {kWarn, 4}}, kErrA, kWarn, 3},
      {__LINE__, {{kErrA, 5}, {kErrB, 6}}, kErrA, kErrB, 5},
      {__LINE__, {{kWarn, 7}, {FILE_NOMORE_WARN, 8}}, kWarn, FILE_NOMORE_WARN, 7},
      {__LINE__, {{0, 9}}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    kVekResetErrorsAndLevels();
    for (const Step& s : c.steps) EXPECT_EQ(_kVekSetError(s.code, s.ext, nullptr, 0, "f", 1), s.code);
    EXPECT_EQ(ThreadError().m_First, c.first) << "line " << c.line;
    EXPECT_EQ(ThreadError().m_Last, c.last) << "line " << c.line;
    EXPECT_EQ(ThreadError().m_Ext, c.ext) << "line " << c.line;
  }
}

TEST_F(Record, RepeatedCodeWithoutTextIsRecordedOnce) {
  _kVekSetError(kErrA, 0, nullptr, 0, "f", 1);
  const std::string once = ThreadXml();
  _kVekSetError(kErrB, 0, nullptr, 0, "f", 1);
  const std::string twice = ThreadXml();
  _kVekSetError(kErrA, 0, nullptr, 0, "f", 1);  // equals the first code
  // The repeat adds no element to the trace, but it still becomes the last code.
  EXPECT_EQ(ThreadXml(), twice);
  EXPECT_EQ(ThreadError().m_Last, kErrA);
  _kVekSetError(kErrA, 0, nullptr, 0, "f", 1);  // equals the last code
  EXPECT_EQ(ThreadXml(), twice);
  EXPECT_NE(once, twice);
  // A new section makes the state fresh: the same code is recorded again.
  kVekStartErrorSection("s", nullptr);
  _kVekSetError(kErrA, 0, nullptr, 0, "f", 1);
  EXPECT_NE(ThreadXml(), twice);
}

TEST_F(Record, TextJoin) {
  struct Case {
    int line;
    std::vector<const char*> texts;
    int mode;
    std::string want;
  };
  // In mode 0 a text is dropped if it equals the first or the last part already joined; in mode 1
  // it is kept. Whole parts are compared, so "A" is added after "AB" or "BA". A repeat of a middle
  // part is not noticed, hence "A; B; C; B". An empty text adds no separator.
  const Case cases[] = {
      {__LINE__, {"A", "B", "A"}, 0, "A; B"},
      {__LINE__, {"A", "B", "A"}, 1, "A; B; A"},
      {__LINE__, {"A", "B", "B"}, 0, "A; B"},
      {__LINE__, {"A", "A"}, 0, "A"},
      {__LINE__, {"AB", "A"}, 0, "AB; A"},
      {__LINE__, {"BA", "A"}, 0, "BA; A"},
      {__LINE__, {"x", "longer than all"}, 0, "x; longer than all"},
      {__LINE__, {"A", "B", "C", "B"}, 0, "A; B; C; B"},
      {__LINE__, {"A", "", "B"}, 0, "A; B"},
  };
  for (const Case& c : cases) {
    kVekResetErrorsAndLevels();
    for (const char* t : c.texts) _kVekSetError(kErrA, 0, t, c.mode, "f", 1);
    EXPECT_EQ(ThreadText(), c.want) << "line " << c.line;
  }
}

// A caller may hand back a text it read from the thread's own state; growing
// the joined texts or the trace must not leave that text behind. Each case runs
// on a thread of its own, whose buffers start small and so have to grow.
TEST_F(Record, TextTakenFromTheStateItself) {
  struct Outcome {
    std::string text, xml;
  };
  auto on_fresh_thread = [](auto steps) {
    Outcome out;
    std::thread([&] {
      steps();
      out = {ThreadText(), ThreadXml()};
    }).join();
    return out;
  };
  const std::string first(150, 'x');
  auto record = [](VEKERR code, int arg, const char* text, int mode) { _kVekSetError(code, arg, text, mode, "f", 1); };

  // The whole joined text again, raw: compared with the same call on a copy.
  auto whole = [&](bool copy) {
    return on_fresh_thread([&] {
      record(kErrA, 0, first.c_str(), 0);
      const std::string own = ThreadText();
      record(kErrB, 0, copy ? own.c_str() : ThreadError().m_Text.str(), 1);
    });
  };
  const Outcome want = whole(true), got = whole(false);
  EXPECT_EQ(got.text, want.text);
  EXPECT_EQ(got.xml, want.xml);

  // A middle part of the joined texts, marked by the length flag.
  Outcome middle = on_fresh_thread([&] {
    for (const char* t : {"head", first.c_str(), "tail"}) record(kErrA, 0, t, 0);
    record(kErrB | VEK_ERR_TEXTLEN_FLAG, static_cast<int>(first.size()), ThreadError().m_Text.str() + 6, 0);
  });
  EXPECT_EQ(middle.text, "head; " + first + "; tail; " + first);

  // The trace itself as a raw text.
  std::string xml_before;
  Outcome trace = on_fresh_thread([&] {
    record(kErrA, 0, first.c_str(), 0);
    xml_before = ThreadXml();
    record(kErrB, 0, ThreadError().m_Xml.str(), 1);
  });
  EXPECT_EQ(trace.text, first + "; " + xml_before);
  EXPECT_NE(trace.xml.find(" " + xml_before + "/>"), std::string::npos);
}

TEST_F(Record, TextLengthFlag) {
  struct Case {
    int line;
    const char* text;
    int arg;
    std::string want_text;
    uint32_t want_ext;
  };
  // With the flag set and a text given, the argument is a length and the extra code stays 0. Zero
  // and negative lengths give an empty text.
  const Case cases[] = {
      {__LINE__, "abcdef", 3, "abc", 0}, {__LINE__, "abcdef", 0, "", 0},
      {__LINE__, "abcdef", -5, "", 0},   {__LINE__, "ab", 10, "ab", 0},  // the text ends before the length
      {__LINE__, nullptr, 7, "", 7},  // without a text the argument is the extra code
  };
  for (const Case& c : cases) {
    kVekResetErrorsAndLevels();
    // The flag is stripped before the code is stored or returned.
    EXPECT_EQ(_kVekSetError(kErrA | VEK_ERR_TEXTLEN_FLAG, c.arg, c.text, 0, "f", 1), kErrA)
        << "line " << c.line;
    EXPECT_EQ(ThreadError().m_First, kErrA) << "line " << c.line;
    EXPECT_EQ(ThreadError().m_Last, kErrA) << "line " << c.line;
    EXPECT_EQ(ThreadError().m_Ext, c.want_ext) << "line " << c.line;
    EXPECT_EQ(ThreadText(), c.want_text) << "line " << c.line;
  }
  // Without the flag nothing remains but code 0, which is returned.
  EXPECT_EQ(_kVekSetError(VEK_ERR_TEXTLEN_FLAG, 2, "ab", 0, "f", 1), 0u);
}

TEST_F(Record, EndOfListWarningJoinsTextButSkipsTheTrace) {
  for (VEKERR code :
       {FILE_NOMORE_WARN, CHR_NOMORE_WARN, IMG_NOMORE_WARN, SPL_NOMORE_WARN, YORN_NOMORE_WARN}) {
    kVekResetErrorsAndLevels();
    _kVekSetError(code, 0, "done", 0, "f", 1);
    EXPECT_EQ(ThreadText(), "done");
    // These codes say that a list has ended; they update the last code and the text but add no
    // element to the trace.
    EXPECT_EQ(ThreadXml(), "");
    EXPECT_EQ(ThreadError().m_Last, code);
  }
}

TEST_F(Record, ErrorLineGoesToTheKernelModule) {
  FakeLogModule log(VEKMOD_KERNEL_API);
  // The quotes and the %s must come out unchanged, so the text may not be used as a format string.
  _kVekSetError(kErrA, 0, "no such \"file\" %s", 0, "Vekfile", 1234);
  _kVekSetError(kWarn, 0, "a warning", 0, "Vekfile", 1);          // warnings are not logged
  _kVekSetError(kErrB, 0, "quiet", kVekErrSilent, "Vekfile", 1);  // nor silent records
  _kVekSetError(0x8004C4FFu, 0, nullptr, 0, nullptr, -7);         // not in the table
  std::vector<FakeLogModule::Line> lines;
  // Other levels reach the same module, so only error lines are counted.
  for (FakeLogModule::Line& l : log.Take())
    if (l.level == llError) lines.push_back(l);  // trace lines are level 6
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text,
            "Vekfile(1234):error code = 0X8004C104 (FILE_NOTFOUND_ERR) \"no such \"file\" %s\"\n");
  EXPECT_EQ(lines[0].level, llError);
  EXPECT_EQ(lines[0].line, 84);
  EXPECT_EQ(lines[1].text, "(-7):error code = 0X8004C4FF ((null)) \"\"\n");
}

TEST_F(Record, SaveAndRestoreRoundTrip) {
  kVekStartErrorSection("outer", "a=\"1\"");
  _kVekSetError(kWarn, 4, "first", 0, "f", 1);
  kVekStartErrorSection("inner", nullptr);
  _kVekSetError(kErrB, 0, "second", 0, "f", 1);
  const APIERROR before = ThreadError();

  // Saving also clears the live codes. The calls up to the restore then change code, text and
  // sections, so the checks below would notice anything the restore failed to bring back.
  void* saved = kVekSaveError();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(ThreadError().m_Last, 0u);
  _kVekSetError(kErrA, 0, "inner failure", 0, "f", 1);
  kVekStopErrorSection(1, false);
  kVekStartErrorSection("other", nullptr);
  kVekRestoreError(saved);
  // The pointer is taken by reference and set to null, so the same copy cannot be restored twice
  // through it.
  EXPECT_EQ(saved, nullptr);

  const APIERROR& now = ThreadError();
  EXPECT_EQ(now.m_First, before.m_First);
  EXPECT_EQ(now.m_Last, before.m_Last);
  EXPECT_EQ(now.m_Ext, before.m_Ext);
  EXPECT_EQ(ThreadText(), std::string(before.m_Text.str()));
  EXPECT_EQ(ThreadXml(), std::string(before.m_Xml.str()));
  EXPECT_EQ(now.m_Section.m_Level, 2);
  // The state holds the innermost section directly, and m_Next leads outwards to the enclosing
  // one.
  ASSERT_NE(now.m_Section.m_Next, nullptr);
  EXPECT_STREQ(now.m_Section.m_Next->m_Name, "outer");

  // The restored sections close as the saved ones would have.
  kVekStopErrorSection(1, false);
  // Closing level 1 ends the inner section first. Both end tags fit because the restored sections
  // still know that their start tags have been written.
  EXPECT_EQ(ThreadXml(), std::string(before.m_Xml.str()) + "\n  </inner>\n </outer>");

  void* nothing = nullptr;
  kVekRestoreError(nothing);  // a null copy changes nothing
  EXPECT_EQ(ThreadError().m_Last, before.m_Last);
  void* forgotten = kVekSaveError();
  // A saved copy that will not be restored is given up this way, which also nulls the pointer.
  kVekForgetError(forgotten);
  EXPECT_EQ(forgotten, nullptr);
}

TEST_F(Record, SelfCopyKeepsTheState) {
  kVekStartErrorSection("s", nullptr);
  _kVekSetError(kErrA, 0, "text", 0, "f", 1);
  const std::string xml = ThreadXml();
  // Source and target are the same object here: a copy that cleared its target first would lose
  // the trace, the text and the section name.
  FirstErrorInheritsFromSecond(ThreadError(), ThreadError());
  EXPECT_EQ(ThreadXml(), xml);
  EXPECT_EQ(ThreadText(), "text");
  EXPECT_EQ(ThreadError().m_Section.m_Level, 1);
  EXPECT_STREQ(ThreadError().m_Section.m_Name, "s");
}

}  // namespace
