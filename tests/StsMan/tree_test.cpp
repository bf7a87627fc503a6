// The settings tree: names and searches, placeholder adoption, the hidden links of
// renamed settings, clones, symbolic links and references, deletion and
// enumeration.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "RmTls.h"
#include "StsFixture.h"
#include "StsMan/StsRuntime.h"
#include "VekErr.h"
#include "VekErrCodes.h"
#include "common/FakeLogModule.h"

namespace {

using TreeTest = StsTest;

// Puts the separator between the parts only: Repeat("n", 3, ".") gives "n.n.n". The count is thus
// the number of name components, which the depth limit test depends on.
std::string Repeat(const std::string& part, int times, const char* separator) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    if (i > 0) out += separator;
    out += part;
  }
  return out;
}

// Adding "A.b.C" also creates A and A.b, as nodes without a setting. A node's symbolic name is its
// full path as spelled when added; the lower-case name is the same path folded, and searches
// ignore case.
TEST_F(TreeTest, NamesAndSearches) {
  auto* data = Add("A.b.C", new CIntSettingData(0, 1));
  CStsTreeNode* a = Find("A");
  CStsTreeNode* b = Find("A.b");
  CStsTreeNode* c = Find("A.b.C");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(a->GetSymbolicName(), "A");
  EXPECT_STREQ(b->GetSymbolicName(), "A.b");
  EXPECT_STREQ(c->GetSymbolicName(), "A.b.C");
  EXPECT_STREQ(c->GetLowerName(), "a.b.c");
  EXPECT_FALSE(a->HasSetting());
  EXPECT_FALSE(b->HasSetting());
  EXPECT_EQ(c->GetSetting(), data);
  EXPECT_EQ(data->GetContainingNode(), c);
  EXPECT_EQ(c->GetParentNode(), b);
  EXPECT_EQ(c->GetRootOfTree(), StsManRoot);

  struct Case {
    int line;
    std::string name;
    bool found;
    // Filled in for failed searches too, since these return the last node the walk reached, or the
    // root if the first step already fails.
    CStsTreeNode* node;
  };
  const std::string overlong(kStsMaxNameLength + 1, 'x');
  const Case cases[] = {
      {__LINE__, "a.B.c", true, c},
      {__LINE__, "A.B.C.", true, c},  // a trailing dot ends the walk at the node before it
      {__LINE__, "A.b", true, b},
      {__LINE__, "", true, StsManRoot},
      {__LINE__, "A.x.y", false, a},  // the deepest existing node
      {__LINE__, "a..b", false, a},
      {__LINE__, ".A", false, StsManRoot},
      {__LINE__, overlong, false, StsManRoot},
  };
  for (const Case& k : cases) {
    // Starts as the opposite of the expected result, so a search that leaves it unwritten fails
    // the check.
    bool found = !k.found;
    EXPECT_EQ(StsManRoot->SearchChildNode(k.name.c_str(), &found), k.node) << k.line;
    EXPECT_EQ(found, k.found) << k.line;
  }
}

// Covers who owns the data after an add. AddChildNode returns the node even if it kept an older
// setting, so success alone does not mean that the data was taken; AddChildNodeSPtr returns the
// setting held, which can be compared directly.
TEST_F(TreeTest, AddRefusesBadNamesAndKeepsExistingSettings) {
  auto* first = Add("Keep.Me", new CIntSettingData(0, 1));
  auto* second = new CIntSettingData(0, 2);
  CStsTreeNode* node = StsManRoot->AddChildNode("KEEP.me", second);
  EXPECT_EQ(node, Find("Keep.Me"));
  EXPECT_EQ(node->GetSetting(), first) << "a real setting stays; the new data is not taken";
  EXPECT_EQ(AddChildNodeSPtr("keep.ME", second), first);
  // The tree refused it twice, so it still belongs to the test.
  delete second;
  // Without data the call only makes sure that a node exists: it returns null where a setting is
  // already held and the node where there is none.
  EXPECT_EQ(StsManRoot->AddChildNode("Keep.Me", nullptr), nullptr);
  EXPECT_EQ(StsManRoot->AddChildNode("Keep", nullptr), Find("Keep")) << "a node without setting";

  // One component more than allowed, next to a name with just the allowed number, so both sides of
  // the limit are tested.
  const std::string tooDeep = Repeat("n", kStsMaxDepth + 1, ".");
  const std::string deepest = Repeat("n", kStsMaxDepth, ".");
  const std::string tooLong(kStsMaxNameLength + 1, 'x');
  struct Case {
    int line;
    std::string name;
    bool accepted;
  };
  const Case cases[] = {
      {__LINE__, "Empty..Component", false}, {__LINE__, ".Leading", false},  {__LINE__, "Trailing.", true},
      {__LINE__, tooDeep, false},            {__LINE__, deepest, true},      {__LINE__, tooLong, false},
      {__LINE__, "Mixed.CASE.name", true},
  };
  for (const Case& k : cases) {
    auto* data = new CIntSettingData(0, 3);
    CStsTreeNode* added = StsManRoot->AddChildNode(k.name.c_str(), data);
    EXPECT_EQ(added != nullptr, k.accepted) << k.line;
    // Two cases leave the data with the caller: the name was refused, or the node holds another
    // setting.
    if (added == nullptr || added->GetSetting() != data) delete data;
  }
  EXPECT_NE(Find("Trailing"), nullptr);
  EXPECT_EQ(Find("Empty"), nullptr) << "nothing was created for a refused name";
  EXPECT_EQ(Find("x"), nullptr);
}

