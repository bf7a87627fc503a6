// The log configuration reader: statements, keywords and the end-of-file rules.
#include "logman/LogConfig.h"

#include <cstdio>
#include <string>

#include "logman/ConfigTokens.h"
#include "logman/LogText.h"
#include "platform/TrustedFile.h"

namespace vek::log {

namespace {

// Modes of the reader, and the bit of each in a keyword's set of allowed modes.
enum Mode { kGlobal = 1, kModule = 2, kObjDump = 3, kGrDump = 4, kMarker = 5 };
// Each mask is 1 shifted by its mode, so G is 2, M is 4, D is 8, R is 16 and K is 32. A keyword
// allowed in several modes carries the sum: G | M is 6.
constexpr unsigned G = 1u << kGlobal, M = 1u << kModule, D = 1u << kObjDump, R = 1u << kGrDump,
                   K = 1u << kMarker;

// Decides which Expect state OnKeyword enters after the keyword.
enum class Kind { kValues, kBlock, kVariable };

enum Keyword {
  kwLogFileName,
  kwOutput,
  kwCloseFile,
  kwLogLevel,
  kwState,
  kwMessageFormat,
  kwBeginModuleDef,
  kwName,
  kwEndModuleDef,
  kwAppendFile,
  kwMultiProcess,
  kwLineLength,
  kwBeginDumpDef,
  kwBeginGrDumpDef,
  kwEndDumpDef,
  kwEndGrDumpDef,
  kwActiveLayers,
  kwFileType,
  kwXmlOptions,
  kwGlobalModuleState,
  kwGlobalAssertState,
  kwAssert,
  kwOptions,
  // The four kwVar entries must stay adjacent and in this order, because OnValue subtracts
  // kwVarInt from the id to index its table of types.
  kwVarInt,
  kwVarBool,
  kwVarString,
  kwVarDouble,
  kwBeginMarker,
  kwEndMarker,
  kwAutoCreateModules,
  kwPointerDump,
};

// One keyword with the modes it may appear in. OnKeyword refuses it in any mode whose bit is
// missing here.
struct KeywordRow {
  const char* name;
  Keyword id;
  unsigned modes;
  Kind kind;
};

// Both dump end keywords carry D | R, so either one closes either kind of dump definition.
const KeywordRow kKeywords[] = {
    {"logfilename", kwLogFileName, G, Kind::kValues},
    {"output", kwOutput, G | M, Kind::kValues},
    {"closefile", kwCloseFile, G, Kind::kValues},
    {"loglevel", kwLogLevel, G | M, Kind::kValues},
    {"state", kwState, M | D | R | K, Kind::kValues},
    {"messageformat", kwMessageFormat, G | M, Kind::kValues},
    {"begin_moduledef", kwBeginModuleDef, G, Kind::kBlock},
    {"name", kwName, M | D | R | K, Kind::kValues},
    {"end_moduledef", kwEndModuleDef, M, Kind::kBlock},
    {"appendfile", kwAppendFile, G, Kind::kValues},
    {"multiprocess", kwMultiProcess, G, Kind::kValues},
    {"linelength", kwLineLength, G, Kind::kValues},
    {"begin_dumpdef", kwBeginDumpDef, G, Kind::kBlock},
    {"begin_grdumpdef", kwBeginGrDumpDef, G, Kind::kBlock},
    {"end_dumpdef", kwEndDumpDef, D | R, Kind::kBlock},
    {"end_grdumpdef", kwEndGrDumpDef, D | R, Kind::kBlock},
    {"activelayers", kwActiveLayers, R, Kind::kValues},
    {"filetype", kwFileType, D, Kind::kValues},
    {"xmloptions", kwXmlOptions, G, Kind::kValues},
    {"globalmodulestate", kwGlobalModuleState, G, Kind::kValues},
    {"globalassertstate", kwGlobalAssertState, G, Kind::kValues},
    {"assert", kwAssert, M, Kind::kValues},
    {"options", kwOptions, K, Kind::kValues},
    {"var_int", kwVarInt, M | K, Kind::kVariable},
    {"var_bool", kwVarBool, M | K, Kind::kVariable},
    {"var_string", kwVarString, M | K, Kind::kVariable},
    {"var_double", kwVarDouble, M | K, Kind::kVariable},
    {"begin_marker", kwBeginMarker, M, Kind::kBlock},
    {"end_marker", kwEndMarker, K, Kind::kBlock},
    {"autocreatemodules", kwAutoCreateModules, G, Kind::kValues},
    {"pointerdump", kwPointerDump, G, Kind::kValues},
};

// Returns a pointer into the static table, so the parser can keep it in m_keyword while the values
// of the statement arrive. Null means the token is not a keyword.
const KeywordRow* find_keyword(const std::string& text) {
  for (const KeywordRow& row : kKeywords) {
    if (text == row.name) return &row;
  }
  return nullptr;
}

struct ValueRow {
  const char* name;
  uint32_t value;
};

// Looks value up in a table; false when it is not there.
template <size_t N>
bool lookup(const ValueRow (&table)[N], const std::string& value, uint32_t* out) {
  // On a miss *out stays untouched, so callers test the result before they use the value.
  for (const ValueRow& row : table) {
    if (value == row.name) {
      *out = row.value;
      return true;
    }
  }
  return false;
}

const ValueRow kOnOff[] = {{"on", 1}, {"off", 0}};
// These values are single bits that ApplyValue ORs together, which lets one statement name several
// outputs. Two spellings lead to the same debugger bit.
const ValueRow kOutputs[] = {{"monitor", kOutMonitor},
                             {"file", kOutFile},
                             {"debuger", kOutDebugger},
                             {"debugger", kOutDebugger},
                             {"xml", kOutXml}};
// Numbering starts at 1 because Finish reads a level of 0 as "not set".
const ValueRow kLevels[] = {{"fatalerror", 1}, {"error", 2},   {"assert", 3},
                            {"event", 4},      {"warning", 5}, {"trace", 6}};
const ValueRow kModuleStates[] = {
    {"active", kStateActive}, {"inactive", kStateInactive}, {"sleep", kStateSleep}};
const ValueRow kDumpStates[] = {{"active", kDumpActive}, {"inactive", kDumpInactive}};
const ValueRow kMarkerStates[] = {{"active", 1}, {"inactive", 0}};
const ValueRow kFileTypes[] = {{"binary", kDumpBinary}, {"text", kDumpText}};
// Bits again, collected with OR. The built-in value 0x21 in SetDefaults is all_params (0x20) plus
// all_modules (0x01).
const ValueRow kXmlOptions[] = {
    {"all_modules", 0x01}, {"active_modules", 0x02}, {"all_params", 0x20}, {"log_msg_only", 0x10}};
const ValueRow kAssertStates[] = {{"on", kAssertOn}, {"off", kAssertOff}};
const ValueRow kMarkerOptions[] = {{"memcheck", kMarkerMemCheck},
                                   {"memusage", kMarkerMemUsage},
                                   {"timing", kMarkerTiming},
                                   {"indent", kMarkerIndent}};

// Statement states: what the next token may be.
enum class Expect {
  kNothing,        // before the first keyword: other tokens are ignored
  kEquals,         // a keyword that takes values, before its "="
  kFirstValue,     // after "=", before the first value
  kMoreValues,     // after a value
  kKeywordOnly,    // after a block keyword
  kVarName,        // after a variable keyword
  kVarAfterName,   // after the variable's name: "=" or a keyword
  kVarValue,       // after the variable's "="
  kVarAfterValue,  // after the variable's value: "=" or a keyword
};

// A state machine with two variables: m_mode says which definition is open and m_expect says what
// the next token may be. Neither is reset by Run, so a parser object serves one text. The context
// and the configuration are held by reference and must outlive it.
class CConfigParser {
 public:
  CConfigParser(const ConfigContext& context, CLogConfig& config) : m_context(context), m_config(config) {}

