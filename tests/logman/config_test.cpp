// The configuration reader: texts to the records they produce, or the line of
// the error that makes the whole load fail.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "logman/LogConfig.h"

using namespace vek::log;

namespace {

// Fixed inputs for the path words, so that expected file names can be written out in full. Each
// folder ends in a slash because the parts of a name are joined as they stand: usr_path, run and
// append_proc_name give /home/u/.local/share/runprog.
ConfigContext Context() {
  ConfigContext context;
  context.libraryFolder = "/opt/kit/lib/";
  context.userFolder = "/home/u/.local/share/";
  context.iniFolder = "/etc/kit/";
  context.processBaseName = "prog";
  context.processId = 4242;
  return context;
}

// The comparison is exact, so the name must be given as the reader stores it: a quoted "Mixed"
// keeps its capital. The pointer belongs to the configuration and lasts no longer than it. Checks
// dereference the result directly, so a case may ask only for modules its text defines.
const CLogParam* Module(const CLogConfig& config, const char* name) {
  for (auto& module : config.modules) {
    if (module->name == name) return module.get();
  }
  return nullptr;
}

// The configuration travels with the result code and the error, which keeps pointers from Module
// valid while a test holds this object.
struct Parsed {
  HRESULT hr;
  ConfigError error;
  CLogConfig config;
};

// Every call starts from a fresh configuration, so nothing set by one text carries over into the
// next.
Parsed Parse(const std::string& text) {
  Parsed parsed;
  parsed.hr = ParseConfigText(text, Context(), parsed.config, &parsed.error);
  return parsed;
}

}  // namespace

TEST(LogConfig, EmptyTextGivesTheBuiltInConfiguration) {
  // The second text is only a UTF-8 byte order mark. It must count as empty too, although it has
  // three bytes.
  for (const char* text : {"", "\xEF\xBB\xBF"}) {
    Parsed p = Parse(text);
    ASSERT_EQ(S_OK, p.hr);
    EXPECT_EQ("logfile.log", p.config.logFileName);
    EXPECT_TRUE(p.config.closeFile);
    EXPECT_TRUE(p.config.multiProcess);
    EXPECT_FALSE(p.config.appendFile);
    EXPECT_TRUE(p.config.global->autoCreateModules);
    EXPECT_EQ(0x21u, p.config.xmlOptions);
    EXPECT_EQ(200, p.config.lineLength);
    // Level 6 is what "loglevel = trace" gives, and output 1 is what "output = file" gives.
    EXPECT_EQ(6u, p.config.global->level.load());
    EXPECT_EQ(1u, p.config.global->output.load());
    EXPECT_EQ(11u, p.config.global->format.items().size());
  }
}

// A comment makes the text non-empty, so the built-in configuration is not applied. The switches
// stay false and xmlOptions stays 0, where an empty text gives true and 0x21; level, output and
// the 11 format items do not tell the two apart.
TEST(LogConfig, CommentOnlyFileKeepsConstructionValues) {
  Parsed p = Parse("// nothing but a comment\r\n");
  ASSERT_EQ(S_OK, p.hr);
  EXPECT_FALSE(p.config.multiProcess);
  EXPECT_FALSE(p.config.closeFile);
  EXPECT_FALSE(p.config.global->autoCreateModules);
  EXPECT_EQ("logfile.log", p.config.logFileName);
  EXPECT_EQ(6u, p.config.global->level.load());
  EXPECT_EQ(1u, p.config.global->state.load());
  EXPECT_EQ(1u, p.config.global->assertState.load());
  EXPECT_EQ(11u, p.config.global->format.items().size());
  EXPECT_EQ(0u, p.config.xmlOptions);
}