// A name that is searched before any module has defined it gets a placeholder of type
// STS_UNDEFINED, which stores texts per collection. When the real setting is added under that
// name, the node stays, the placeholder gives way, and the real setting takes over the texts.
TEST_F(TreeTest, PlaceholderHandsItsTextsToTheRealSetting) {
  bool found = true;
  CStsTreeNode* node = StsManRoot->SearchOrCreateChildNode("X.Y", &found);
  EXPECT_FALSE(found);
  ASSERT_NE(node, nullptr);
  CBaseSettingData* placeholder = node->GetSetting();
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->GetType(), STS_UNDEFINED);
  // Together with collection 0 this gives three cases: a text "seven", a different text "eight",
  // and no text at all.
  const int other = RmCreateSettingsCollection(0);
  const int untouched = RmCreateSettingsCollection(0);
  EXPECT_EQ(placeholder->SetValueAsStringWithoutEncrypt("seven"), STSIRC_OK);
  {
    CSIDSwitch in(other);
    EXPECT_EQ(placeholder->SetValueAsStringWithoutEncrypt("eight"), STSIRC_OK);
  }
  {
    CSIDSwitch in(untouched);
    placeholder->SetToDefault(false);  // no text in this collection
  }
  EXPECT_EQ(StsManRoot->SearchOrCreateChildNode("x.y", &found), node);
  EXPECT_TRUE(found);

  // A STAYINPENDING setting defined later keeps the loaded texts per collection.
  auto* real = new CStringSettingData(STSF_STAYINPENDING, "dflt", nullptr);
  EXPECT_EQ(StsManRoot->AddChildNode("X.Y", real), node);
  EXPECT_EQ(node->GetSetting(), real);
  // Reads the text in the given collection and turns a failure into "rc " plus its number, so one
  // string comparison covers both outcomes.
  auto text = [&](int sid) {
    CSIDSwitch in(sid);
    char buffer[16] = "junk";
    unsigned size = sizeof buffer;
    tagSTSIRC rc = real->GetValueAsStringWithoutEncrypt(buffer, &size);
    return rc == STSIRC_OK ? std::string(buffer) : "rc " + std::to_string(rc);
  };
  EXPECT_EQ(text(0), "seven");
  EXPECT_EQ(text(other), "eight");
  EXPECT_EQ(text(untouched), "rc -2");
  EXPECT_STREQ(real->GetValue(), "dflt") << "texts are values only after the pending state";
}

// Origin and clone both start as placeholders with different texts. Defining the real setting at
// the origin must give the clone its own copy, and each must keep its own text rather than share
// one.
TEST_F(TreeTest, ClonesOfAPlaceholderAdoptTheRealSettingWithTheirOwnTexts) {
  bool found = false;
  CBaseSettingData* placeholder = StsManRoot->SearchOrCreateChildNode("P.v", &found)->GetSetting();
  ASSERT_EQ(placeholder->SetValueAsStringWithoutEncrypt("origin text"), STSIRC_OK);
  ASSERT_NE(Find("P")->Cloning("Q"), nullptr);
  CBaseSettingData* copy = Find("Q.v")->GetSetting();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetType(), STS_UNDEFINED);
  EXPECT_TRUE(copy->IsSetFlg(STSF_USER | STSF_CLONEDBIT));
  ASSERT_EQ(copy->SetValueAsStringWithoutEncrypt("clone text"), STSIRC_OK);

  auto* real = new CStringSettingData(STSF_STAYINPENDING, "", nullptr);
  ASSERT_EQ(StsManRoot->AddChildNode("P.v", real), Find("P.v"));
  // Looked up again instead of using copy, because the adoption has put another setting into Q.v.
  CBaseSettingData* adopted = Find("Q.v")->GetSetting();
  ASSERT_NE(adopted, nullptr);
  EXPECT_EQ(adopted->GetType(), STS_STRING) << "the clone got a copy of the real setting";
  auto text = [](CBaseSettingData* d) {
    char buffer[32] = "";
    unsigned size = sizeof buffer;
    return d->GetValueAsStringWithoutEncrypt(buffer, &size) == STSIRC_OK ? std::string(buffer) : std::string("-");
  };
  EXPECT_EQ(text(real), "origin text");
  EXPECT_EQ(text(adopted), "clone text");
  // Called on the origin's node only; the check after it shows that the clone is taken along.
  EXPECT_TRUE(Find("P.v")->LeavePendingState());
  EXPECT_FALSE(adopted->IsSetFlg(STSF_STAYINPENDING)) << "the clone's copy left the pending state too";
}

