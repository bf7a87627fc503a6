// Markers: activation, the begin and end lines in the log file with their
// variables, times and heap notes, the indent of the lines between them, and
// the scoped marker.
#include <gtest/gtest.h>

#include <string>

#include "LogMarker.h"
#include "LogTestUtil.h"
#include "logman/LogCalls.h"

using logtest::Body;
using logtest::ReadFile;

namespace {

// The format puts the level first, so ordinary lines differ visibly from marker lines. In "core",
// "off" and "disabled" are defined but cannot be activated, one for want of a state and one
// because it is inactive. "sleepy" has an active marker in a sleeping module, which separates the
// state of a module from that of its markers.
const char kConfig[] =
    "logfilename = test.log\n"
    "messageformat = level \" \" message crnl\n"
    "loglevel = error\n"
    "begin_moduledef name = core\n"
    "  begin_marker name = step state = active options = timing indent var_int count var_string who "
    "end_marker\n"
    "  begin_marker name = plain state = active var_int count var_string who end_marker\n"
    "  begin_marker name = heap state = active options = memusage memcheck end_marker\n"
    "  begin_marker name = nest state = active options = indent end_marker\n"
    "  begin_marker name = off end_marker\n"
    "  begin_marker name = disabled state = inactive end_marker\n"
    "end_moduledef\n"
    "begin_moduledef name = sleepy state = sleep\n"
    "  begin_marker name = m state = active end_marker\n"
    "end_moduledef\n";

// Tests set this value by hand, so start and elapsed times in the log are exact numbers.
uint32_t g_tick = 0;
uint32_t FakeTick() noexcept { return g_tick; }

class MarkersTest : public logtest::ManagerFixture {
 protected:
  void SetUp() override {
    Load(kConfig);
    g_tick = 0;
    // The call table outlives the test, so a replaced entry would reach later tests if TearDown
    // did not put it back.
    vek::log::log_calls().tick = &FakeTick;
    m_core = Module("core");
    ASSERT_NE(nullptr, m_core);
  }
  void TearDown() override {
    // The defaults are restored first, so the base class already cleans up with the real calls.
    vek::log::log_calls() = vek::log::default_log_calls();
    ManagerFixture::TearDown();
  }
  std::string Log() { return Body(ReadFile("test.log")); }