  // Feeds tokens to OnKeyword, OnEquals or OnValue until one of them fails or the text ends, then
  // lets Finish check and complete the record. Whatever was applied before a failure stays in the
  // configuration.
  HRESULT Run(std::string_view text, ConfigError* error);

 private:
  // Always returns false, so a handler can record the error and stop the loop in Run with a single
  // return.
  bool Fail(const ConfigToken& token, const char* what) {
    m_error.line = token.line;
    m_error.what = what;
    return false;
  }
  bool OnKeyword(const ConfigToken& token, const KeywordRow& row);
  bool OnEquals(const ConfigToken& token);
  bool OnValue(const ConfigToken& token);
  bool ApplyBlock(const ConfigToken& token, Keyword id);
  bool ApplyValue(const ConfigToken& token);
  bool ApplyLogFileName(const ConfigToken& token);
  bool ApplyName(const ConfigToken& token);
  void AddStateEntry(std::vector<std::string>& list, const std::string& value);
  bool Finish(const ConfigToken& last);
  void ApplyGlobalStates();
  // Valid only in global or module mode. The keywords that use it are limited to G | M in the
  // table, which also guarantees that m_module is set when it is dereferenced.
  CLogParam& Scope() { return m_mode == kModule ? *m_module : *m_config.global; }