// Adding a setting named ProcessingMode here also creates a string setting under the older
// spelling ProccesingMode. Its value is the lower-case path of the new node, so it acts as a
// symbolic link and old names still lead to the setting.
TEST_F(TreeTest, RenamedProcessingModeGetsAHiddenLink) {
  auto* mode = Add("Converters.Text.PDF.ProcessingMode", new CIntSettingData(0, 3));
  CStsTreeNode* link = Find("converters.text.pdf.proccesingmode");
  ASSERT_NE(link, nullptr);
  EXPECT_STREQ(link->GetSymbolicName(), "Converters.Text.PDF.ProccesingMode");
  auto* setting = static_cast<CStringSettingData*>(link->GetSetting());
  ASSERT_NE(setting, nullptr);
  EXPECT_EQ(setting->GetType(), STS_STRING);
  EXPECT_TRUE(setting->IsSetFlg(0x60F));
  EXPECT_STREQ(setting->GetValue(), "converters.text.pdf.processingmode");
  // No setting was added below PDFEdited, so no link may appear there.
  EXPECT_EQ(Find("Converters.Text.PDFEdited.ProccesingMode"), nullptr);

  // Enumeration without `all` skips the hidden link.
  CStsTreeNode* pdf = Find("Converters.Text.PDF");
  std::vector<std::string> seen;
  for (CStsTreeNode* n = pdf->EnumerateChildNodes(nullptr, false); n; n = pdf->EnumerateChildNodes(n, false))
    seen.push_back(n->GetSymbolicName());
  EXPECT_EQ(seen, std::vector<std::string>{"Converters.Text.PDF.ProcessingMode"});

  // A setting below the new node is reachable under the old spelling.
  auto* below = Add("Converters.Text.PDF.ProcessingMode.Level", new CIntSettingData(0, 4));
  bool found = false;
  // The walk passes through the old spelling in the middle of the name. It ends at a node whose
  // reference leads to the setting below the new spelling.
  CStsTreeNode* old = StsManRoot->SearchChildNode("converters.text.pdf.ProccesingMode.level", &found);
  EXPECT_TRUE(found);
  ASSERT_NE(old, nullptr);
  ASSERT_NE(old->GetSetting(), nullptr);
  ASSERT_EQ(old->GetSetting()->GetType(), STS_REFERENCE);
  EXPECT_EQ(static_cast<CRefSettingData*>(old->GetSetting())->GetValue(), below);
  (void)mode;
}

// Children come in the order of their lower-case names, so "E.B2" follows "E.b"; by plain
// character codes the capital B would put it first. Hidden settings are left out unless all is
// true, but a node without a setting is listed either way.
TEST_F(TreeTest, EnumerationOrderAndHiddenSettings) {
  Add("E.b", new CIntSettingData(0, 1));
  Add("E.ab", new CIntSettingData(STSF_HIDDEN, 1));
  Add("E.a", new CIntSettingData(0, 1));
  Add("E.B2.x", new CIntSettingData(0, 1));  // E.B2 has no setting
  CStsTreeNode* e = Find("E");
  auto names = [&](bool all) {
    std::vector<std::string> out;
    // Null starts the walk, each node found is passed back in to get the next one, and null ends
    // it.
    for (CStsTreeNode* n = e->EnumerateChildNodes(nullptr, all); n; n = e->EnumerateChildNodes(n, all))
      out.push_back(n->GetSymbolicName());
    return out;
  };
  EXPECT_EQ(names(true), (std::vector<std::string>{"E.a", "E.ab", "E.b", "E.B2"}));
  EXPECT_EQ(names(false), (std::vector<std::string>{"E.a", "E.b", "E.B2"}));
}