TEST(LogConfig, AcceptedTexts) {
  struct Case {
    int line;
    std::string text;
    // Returns void because the ASSERT macros need it. A failed ASSERT inside a check leaves only
    // that check, and the loop goes on with the next row.
    std::function<void(const CLogConfig&)> check;
  };
  const Case kCases[] = {
      {__LINE__, "loglevel=trace", [](const CLogConfig& c) { EXPECT_EQ(6u, c.global->level.load()); }},
      {__LINE__, "LogLevel = Warning error",  // a later value replaces an earlier one
       [](const CLogConfig& c) { EXPECT_EQ(2u, c.global->level.load()); }},
      {__LINE__, "\xEF\xBB\xBFloglevel = event",
       [](const CLogConfig& c) { EXPECT_EQ(4u, c.global->level.load()); }},
      {__LINE__, "logfilename = app_path \"logs\\\" proc_name \"_\" proc_id \".log\"",
       [](const CLogConfig& c) { EXPECT_EQ("/opt/kit/lib/logs\\prog_4242.log", c.logFileName); }},
      {__LINE__, "logfilename = /Var/Log/Kit.LOG",  // paths keep their case
       [](const CLogConfig& c) { EXPECT_EQ("/Var/Log/Kit.LOG", c.logFileName); }},
      {__LINE__, "logfilename = usr_path run.log logfilename = ini_path x.log",
       [](const CLogConfig& c) { EXPECT_EQ("/etc/kit/x.log", c.logFileName); }},
      {__LINE__, "logfilename = \"/d.x/run.log\" append_proc_name",
       [](const CLogConfig& c) { EXPECT_EQ("/d.x/runprog.log", c.logFileName); }},
      {__LINE__, "logfilename = usr_path run append_proc_name",
       [](const CLogConfig& c) { EXPECT_EQ("/home/u/.local/share/runprog", c.logFileName); }},
      {__LINE__, "output = file monitor",
       [](const CLogConfig& c) { EXPECT_EQ(3u, c.global->output.load()); }},
      {__LINE__, "output = monitor begin_moduledef name = core output = file end_moduledef",
       [](const CLogConfig& c) {
         // The module's own output replaces the global one for that module alone. Monitor is 2 and
         // file is 1, and naming both in one statement gives 3, whereas a second loglevel value
         // replaces the first.
         EXPECT_EQ(2u, c.global->output.load());
         EXPECT_EQ(1u, Module(c, "core")->output.load());
       }},
      {__LINE__,
       "loglevel = error begin_moduledef name = a end_moduledef begin_moduledef name = b loglevel = trace "
       "end_moduledef",
       [](const CLogConfig& c) {
         // Module a has no loglevel and takes the global error level, 2; module b overrides it
         // with 6. Both get the remaining defaults without naming them.
         EXPECT_EQ(2u, Module(c, "a")->level.load());
         EXPECT_EQ(6u, Module(c, "b")->level.load());
         EXPECT_EQ(1u, Module(c, "a")->state.load());
         EXPECT_EQ(1u, Module(c, "a")->assertState.load());
         EXPECT_EQ(11u, Module(c, "a")->format.items().size());
       }},
      {__LINE__, "begin_moduledef name = \"Mixed\" state = sleep assert = off end_moduledef",
       [](const CLogConfig& c) {
         EXPECT_EQ(3u, Module(c, "Mixed")->state.load());
         EXPECT_EQ(2u, Module(c, "Mixed")->assertState.load());
       }},
      {__LINE__,
       "globalassertstate = !all begin_moduledef name = a end_moduledef begin_moduledef name = b "
       "end_moduledef",
       [](const CLogConfig& c) {
         // "!all" gives both modules the same value that "assert = off" gives a single one.
         EXPECT_EQ(2u, Module(c, "a")->assertState.load());
         EXPECT_EQ(2u, Module(c, "b")->assertState.load());
       }},
      {__LINE__,
       "globalmodulestate = all !Network begin_moduledef name = network state = inactive end_moduledef "
       "begin_moduledef name = core state = inactive end_moduledef",
       [](const CLogConfig& c) {
         // The global list wins over the module's own statement: "all" turns core on despite its
         // "state = inactive", and the exclusion gives network 0. The exclusion is written with a
         // capital and still matches.
         EXPECT_EQ(0u, Module(c, "network")->state.load());
         EXPECT_EQ(1u, Module(c, "core")->state.load());
       }},
      {__LINE__, "globalmodulestate = ! core use_module_def begin_moduledef name = core end_moduledef",
       [](const CLogConfig& c) { EXPECT_EQ(1u, Module(c, "core")->state.load()); }},
      {__LINE__, "begin_grdumpdef name = g activelayers = 3 33 -1 end_dumpdef",
       [](const CLogConfig& c) {
         ASSERT_EQ(1u, c.dumps.size());
         // Layer numbers wrap at 32: 3 sets bit 3, 33 sets bit 1 and -1 sets bit 31. The block
         // opens with begin_grdumpdef and closes with end_dumpdef, so either closing word ends
         // either kind.
         EXPECT_EQ((1u << 3) | (1u << 1) | (1u << 31), c.dumps[0].layerMask);
         EXPECT_EQ(1u, c.dumps[0].fileType);
       }},
      {__LINE__, "begin_dumpdef name = o filetype = binary state = active end_grdumpdef",
       [](const CLogConfig& c) {
         ASSERT_EQ(1u, c.dumps.size());
         EXPECT_EQ(2u, c.dumps[0].fileType);
         EXPECT_EQ(1u, c.dumps[0].state);
       }},
      {__LINE__, "begin_dumpdef name = dropped",  // a dump definition open at the end is dropped
       [](const CLogConfig& c) { EXPECT_TRUE(c.dumps.empty()); }},
      {__LINE__, "linelength = 99999999999", [](const CLogConfig& c) { EXPECT_EQ(INT_MAX, c.lineLength); }},
      {__LINE__, "linelength = wide", [](const CLogConfig& c) { EXPECT_EQ(0, c.lineLength); }},
      {__LINE__, "closefile = on appendfile = on multiprocess = on autocreatemodules = on pointerdump = off",
       [](const CLogConfig& c) {
         // The first four switches start out false for a non-empty text, so these checks show that
         // "on" really changed them.
         EXPECT_TRUE(c.closeFile);
         EXPECT_TRUE(c.appendFile);
         EXPECT_TRUE(c.multiProcess);
         EXPECT_TRUE(c.global->autoCreateModules);
         EXPECT_FALSE(c.pointerDump);
       }},
      {__LINE__, "xmloptions = all_modules log_msg_only",
       [](const CLogConfig& c) { EXPECT_EQ(0x11u, c.xmlOptions); }},
      {__LINE__, "messageformat = lognumber \" | \" bogus message 20 messageformat = time",
       [](const CLogConfig& c) {
         auto& items = c.global->format.items();
         // The second messageformat adds to the first instead of replacing it: lognumber, the
         // quoted text, message and time make four. The 20 becomes the width of message, not an
         // item of its own.
         ASSERT_EQ(4u, items.size());  // bogus is ignored
         EXPECT_EQ(" | ", items[1].text);
         EXPECT_EQ(20u, items[2].width);
         EXPECT_EQ(9, items[3].id);
       }},
      {__LINE__,
       "begin_moduledef name = m var_int count = 5 var_string who var_bool on = true = 0 "
       "var_double \"Ratio\" = 2.5 end_moduledef",
       [](const CLogConfig& c) {
         auto& vars = Module(c, "m")->variables.Vars();
         ASSERT_EQ(4u, vars.size());
         EXPECT_EQ(5, vars[0].GetInt());
         // A variable declared without "=" is still kept, and its string is null rather than
         // empty.
         EXPECT_EQ(nullptr, vars[1].GetString());
         EXPECT_FALSE(vars[2].GetBool());  // set again by the second "="
         EXPECT_EQ("Ratio", vars[3].Name());
         EXPECT_DOUBLE_EQ(2.5, vars[3].GetDouble());
       }},
      {__LINE__,
       "begin_moduledef name = m begin_marker name = Step state = active options = timing indent "
       "var_int n = 3 end_marker begin_marker end_marker end_moduledef",
       [](const CLogConfig& c) {
         auto& markers = Module(c, "m")->markers;
         ASSERT_EQ(2u, markers.size());
         // An unquoted name is stored in lower case, unlike the quoted "Ratio" above. The second
         // marker has no name and is accepted, while a module or dump without one is refused.
         EXPECT_EQ("step", markers[0]->name);
         EXPECT_EQ(1u, markers[0]->active);
         EXPECT_EQ(9u, markers[0]->options);
         // A variable declared between begin_marker and end_marker belongs to the marker, not to
         // the module around it.
         EXPECT_EQ(3, markers[0]->variables.Vars()[0].GetInt());
         EXPECT_EQ(0u, markers[1]->active);  // no state statement: not usable
       }},
      {__LINE__, "stray words \"loglevel\" = error",  // words before the first keyword are ignored
       [](const CLogConfig& c) { EXPECT_EQ(2u, c.global->level.load()); }},
  };
  for (const Case& c : kCases) {
    Parsed p = Parse(c.text);
    // A refused text ends the whole test here, since its configuration would not be worth
    // checking. The row is streamed by hand because the trace below is not yet set.
    ASSERT_EQ(S_OK, p.hr) << "line " << c.line << ": " << p.error.what << " at " << p.error.line;
    // Failures inside the lambda report its own source line; the trace adds the table row to them.
    SCOPED_TRACE(c.line);
    c.check(p.config);
  }
}