  const ConfigContext& m_context;
  CLogConfig& m_config;
  ConfigError m_error;
  int m_mode = kGlobal;
  Expect m_expect = Expect::kNothing;
  // The last accepted keyword. Values name no keyword themselves, so ApplyValue looks here to
  // learn what they belong to.
  const KeywordRow* m_keyword = nullptr;
  // The definitions being read are owned here until their end keyword moves them into the
  // configuration or, for a marker, into the open module.
  std::unique_ptr<CLogParam> m_module;
  std::unique_ptr<CMMarker> m_marker;
  std::unique_ptr<DumpDefinition> m_dump;
  bool m_nameSet = false;
  // Points at the variable just added to a list. It stays usable because another Add needs a new
  // keyword first, and OnKeyword clears the pointer.
  CMVariable* m_variable = nullptr;
  // Both state lists are only collected while reading. They may name modules that are defined
  // further down, so Finish applies them at the end.
  std::vector<std::string> m_moduleStates;
  std::vector<std::string> m_assertStates;
};

HRESULT CConfigParser::Run(std::string_view text, ConfigError* error) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  CConfigTokenReader reader(text);
  ConfigToken token;
  bool ok = true;
  while (ok && reader.Next(token)) {
    // The keyword test comes before the value test, so a keyword ends the value list of the
    // previous statement without any separator.
    const KeywordRow* row = token.isEquals ? nullptr : find_keyword(token.text);
    if (row != nullptr) {
      ok = OnKeyword(token, *row);
    } else if (token.isEquals) {
      ok = OnEquals(token);
    } else {
      ok = OnValue(token);
    }
  }
  if (ok) {
    // Finish has no token of its own to blame, so its errors carry the line the reader reached at
    // the end.
    token.line = reader.line();
    ok = Finish(token);
  }
  if (!ok) {
    if (error != nullptr) *error = m_error;
    return E_FAIL;
  }
  return S_OK;
}

// First makes sure the previous statement may end here, then that the keyword fits the mode, and
// only then changes state. An empty value list passes: kFirstValue is not among the refused
// states, so a keyword may follow directly after "=".
bool CConfigParser::OnKeyword(const ConfigToken& token, const KeywordRow& row) {
  switch (m_expect) {
    case Expect::kEquals:
      return Fail(token, "keyword without \"=\"");
    case Expect::kVarName:
      return Fail(token, "variable without a name");
    case Expect::kVarValue:
      return Fail(token, "variable without a value after \"=\"");
    default:
      break;
  }
  // For example "name" has the mask 4 + 8 + 16 + 32 = 60. In global mode the tested bit is 2, 60 &
  // 2 is 0, and the keyword is refused.
  if ((row.modes & (1u << m_mode)) == 0) return Fail(token, "keyword not allowed here");
  m_keyword = &row;
  m_variable = nullptr;
  switch (row.kind) {
    case Kind::kBlock:
      m_expect = Expect::kKeywordOnly;
      return ApplyBlock(token, row.id);
    case Kind::kVariable:
      m_expect = Expect::kVarName;
      return true;
    case Kind::kValues:
      m_expect = Expect::kEquals;
      return true;
  }
  return true;
}

bool CConfigParser::OnEquals(const ConfigToken& token) {
  switch (m_expect) {
    // Before the first keyword, stray tokens are skipped instead of reported, here and in OnValue.
    case Expect::kNothing:
      return true;
    case Expect::kEquals:
      m_expect = Expect::kFirstValue;
      return true;
    case Expect::kVarAfterName:
    // A further "=" after a value is accepted and leads to another SetFromText on the same
    // variable.
    case Expect::kVarAfterValue:
      m_expect = Expect::kVarValue;
      return true;
    default:
      return Fail(token, "unexpected \"=\"");
  }
}

bool CConfigParser::OnValue(const ConfigToken& token) {
  switch (m_expect) {
    case Expect::kNothing:
      return true;
    case Expect::kEquals:
      return Fail(token, "keyword without \"=\"");
    case Expect::kFirstValue:
    case Expect::kMoreValues:
      // Each value is applied as it arrives, so a list needs no end mark and a later value can
      // build on or replace an earlier one.
      m_expect = Expect::kMoreValues;
      return ApplyValue(token);
    case Expect::kKeywordOnly:
      return Fail(token, "value after a block keyword");
    case Expect::kVarName: {
      static const VarType kTypes[] = {VarType::kInt, VarType::kBool, VarType::kString, VarType::kDouble};
      // The id is one of the four kwVar entries here, since only they lead to kVarName. For
      // kwVarBool the index is 1, which selects VarType::kBool.
      VarType type = kTypes[m_keyword->id - kwVarInt];
      // Variable keywords are allowed in module and marker mode only, so outside a marker the open
      // module owns the list.
      CVarList& list = m_mode == kMarker ? m_marker->variables : m_module->variables;
      m_variable = &list.Add(type, token.text);
      // The variable already exists at this point, so a name without "=" is a complete statement
      // and a keyword may follow.
      m_expect = Expect::kVarAfterName;
      return true;
    }
    case Expect::kVarValue:
      if (!m_variable->SetFromText(token.text)) return Fail(token, "bad variable value");
      m_expect = Expect::kVarAfterValue;
      return true;
    case Expect::kVarAfterName:
    case Expect::kVarAfterValue:
      return Fail(token, "\"=\" expected after a variable");
  }
  return true;
}

// Opens and closes definitions. OnKeyword has already checked the mode, so the end keywords and
// begin_marker can use the open definition without a null test.
bool CConfigParser::ApplyBlock(const ConfigToken& token, Keyword id) {
  switch (id) {
    case kwBeginModuleDef:
      m_module = std::make_unique<CLogParam>();
      // Must be cleared for each module, or the second definition would be refused with "name
      // given twice".
      m_nameSet = false;
      m_mode = kModule;
      return true;
    case kwEndModuleDef:
      if (!m_nameSet) return Fail(token, "module definition without a name");
      // The move leaves m_module null, so the mode has to go back to global at once; Scope would
      // otherwise dereference the null pointer.
      m_config.modules.push_back(std::move(m_module));
      m_mode = kGlobal;
      return true;
    case kwBeginDumpDef:
    case kwBeginGrDumpDef:
      m_dump = std::make_unique<DumpDefinition>();
      m_mode = id == kwBeginDumpDef ? kObjDump : kGrDump;
      return true;
    case kwEndDumpDef:
    case kwEndGrDumpDef:
      if (m_dump->name.empty()) return Fail(token, "dump definition without a name");
      // The contents are moved out, then the emptied record is released.
      m_config.dumps.push_back(std::move(*m_dump));
      m_dump.reset();
      m_mode = kGlobal;
      return true;
    case kwBeginMarker:
      m_marker = std::make_unique<CMMarker>();
      m_mode = kMarker;
      return true;
    case kwEndMarker:
      // A marker needs no name, unlike modules and dumps. It belongs to the module that is still
      // open, so the mode returns to module and not to global.
      m_module->markers.push_back(std::move(m_marker));
      m_mode = kModule;
      return true;
    default:
      return true;
  }
}

// Runs once per value, so a second value in the same statement also counts as a name given twice.
// Uniqueness ignores case and is checked against definitions already closed; the open one is not
// in those lists yet and cannot collide with itself.
bool CConfigParser::ApplyName(const ConfigToken& token) {
  const std::string& name = token.text;
  switch (m_mode) {
    case kModule:
      if (m_nameSet) return Fail(token, "name given twice");
      for (const auto& other : m_config.modules) {
        if (iequals(other->name, name)) return Fail(token, "module name not unique");
      }
      m_module->name = name;
      m_nameSet = true;
      // An empty name is an error here and for dumps. The name is stored by then, but the failure
      // ends the whole run.
      return !name.empty() || Fail(token, "empty module name");
    case kObjDump:
    case kGrDump:
      if (!m_dump->name.empty()) return Fail(token, "name given twice");
      for (const DumpDefinition& other : m_config.dumps) {
        if (iequals(other.name, name)) return Fail(token, "dump name not unique");
      }
      m_dump->name = name;
      return !name.empty() || Fail(token, "empty dump name");
    case kMarker:
      if (!m_marker->name.empty()) return Fail(token, "name given twice");
      for (const auto& other : m_module->markers) {
        // Unnamed markers are left out of the comparison, so a module may hold several of them.
        if (!name.empty() && iequals(other->name, name)) return Fail(token, "marker name not unique");
      }
      m_marker->name = name;
      return true;
    default:
      return Fail(token, "name outside a definition");
  }
}

// Builds the file name from left to right. The three folder values replace what was collected so
// far, so they belong first; the others add to it. With the library folder "/opt/v/" and the
// process "demo", the values app_path, proc_name and .log give "/opt/v/demo.log".
bool CConfigParser::ApplyLogFileName(const ConfigToken& token) {
  std::string& name = m_config.logFileName;
  const std::string& v = token.text;
  if (v == "app_path") {
    name = m_context.libraryFolder;
  } else if (v == "usr_path") {
    name = m_context.userFolder;
  } else if (v == "ini_path") {
    name = m_context.iniFolder;
  } else if (v == "proc_name") {
    name += m_context.processBaseName;
  } else if (v == "append_proc_name") {
    size_t folder = name.find_last_of("/\\");
    // The search for a dot starts behind the last separator, so a dot in a folder name is not
    // taken for the extension. In "/a.b/run.log" it starts at 5 and finds 8, and "demo" goes in
    // there: "/a.b/rundemo.log". Without a dot the process name is appended.
    size_t dot = name.find('.', folder == std::string::npos ? 0 : folder + 1);
    name.insert(dot == std::string::npos ? name.size() : dot, m_context.processBaseName);
  } else if (v == "proc_id") {
    name += std::to_string(m_context.processId);
  } else {
    name += token.raw;  // paths keep their case
  }
  return true;
}

// Splits "!net" into the two entries "!" and "net", the form walk_states reads. A "!" standing
// alone is stored too and so negates the entry that follows it.
void CConfigParser::AddStateEntry(std::vector<std::string>& list, const std::string& value) {
  std::string_view v = value;
  if (!v.empty() && v[0] == '!') {
    v.remove_prefix(1);
    list.emplace_back("!");
  }
  if (v == "use_module_def") {
    // Drops all entries collected so far, including a "!" just added. Values after it start a new
    // list.
    list.clear();
  } else if (v == "all") {
    list.emplace_back("all");
  } else if (!v.empty()) {
    list.emplace_back(v);
  }
}

bool CConfigParser::ApplyValue(const ConfigToken& token) {
  const std::string& v = token.text;
  uint32_t value = 0;
  switch (m_keyword->id) {
    case kwLogFileName:
      return ApplyLogFileName(token);
    case kwOutput:
      if (!lookup(kOutputs, v, &value)) return Fail(token, "unknown output");
      // OR keeps the outputs named before, so "output = monitor file" selects both.
      Scope().output.fetch_or(value);
      return true;
    case kwCloseFile:
    case kwAppendFile:
    case kwMultiProcess:
    case kwAutoCreateModules:
    case kwPointerDump: {
      // These five switches share one check of the value; the inner switch then picks the field.
      if (!lookup(kOnOff, v, &value)) return Fail(token, "\"on\" or \"off\" expected");
      bool on = value != 0;
      switch (m_keyword->id) {
        case kwCloseFile:
          m_config.closeFile = on;
          break;
        case kwAppendFile:
          m_config.appendFile = on;
          break;
        case kwMultiProcess:
          m_config.multiProcess = on;
          break;
        case kwAutoCreateModules:
          m_config.global->autoCreateModules = on;
          break;
        default:
          m_config.pointerDump = on;
          break;
      }
      return true;
    }
    case kwLogLevel:
      if (!lookup(kLevels, v, &value)) return Fail(token, "unknown level");
      // A plain store, so with several values the last one counts.
      Scope().level.store(value);
      return true;
    case kwState:
      // The same word has a different table in each kind of definition, so the mode selects both
      // the table and the target. The last branch covers the two dump modes.
      if (m_mode == kModule) {
        if (!lookup(kModuleStates, v, &value)) return Fail(token, "unknown state");
        m_module->state.store(value);
      } else if (m_mode == kMarker) {
        if (!lookup(kMarkerStates, v, &value)) return Fail(token, "unknown state");
        m_marker->active = value;
      } else {
        if (!lookup(kDumpStates, v, &value)) return Fail(token, "unknown state");
        m_dump->state = value;
      }
      return true;
    case kwMessageFormat:
      Scope().format.AddItem(token.quoted ? token.raw : v, token.quoted);  // refused values are ignored
      return true;
    case kwName:
      return ApplyName(token);
    case kwLineLength:
      parse_decimal(v, &m_config.lineLength);
      return true;
    case kwActiveLayers: {
      int32_t n = 0;
      // The parsed length must equal the token length, so digits followed by other characters are
      // refused.
      if (v.empty() || parse_decimal(v, &n) != v.size()) return Fail(token, "layer number expected");
      // The mask keeps the shift below 32, beyond which it would be undefined. Layer 33 therefore
      // sets bit 1, since 33 & 31 is 1.
      m_dump->layerMask |= 1u << (static_cast<uint32_t>(n) & 31u);
      return true;
    }
    case kwFileType:
      if (!lookup(kFileTypes, v, &value)) return Fail(token, "unknown file type");
      m_dump->fileType = value;
      return true;
    case kwXmlOptions:
      if (!lookup(kXmlOptions, v, &value)) return Fail(token, "unknown xml option");
      m_config.xmlOptions |= value;
      return true;
    case kwGlobalModuleState:
      AddStateEntry(m_moduleStates, v);
      return true;
    case kwGlobalAssertState:
      AddStateEntry(m_assertStates, v);
      return true;
    case kwAssert:
      if (!lookup(kAssertStates, v, &value)) return Fail(token, "\"on\" or \"off\" expected");
      m_module->assertState.store(value);
      return true;
    case kwOptions:
      if (!lookup(kMarkerOptions, v, &value)) return Fail(token, "unknown marker option");
      m_marker->options |= value;
      return true;
    default:
      return Fail(token, "unexpected value");
  }
}

// Checks that the text did not stop inside a statement or a definition, then completes the record.
// The order matters: global gaps are closed first because the modules fill from the global record,
// and the global state lists come last so that they override the states of the modules.
bool CConfigParser::Finish(const ConfigToken& last) {
  switch (m_expect) {
    case Expect::kEquals:
      return Fail(last, "keyword without \"=\" at the end");
    case Expect::kVarName:
      return Fail(last, "variable without a name at the end");
    case Expect::kVarValue:
      return Fail(last, "variable without a value at the end");
    default:
      break;
  }
  if (m_mode == kModule || m_mode == kMarker) return Fail(last, "definition not closed at the end");
  // A dump definition still open is dropped.
  CLogParam& global = *m_config.global;
  global.state.store(kStateActive);
  global.assertState.store(kAssertOn);
  // Zero means that no statement set the value. Level 6 is "trace", the highest in the table.
  if (global.level.load() == 0) global.level.store(6);
  if (global.output.load() == 0) global.output.store(kOutFile);
  if (m_config.logFileName.empty()) m_config.logFileName = "logfile.log";
  if (global.format.empty()) global.format.SetDefault();
  for (auto& module : m_config.modules) module->FillFrom(global);
  ApplyGlobalStates();
  return true;
}

// Walks a global state list: "all" sets every definition, each other name the
// first definition of that name; an entry after "!" gets the negative value.
template <typename Set>
void walk_states(const std::vector<std::string>& list, std::vector<std::unique_ptr<CLogParam>>& modules,
                 Set set) {
  if (list.empty()) return;
  for (size_t i = 0; i < list.size(); ++i) {
    // The first pass applies "all" wherever it stands in the list, so single names can then make
    // exceptions. Both "all !net" and "!net all" set every module and then give net the negative
    // value.
    if (list[i] == "all") {
      bool negative = i > 0 && list[i - 1] == "!";
      for (auto& module : modules) set(*module, negative);
      break;
    }
  }
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == "all" || list[i] == "!") continue;
    bool negative = i > 0 && list[i - 1] == "!";
    // A name without a matching definition has no effect.
    for (auto& module : modules) {
      if (iequals(module->name, list[i])) {
        set(*module, negative);
        break;
      }
    }
  }
}