TEST_F(TreeTest, AWideNodeKeepsItsChildrenInKeyOrder) {
  // More children than the compact form of a node holds, added out of order.
  constexpr int kChildren = 700;
  std::vector<std::string> keys;
  for (int i = 0; i < kChildren; ++i) {
    // 389 and 700 share no factor, so each number from 0 to 699 comes up once, in a scattered
    // order: 0, 389, 78, 467 and so on.
    const int k = (i * 389) % kChildren;
    const std::string key = "k" + std::to_string(k) + (k % 3 == 0 ? "_with_a_long_tail" : "");
    keys.push_back(key);
    // STSF_USER is what allows the unforced DeleteAllChildren at the end to remove them. Multiples
    // of 5 are hidden, which makes 140 of the 700.
    Add(("Wide." + key).c_str(), new CIntSettingData(STSF_USER | (k % 5 == 0 ? STSF_HIDDEN : 0), k));
  }
  std::vector<std::string> sorted = keys;
  // Sorted as strings, so "k10" comes before "k2"; the tree has to give the same order.
  std::sort(sorted.begin(), sorted.end());
  CStsTreeNode* wide = Find("Wide");
  std::vector<std::string> all;
  size_t visible = 0;
  // The lower-case name is the full path, so the five characters of "wide." are cut off before
  // comparing with the bare keys.
  for (CStsTreeNode* n = wide->EnumerateChildNodes(nullptr, true); n; n = wide->EnumerateChildNodes(n, true))
    all.push_back(std::string(n->GetLowerName()).substr(5));
  for (CStsTreeNode* n = wide->EnumerateChildNodes(nullptr, false); n; n = wide->EnumerateChildNodes(n, false))
    ++visible;
  EXPECT_EQ(all, sorted);
  // 700 less the 140 hidden ones leaves 560.
  EXPECT_EQ(visible, static_cast<size_t>(kChildren - kChildren / 5));
  for (const std::string& key : keys) EXPECT_NE(Find(("WIDE." + key).c_str()), nullptr) << key;
  EXPECT_TRUE(wide->DeleteAllChildren(false));
  EXPECT_FALSE(wide->HasChildren());
}

// Cloning copies nodes, settings, reserved data and the values of all collections. Afterwards the
// values are independent, but the structure still follows the origin: what is added below A later
// also appears below B.
TEST_F(TreeTest, CloneCopiesTheSubtreeAndFollowsItsOrigin) {
  auto* x = Add("A.x", new CIntSettingData(0, 1));
  Add("A.y.z", new CStringSettingData(0, "z", nullptr));
  // Created before the writes, so the two collections can hold 5 and 6 and a copy of only the
  // current one would be noticed.
  const int other = RmCreateSettingsCollection(0);
  x->SetValue(5);
  {
    CSIDSwitch in(other);
    x->SetValue(6);
  }
  CStsTreeNode* a = Find("A");
  a->SetReservedData(42);
  CStsTreeNode* b = a->Cloning("B");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b, Find("B"));
  EXPECT_EQ(b->GetCloneOrigin(), a);
  EXPECT_EQ(b->GetReservedData(), 42u);
  // Origin and clones form a ring through their brother pointers. With one clone, the two nodes
  // point at each other.
  EXPECT_EQ(a->GetCloneBrother(), b);
  EXPECT_EQ(b->GetCloneBrother(), a);
  CStsTreeNode* bx = Find("B.x");
  ASSERT_NE(bx, nullptr);
  EXPECT_STREQ(bx->GetSymbolicName(), "B.x");
  EXPECT_EQ(bx->GetCloneOrigin(), Find("A.x"));
  auto* copy = static_cast<CIntSettingData*>(bx->GetSetting());
  EXPECT_TRUE(copy->IsSetFlg(STSF_USER | STSF_CLONEDBIT));
  EXPECT_EQ(copy->GetValue(), 5);
  {
    CSIDSwitch in(other);
    EXPECT_EQ(copy->GetValue(), 6) << "the copy takes the origin's value in every collection";
  }
  copy->SetValue(7);
  EXPECT_EQ(x->GetValue(), 5) << "a copy has its own value";
  ASSERT_NE(Find("B.y.z"), nullptr);
  EXPECT_STREQ(static_cast<CStringSettingData*>(Find("B.y.z")->GetSetting())->GetValue(), "z");

  // A setting added later to the origin reaches the clone.
  auto* w = Add("A.w.v", new CDoubleSettingData(0, 1.5));
  CStsTreeNode* bwv = Find("B.w.v");
  ASSERT_NE(bwv, nullptr);
  ASSERT_NE(bwv->GetSetting(), nullptr);
  EXPECT_EQ(bwv->GetSetting()->GetType(), STS_DOUBLE);
  EXPECT_EQ(bwv->GetCloneOrigin(), Find("A.w.v"));
  // The node in between, A.w, was new as well, so it had to be cloned before the setting below it.
  EXPECT_EQ(Find("B.w")->GetCloneOrigin(), Find("A.w"));
  EXPECT_EQ(Find("A.w.v")->GetCloneBrother(), bwv);
  (void)w;

  // Cloning a clone that sits beside its origin clones the origin.
  CStsTreeNode* c = b->Cloning("C");
  ASSERT_NE(c, nullptr);
  // A and B have the same parent, so the new node joins the clones of A instead of starting a
  // chain from B.
  EXPECT_EQ(c->GetCloneOrigin(), a);
  // A clone of a clone below another parent copies the clone.
  CStsTreeNode* q = Find("B.y")->Cloning("q");
  ASSERT_NE(q, nullptr);
  // The new name is taken relative to the parent of the cloned node: "q" becomes B.q, not B.y.q.
  EXPECT_EQ(q, Find("B.q"));
  // The origin of B.y is A.y, which lies below another parent, so here B.y itself becomes the
  // origin.
  EXPECT_EQ(q->GetCloneOrigin(), Find("B.y"));
  EXPECT_NE(Find("B.q.z"), nullptr);
}

