// API nesting depth, the module it picks, the reset of the outermost call, the four
// trace line kinds, and the silent recording of return codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "Engine/Include/ApiTrace.h"
#include "Engine/Include/RmTls.h"
#include "Engine/Include/VekErr.h"
#include "common/FakeLogModule.h"
#include "runtime/ApiNesting.h"

namespace {

// Checks how API nesting steers tracing and error recording for the calling thread. Opening a
// level raises the depth, picks a log module and, for an outermost call that asks for it, clears
// the error state; closing lowers the depth again. The fixture installs four fake modules, so a
// test can see which one was picked and what was written to it. Depth and error state live in the
// thread's record and outlast a test, so the teardown clears both.
char* Copy(const char* text) {
  char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
  std::strcpy(copy, text);
  return copy;
}

// Gives the calling thread codes, texts and two open sections, as recording would.
void DirtyErrorState() {
  APIERROR& error = GetRmTLSData()->m_Error;
  error.m_First = FILE_OPEN_ERR;
  error.m_Last = FILE_READ_ERR;
  error.m_Ext = 7;
  error.m_Text.set("failed");
  error.m_Xml.set("<s><error/>");
  auto* outer = static_cast<ERRSECTION*>(std::malloc(sizeof(ERRSECTION)));
  *outer = ERRSECTION{1, 1, nullptr, Copy("outer"), nullptr};
  // The head is overwritten without being released, so no section may be open when this runs. In
  // the nested case below, the outermost call has just emptied the chain.
  error.m_Section = ERRSECTION{2, 1, outer, Copy("inner"), Copy("a=\"1\"")};
  error.m_Fresh = 0;
  GetRmTLSData()->m_Reserved1 = 9;
}

class Trace : public ::testing::Test {
 protected:
  void TearDown() override {
    // Teardown also runs after a fatal assertion, so a test that stops between open and close
    // cannot pass its sections on to the next one.
    kVekResetErrorsAndLevels();
    *TLSRLogApiLevel() = 0;
  }
  FakeLogModule m_default{VEKMOD_DEFAULT};
  FakeLogModule m_kernel{VEKMOD_KERNEL_API};
  FakeLogModule m_outer{VEKMOD_OUTER_API};
  // Stands for an ordinary module id, neither the default nor an API one, to show when the
  // caller's own choice is honoured.
  FakeLogModule m_seven{7};
};

TEST_F(Trace, OutermostCallPicksTheApiModuleAndResetsWhenAsked) {
  DirtyErrorState();
  // Module 7 is asked for, but at depth 0 the kernel API module is used instead.
  EXPECT_EQ(open_apilevel(7, 1), &m_kernel);
  EXPECT_EQ(*TLSRLogApiLevel(), 1);
  const RMTLSDATA* record = GetRmTLSData();
  EXPECT_EQ(record->m_Error.m_First, 0u);
  EXPECT_EQ(record->m_Error.m_Last, 0u);
  EXPECT_EQ(record->m_Error.m_Ext, 0u);
  EXPECT_EQ(record->m_Error.m_Text.size(), 0u);
  EXPECT_EQ(record->m_Error.m_Xml.size(), 0u);
  EXPECT_EQ(record->m_Error.m_Section.m_Level, 0);
  EXPECT_EQ(record->m_Error.m_Section.m_Name, nullptr);
  // DirtyErrorState left this at 0, so the 1 comes from the reset itself.
  EXPECT_EQ(record->m_Error.m_Fresh, 1);
  EXPECT_EQ(record->m_Reserved1, 0u);

  // Nested: the module asked for, and nothing is reset.
  DirtyErrorState();
  // The arguments are the same as in the first call, so the depth alone accounts for the different
  // module and the skipped reset.
  EXPECT_EQ(open_apilevel(7, 1), &m_seven);
  EXPECT_EQ(*TLSRLogApiLevel(), 2);
  EXPECT_EQ(record->m_Error.m_First, FILE_OPEN_ERR);
  EXPECT_EQ(record->m_Error.m_Section.m_Level, 2);
  close_apilevel();
  close_apilevel();
  EXPECT_EQ(*TLSRLogApiLevel(), 0);
}

TEST_F(Trace, ModuleChoiceByDepth) {
  struct Case {
    int line;
    int depthBefore;
    int module;
    ILogModule* want;
  };
  // The outer API module is returned at both depths tried. Other ids give the kernel module at
  // depth 0, valid or not; deeper down they give their own module, or null when it is off or does
  // not exist.
  const Case kCases[] = {
      {__LINE__, 0, VEKMOD_OUTER_API, &m_outer},
      {__LINE__, 0, VEKMOD_DEFAULT, &m_kernel},
      {__LINE__, 0, 84, &m_kernel},
      {__LINE__, 0, 85, &m_kernel},
      {__LINE__, 1, VEKMOD_OUTER_API, &m_outer},
      {__LINE__, 1, VEKMOD_DEFAULT, &m_default},
      {__LINE__, 1, 84, nullptr},  // inside the table, but that module is off
      {__LINE__, 1, 85, nullptr},  // outside the table
      {__LINE__, 3, -1, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    *TLSRLogApiLevel() = c.depthBefore;
    EXPECT_EQ(open_apilevel(c.module, 0), c.want);
    EXPECT_EQ(*TLSRLogApiLevel(), c.depthBefore + 1);  // counted even when nothing is picked
    // The close is owed even when the open returned null, since the depth went up all the same.
    close_apilevel();
    EXPECT_EQ(*TLSRLogApiLevel(), c.depthBefore);
  }
}

TEST_F(Trace, AnExceptionThroughATracedFunctionLowersTheDepth) {
  auto traced = [] {
    // The destructor lowers the depth while the exception unwinds. Were it left at 1, later
    // outermost calls on this thread would count as nested and no longer reset the errors.
    CApiNesting nesting(VEKMOD_DEFAULT, true);
    throw std::runtime_error("inner failure");
  };
  EXPECT_THROW(traced(), std::runtime_error);
  EXPECT_EQ(*TLSRLogApiLevel(), 0);
}

TEST_F(Trace, LineKindsCarryTheIdTheNameAndTheSource) {
  GetRmTLSData()->m_SID = 12;
  CApiTrace trace(&m_seven, "kVekOpen", "Vekfile", 100);
  trace.Enter("%s, %d", "a.txt", 2);
  trace.At(120).Note("handle=%d", 5);
  // Return hands back S_OK although the code it traces is an error, so its result must not be
  // taken for that code. Fail writes the same text, but at the fatal level.
  EXPECT_EQ(trace.Return(FILE_NOTFOUND_ERR, 130), S_OK);
  trace.Fail(FILE_NOTFOUND_ERR, 140);
  GetRmTLSData()->m_SID = 0;

  const auto lines = m_seven.Take();
  ASSERT_EQ(lines.size(), 4u);
  const FakeLogModule::Line want[] = {
      {llTrace, "Vekfile", 100, "[12]>kVekOpen(a.txt, 2);"},
      {llTrace, "Vekfile", 120, "[12] kVekOpen:handle=5"},
      {llTrace, "Vekfile", 130, "[12] kVekOpen Return 0x8004c104"},
      {llFatalError, "Vekfile", 140, "[12] kVekOpen Return 0x8004c104"},
  };
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].level, want[i].level);
    EXPECT_EQ(lines[i].file, want[i].file);
    EXPECT_EQ(lines[i].line, want[i].line);
    EXPECT_EQ(lines[i].text, want[i].text);
  }
}