  ILogModule* m_core = nullptr;
};

TEST_F(MarkersTest, OnlyActiveDefinedMarkersActivate) {
  struct Case {
    int line;
    const char* name;
  };
  const Case kNothing[] = {{__LINE__, "off"},  // no state statement
                           {__LINE__, "disabled"},
                           {__LINE__, "unknown"},
                           {__LINE__, nullptr}};
  for (const Case& c : kNothing) {
    // The trace shows the table line of a failing case, which also identifies the one with the
    // null name.
    SCOPED_TRACE(c.line);
    // 0 means that nothing was activated. Begin and end calls for such a name are harmless and
    // write nothing, so callers need not check the result first.
    EXPECT_EQ(0, m_core->ActivateMarker(c.name));
    m_core->MarkerBegin(c.name, "f.src", 1);
    m_core->MarkerEnd(c.name, "f.src", 2);
  }
  // A defined marker that this thread did not activate writes nothing either.
  m_core->MarkerBegin("plain", "f.src", 3);
  EXPECT_EQ("", Log());

  int first = m_core->ActivateMarker("PLAIN");  // names are looked up lower-cased
  int second = m_core->ActivateMarker("plain");
  EXPECT_GT(first, 0);
  // Activating a marker again hands out a new, higher id instead of returning the one it already
  // had.
  EXPECT_GT(second, first);
}

TEST_F(MarkersTest, BeginAndEndLinesWithTimesAndIndent) {
  ASSERT_NE(0, m_core->ActivateMarker("step"));
  g_tick = 100;
  m_core->MarkerBegin("step", "f.src", 10);
  m_core->Print(2, "f.src", 11, "inside\nsecond");
  g_tick = 130;
  m_core->MarkerEnd("step", "f.src", 12);
  m_core->Print(2, "f.src", 13, "after");
  EXPECT_EQ(
      "<MARKER_BEGIN> step  count: 0 who: ???\n"
      "    Start time: 100\n"
      "    Error inside\n"
      "    second\n"
      "<MARKER_END> step  count: 0 who: ???\n"
      "    Elapsed time: 30\n"
      "Error after\n",
      Log());
}

TEST_F(MarkersTest, MarkerLinesSkipTheFormatAndTheLevelTest) {
  // The threshold is "error" and the format adds a level: marker texts get neither
  // a level test nor a format.
  ASSERT_NE(0, m_core->ActivateMarker("plain"));
  m_core->MarkerBegin("plain", "f.src", 1);
  m_core->MarkerEnd("plain", "f.src", 2);
  // The line breaks belong to the marker texts themselves, as the configured format with its crnl
  // is not applied to them.
  EXPECT_EQ("<MARKER_BEGIN> plain  count: 0 who: ???\n<MARKER_END> plain  count: 0 who: ???\n", Log());
}

TEST_F(MarkersTest, MarkerVariablesOfTheActivation) {
  m_core->SetMarkerVarInt("plain", "count", 3);  // not activated yet: nothing
  ASSERT_NE(0, m_core->ActivateMarker("plain"));
  m_core->SetMarkerVarInt("plain", "count", 4);
  m_core->SetMarkerVarString("plain", "WHO", "me");
  m_core->SetMarkerVarDouble("plain", "count", 9.5);  // wrong type: nothing
  m_core->SetMarkerVarBool("plain", "nobody", true);  // no such variable: nothing
  m_core->MarkerBegin("plain", "f.src", 1);
  m_core->SetMarkerVarString("plain", "who", nullptr);
  m_core->MarkerEnd("plain", "f.src", 2);
  EXPECT_EQ("<MARKER_BEGIN> plain  count: 4 who: me\n<MARKER_END> plain  count: 4 who: ???\n", Log());
}

TEST_F(MarkersTest, HeapNotes) {
  ASSERT_NE(0, m_core->ActivateMarker("heap"));
  m_core->MarkerBegin("heap", "f.src", 1);
  m_core->MarkerEnd("heap", "f.src", 2);
  EXPECT_EQ(
      "<MARKER_BEGIN> heap \n    Current heap load: ???\n    Heap status: OK\n"
      "<MARKER_END> heap \n    Heap load difference: ???\n    Heap status: OK\n",
      Log());
}

// Each unpaired call still writes its line, but only a real change between open and closed moves
// the depth. The depth runs 0 after the lone end, 1 after "step", 2 after the first "nest", still
// 2 after the second, 1 after its end, still 1 after the extra end, and 0 when "step" closes.
TEST_F(MarkersTest, UnpairedCallsDoNotShiftTheIndent) {
  ASSERT_NE(0, m_core->ActivateMarker("nest"));
  ASSERT_NE(0, m_core->ActivateMarker("step"));
  m_core->MarkerEnd("nest", "f.src", 1);  // an end without a begin
  m_core->MarkerBegin("step", "f.src", 2);
  m_core->MarkerBegin("nest", "f.src", 3);
  m_core->MarkerBegin("nest", "f.src", 4);  // a second begin of an open marker
  m_core->Print(2, "f.src", 5, "deep");
  m_core->MarkerEnd("nest", "f.src", 6);
  m_core->Print(2, "f.src", 7, "one level");
  m_core->MarkerEnd("nest", "f.src", 8);  // already closed: the depth stays
  // The fake tick is never moved in this test, so the elapsed time is 0.
  m_core->MarkerEnd("step", "f.src", 9);
  m_core->Print(2, "f.src", 10, "outside");
  EXPECT_EQ(
      "<MARKER_END> nest \n"
      "<MARKER_BEGIN> step  count: 0 who: ???\n    Start time: 0\n"
      "    <MARKER_BEGIN> nest \n"
      "        <MARKER_BEGIN> nest \n"
      "        Error deep\n"
      "    <MARKER_END> nest \n"
      "    Error one level\n"
      "    <MARKER_END> nest \n"
      "<MARKER_END> step  count: 0 who: ???\n    Elapsed time: 0\n"
      "Error outside\n",
      Log());
}

TEST_F(MarkersTest, MarkersWriteOnSleepingModulesButNotWhileDisabled) {
  ILogModule* sleepy = Module("sleepy");
  ASSERT_NE(nullptr, sleepy);
  ASSERT_NE(0, sleepy->ActivateMarker("m"));
  // Sleep silences ordinary output but not markers, so this begin line is written.
  sleepy->MarkerBegin("m", "f.src", 1);
  EXPECT_EQ(S_OK, m_manager->Disable());
  // The end line is lost, not held back: enabling the manager again does not bring it out.
  sleepy->MarkerEnd("m", "f.src", 2);
  EXPECT_EQ(S_OK, m_manager->Enable());
  EXPECT_EQ("<MARKER_BEGIN> m \n", Log());
}

// One marker is only activated and the other is also open with an indent. Forgetting the thread
// drops both without writing an end line. The indent of the open one must be taken back as well,
// or every later line would stay four spaces too deep.
TEST_F(MarkersTest, ForgetThreadEndsTheActivationsAndTheirIndent) {
  ASSERT_NE(0, m_core->ActivateMarker("plain"));
  ASSERT_NE(0, m_core->ActivateMarker("nest"));
  m_core->MarkerBegin("nest", "f.src", 1);
  EXPECT_EQ(S_OK, m_core->ForgetThread());
  m_core->MarkerBegin("plain", "f.src", 2);
  m_core->MarkerEnd("nest", "f.src", 3);
  m_core->Print(2, "f.src", 4, "not indented");
  EXPECT_EQ("<MARKER_BEGIN> nest \nError not indented\n", Log());
}

TEST_F(MarkersTest, ScopedMarkerWritesTheEndLine) {
  {
    CWFMarker unused;  // id 0: nothing at the end of the scope
    // Init stores the module and the name but activates nothing. Only a non-zero id makes the
    // destructor write an end line.
    unused.Init(m_core, "plain");
    EXPECT_STREQ("plain", unused.GetName());
    EXPECT_EQ(0, unused.GetID());
  }
  {
    CWFMarker marker;
    marker.Init(m_core, "plain");
    marker.SetID(m_core->ActivateMarker("plain"));
    EXPECT_NE(0, marker.GetID());
    // The object does not write the begin line; the caller still does that itself.
    m_core->MarkerBegin("plain", "f.src", 1);
    m_core->Print(1, "f.src", 2, "work");
  }
  // Printed after the scope, so the end line has to appear between "work" and "done".
  m_core->Print(1, "f.src", 3, "done");
  EXPECT_EQ(
      "<MARKER_BEGIN> plain  count: 0 who: ???\n"
      "<FATAL_ERROR> Fatal error work\n"
      "<MARKER_END> plain  count: 0 who: ???\n"
      "<FATAL_ERROR> Fatal error done\n",
      Log());

  CWFMarker cut;
  const std::string longName(200, 'n');
  // The name is copied into limited room: of 200 characters 126 remain. A null module is accepted
  // here.
  cut.Init(nullptr, longName.c_str());
  EXPECT_EQ(std::string(126, 'n'), cut.GetName());
  // A non-zero id would normally call for an end line, so the destructor has to check the module
  // too.
  cut.SetID(5);  // no module: nothing to end
}

}  // namespace