// Three refusals: a symbolic link as source, a target name that exists already, and a target
// inside the cloned node itself, spelled in another case. Each must set the thread's last error,
// log one error line and create nothing.
TEST_F(TreeTest, CloningIsRefusedForLinksExistingNamesAndOwnSubtree) {
  Add("T.v", new CIntSettingData(0, 1));
  Add("L", new CStringSettingData(STSF_SLINK, "T", nullptr));
  Add("N.v", new CIntSettingData(0, 1));
  FakeLogModule log(VEKMOD_KERNEL_API);
  struct Case {
    int line;
    const char* node;
    const char* name;
    // The number in brackets in the logged message. It tells the refusal of a link (648) from the
    // refusal of a name (664), and has to be adapted here whenever the logged number changes.
    int sourceLine;
  };
  const Case cases[] = {
      {__LINE__, "L", "L2", 648},
      {__LINE__, "N", "T", 664},
      {__LINE__, "N", "n.inside", 664},
  };
  for (const Case& c : cases) {
    // Clears the error of the previous case, which is the same code and would otherwise satisfy
    // the check below.
    kVekResetErrors();
    EXPECT_EQ(Find(c.node)->Cloning(c.name), nullptr) << c.line;
    EXPECT_EQ(GetRmTLSData()->m_Error.m_Last, STSMN_OPNOTALLOWED_ERR) << c.line;
    // Take is called once per case and only error lines are kept. Comparing the whole list means
    // that a second error line also fails the test.
    std::vector<std::string> errors;
    for (const FakeLogModule::Line& l : log.Take())
      if (l.level == llError) errors.push_back(l.text);
    const std::string want = "StsManTree(" + std::to_string(c.sourceLine) +
                             "):error code = 0X8004D904 (STSMN_OPNOTALLOWED_ERR) \"\"\n";
    EXPECT_EQ(errors, std::vector<std::string>{want}) << c.line;
  }
  EXPECT_EQ(Find("N.inside"), nullptr);
  EXPECT_EQ(Find("L2"), nullptr);
  EXPECT_EQ(StsManRoot->Cloning("Root"), nullptr);
  kVekResetErrors();
}