TEST(LogConfig, RefusedTexts) {
  struct Case {
    int line;
    const char* text;
    int errorLine;
  };
  // Several rows are near twins of accepted texts. A module left open at the end is an error,
  // though an open dump is just dropped; "sleep" is a state for modules but not for dumps. Names
  // differing only in case collide, and both kinds of dump share one set of names.
  const Case kCases[] = {
      {__LINE__, "state = active", 1},  // not at global level
      {__LINE__, "\nloglevel trace", 2},
      {__LINE__, "loglevel = verbose", 1},
      {__LINE__, "loglevel = = trace", 1},
      {__LINE__, "loglevel = trace =", 1},
      {__LINE__, "loglevel", 1},
      {__LINE__, "output = printer", 1},
      {__LINE__, "closefile = yes", 1},
      {__LINE__, "begin_moduledef x", 1},
      {__LINE__, "begin_moduledef = ", 1},
      {__LINE__, "begin_moduledef name = a\nname = b end_moduledef", 2},
      {__LINE__, "begin_moduledef end_moduledef", 1},
      {__LINE__, "begin_moduledef name = a end_moduledef begin_moduledef name = \"A\" end_moduledef", 1},
      {__LINE__, "begin_moduledef name = a", 1},
      {__LINE__, "begin_moduledef name = a begin_marker state = active\nend_moduledef", 2},
      {__LINE__, "begin_moduledef name = a begin_marker\n\n", 3},
      {__LINE__, "begin_moduledef name = a state = sleep end_moduledef begin_dumpdef state = sleep", 1},
      {__LINE__, "begin_grdumpdef name = g activelayers = 3x end_grdumpdef", 1},
      {__LINE__, "begin_dumpdef name = g activelayers = 3 end_dumpdef", 1},
      {__LINE__, "begin_grdumpdef name = g filetype = text end_grdumpdef", 1},
      {__LINE__, "begin_dumpdef name = x end_dumpdef begin_grdumpdef name = X end_grdumpdef", 1},
      {__LINE__, "begin_dumpdef end_dumpdef", 1},
      {__LINE__, "begin_moduledef name = m var_bool on = maybe end_moduledef", 1},
      {__LINE__, "begin_moduledef name = m var_int n 5 end_moduledef", 1},
      {__LINE__, "begin_moduledef name = m var_int n = 1 2 end_moduledef", 1},
      {__LINE__, "begin_moduledef name = m var_int end_moduledef", 1},
      {__LINE__, "var_int n = 1", 1},
      {__LINE__, "begin_moduledef name = m begin_marker name = s end_marker begin_marker name = S end_marker",
       1},
      {__LINE__, "end_marker", 1},
      {__LINE__, "begin_moduledef name = m options = timing end_moduledef", 1},
  };
  for (const Case& c : kCases) {
    Parsed p = Parse(c.text);
    // EXPECT lets the remaining rows run after a failure. The error's wording is only printed,
    // never compared, so it can change freely.
    EXPECT_EQ(E_FAIL, p.hr) << "line " << c.line;
    EXPECT_EQ(c.errorLine, p.error.line) << "line " << c.line << ": " << p.error.what;
  }
}

TEST(LogConfig, TokensAroundQuotesAndComments) {
  // Bytes before an opening quote join the token; a quoted "=" is a value, not
  // the separator; a comment may follow a value on the same line.
  Parsed p = Parse("logfilename = pre\"fix = x\" // trailing words\nloglevel = error");
  ASSERT_EQ(S_OK, p.hr) << p.error.what;
  EXPECT_EQ("prefix = x", p.config.logFileName);
  // Reading this level shows that the comment ended at the line break and that the quoted "=" did
  // not disturb the statement after it.
  EXPECT_EQ(2u, p.config.global->level.load());
}
