// Setting data kinds: one table runs every value kind through defaults, per-
// collection values, the change callback, GLOBAL values and the STAYINPENDING
// state; then the rules particular to texts, arrays and placeholders.
#include <functional>
#include <string>
#include <vector>

#include "StsFixture.h"
#include "StsMan/StsRuntime.h"

namespace {

using vek::sts::CSection;

// One value kind: make(flags) builds a setting whose default is value 0; write
// stores value 1 or 2; read says which of the values 0, 1, 2 it holds (-1: other).
struct Kind {
  const char* name;
  std::function<CBaseSettingData*(uint32_t)> make;
  std::function<void(CBaseSettingData*, int)> write;
  std::function<int(CBaseSettingData*)> read;
};

// Gives the number of the first condition that holds, or -1 if none does.
int Which(bool v0, bool v1, bool v2) { return v0 ? 0 : v1 ? 1 : v2 ? 2 : -1; }

// Row 0 is the default. The rows differ in each element, so a value copied only in part matches
// none of them.
const int kInts[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
// All these fractions are exact in binary, so they may be compared with ==.
const double kDoubles[3][2] = {{0.5, 1.5}, {2.5, 3.5}, {4.5, 5.5}};

// The functions cast without a check, so a setting may be passed only to the row that made it. The
// value 0 is meant as the default and is not for writing: the text kinds would store "two" for it.
std::vector<Kind> Kinds() {
  return {
      {"int", [](uint32_t f) { return new CIntSettingData(f, 10); },
       [](CBaseSettingData* d, int v) { static_cast<CIntSettingData*>(d)->SetValue(10 + v); },
       [](CBaseSettingData* d) {
         const int v = static_cast<CIntSettingData*>(d)->GetValue();
         return Which(v == 10, v == 11, v == 12);
       }},
      {"double", [](uint32_t f) { return new CDoubleSettingData(f, 0.25); },
       [](CBaseSettingData* d, int v) { static_cast<CDoubleSettingData*>(d)->SetValue(0.25 + v); },
       [](CBaseSettingData* d) {
         const double v = static_cast<CDoubleSettingData*>(d)->GetValue();
         return Which(v == 0.25, v == 1.25, v == 2.25);
       }},
      {"string", [](uint32_t f) { return new CStringSettingData(f, "zero", nullptr); },
       [](CBaseSettingData* d, int v) { static_cast<CStringSettingData*>(d)->SetValue(v == 1 ? "one" : "two"); },
       [](CBaseSettingData* d) {
         // The result is not checked. When no value can be read, v matches none of the three texts
         // and the answer is -1, which the test with an unknown collection relies on.
         std::string v;
         static_cast<CStringSettingData*>(d)->GetValueCopy(v);
         return Which(v == "zero", v == "one", v == "two");
       }},
      {"ustring", [](uint32_t f) { return new CUStringSettingData(f, u"zero"); },
       [](CBaseSettingData* d, int v) {
         static_cast<CUStringSettingData*>(d)->SetValue(v == 1 ? u"\u00e9in" : u"two");
       },
       [](CBaseSettingData* d) {
         std::u16string v;
         static_cast<CUStringSettingData*>(d)->GetValueCopy(v);
         return Which(v == u"zero", v == u"\u00e9in", v == u"two");
       }},
      {"int array", [](uint32_t f) { return CreateIntArraySettingData(f, 3, kInts[0]); },
       [](CBaseSettingData* d, int v) { static_cast<CIntArraySettingData*>(d)->SetValue(kInts[v]); },
       [](CBaseSettingData* d) {
         std::vector<int> v;
         static_cast<CIntArraySettingData*>(d)->GetValueCopy(v);
         auto is = [&](int i) { return v == std::vector<int>(kInts[i], kInts[i] + 3); };
         return Which(is(0), is(1), is(2));
       }},
      {"double array", [](uint32_t f) { return CreateDoubleArraySettingData(f, 2, kDoubles[0]); },
       [](CBaseSettingData* d, int v) { static_cast<CDoubleArraySettingData*>(d)->SetValue(kDoubles[v]); },
       [](CBaseSettingData* d) {
         std::vector<double> v;
         static_cast<CDoubleArraySettingData*>(d)->GetValueCopy(v);
         auto is = [&](int i) { return v == std::vector<double>(kDoubles[i], kDoubles[i] + 2); };
         return Which(is(0), is(1), is(2));
       }},
  };
}

// The callback gets the setting but no context of the test, so it counts in a global that each
// test sets to 0 before its writes.
int g_changes = 0;
void CountChange(CBaseSettingData*) { ++g_changes; }

class KindsTest : public StsTest {};

// One setting is taken through three collections: the current one (0), one made before the first
// write and one made after it. Each keeps a value of its own, and a new one begins with the values
// of its source.
TEST_F(KindsTest, EveryKindKeepsOneValuePerCollection) {
  int n = 0;
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    // Each kind needs a name of its own, because the settings of the earlier rows stay in the
    // tree.
    const std::string name = "Kinds.Plain" + std::to_string(n++);
    CBaseSettingData* d = Add(name.c_str(), kind.make(0));
    // Made while the setting is still at its default, so the write below must not reach it.
    const int before = RmCreateSettingsCollection(0);
    EXPECT_EQ(kind.read(d), 0) << "default before any write";
    EXPECT_TRUE(d->IsDefault());

    d->AddOnChangeCallback(&CountChange);
    g_changes = 0;
    kind.write(d, 1);
    EXPECT_EQ(g_changes, 1);
    kind.write(d, 1);
    EXPECT_EQ(g_changes, 1) << "the same value again is no change";
    EXPECT_EQ(kind.read(d), 1);
    EXPECT_FALSE(d->IsDefault());

    const int after = RmCreateSettingsCollection(0);
    {
      // The switch lasts until the end of the block, then the earlier collection is current again.
      CSIDSwitch in(before);
      EXPECT_EQ(kind.read(d), 0) << "a collection that existed before keeps the default";
      kind.write(d, 2);
      EXPECT_EQ(kind.read(d), 2);
    }
    // The write inside the other collection went from 0 to 2 and counts as one more change.
    EXPECT_EQ(g_changes, 2);
    {
      CSIDSwitch in(after);
      EXPECT_EQ(kind.read(d), 1) << "a new collection starts as a copy of its source";
      d->SetToDefault(false);
      EXPECT_EQ(kind.read(d), 0);
    }
    // Setting the default in the new collection left the value here alone.
    EXPECT_EQ(kind.read(d), 1);
    // The source comes first: the 2 written in "before" replaces the 1 in collection 0.
    EXPECT_TRUE(d->CopyBetweenSessions(before, 0));
    EXPECT_EQ(kind.read(d), 2);
    {
      CSIDSwitch in(777);  // no such collection: the lookup fails
      EXPECT_EQ(kind.read(d), -1);
    }
    d->AddOnChangeCallback(nullptr);
  }
}

TEST_F(KindsTest, GlobalValuesAreSharedByAllCollections) {
  int n = 0;
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    const std::string name = "Kinds.Global" + std::to_string(n++);
    CBaseSettingData* d = Add(name.c_str(), kind.make(STSF_GLOBAL));
    const int other = RmCreateSettingsCollection(0);
    EXPECT_EQ(kind.read(d), 0);
    d->AddOnChangeCallback(&CountChange);
    g_changes = 0;
    {
      CSIDSwitch in(other);
      // Written from one collection and read from another below: both reach the same single value.
      kind.write(d, 2);
    }
    EXPECT_EQ(kind.read(d), 2);
    // One write is one change, however many collections see it.
    EXPECT_EQ(g_changes, 1);
    {
      CSIDSwitch in(777);
      EXPECT_EQ(kind.read(d), 2) << "a GLOBAL value needs no collection";
    }
    // Copying a GLOBAL value reports success, although both numbers stand for the same value.
    EXPECT_TRUE(d->CopyBetweenSessions(0, other));
  }
}

