// Settings files: the exact lines a save writes (selection, clones, headers,
// appending), load and save round trips, pending placeholders, the reader's
// syntax (prefixes, blanks around "=", errors), its log lines, and failures of
// the file underneath.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RmErrRec.h"
#include "RmTls.h"
#include "StsFixture.h"
#include "StsMan/StsPersist.h"
#include "StsManEnum.h"
#include "VekErrCodes.h"
#include "common/FakeLogModule.h"

namespace {

// Binary mode keeps each "\r\n" as it is on disk. A file that cannot be opened reads as an empty
// text.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, so the file is flushed and closed when the statement ends, before a
// load opens it. An old file of that name is replaced.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The last error belongs to the calling thread.
VEKERR LastError() { return GetRmTLSData()->m_Error.m_Last; }

class SettingsFileTest : public StsTest {
 protected:
  // The errors are cleared after the base fixture has run, so that nothing reported during its
  // setup is taken for a result of the test.
  void SetUp() override {
    StsTest::SetUp();
    kVekResetErrors();
  }

  // A small subtree of every kind below "Sub".
  void MakeSubtree() {
    m_int = Add("Sub.Int", new CIntSettingData(0, 1));
    m_text = Add("Sub.Group.Text", new CStringSettingData(0, "def", nullptr));
    m_hidden = Add("Sub.Hidden", new CIntSettingData(STSF_HIDDEN, 4));
    m_nosave = Add("Sub.NoSave", new CIntSettingData(STSF_DONTSAVE, 5));
    // This array ends with the method, yet a later full save still writes "1,2": the setting keeps
    // its own copy of the defaults.
    const int values[2] = {1, 2};
    m_array = Add("Sub.Array", CreateIntArraySettingData(0, 2, values));
    m_flag = Add("Sub.Flag", new CIntSettingData(0, &et_BOOL, false, 0));
  }