// L.a has no value of its own: its reference leads to the child a of whatever node L names. L is
// an ordinary string setting with a value per collection, so the same reference can lead to T.a in
// one collection and to U.a in another.
TEST_F(TreeTest, ReferencesBelowALinkFollowItsTargetPerCollection) {
  auto* t = Add("T.a", new CIntSettingData(0, 1));
  auto* u = Add("U.a", new CIntSettingData(0, 2));
  auto* link = Add("L", new CStringSettingData(STSF_SLINK, "T", nullptr));
  bool found = false;
  CStsTreeNode* la = StsManRoot->SearchChildNode("L.a", &found);
  EXPECT_TRUE(found) << "a name through a link counts as found";
  ASSERT_NE(la, nullptr);
  EXPECT_STREQ(la->GetSymbolicName(), "L.a");
  auto* ref = static_cast<CRefSettingData*>(la->GetSetting());
  ASSERT_NE(ref, nullptr);
  ASSERT_EQ(ref->GetType(), STS_REFERENCE);
  EXPECT_TRUE(ref->IsSetFlg(STSF_DONTSAVE));
  EXPECT_EQ(ref->GetSLinkNode(), Find("L"));
  // The reference is not bound when it is created. The first GetValue binds it, after which it no
  // longer counts as default.
  EXPECT_TRUE(ref->IsDefault());
  EXPECT_EQ(ref->GetValue(), t);
  EXPECT_FALSE(ref->IsDefault());

  const int other = RmCreateSettingsCollection(0);
  {
    CSIDSwitch in(other);
    link->SetValue("U");
    EXPECT_EQ(ref->GetValue(), u) << "the link's value changed, the references bind anew";
  }
  // Back in collection 0 the link still names T, so binding in the other collection must not have
  // changed this one.
  EXPECT_EQ(ref->GetValue(), t);
  int examined = 0;
  EXPECT_EQ(ref->GetFirstValidValue(&examined), t);
  EXPECT_EQ(examined, 1);

  // Deeper names below the link are created on demand; a missing target reads null.
  CStsTreeNode* missing = StsManRoot->SearchChildNode("L.b.c", &found);
  EXPECT_TRUE(found);
  ASSERT_NE(missing, nullptr);
  // Only the last node of the name gets a reference; the one on the way to it is created without a
  // setting.
  EXPECT_FALSE(Find("L.b")->HasSetting());
  ASSERT_EQ(missing->GetSetting()->GetType(), STS_REFERENCE);
  EXPECT_EQ(static_cast<CRefSettingData*>(missing->GetSetting())->GetValue(), nullptr);

  // Copying values between collections follows the reference to its target.
  t->SetValue(9);
  // T.a is the setting that gets copied, although L names U in the other collection. That
  // collection was made before the 9 was written, so the value found there can come only from this
  // copy.
  EXPECT_TRUE(Find("L.a")->CopyValues(0, other, false));
  {
    CSIDSwitch in(other);
    EXPECT_EQ(t->GetValue(), 9);
  }
  EXPECT_FALSE(missing->CopyValues(0, other, false)) << "a reference without target copies nothing";
}

// References must end at a real setting. Neither a node from below another link nor a reference as
// target, even itself, may change what is bound.
TEST_F(TreeTest, AReferenceBindsOnlyBelowItsLinkAndNeverToAReference) {
  auto* target = Add("T.a", new CIntSettingData(0, 1));
  Add("L", new CStringSettingData(STSF_SLINK, "T", nullptr));
  Add("M", new CStringSettingData(STSF_SLINK, "T", nullptr));
  bool found = false;
  CStsTreeNode* la = StsManRoot->SearchChildNode("L.a", &found);
  CStsTreeNode* ma = StsManRoot->SearchChildNode("M.a", &found);
  auto* ref = static_cast<CRefSettingData*>(la->GetSetting());
  auto* other = static_cast<CRefSettingData*>(ma->GetSetting());
  EXPECT_FALSE(Find("L")->SetReferenceOnOrigin(ma)) << "M.a is not below L";
  EXPECT_EQ(other->GetValue(), target);
  ref->SetValue(other);
  EXPECT_EQ(ref->GetValue(), target) << "a reference to a reference is ignored";
  // A reference bound to itself would never lead to a setting, so this is ignored as well and the
  // old target stays.
  ref->SetValue(ref);
  EXPECT_EQ(ref->GetValue(), target);
}

TEST_F(TreeTest, AReferenceForgetsADeletedTarget) {
  auto* target = Add("T.a", new CIntSettingData(STSF_USER, 1));
  Add("L", new CStringSettingData(STSF_SLINK, "T", nullptr));
  bool found = false;
  auto* ref = static_cast<CRefSettingData*>(StsManRoot->SearchChildNode("L.a", &found)->GetSetting());
  // Reading first binds the reference, so that the deletion has a stored target to clear; without
  // it the test would prove nothing.
  ASSERT_EQ(ref->GetValue(), target);
  ASSERT_TRUE(Find("T")->DeleteChildNode(Find("T.a"), false));
  EXPECT_EQ(ref->GetValue(), nullptr) << "no address of the deleted setting survives";
  auto* again = Add("T.a", new CIntSettingData(0, 2));
  // The reference finds its target by name again, so a new setting under the same name is picked
  // up without touching the link.
  EXPECT_EQ(ref->GetValue(), again);
}