// A pending setting ignores typed writes but accepts texts, which it keeps for each collection
// apart from the value. Reading the value meanwhile gives the default.
TEST_F(KindsTest, StayInPendingIgnoresWritesAndKeepsTexts) {
  int n = 0;
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    const std::string name = "Kinds.Pending" + std::to_string(n++);
    CBaseSettingData* d = Add(name.c_str(), kind.make(STSF_STAYINPENDING));
    EXPECT_TRUE(d->IsPending());
    kind.write(d, 1);
    EXPECT_EQ(kind.read(d), 0) << "value writes are ignored while pending";

    const int other = RmCreateSettingsCollection(0);
    EXPECT_EQ(d->SetValueAsStringWithoutEncrypt("text in 0"), STSIRC_OK);
    {
      CSIDSwitch in(other);
      EXPECT_EQ(d->SetValueAsStringWithoutEncrypt("text in other"), STSIRC_OK);
    }
    char buffer[32];
    // The size is the room in the buffer on the way in and may be changed by the call, so it is
    // set again for each kind.
    unsigned size = sizeof buffer;
    EXPECT_EQ(d->GetValueAsStringWithoutEncrypt(buffer, &size), STSIRC_OK);
    // The text stored in the other collection has not replaced this one.
    EXPECT_STREQ(buffer, "text in 0");
    EXPECT_EQ(kind.read(d), 0) << "texts are not values";

    // Leaving clears the flag as well, and there is no way back through this call: a second one
    // returns false.
    EXPECT_TRUE(d->LeavePendingState());
    EXPECT_FALSE(d->IsPending());
    EXPECT_FALSE(d->IsSetFlg(STSF_STAYINPENDING));
    EXPECT_FALSE(d->LeavePendingState()) << "only once";
    // What value the kept text turned into is left open here; the check is made after a fresh
    // write.
    kind.write(d, 2);
    EXPECT_EQ(kind.read(d), 2) << "writes count after the pending state";
  }
}