  // Borrowed pointers; the settings belong to the tree.
  CIntSettingData* m_int = nullptr;
  CStringSettingData* m_text = nullptr;
  CIntSettingData* m_hidden = nullptr;
  CIntSettingData* m_nosave = nullptr;
  CIntArraySettingData* m_array = nullptr;
  CIntSettingData* m_flag = nullptr;
};

// The arguments after the path are "full" and "append". A partial save writes the settings that
// differ from their defaults, a full one those at their defaults too. Lines come in the order of
// the names, not in the order in which the settings were added.
TEST_F(SettingsFileTest, SavedLinesFollowTheSelection) {
  MakeSubtree();
  CStsTreeNode* sub = Find("Sub");
  ASSERT_EQ(sub->SaveSubtree("part.txt", false, false), 1);
  EXPECT_EQ(ReadFile("part.txt"), ";PART\r\n");  // everything is at its default

  // Sub.Hidden and Sub.NoSave, both at their defaults, are left out even here.
  ASSERT_EQ(sub->SaveSubtree("full.txt", true, false), 1);
  EXPECT_EQ(ReadFile("full.txt"),
            ";FULL\r\n"
            "Sub.Array = 1,2\r\n"
            "Sub.Flag = FALSE\r\n"
            "Sub.Group.Text = def\r\n"
            "Sub.Int = 1\r\n");

  m_int->SetValue(7);
  // Once changed, the hidden setting is written by a partial save, while the DONTSAVE one still is
  // not.
  m_hidden->SetValue(9);
  m_nosave->SetValue(9);
  // The line break is written as the two characters "\n", since a real one would end the setting's
  // line.
  m_text->SetValue("two\nlines");
  ASSERT_EQ(sub->SaveSubtree("part.txt", false, false), 1);
  EXPECT_EQ(ReadFile("part.txt"),
            ";PART\r\n"
            "Sub.Group.Text = two\\nlines\r\n"
            "Sub.Hidden = 9\r\n"
            "Sub.Int = 7\r\n");

  // Appending adds a second header, which a reader takes for a comment.
  ASSERT_EQ(Find("Sub.Int")->SaveSubtree("part.txt", false, true), 1);
  EXPECT_EQ(ReadFile("part.txt"),
            ";PART\r\n"
            "Sub.Group.Text = two\\nlines\r\n"
            "Sub.Hidden = 9\r\n"
            "Sub.Int = 7\r\n"
            ";PART\r\n"
            "Sub.Int = 7\r\n");
  ASSERT_EQ(Find("Sub.Int")->SaveSubtree("fresh.txt", false, true), 1);  // appending to no file creates it
  EXPECT_EQ(ReadFile("fresh.txt"), ";PART\r\nSub.Int = 7\r\n");
}

TEST_F(SettingsFileTest, RoundTripThroughAFileAndAMemoryFile) {
  MakeSubtree();
  m_int->SetValue(-3);
  // The text holds a "=" with blanks around it, quotes and bytes outside ASCII. The reader must
  // split the line at the first "=" for this to come back whole.
  m_text->SetValue("caf\xc3\xa9 = \"x\"");
  const int values[2] = {8, 9};
  m_array->SetValue(values);
  m_flag->SetValue(1);
  // The leading "*" marks a file in memory.
  for (const char* path : {"round.txt", "*settings-in-memory"}) {
    SCOPED_TRACE(path);
    for (bool full : {false, true}) {
      ASSERT_EQ(Find("Sub")->SaveSubtree(path, full, false), 1);
      // Back to the defaults first, or the load would have nothing to prove; the next check makes
      // sure of it.
      StsManRoot->SetSubtreeToDefault(true, true);
      EXPECT_EQ(m_int->GetValue(), 1);
      kVekResetErrors();
      // A full file returns 0 although its values are loaded. A caller needs the last error to
      // tell this 0 from a failure.
      EXPECT_EQ(StsManRoot->LoadSubtree(path, nullptr), full ? 0 : 1);
      EXPECT_EQ(LastError(), VEK_OK);  // a ";FULL" file is no failure
      EXPECT_EQ(m_int->GetValue(), -3);
      std::string text;
      ASSERT_TRUE(m_text->GetValueCopy(text));
      EXPECT_EQ(text, "caf\xc3\xa9 = \"x\"");
      EXPECT_EQ(m_array->GetValAt(1), 9);
      EXPECT_EQ(m_flag->GetValue(), 1);
    }
  }
}

// Loading a name that has no setting yet creates a node with a placeholder that keeps the text.
// Adding the real setting later replaces the placeholder and turns the text into a value, here
// "42" into 42.
TEST_F(SettingsFileTest, UndefinedNamesWaitInPlaceholders) {
  WriteFile("later.txt", ";PART\r\nLater.Value = 42\r\nLater.Text=a\\tb\r\n");
  ASSERT_EQ(StsManRoot->LoadSubtree("later.txt", nullptr), 1);
  CStsTreeNode* node = Find("later.value");
  ASSERT_NE(node, nullptr);
  ASSERT_NE(node->GetSetting(), nullptr);
  EXPECT_EQ(node->GetSetting()->GetType(), STS_UNDEFINED);

  // A collection made afterwards shares the text; defining the setting gives
  // it the value there too.
  const int sid = RmCreateSettingsCollection(0);
  ASSERT_GT(sid, 0);
  auto* value = new CIntSettingData(0, 0);
  ASSERT_EQ(StsManRoot->AddChildNodeSPtr("Later.Value", value), value);
  EXPECT_EQ(value->GetValue(), 42);
  {
    CSIDSwitch in(sid);
    EXPECT_EQ(value->GetValue(), 42);
  }
  auto* text = new CStringSettingData(0, "", nullptr);
  ASSERT_EQ(StsManRoot->AddChildNodeSPtr("Later.Text", text), text);
  std::string got;
  ASSERT_TRUE(text->GetValueCopy(got));
  EXPECT_EQ(got, "a\tb");
}

TEST_F(SettingsFileTest, ReaderSyntax) {
  auto* a = Add("R.a", new CStringSettingData(0, "", nullptr));
  auto* b = Add("R.b", new CStringSettingData(0, "", nullptr));
  auto* c = Add("R.c", new CStringSettingData(0, "", nullptr));
  auto* d = Add("R.d", new CIntSettingData(0, 0));
  WriteFile("syntax.txt",
            "\xef\xbb\xbf;PART comment\n"
            "   R.a =value\r"
            "R.b= lead\n"
            "R.c = both  \r\n"
            ";R.d = 5\n"
            "  r.D\t= 6\n");
  EXPECT_EQ(StsManRoot->LoadSubtree("syntax.txt", nullptr), 1);
  std::string v;
  a->GetValueCopy(v);
  EXPECT_EQ(v, "value");
  b->GetValueCopy(v);
  EXPECT_EQ(v, " lead");
  c->GetValueCopy(v);
  EXPECT_EQ(v, "both  ");
  // "r.D\t" is not "r.D": a tab is no blank that the name loses.
  EXPECT_EQ(d->GetValue(), 0);

  // An "=" as the file's first byte has no byte before it to test for a blank.
  WriteFile("first.txt", "= 1\nR.a = first");
  EXPECT_EQ(StsManRoot->LoadSubtree("first.txt", nullptr), 1);
  a->GetValueCopy(v);
  EXPECT_EQ(v, "first");
}

// The load takes a plain function without a context pointer, so the calls are collected in a
// static member.
struct Callback {
  static std::vector<std::string> calls;
  static void Record(int kind, const char* name, const char* value) {
    // A null value is written as "(null)", which keeps it apart from an empty text.
    calls.push_back(std::to_string(kind) + "|" + name + "|" + (value != nullptr ? value : "(null)"));
  }
};
std::vector<std::string> Callback::calls;

TEST_F(SettingsFileTest, PrefixesGoToTheCallback) {
  auto* x = Add("P.x", new CIntSettingData(0, 0));
  auto* y = Add("P.y", new CIntSettingData(0, 0));
  // A prefix is reported as kind 0 with the part after "thr_" or "mod_", which is empty for a bare
  // "thr". The setting on a thread line follows as kind 1 and is not stored: ":thr_12 : P.x = 5"
  // gives "0|12|(null)" and "1|P.x|5". The setting on a module line is stored and not reported.
  WriteFile("prefix.txt",
            ";PART\r\n"
            ":thr_12 : P.x = 5\r\n"
            ": mod_ocr\r\n"
            ":mod_ocr: P.y = 6\r\n"
            ":thr : P.x = 7\r\n");
  // The list is static and would otherwise keep the calls of an earlier run.
  Callback::calls.clear();
  EXPECT_EQ(StsManRoot->LoadSubtree("prefix.txt", &Callback::Record), 1);
  EXPECT_EQ(Callback::calls, (std::vector<std::string>{"0|12|(null)", "1|P.x|5", "0|ocr|(null)", "0|ocr|(null)",
                                                       "0||(null)", "1|P.x|7"}));
  EXPECT_EQ(x->GetValue(), 0);  // thread lines change no setting
  EXPECT_EQ(y->GetValue(), 6);  // module lines do
}

// An error stops the load at its line but undoes nothing: E.x from the line before stays 1, and
// E.y after it is not reached.
TEST_F(SettingsFileTest, SyntaxErrorsKeepTheLinesBefore) {
  auto* x = Add("E.x", new CIntSettingData(0, 0));
  auto* y = Add("E.y", new CIntSettingData(0, 0));
  struct Case {
    int line;
    const char* text;
  };
  const Case kCases[] = {
      {__LINE__, ";PART\r\nE.x = 1\r\n:xyz\r\nE.y = 1\r\n"},
      {__LINE__, ";PART\r\nE.x = 1\r\n:abcde : E.y = 1\r\n"},
      {__LINE__, ";PART\r\nE.x = 1\r\n:thr_1\r\nE.y = 1\r\n"},  // a thread prefix needs its line
      {__LINE__, ";PART\r\nE.x = 1\r\nE.y : E.x\r\n"},          // an origin without "=" or "*"
  };
  for (const Case& c : kCases) {
    // Without this, the 1 from the row before would hide a load that set nothing.
    x->SetValue(0);
    y->SetValue(0);
    WriteFile("bad.txt", c.text);
    kVekResetErrors();
    EXPECT_EQ(StsManRoot->LoadSubtree("bad.txt", nullptr), 0) << "line " << c.line;
    EXPECT_EQ(LastError(), STSMN_INVALIDFILE_ERR) << "line " << c.line;
    EXPECT_EQ(x->GetValue(), 1) << "line " << c.line;
    EXPECT_EQ(y->GetValue(), 0) << "line " << c.line;
  }
  // A name that runs to the end of the data ends the parse quietly.
  WriteFile("end.txt", ";PART\r\nE.x = 2\r\nE.y");
  kVekResetErrors();
  EXPECT_EQ(StsManRoot->LoadSubtree("end.txt", nullptr), 1);
  EXPECT_EQ(x->GetValue(), 2);
  EXPECT_EQ(LastError(), VEK_OK);
}

TEST_F(SettingsFileTest, MissingFileAndFailingWrites) {
  kVekResetErrors();
  EXPECT_EQ(StsManRoot->LoadSubtree("no-such-file.txt", nullptr), 0);
  EXPECT_EQ(LastError(), FILE_NOTFOUND_ERR);
  // The missing file is named in the thread's error texts.
  EXPECT_NE(std::string(GetRmTLSData()->m_Error.m_Text.str()).find("no-such-file.txt"), std::string::npos);
  EXPECT_EQ(StsManRoot->LoadSubtree(nullptr, nullptr), 0);
  // A file too large to read whole is a recorded failure, not a quiet 0 (a sparse
  // file: nothing is read or allocated).
  {
    std::FILE* big = std::fopen("huge.txt", "wb");
    ASSERT_NE(big, nullptr);
    const bool sized = ftruncate(fileno(big), off_t{1} << 32) == 0;
    std::fclose(big);
    ASSERT_TRUE(sized);
    kVekResetErrors();
    EXPECT_EQ(StsManRoot->LoadSubtree("huge.txt", nullptr), 0);
    EXPECT_EQ(LastError(), FILE_TOOLARGE_ERR);
    std::remove("huge.txt");
  }

  Add("F.x", new CIntSettingData(0, 1));
  EXPECT_EQ(StsManRoot->SaveSubtree("no-such-folder/x.txt", true, false), 0);
  // A disk that takes nothing: the save is no success.
  EXPECT_EQ(StsManRoot->SaveSubtree("/dev/full", true, false), 0);
}

TEST_F(SettingsFileTest, LoadLinesAreLoggedWhenTheModuleExists) {
  Add("G.x", new CIntSettingData(0, 0));
  WriteFile("log.txt", ";PART\r\nG.x = 3\r\nB : A = 1\r\n");
  {
    FakeLogModule log(26);
    ASSERT_EQ(StsManRoot->LoadSubtree("log.txt", nullptr), 1);
    const std::vector<FakeLogModule::Line> lines = log.Take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, 6);
    EXPECT_EQ(lines[0].file, "StsManTree");
    EXPECT_EQ(lines[0].text, "sts load:  : G.x = 3");
    EXPECT_EQ(lines[1].text, "sts load: A : B = 1");
  }
  // Without the module the load works the same, silently.
  EXPECT_EQ(StsManRoot->LoadSubtree("log.txt", nullptr), 1);