void CConfigParser::ApplyGlobalStates() {
  // The negative values differ: "!" switches asserts off explicitly, but it puts a module's state
  // to unset, not to inactive. FillFrom has already run by then, so nothing in Finish fills that
  // state again.
  walk_states(m_assertStates, m_config.modules,
              [](CLogParam& p, bool negative) { p.assertState.store(negative ? kAssertOff : kAssertOn); });
  walk_states(m_moduleStates, m_config.modules,
              [](CLogParam& p, bool negative) { p.state.store(negative ? kStateUnset : kStateActive); });
}

}  // namespace

// Allocates the global record at once, so the reader and SetDefaults can dereference it without a
// test.
CLogConfig::CLogConfig() : global(std::make_unique<CLogParam>()) {}

// Expects a fresh record: modules, dumps and pointerDump are not touched, so anything already in
// them would remain.
void SetDefaults(CLogConfig& config) {
  config.logFileName = "logfile.log";
  config.closeFile = true;
  config.appendFile = false;
  config.multiProcess = true;
  // This is the only place in the reader that sets this flag; parsed text leaves it as it was.
  config.setsEnabled = true;
  config.lineLength = 200;
  config.xmlOptions = 0x21;
  CLogParam& global = *config.global;
  global.level.store(6);
  global.state.store(kStateActive);
  global.output.store(kOutFile);
  global.assertState.store(kAssertOn);
  global.format.SetDefault();
  global.autoCreateModules = true;
}

HRESULT ParseConfigText(std::string_view text, const ConfigContext& context, CLogConfig& config,
                        ConfigError* error) {
  // A lone byte-order mark counts as empty. Any other text goes through the parser, even when it
  // holds no keyword, and then gets the completions of Finish in place of these defaults.
  if (text.empty() || text == "\xEF\xBB\xBF") {
    SetDefaults(config);
    return S_OK;
  }
  CConfigParser parser(context, config);
  return parser.Run(text, error);
}

HRESULT ParseConfigFile(const char* path, const ConfigContext& context, CLogConfig& config,
                        ConfigError* error) {
  FILE* file = platform::fopen_trusted_read(path);
  if (file == nullptr) {
    if (error != nullptr) *error = ConfigError{0, "cannot open the configuration file"};
    return E_FAIL;
  }
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) text.append(chunk, n);
  // The read loop ends the same way at the end of the file and on an error, so the stream is asked
  // which it was. That has to happen before fclose, after which the handle is invalid.
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    if (error != nullptr) *error = ConfigError{0, "cannot read the configuration file"};
    return E_FAIL;
  }
  return ParseConfigText(text, context, config, error);
}

}  // namespace vek::log