// A setting without STSF_USER refuses deletion even when forced, and a placeholder goes only when
// forced. The node must also be a child of the one asked, otherwise the call returns false.
TEST_F(TreeTest, DeletionRules) {
  Add("D.plain", new CIntSettingData(0, 1));
  Add("D.user", new CIntSettingData(STSF_USER, 1));
  Add("D.user.child", new CIntSettingData(STSF_USER, 1));
  Add("D.ph", new CBaseSettingData());
  Add("Other.x", new CIntSettingData(STSF_USER, 1));
  CStsTreeNode* d = Find("D");

  EXPECT_FALSE(d->DeleteChildNode(Find("D.plain"), true)) << "not USER";
  EXPECT_NE(Find("D.plain")->GetSetting(), nullptr);
  EXPECT_FALSE(d->DeleteChildNode(Find("D.ph"), false));
  EXPECT_TRUE(d->DeleteChildNode(Find("D.ph"), true)) << "a placeholder goes when forced";
  EXPECT_EQ(Find("D.ph"), nullptr);
  EXPECT_FALSE(d->DeleteChildNode(Find("Other.x"), false)) << "not a child of D";
  EXPECT_FALSE(d->DeleteChildNode(nullptr, false));

  CStsTreeNode* user = Find("D.user");
  // Returns true although the node remains: the setting is removed, but the node is still needed
  // as the parent of D.user.child.
  EXPECT_TRUE(d->DeleteChildNode(user, false));
  EXPECT_EQ(Find("D.user"), user) << "a node with children stays, without setting";
  EXPECT_FALSE(user->HasSetting());

  // Clones go with their origin.
  CStsTreeNode* clone = Find("Other")->Cloning("OtherCopy");
  ASSERT_NE(clone, nullptr);
  ASSERT_NE(Find("OtherCopy.x"), nullptr);
  EXPECT_TRUE(Find("Other")->DeleteChildNode(Find("Other.x"), false));
  EXPECT_EQ(Find("Other.x"), nullptr);
  EXPECT_EQ(Find("OtherCopy.x"), nullptr);
  // Only the clone of the deleted node goes; the clone of its parent stays, now without children.
  EXPECT_NE(Find("OtherCopy"), nullptr);

  // One refusal makes the result false but does not stop the walk: D.user and its child are gone
  // afterwards, only D.plain remains.
  EXPECT_FALSE(d->DeleteAllChildren(false)) << "D.plain refuses";
  EXPECT_EQ(Find("D.user"), nullptr);
  EXPECT_NE(Find("D.plain"), nullptr);
}

TEST_F(TreeTest, AClonesOriginIsForgottenWhenTheOriginGoes) {
  // Added without a setting, so that nothing stands in the way of deleting the node later.
  StsManRoot->AddChildNode("Orig", nullptr);
  ASSERT_NE(Find("Orig"), nullptr);
  CStsTreeNode* copy = Find("Orig")->Cloning("Copy");
  ASSERT_NE(copy, nullptr);
  Add("Copy.extra", new CIntSettingData(STSF_USER, 1));  // keeps the copy alive
  // The copy would normally go with its origin, but it has a child the origin lacks. It stays and
  // must lose its pointer to the deleted node.
  EXPECT_TRUE(StsManRoot->DeleteChildNode(Find("Orig"), false));
  EXPECT_EQ(Find("Orig"), nullptr);
  ASSERT_EQ(Find("Copy"), copy);
  EXPECT_EQ(copy->GetCloneOrigin(), nullptr);
  // The ring has shrunk to one member, which points to itself.
  EXPECT_EQ(copy->GetCloneBrother(), copy);
  CStsTreeNode* again = copy->Cloning("Again");
  ASSERT_NE(again, nullptr);
  // With no origin left to pass the request to, the copy itself becomes the origin of the next
  // clone.
  EXPECT_EQ(again->GetCloneOrigin(), copy);
}

// Adding a setting to one node of a clone ring also reaches its clones, but only where they hold
// no real setting. RB.p gets one first, so neither the placeholder nor the real setting added at
// RA.p afterwards may replace it; the pointer held has to stay usable.
TEST_F(TreeTest, AdoptionInACloneRingKeepsRealSettings) {
  StsManRoot->AddChildNode("RA.p", nullptr);
  ASSERT_NE(Find("RA")->Cloning("RB"), nullptr);
  auto* held = new CIntSettingData(0, 7);  // a module defines the clone's setting first
  ASSERT_EQ(StsManRoot->AddChildNode("RB.p", held), Find("RB.p"));
  ASSERT_NE(StsManRoot->AddChildNode("RA.p", new CBaseSettingData()), nullptr);
  EXPECT_EQ(Find("RB.p")->GetSetting(), held);
  ASSERT_NE(StsManRoot->AddChildNode("RA.p", new CIntSettingData(STSF_STAYINPENDING, 1)), nullptr);
  EXPECT_EQ(Find("RB.p")->GetSetting(), held) << "a real setting that others hold is not replaced";
  EXPECT_EQ(held->GetValue(), 7);
}