  // The value of an ENCRYPT setting, even typed in by hand, is not logged.
  Add("G.secret", new CStringSettingData(STSF_ENCRYPT, "", nullptr));
  WriteFile("secret.txt", ";PART\r\nG.secret = hunter2\r\n");
  FakeLogModule log(26);
  StsManRoot->LoadSubtree("secret.txt", nullptr);
  const std::vector<FakeLogModule::Line> lines = log.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "sts load:  : G.secret = (encrypted)");
}

TEST_F(SettingsFileTest, ClonesAreSavedAndMadeAgain) {
  auto* x = Add("Cl.A.x", new CIntSettingData(0, 1));
  Add("Cl.A.y", new CIntSettingData(0, 2));
  CStsTreeNode* clone = Find("Cl.A")->Cloning("B");
  ASSERT_NE(clone, nullptr);
  auto* bx = static_cast<CIntSettingData*>(Find("Cl.B.x")->GetSetting());
  bx->SetValue(5);
  // The origin changes after the cloning, so the clone's values do not follow it: B.x stays 5.
  x->SetValue(3);
  ASSERT_EQ(Find("Cl")->SaveSubtree("clones.txt", false, false), 1);
  // The line with "*" records the cloning itself and stands before the clone's values, since the
  // node must be made before they can be set. Cl.B.y is unchanged and gets no line.
  EXPECT_EQ(ReadFile("clones.txt"),
            ";PART\r\n"
            "Cl.A.x = 3\r\n"
            "Cl.B : Cl.A * \r\n"
            "Cl.B.x : Cl.A.x = 5\r\n");

  // A fresh tree: the origin's settings exist, the clone does not.
  StsManQuit();
  StsManInit();
  x = Add("Cl.A.x", new CIntSettingData(0, 1));
  Add("Cl.A.y", new CIntSettingData(0, 2));
  ASSERT_EQ(StsManRoot->LoadSubtree("clones.txt", nullptr), 1);
  EXPECT_EQ(x->GetValue(), 3);
  CStsTreeNode* b = Find("Cl.B");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetCloneOrigin(), Find("Cl.A"));
  ASSERT_NE(Find("Cl.B.y"), nullptr);
  EXPECT_EQ(static_cast<CIntSettingData*>(Find("Cl.B.x")->GetSetting())->GetValue(), 5);
  // The file has no line for B.y. Its 2 comes from cloning Cl.A again.
  EXPECT_EQ(static_cast<CIntSettingData*>(Find("Cl.B.y")->GetSetting())->GetValue(), 2);
}