TEST_F(Trace, ReturnCodesRecordFirstAndLastSilently) {
  struct Case {
    int line;
    std::vector<VEKERR> codes;
    VEKERR first;
    VEKERR last;
  };
  // The last code follows each non-zero return. The first code stays once set, except that an
  // error replaces a warning: a warning then an error gives the error for both, while two warnings
  // keep the earlier one as first. The text length flag is stripped before the code is stored.
  const Case kCases[] = {
      {__LINE__,
       {FILE_NOMORE_WARN, FILE_OPEN_ERR},
       FILE_OPEN_ERR,
       FILE_OPEN_ERR},  // an error replaces a warning
      {__LINE__, {FILE_OPEN_ERR, FILE_NOMORE_WARN}, FILE_OPEN_ERR, FILE_NOMORE_WARN},
      {__LINE__, {FILE_OPEN_ERR, MEM_NOTENOUGH_ERR}, FILE_OPEN_ERR, MEM_NOTENOUGH_ERR},
      {__LINE__, {API_CRYPT_MISS_WARN, FILE_NOMORE_WARN}, API_CRYPT_MISS_WARN, FILE_NOMORE_WARN},
      {__LINE__, {FILE_OPEN_ERR, 0}, FILE_OPEN_ERR, FILE_OPEN_ERR},  // 0 records nothing
      {__LINE__, {FILE_OPEN_ERR | VEK_ERR_TEXTLEN_FLAG}, FILE_OPEN_ERR, FILE_OPEN_ERR},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // The first code depends on what was recorded before, so each row has to start from an empty
    // state.
    kVekResetErrorsAndLevels();
    for (VEKERR code : c.codes) return_apilevel(code);
    EXPECT_EQ(GetRmTLSData()->m_Error.m_First, c.first);
    EXPECT_EQ(GetRmTLSData()->m_Error.m_Last, c.last);
  }
  // Silent: no error line (the code lookup still writes its own trace lines).
  for (FakeLogModule* module : {&m_kernel, &m_default})
    for (const FakeLogModule::Line& line : module->Take()) EXPECT_EQ(line.level, llTrace) << line.text;
}

TEST_F(Trace, ResetErrorsKeepsSectionsButMarksThemUnwritten) {
  DirtyErrorState();
  kVekResetErrors();
  const APIERROR& error = GetRmTLSData()->m_Error;
  EXPECT_EQ(error.m_First, 0u);
  EXPECT_EQ(error.m_Last, 0u);
  EXPECT_EQ(error.m_Ext, 0u);
  EXPECT_STREQ(error.m_Text.str(), "");
  EXPECT_STREQ(error.m_Xml.str(), "");
  EXPECT_EQ(GetRmTLSData()->m_Reserved1, 0u);
  // Unlike the reset of an outermost call, this one keeps the chain, with its levels, names and
  // links intact.
  ASSERT_EQ(error.m_Section.m_Level, 2);
  EXPECT_STREQ(error.m_Section.m_Name, "inner");
  ASSERT_NE(error.m_Section.m_Next, nullptr);
  EXPECT_STREQ(error.m_Section.m_Next->m_Name, "outer");
  // The trace that held their start tags is gone, so both must write them again.
  EXPECT_EQ(error.m_Section.m_Open, 0);
  EXPECT_EQ(error.m_Section.m_Next->m_Open, 0);
  // Stays 0 here, whereas the reset by an outermost call sets it to 1.
  EXPECT_EQ(error.m_Fresh, 0);
}

}  // namespace
