// Log variables through their module: typed reads and writes, string copies and
// cuts, binding to caller storage and back, and the name lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "LogTestUtil.h"
#include "common/ReportCapture.h"

namespace {

// Exercises the variables of a log module, all declared in kConfig, through the typed get, set,
// bind and unbind calls. A variable keeps its value itself until it is bound; then the caller's
// storage holds the value, and unbinding copies it back. The fixture loads the configuration for
// each test and fetches the module "core", so changes made by one test do not show in the next.
// ReportCapture gathers the runtime's reports where a text is expected to be cut.
const std::string kLongName(126, 'x');

// Built from kLongName, which therefore has to be defined above it. The quoted name keeps its
// capital letter, which puts it out of reach of lower-cased lookups.
const std::string kConfig =
    "logfilename = test.log\n"
    "messageformat = level \" \" message crnl\n"
    "begin_moduledef name = core\n"
    "  var_int count = 5\n"
    "  var_string three = abc\n"
    "  var_string twenty = abcdefghijklmnopqrst\n"
    "  var_string unset\n"
    "  var_bool flag = true\n"
    "  var_double ratio = 2.5\n"
    "  var_int count = 9\n"  // a second variable of the name: lookups find the first
    "  var_int " +
    kLongName +
    " = 1\n"
    "  var_int \"Quoted\" = 2\n"
    "end_moduledef\n"
    "begin_moduledef name = sleepy state = sleep var_int n = 1 end_moduledef\n";

class VarsTest : public logtest::ManagerFixture {
 protected:
  void SetUp() override {
    Load(kConfig);
    m_core = Module("core");
    ASSERT_NE(nullptr, m_core);
  }
  ILogModule* m_core = nullptr;
};

TEST_F(VarsTest, TypedReadsFindTheFirstVariableOfTheirType) {
  // The starting values differ from the expected ones, so a read that stores nothing would be
  // noticed.
  int i = -1;
  double d = -1;
  bool b = false;
  EXPECT_EQ(S_OK, m_core->GetVarInt("count", &i));
  EXPECT_EQ(5, i);
  EXPECT_EQ(S_OK, m_core->GetVarInt("COUNT", &i));  // names are looked up lower-cased
  EXPECT_EQ(5, i);
  EXPECT_EQ(S_OK, m_core->GetVarDouble("ratio", &d));
  EXPECT_DOUBLE_EQ(2.5, d);
  EXPECT_EQ(S_OK, m_core->GetVarBool("flag", &b));
  EXPECT_TRUE(b);
  // Lookups compare at most 126 characters.
  EXPECT_EQ(S_OK, m_core->GetVarInt((kLongName + "yyyy").c_str(), &i));
  // The four extra characters lie past the 126 that are compared, so the name still matches.
  EXPECT_EQ(1, i);
  // With 125 characters the name is only a prefix of the variable's, and that is no match.
  EXPECT_EQ(E_FAIL, m_core->GetVarInt(kLongName.substr(1).c_str(), &i));

  struct Case {
    int line;
    const char* name;
  };
  // Wrong type, undefined, a quoted name that a lower-cased lookup never reaches, null.
  const Case kRefused[] = {
      {__LINE__, "ratio"}, {__LINE__, "nothing"}, {__LINE__, "Quoted"}, {__LINE__, nullptr}};
  for (const Case& c : kRefused) {
    SCOPED_TRACE(c.line);
    // Set again in each round, 42 shows that a refused read or bind leaves the caller's variable
    // alone.
    i = 42;
    EXPECT_EQ(E_FAIL, m_core->GetVarInt(c.name, &i));
    EXPECT_EQ(E_FAIL, m_core->SetVarInt(c.name, 1));
    EXPECT_EQ(E_FAIL, m_core->BindVarInt(c.name, &i));
    EXPECT_EQ(42, i);
  }
  EXPECT_EQ(E_FAIL, m_core->UnbindVar("nothing"));
  EXPECT_EQ(S_OK, m_core->GetVarDouble("ratio", &d));
  EXPECT_DOUBLE_EQ(2.5, d);  // the refused writes changed nothing
  // Types are never converted, not even from bool to int.
  EXPECT_EQ(E_FAIL, m_core->SetVarBool("count", true));
  EXPECT_EQ(E_FAIL, m_core->SetVarString("count", "x"));
  EXPECT_EQ(E_FAIL, m_core->SetVarDouble("flag", 1.0));
}

TEST_F(VarsTest, GetVarStringSizesCopiesAndCuts) {
  ReportCapture reports;
  int size = 0;
  // A null buffer only asks for the size: three characters and the terminator make 4.
  EXPECT_EQ(S_OK, m_core->GetVarString("three", nullptr, &size));
  EXPECT_EQ(4, size);

  char buf[8] = "#######";
  // The size goes in as the buffer's capacity and comes back as what the whole text needs. Here 8
  // goes in, seven characters and a terminator are stored, and 21 comes back. It must therefore be
  // set again before each call.
  size = sizeof(buf);
  EXPECT_EQ(S_OK, m_core->GetVarString("twenty", buf, &size));
  EXPECT_STREQ("abcdefg", buf);
  EXPECT_EQ(21, size);
  EXPECT_EQ(std::vector<std::string>{"cpy_r small"}, reports.Take());

  size = sizeof(buf);
  EXPECT_EQ(S_OK, m_core->GetVarString("three", buf, &size));
  EXPECT_STREQ("abc", buf);
  EXPECT_EQ(4, size);
  // Take also empties the list, so the report of the earlier cut does not show up here.
  EXPECT_TRUE(reports.Take().empty());

  size = 99;
  EXPECT_EQ(S_OK, m_core->GetVarString("unset", buf, &size));  // a null text
  EXPECT_EQ(0, size);
  EXPECT_EQ(E_FAIL, m_core->GetVarString("count", buf, &size));
}

TEST_F(VarsTest, SetVarStringCopiesAndNullClears) {
  char text[] = "first";
  EXPECT_EQ(S_OK, m_core->SetVarString("unset", text));
  text[0] = 'X';  // the variable holds its own copy
  char buf[16];
  int size = sizeof(buf);
  EXPECT_EQ(S_OK, m_core->GetVarString("unset", buf, &size));
  EXPECT_STREQ("first", buf);
  // Null brings the variable back to having no text, which reads as size 0.
  EXPECT_EQ(S_OK, m_core->SetVarString("unset", nullptr));
  size = sizeof(buf);
  EXPECT_EQ(S_OK, m_core->GetVarString("unset", buf, &size));
  EXPECT_EQ(0, size);
}

// Binding a number: the caller's storage takes the value, later writes from
// either side are seen by both, and unbinding keeps the last value.
template <typename T, typename Get, typename Set, typename Bind>
void CheckNumberBinding(ILogModule* m, const char* name, T configured, T a, T b, Get get, Set set,
                        Bind bind) {
  // Starts as zero, so the configured value can only come from the bind call.
  T storage{};
  ASSERT_EQ(S_OK, (m->*bind)(name, &storage));
  EXPECT_EQ(configured, storage);
  EXPECT_EQ(S_OK, (m->*set)(name, a));
  EXPECT_EQ(a, storage);
  // Written behind the module's back: the following read must fetch the value from the caller's
  // storage.
  storage = b;
  T read{};
  EXPECT_EQ(S_OK, (m->*get)(name, &read));
  EXPECT_EQ(b, read);
  EXPECT_EQ(S_OK, m->UnbindVar(name));
  storage = configured;  // no longer seen by the variable
  EXPECT_EQ(S_OK, (m->*get)(name, &read));
  EXPECT_EQ(b, read);
  EXPECT_EQ(S_OK, m->UnbindVar(name));  // unbinding again changes nothing
  EXPECT_EQ(S_OK, (m->*get)(name, &read));
  EXPECT_EQ(b, read);
}

TEST_F(VarsTest, BindingNumbers) {
  {
    SCOPED_TRACE("int");
    // The int starts at 5, becomes 7 through the module and 11 through the storage, and stays 11
    // after unbinding although the storage goes back to 5.
    CheckNumberBinding<int>(m_core, "count", 5, 7, 11, &ILogModule::GetVarInt, &ILogModule::SetVarInt,
                            &ILogModule::BindVarInt);
  }
  {
    SCOPED_TRACE("double");
    CheckNumberBinding<double>(m_core, "ratio", 2.5, -1.25, 8.0, &ILogModule::GetVarDouble,
                               &ILogModule::SetVarDouble, &ILogModule::BindVarDouble);
  }
  {
    SCOPED_TRACE("bool");
    CheckNumberBinding<bool>(m_core, "flag", true, false, true, &ILogModule::GetVarBool,
                             &ILogModule::SetVarBool, &ILogModule::BindVarBool);
  }
  EXPECT_EQ(E_FAIL, m_core->BindVarInt("count", nullptr));
}

TEST_F(VarsTest, RebindingMovesTheCurrentValue) {
  int first = 0, second = 0;
  ASSERT_EQ(S_OK, m_core->BindVarInt("count", &first));
  first = 8;
  // The value is taken from the first storage, so second receives 8 and not the configured 5.
  // After that the first storage is detached, and the 3 written below reaches only the second.
  ASSERT_EQ(S_OK, m_core->BindVarInt("count", &second));
  EXPECT_EQ(8, second);
  EXPECT_EQ(S_OK, m_core->SetVarInt("count", 3));
  EXPECT_EQ(8, first);
  EXPECT_EQ(3, second);
  // Unbinds before the local storage goes out of scope; otherwise the variable would still refer
  // to it.
  EXPECT_EQ(S_OK, m_core->UnbindVar("count"));
}

TEST_F(VarsTest, BindingAString) {
  ReportCapture reports;
  // Exactly large enough for "abc" and its terminator.
  char buf[4] = "zzz";
  ASSERT_EQ(S_OK, m_core->BindVarString("three", buf, sizeof(buf)));
  EXPECT_STREQ("abc", buf);  // the own text moved into the caller's buffer
  EXPECT_EQ(S_OK, m_core->SetVarString("three", "sixsix"));
  // Four bytes hold three characters and the terminator, so "sixsix" is cut and one report is
  // made.
  EXPECT_STREQ("six", buf);
  EXPECT_EQ(std::vector<std::string>{"cpy_r small"}, reports.Take());

  buf[0] = 'S';  // the caller's changes are the variable's value
  char out[16];
  int size = sizeof(out);
  EXPECT_EQ(S_OK, m_core->GetVarString("three", out, &size));
  EXPECT_STREQ("Six", out);
  EXPECT_EQ(4, size);

  EXPECT_EQ(S_OK, m_core->SetVarString("three", nullptr));  // a buffer cannot hold "no text"
  EXPECT_STREQ("", buf);
  EXPECT_EQ(S_OK, m_core->SetVarString("three", "ab"));

  EXPECT_EQ(S_OK, m_core->UnbindVar("three"));
  // Overwriting the old buffer proves that the variable now reads its own copy.
  std::memcpy(buf, "qqq", 4);
  size = sizeof(out);
  EXPECT_EQ(S_OK, m_core->GetVarString("three", out, &size));
  EXPECT_STREQ("ab", out);
  // The capacity of the buffer stays with the variable and still cuts its texts.
  EXPECT_EQ(S_OK, m_core->SetVarString("three", "longer"));
  size = sizeof(out);
  EXPECT_EQ(S_OK, m_core->GetVarString("three", out, &size));
  // The variable itself holds the cut text; out has room for all of "longer".
  EXPECT_STREQ("lon", out);
  EXPECT_EQ(std::vector<std::string>{"cpy_r small"}, reports.Take());

  // A bind needs some capacity, a buffer and a variable of string type; each of these calls lacks
  // one.
  EXPECT_EQ(E_FAIL, m_core->BindVarString("three", buf, 0));
  EXPECT_EQ(E_FAIL, m_core->BindVarString("three", nullptr, 4));
  EXPECT_EQ(E_FAIL, m_core->BindVarString("count", buf, 4));
}

TEST_F(VarsTest, AnUnterminatedBoundBufferIsReadWithinItsSize) {
  char buf[4];
  ASSERT_EQ(S_OK, m_core->BindVarString("unset", buf, sizeof(buf)));
  std::memcpy(buf, "wxyz", 4);  // no terminator inside the buffer
  char out[16];
  int size = sizeof(out);
  EXPECT_EQ(S_OK, m_core->GetVarString("unset", out, &size));
  EXPECT_STREQ("wxyz", out);
  // Four characters fill the bound buffer, and the fifth byte is the terminator added in out.
  EXPECT_EQ(5, size);
  EXPECT_EQ(S_OK, m_core->UnbindVar("unset"));
  size = sizeof(out);
  // Unbinding keeps all four characters, whereas a text set through the module would be cut to
  // three at this capacity.
  EXPECT_EQ(S_OK, m_core->GetVarString("unset", out, &size));
  EXPECT_STREQ("wxyz", out);
}

TEST_F(VarsTest, VariablesIgnoreModuleStateAndDisable) {
  ILogModule* sleepy = Module("sleepy");
  ASSERT_NE(nullptr, sleepy);
  // Neither the sleeping state nor a disabled manager may stop access to variables; both only
  // concern logging.
  EXPECT_EQ(S_OK, m_manager->Disable());
  int n = 0;
  EXPECT_EQ(S_OK, sleepy->SetVarInt("n", 4));
  EXPECT_EQ(S_OK, sleepy->GetVarInt("n", &n));
  EXPECT_EQ(4, n);
  EXPECT_EQ(S_OK, m_core->GetVarInt("count", &n));
  EXPECT_EQ(5, n);
  EXPECT_EQ(S_OK, m_manager->Enable());
}

TEST_F(VarsTest, ModulesOfOneDefinitionShareTheirVariables) {
  EXPECT_EQ(S_OK, m_core->SetVarInt("count", 13));
  // The other spelling reaches the same definition, so the 13 set through m_core is visible here.
  ILogModule* again = Module("CORE");
  int n = 0;
  EXPECT_EQ(S_OK, again->GetVarInt("count", &n));
  EXPECT_EQ(13, n);
}

}  // namespace