TEST_F(KindsTest, ChangeDefaultOnlyWhilePending) {
  auto* plain = Add("Kinds.Dflt", new CIntSettingData(0, 5));
  // Once a setting is no longer pending its default is fixed: the call returns false and the 5
  // remains.
  EXPECT_FALSE(plain->ChangeDefaultValue(9));
  EXPECT_EQ(plain->GetDefault(), 5);
  auto* pending = Add("Kinds.DfltPending", new CIntSettingData(STSF_STAYINPENDING, 5));
  EXPECT_TRUE(pending->ChangeDefaultValue(9));
  // Nothing was written, so the value follows the new default.
  EXPECT_EQ(pending->GetValue(), 9);
  auto* text = Add("Kinds.DfltText", new CStringSettingData(STSF_STAYINPENDING, "a", nullptr));
  EXPECT_TRUE(text->ChangeDefaultValue("b"));
  EXPECT_STREQ(text->GetDefault(), "b");
  const int values[2] = {3, 4};
  // Takes the first two of the three numbers as defaults.
  auto* array = Add("Kinds.DfltArray", CreateIntArraySettingData(STSF_STAYINPENDING, 2, kInts[0]));
  EXPECT_TRUE(array->ChangeDefaultValue(values));
  EXPECT_EQ(array->GetDefaultAt(1), 4);
}

