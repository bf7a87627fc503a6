// The settings dump: line form, the type, flag and default filters, the line
// count, and values that cannot be shown.
#include <string>

#include "StsFixture.h"
#include "StsManEnum.h"
#include "Vekfile.h"

namespace {

class SettingsDumpTest : public StsTest {
 protected:
  void SetUp() override {
    StsTest::SetUp();
    auto* n = Add("D.n", new CIntSettingData(STSF_HIDDEN | STSF_INFO, 1));
    n->SetValue(2);
    Add("D.b", new CIntSettingData(0, &et_BOOL, false, 1));
    Add("D.s", new CStringSettingData(STSF_GLOBAL | STSF_DONTSAVE, "t\tx", nullptr));
    Add("D.secret", new CStringSettingData(STSF_ENCRYPT, "x", nullptr));
    Add("D.L", new CStringSettingData(STSF_SLINK, "D", nullptr));
    bool found = false;
    StsManRoot->SearchChildNode("D.L.zz", &found);  // a reference without target
    Add("D.p", new CBaseSettingData());
    CStsTreeNode::dump_format = 0;
    CStsTreeNode::dump_type = static_cast<STSTYPES>(-1);
    CStsTreeNode::dump_negtype = false;
    CStsTreeNode::dump_flgs = 0xFFFFFFFFu;
    CStsTreeNode::dump_negflgs = false;
    CStsTreeNode::dump_isdefault = -1;
  }

  // The dump of node "D" with the parameters set (into a memory file of its
  // own), and its result.
  std::string Dump(bool* shown = nullptr) {
    const std::string name = "*dump" + std::to_string(m_dumps++);
    VEKHANDLE h = 0;
    EXPECT_EQ(kVekOpenU8(name.c_str(), 7, &h), VEK_OK);
    CStsTreeNode::dump_filedesc = h;
    const bool ok = Find("D")->DumpSubtree();
    if (shown != nullptr) *shown = ok;
    uint64_t size = 0;
    kVekGetFileSize(h, &size);
    std::string text(size, '\0');
    kVekSeek(h, 0, 0);
    unsigned read = 0;
    kVekRead(h, text.data(), static_cast<unsigned>(size), &read);
    kVekClose(h);
    return text;
  }

  int m_dumps = 0;
};

TEST_F(SettingsDumpTest, LinesWithEveryPart) {
  CStsTreeNode::dump_format = 7;
  const uint32_t before = CStsTreeNode::dump_numofwritten;
  bool shown = true;
  EXPECT_EQ(Dump(&shown),
            "D.b, BOOL, DEFAULT, TRUE\n"
            "D.L, STRING, DEFAULT, D\n"
            "D.L.zz, ERROR!!!, |DONTSAVE, !!! VALUELESS !!!\n"
            "D.n, INT, HIDDEN|INFO, 2\n"
            "D.p, UNDEFINED, DEFAULT, \n"
            "D.s, STRING, |DONTSAVE|GLOBAL, t\\tx\n"
            "D.secret, STRING, |ENCRYPT, !!! Encrypted value !!!\n");
  EXPECT_FALSE(shown);  // no crypt plug-in next to this test program
  EXPECT_EQ(CStsTreeNode::dump_numofwritten - before, 7u);
}

TEST_F(SettingsDumpTest, Filters) {
  CStsTreeNode::dump_type = STS_STRING;
  EXPECT_EQ(Dump(), "D.L\nD.s\nD.secret\n");
  CStsTreeNode::dump_negtype = true;
  EXPECT_EQ(Dump(), "D.b\nD.L.zz\nD.n\nD.p\n");
  CStsTreeNode::dump_type = static_cast<STSTYPES>(-1);
  CStsTreeNode::dump_flgs = STSF_HIDDEN | STSF_INFO;
  EXPECT_EQ(Dump(), "D.n\n");
  CStsTreeNode::dump_negflgs = true;
  CStsTreeNode::dump_isdefault = 0;  // only settings that were changed
  EXPECT_EQ(Dump(), "D.p\n");
  CStsTreeNode::dump_flgs = 0xFFFFFFFFu;
  EXPECT_EQ(Dump(), "D.n\nD.p\n");
  CStsTreeNode::dump_isdefault = 1;
  EXPECT_EQ(Dump(), "D.b\nD.L\nD.L.zz\nD.s\nD.secret\n");
}

}  // namespace