size_t CountNodes(const CStsTreeNode* node) {
  size_t n = 1;
  for (CStsTreeNode* c = node->EnumerateChildNodes(nullptr, true); c != nullptr;
       c = node->EnumerateChildNodes(c, true)) {
    n += CountNodes(c);
  }
  return n;
}

// Each line clones a level that holds the clone made by the line before, so the
// tree would double per line: the load stops once its clones would pass its
// budget, as an invalid file, and keeps what it made before.
TEST_F(SettingsFileTest, ClonesThatDoubleTheTreeStopTheLoad) {
  constexpr int kLevels = 16;
  std::string file = ";PART\r\n";
  std::string deepest;
  for (int i = 0; i < kLevels; ++i) deepest += "Z.";
  file += deepest + "v = 1\r\n";
  for (int k = kLevels; k > 0; --k) {
    const std::string parent = deepest.substr(0, 2 * (k - 1));
    file += parent + "Zb : " + parent + "Z *\r\n";
  }
  file += "After = 1\r\n";
  WriteFile("double.txt", file);
  EXPECT_EQ(StsManRoot->LoadSubtree("double.txt", nullptr), 0);
  EXPECT_EQ(LastError(), STSMN_INVALIDFILE_ERR);
  ASSERT_NE(Find("Z.Z.Z.Z.Z.Z.Z.Z.Z.Z.Z.Z.Z.Z.Z.Zb"), nullptr);  // the first clones were made
  EXPECT_EQ(Find("After"), nullptr);
  // The first line's nodes, the clones within the budget and the root's own.
  EXPECT_LE(CountNodes(StsManRoot), vek::sts::kLoadCloneNodes + kLevels + 100);
}

TEST_F(SettingsFileTest, EncryptValuesWithoutThePlugin) {
  Add("Cr.plain", new CIntSettingData(0, 1))->SetValue(2);
  Add("Cr.secret", new CStringSettingData(STSF_ENCRYPT, "", nullptr))->SetValue("x");
  // -1 tells of a save that left something out: the encrypted setting is missing, but the others
  // are written.
  EXPECT_EQ(Find("Cr")->SaveSubtree("crypt.txt", false, false), -1);
  EXPECT_EQ(ReadFile("crypt.txt"), ";PART\r\nCr.plain = 2\r\n");
  // The encrypted line comes first, so the 3 read below shows that the load goes on after a value
  // it cannot decrypt.
  WriteFile("crypt.txt", ";PART\r\nCr.secret = TOLM1:AAAA\r\nCr.plain = 3\r\n");
  EXPECT_EQ(StsManRoot->LoadSubtree("crypt.txt", nullptr), -1);
  EXPECT_EQ(static_cast<CIntSettingData*>(Find("Cr.plain")->GetSetting())->GetValue(), 3);
}

}  // namespace