TEST_F(KindsTest, ArrayElementsAndSentinels) {
  auto* ints = Add("Arr.Ints", CreateIntArraySettingData(0, 3, kInts[0]));
  auto* doubles = Add("Arr.Doubles", CreateDoubleArraySettingData(0, 2, kDoubles[0]));
  struct Case {
    int line;
    int index;
  };
  for (const Case& c : {Case{__LINE__, -1}, Case{__LINE__, 3}, Case{__LINE__, 1000}}) {
    // A read outside the array gives a mark instead of an error: all bits set for a value,
    // 0xEFFFFFFF for a default, and 4294967295.0 for both in a double array. For an int the mark
    // is -1, which an element may also hold, so a caller should check the index rather than the
    // result.
    EXPECT_EQ(static_cast<uint32_t>(ints->GetValAt(c.index)), 0xFFFFFFFFu) << c.line;
    EXPECT_EQ(static_cast<uint32_t>(ints->GetDefaultAt(c.index)), 0xEFFFFFFFu) << c.line;
    EXPECT_EQ(doubles->GetValAt(c.index), 4294967295.0) << c.line;
    EXPECT_EQ(doubles->GetDefaultAt(c.index), 4294967295.0) << c.line;
    ints->SetValAt(c.index, 99);
  }
  EXPECT_TRUE(ints->IsDefault()) << "writes outside the array are ignored";

  // Made before the writes, so its element 1 stays at the default 2.
  const int other = RmCreateSettingsCollection(0);
  g_changes = 0;
  ints->AddOnChangeCallback(&CountChange);
  ints->SetValAt(1, 20);
  // The second write of 20 changes nothing and must not count.
  ints->SetValAt(1, 20);
  EXPECT_EQ(g_changes, 1);
  EXPECT_EQ(ints->GetValAt(1), 20);
  {
    CSIDSwitch in(other);
    EXPECT_EQ(ints->GetValAt(1), 2);
  }
  // The writable array is private to the collection: the other one keeps its
  // shared buffer untouched.
  const int third = RmCreateSettingsCollection(0);
  int* writable = ints->GetWritableArray();
  ASSERT_NE(writable, nullptr);
  // Writing through the pointer goes past the setting's own methods. Here element 2 becomes 30,
  // while the collection made just before still reads 3.
  writable[2] = 30;
  EXPECT_EQ(ints->GetValAt(2), 30);
  {
    CSIDSwitch in(third);
    EXPECT_EQ(ints->GetValAt(2), 3);
  }
  // Resets one element only: 20 goes back to 2.
  ints->SetToDefaultAt(1, false);
  EXPECT_EQ(ints->GetValAt(1), 2);

  auto* pending = Add("Arr.Pending", CreateIntArraySettingData(STSF_STAYINPENDING, 3, kInts[0]));
  // While the setting is pending there is no array to write to, so callers have to check for null.
  EXPECT_EQ(pending->GetWritableArray(), nullptr);
}

TEST_F(KindsTest, VariadicArrayDefaults) {
  // The argument after the count is the mark that ends the list. With -1 as the mark, 7 and 8 are
  // taken, the next -1 stops the reading before 9, and the remaining elements are 0.
  CIntArraySettingData ints(0, 4, -1, 7, 8, -1, 9);
  const std::vector<int> wantInts = {7, 8, 0, 0};
  EXPECT_EQ(std::vector<int>(ints.GetDefault(), ints.GetDefault() + 4), wantInts);
  // The count ends the list too: two elements take 1 and 2, the 3 is ignored, and no mark is
  // needed at the end.
  CIntArraySettingData full(0, 2, -1, 1, 2, 3);
  EXPECT_EQ(full.GetDefaultAt(1), 2);
  CDoubleArraySettingData doubles(0, 2, 0.0, 1.5, 2.5, 3.5);
  EXPECT_EQ(doubles.GetDefaultAt(0), 1.5);
  EXPECT_EQ(doubles.GetDefaultAt(1), 2.5);
  // The mark is 0.0, so the list stops after 1.5 and 3.5 is not read. A default equal to the mark
  // therefore cannot be followed by others.
  CDoubleArraySettingData stopped(0, 3, 0.0, 1.5, 0.0, 3.5);
  EXPECT_EQ(stopped.GetDefaultAt(1), 0.0);
  EXPECT_EQ(stopped.GetDefaultAt(2), 0.0);
}

// Null is no value of its own: writing it brings the default back, for texts and arrays alike.
TEST_F(KindsTest, NullWritesSetTheDefault) {
  auto* text = Add("Null.Text", new CStringSettingData(0, "dflt", nullptr));
  text->SetValue("x");
  text->SetValue(nullptr);
  EXPECT_STREQ(text->GetValue(), "dflt");
  auto* array = Add("Null.Array", CreateIntArraySettingData(0, 3, kInts[0]));
  array->SetValue(kInts[1]);
  array->SetValue(nullptr);
  EXPECT_TRUE(array->IsDefault());
}