TEST_F(TreeTest, CheckHandleAcceptsLiveNodesOnly) {
  Add("H.x", new CIntSettingData(STSF_USER, 1));
  CStsTreeNode* node = Find("H.x");
  // A handle is the address of the node under an opaque type, so a cast is all that is needed to
  // make one.
  EXPECT_EQ(CStsTreeNode::CheckHandle(reinterpret_cast<VEKSTSSTRUCT*>(node)), node);
  EXPECT_EQ(CStsTreeNode::CheckHandle(nullptr), nullptr);
  // Valid memory that is not a node: the answer must be null instead of a node made up from its
  // contents.
  int notANode[16] = {0};
  EXPECT_EQ(CStsTreeNode::CheckHandle(reinterpret_cast<VEKSTSSTRUCT*>(notANode)), nullptr);
  EXPECT_TRUE(Find("H")->DeleteChildNode(node, false));
  // The address of a deleted node is looked up, never read.
  EXPECT_EQ(CStsTreeNode::CheckHandle(reinterpret_cast<VEKSTSSTRUCT*>(node)), nullptr);
}

TEST_F(TreeTest, CheckHandleAfterManyAdditionsAndDeletions) {
  // All nodes are added before the first is deleted. A node added later could get the address of a
  // deleted one, and a dead handle would then look live.
  std::vector<CStsTreeNode*> nodes;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "Many.N" + std::to_string(i);
    Add(name.c_str(), new CIntSettingData(STSF_USER, i));
    nodes.push_back(Find(name.c_str()));
  }
  CStsTreeNode* many = Find("Many");
  std::vector<bool> live(nodes.size(), true);
  // The step is 1, 2 or 3 depending on i, which gives 0, 1, 3, 4, 6, 7 and so on. It never lands
  // on an index with remainder 2, so 2000 nodes are deleted and 1000 stay, spread over the whole
  // range.
  for (size_t i = 0; i < nodes.size(); i += (i % 3) + 1) {
    ASSERT_TRUE(many->DeleteChildNode(nodes[i], false));
    live[i] = false;
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(CStsTreeNode::CheckHandle(reinterpret_cast<VEKSTSSTRUCT*>(nodes[i])) != nullptr, live[i]) << i;
  }
}

// The second argument decides whether STSF_GLOBAL settings are reset as well.
// STSF_DONTSETTODEFAULT wins in both walks, so that setting keeps its 2.
TEST_F(TreeTest, SetToDefaultWalks) {
  auto* plain = Add("W.plain", new CIntSettingData(0, 1));
  auto* global = Add("W.global", new CIntSettingData(STSF_GLOBAL, 1));
  auto* kept = Add("W.kept", new CIntSettingData(STSF_DONTSETTODEFAULT, 1));
  for (CIntSettingData* s : {plain, global, kept}) s->SetValue(2);
  Find("W")->SetSubtreeToDefault(false, false);
  EXPECT_EQ(plain->GetValue(), 1);
  EXPECT_EQ(global->GetValue(), 2);
  EXPECT_EQ(kept->GetValue(), 2);
  Find("W")->SetSubtreeToDefault(false, true);
  EXPECT_EQ(global->GetValue(), 1);
  EXPECT_EQ(kept->GetValue(), 2);
}

TEST_F(TreeTest, CopyValuesOfASubtree) {
  auto* a = Add("Cv.a", new CIntSettingData(0, 1));
  auto* b = Add("Cv.sub.b", new CStringSettingData(0, "b", nullptr));
  // Created before the writes, so it starts with the old values and the new ones can reach it only
  // through CopyValues.
  const int other = RmCreateSettingsCollection(0);
  a->SetValue(5);
  b->SetValue("five");
  EXPECT_FALSE(Find("Cv")->CopyValues(0, other, false)) << "a node without setting";
  // The last argument extends the copy to the nodes below. Then it succeeds although Cv itself has
  // no setting, and it also reaches Cv.sub.b two levels down.
  EXPECT_TRUE(Find("Cv")->CopyValues(0, other, true));
  CSIDSwitch in(other);
  EXPECT_EQ(a->GetValue(), 5);
  EXPECT_STREQ(b->GetValue(), "five");
}

}  // namespace