// A clone takes over the value 6 as well as the default 5. Its flags protect that value: a plain
// reset leaves it at 6, and only a forced one goes back to 5.
TEST_F(KindsTest, ClonedSettingsKeepTheirValueUnlessForced) {
  auto* origin = Add("Forced.A", new CIntSettingData(0, 5));
  origin->SetValue(6);
  CStsTreeNode* clone = Find("Forced")->Cloning("ForcedCopy");
  ASSERT_NE(clone, nullptr);
  auto* copy = static_cast<CIntSettingData*>(Find("ForcedCopy.a")->GetSetting());
  EXPECT_TRUE(copy->IsSetFlg(STSF_USER | STSF_CLONEDBIT));
  EXPECT_EQ(copy->GetValue(), 6);
  copy->SetToDefault(false);
  EXPECT_EQ(copy->GetValue(), 6);
  copy->SetToDefault(true);
  EXPECT_EQ(copy->GetValue(), 5);
}

TEST_F(KindsTest, LinkStringAcceptsOnlyExistingTargets) {
  // The targets have to exist before the links, because the default of a link is checked as well.
  Add("Target.Value", new CIntSettingData(0, 1));
  Add("Other.Link", new CStringSettingData(STSF_SLINK, "Target", nullptr));
  auto* link = Add("Link", new CStringSettingData(STSF_SLINK, "Target", nullptr));
  EXPECT_STREQ(link->GetValue(), "Target");
  // A refused name does not keep the old link: the "Target" stored before is lost.
  link->SetValue("Nowhere.To.Go");
  EXPECT_STREQ(link->GetValue(), "") << "a name that does not exist stores the empty text";
  link->SetValue("Other.Link");
  EXPECT_STREQ(link->GetValue(), "") << "a link does not name a link";
  link->SetValue("target.value");
  // The text is kept as it was written, not in the spelling of the tree.
  EXPECT_STREQ(link->GetValue(), "target.value");
  // The constructor makes the same check, so a default without a target becomes empty.
  CStringSettingData missing(STSF_SLINK, "No.Such.Node", nullptr);
  EXPECT_STREQ(missing.GetDefault(), "");
}

TEST_F(KindsTest, PlaceholderTextOperations) {
  auto* placeholder = Add("Ph.Node", new CBaseSettingData());
  EXPECT_EQ(placeholder->GetType(), STS_UNDEFINED);
  char buffer[8];
  unsigned size = sizeof buffer;
  // No text was stored in any collection yet. The buffer still gets an empty text, so it can be
  // read after this result.
  EXPECT_EQ(placeholder->GetValueAsStringWithoutEncrypt(buffer, &size), STSIRC_NOSLOT);
  EXPECT_STREQ(buffer, "");

  EXPECT_EQ(placeholder->SetValueAsStringWithoutEncrypt("a longer text"), STSIRC_OK);
  unsigned needed = 0;
  // A null buffer asks for the size alone. The text has 13 characters and the terminator makes it
  // 14.
  EXPECT_EQ(placeholder->GetValueAsStringWithoutEncrypt(nullptr, &needed), STSIRC_OK);
  EXPECT_EQ(needed, 14u);
  size = sizeof buffer;
  // A buffer that is too small gets an empty text instead of a shortened one, and the size says
  // what is needed.
  EXPECT_EQ(placeholder->GetValueAsStringWithoutEncrypt(buffer, &size), STSIRC_SHORTBUFFER);
  EXPECT_EQ(size, 14u);
  EXPECT_STREQ(buffer, "");

  const int other = RmCreateSettingsCollection(0);
  {
    CSIDSwitch in(other);
    // The new collection began with the same text. Resetting it here removes the text for this
    // collection only, so the result is now VALUELESS, not NOSLOT: a slot exists, but holds
    // nothing here.
    placeholder->SetToDefault(false);
    size = sizeof buffer;
    EXPECT_EQ(placeholder->GetValueAsStringWithoutEncrypt(buffer, &size), STSIRC_VALUELESS);
  }
  // The size includes the terminator, so the string is one character longer than the text and is
  // compared through c_str().
  std::string text(needed, '\0');
  size = needed;
  EXPECT_EQ(placeholder->GetValueAsStringWithoutEncrypt(text.data(), &size), STSIRC_OK);
  EXPECT_STREQ(text.c_str(), "a longer text");
  EXPECT_EQ(placeholder->GetValueAsString(nullptr, &size), STSIRC_OK);
  EXPECT_EQ(size, 14u);
}

TEST_F(KindsTest, EncryptedSettingsReportTheMissingCryptPlugin) {
  auto* pending = Add("Crypt.Value", new CIntSettingData(STSF_ENCRYPT | STSF_STAYINPENDING, 1));
  char buffer[16];
  unsigned size = sizeof buffer;
  // Without the plugin the text is refused, not stored unencrypted. The last check proves it by
  // reading past the encryption and finding no slot.
  EXPECT_EQ(pending->SetValueAsString("x"), STSIRC_NOCRYPT);
  EXPECT_EQ(pending->GetValueAsString(buffer, &size), STSIRC_NOCRYPT);
  EXPECT_EQ(pending->GetValueAsStringWithoutEncrypt(buffer, &size), STSIRC_NOSLOT) << "nothing was stored";
}

TEST_F(KindsTest, DeletingAUserSettingReleasesItsSlot) {
  auto* user = Add("Slots.User", new CIntSettingData(STSF_USER, 1));
  auto* plain = Add("Slots.Plain", new CIntSettingData(0, 1));
  user->SetValue(2);
  plain->SetValue(2);
  // Declared outside the block, since the map is looked at again after the deletion.
  uint32_t userSlot;
  uint32_t plainSlot;
  {
    // The section is held just for this look at the map and is left at the end of the block,
    // before the tree is changed.
    CSection values(vek::sts::kCsValues);
    // Both are 4-byte slots allocated in order from byte 0.
    userSlot = 0;
    plainSlot = 4;
    // A USER setting has a slot that can be given back; the slot of a plain setting is only marked
    // as used.
    ASSERT_EQ(g_StsAllocMap[userSlot], STSMAP_USED | STSMAP_RELEASABLE);
    ASSERT_EQ(g_StsAllocMap[plainSlot], STSMAP_USED);
  }
  CStsTreeNode* parent = Find("Slots");
  // The USER setting can be deleted without force, and its slot is free afterwards. The plain one
  // stays, and so does its slot.
  EXPECT_TRUE(parent->DeleteChildNode(Find("Slots.User"), false));
  EXPECT_FALSE(parent->DeleteChildNode(Find("Slots.Plain"), false));
  EXPECT_FALSE(parent->DeleteChildNode(Find("Slots.Plain"), true)) << "forcing deletes only placeholders";
  CSection values(vek::sts::kCsValues);
  EXPECT_EQ(g_StsAllocMap[userSlot], 0);
  EXPECT_EQ(g_StsAllocMap[plainSlot], STSMAP_USED);
}

TEST_F(KindsTest, CopiesOutLiveTextAndArrays) {
  auto* text = Add("Copy.Text", new CStringSettingData(0, "", nullptr));
  auto* doubles = Add("Copy.Doubles", CreateDoubleArraySettingData(0, 2, kDoubles[0]));
  // The old content must be gone after the call, even when the value is an empty text.
  std::string out = "junk";
  EXPECT_TRUE(text->GetValueCopy(out));
  EXPECT_EQ(out, "");
  text->SetValue("abc");
  EXPECT_TRUE(text->GetValueCopy(out));
  EXPECT_EQ(out, "abc");
  // A DONTINHERIT text in a new collection has no value at all.
  auto* own = Add("Copy.Own", new CStringSettingData(STSF_DONTINHERIT, "dflt", nullptr));
  own->SetValue("mine");
  const int other = RmCreateSettingsCollection(0);
  // This switch has no block of its own, so it lasts to the end of the test.
  CSIDSwitch in(other);
  // No value differs from an empty one: the copy returns false and the pointer is null, so a
  // caller has to check before using the text.
  EXPECT_FALSE(own->GetValueCopy(out));
  EXPECT_EQ(own->GetValue(), nullptr);
  std::vector<double> values;
  // Without the DONTINHERIT flag the array is there in the new collection, with its defaults.
  EXPECT_TRUE(doubles->GetValueCopy(values));
  EXPECT_EQ(values, (std::vector<double>{0.5, 1.5}));
}

}  // namespace
