// Enumeration types: name lookups with the fallback, the bit-field decomposition
// over the value order, the constructors; then the enumeration settings and the
// ownership of their types.
#include <string>
#include <vector>

#include "StsFixture.h"
#include "StsManEnum.h"
#include "StsManSetting.h"

namespace {

// The element with the null name ends the list and is not counted. AB (3) stands after C (4), so
// the order by index differs from the order by value.
const SEnumTypeElement kABC[] = {{"A", 1}, {"B", 2}, {"C", 4}, {"AB", 3}, {nullptr, 0}};

TEST(EnumTypeTest, BoolTypeNamesAndFallback) {
  struct Case {
    // Filled from __LINE__, so a failing row can be found from the message.
    int line;
    const char* name;
    int index;
  };
  const Case kCases[] = {
      {__LINE__, "TRUE", 1},  {__LINE__, "FALSE", 0}, {__LINE__, "true", 1},   {__LINE__, "Yes", 1},
      {__LINE__, "NO", 0},    {__LINE__, "fAlSe", 0}, {__LINE__, "maybe", -1}, {__LINE__, "", -1},
      {__LINE__, "TRUE ", -1}, {__LINE__, nullptr, -1},
  };
  // The type has just two elements, so "Yes" and "NO" are no element names: they reach the indexes
  // 1 and 0 through the fallback.
  ASSERT_EQ(et_BOOL.GetNumOfEnums(), 2);
  for (const Case& c : kCases) EXPECT_EQ(et_BOOL.GetIndexOfName(c.name), c.index) << "line " << c.line;
  EXPECT_STREQ(et_BOOL.GetElements()[1].name, "TRUE");
  // The pointer is read into a local first: the elements are packed, and EXPECT_EQ would bind a
  // reference to the field.
  const char* last = et_BOOL.GetElements()[2].name;
  EXPECT_EQ(last, nullptr);
}

// The lookup picks the element with the greatest value whose bits are all contained in the
// argument. For 7 the values 1, 2, 3 and 4 all fit and C (4) wins; taking its bit away leaves 3,
// which gives AB rather than A or B.
TEST(EnumTypeTest, GreatestSetWalksTheValueOrder) {
  CEnumType abc(kABC, nullptr);
  EXPECT_EQ(abc.GetIndexOfGreatestSet(7), 2);   // C
  EXPECT_EQ(abc.GetIndexOfGreatestSet(3), 3);   // AB
  EXPECT_EQ(abc.GetIndexOfGreatestSet(1), 0);   // A
  EXPECT_EQ(abc.GetIndexOfGreatestSet(8), -1);  // no element fits
  EXPECT_EQ(abc.GetIndexOfGreatestSet(0), -1);  // no element with value 0

  // The name and value pairs end at a null name, and the cast gives that null the type of a name.
  // NONE has the value 0, which fits any bits, so it is found for 0 but loses to X for 1.
  CEnumType none(nullptr, "NONE", 0, "X", 1, static_cast<const char*>(nullptr));
  EXPECT_EQ(none.GetIndexOfGreatestSet(0), 0);
  EXPECT_EQ(none.GetIndexOfGreatestSet(1), 1);

  // Values given out of order, one repeated: the order by value stays sorted.
  CEnumType odd(nullptr, "v9", 9, "v1", 1, "v5", 5, "v7", 7, "v3", 3, "w5", 5, static_cast<const char*>(nullptr));
  // 9 is binary 1001 and fits into 1111, so the first element wins.
  EXPECT_EQ(odd.GetIndexOfGreatestSet(0xF), 0);   // 9
  // 0111 lacks the bit 8, so 9 is passed over and 7 fits next.
  EXPECT_EQ(odd.GetIndexOfGreatestSet(0x7), 3);   // 7
  // 9, 7 and 5 each need a bit that 0011 lacks, which leaves 3.
  EXPECT_EQ(odd.GetIndexOfGreatestSet(0x3), 4);   // 3
  EXPECT_EQ(odd.GetIndexOfGreatestSet(0x2), -1);  // the smallest value is 1, but 2 lacks its bit
  // v5 and w5 share the value 5. Which of the two is found is left open, so code must not rely on
  // the order of equal values.
  const int five = odd.GetIndexOfGreatestSet(0x5);
  EXPECT_TRUE(five == 2 || five == 5) << five;

  // Unsigned order: -2 is the greatest value, so 1 is found for the bits 1.
  CEnumType negative(nullptr, "minus", -2, "one", 1, static_cast<const char*>(nullptr));
  // As unsigned, -2 is 0xFFFFFFFE and lacks the lowest bit. The search has to go on past it to
  // reach 1.
  EXPECT_EQ(negative.GetIndexOfGreatestSet(1), 1);
  EXPECT_EQ(negative.GetIndexOfGreatestSet(0xFFFFFFFEu), 0);
}

// The names mix prefixes ("a", "aa", "ab"), pairs that differ in case and bytes above 0x7F, which
// compare differently as signed and unsigned characters. A sort and a search that disagreed on one
// of these would lose a name.
TEST(EnumTypeTest, NameOrderFindsEveryName) {
  const std::vector<std::string> names = {"Zeta", "alpha", "\xc3\xa9t\xc3\xa9", "Beta", "beta", "a", "ab",
                                          "aa",   "Z",     "\x7f",            "zz",   "m",    "M",  "\xff"};
  std::vector<SEnumTypeElement> elements;
  // The value is ten times the index, so a lookup that returned the value instead of the index
  // would show from the second name on.
  for (size_t i = 0; i < names.size(); ++i) elements.push_back({names[i].c_str(), static_cast<int>(i) * 10});
  // The constructor gets no count, so the list needs its null name at the end.
  elements.push_back({nullptr, 0});
  CEnumType type(elements.data(), nullptr);
  ASSERT_EQ(type.GetNumOfEnums(), static_cast<int>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(type.GetIndexOfName(names[i].c_str()), static_cast<int>(i)) << names[i];
    // Each name is the type's own copy (read by value: the elements are packed).
    const char* copy = type.GetElements()[i].name;
    // This compares the addresses, not the texts.
    EXPECT_NE(copy, names[i].c_str());
  }
  // With no fallback given the lookup depends on case, so "ALPHA" does not find "alpha".
  EXPECT_EQ(type.GetIndexOfName("ALPHA"), -1);
  EXPECT_EQ(type.GetIndexOfName("b"), -1);
}

// Gives names for 0 to 4 and "other" elsewhere, with 5 as the one value without a name. The test
// for 5 has to come first, or 5 would be "other" as well.
const char* NameOf(int v) {
  static const char* const kNames[] = {"zero", "one", "two", "three", "four"};
  if (v == 5) return nullptr;
  return v >= 0 && v < 5 ? kNames[v] : "other";
}

TEST(EnumTypeTest, Constructors) {
  // The end of the range is exclusive: 2 to 5 gives the values 2, 3 and 4.
  CEnumType range(2, 5, NameOf, nullptr);
  ASSERT_EQ(range.GetNumOfEnums(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(range.GetElements()[i].value, 2 + i);
  EXPECT_STREQ(range.GetElements()[0].name, "two");

  // A value that nameOf has no name for is left out.
  CEnumType gap(4, 7, NameOf, nullptr);
  // Of 4, 5 and 6 only 5 drops out. The value 6 moves up to index 1, so an index cannot be
  // computed from a value and the start of the range.
  ASSERT_EQ(gap.GetNumOfEnums(), 2);
  EXPECT_EQ(gap.GetElements()[0].value, 4);
  EXPECT_EQ(gap.GetElements()[1].value, 6);

  // A copy keeps the source's fallback unless it is given one.
  CEnumType copy(&et_BOOL, nullptr);
  EXPECT_EQ(copy.GetIndexOfName("yes"), 1);
  CEnumType noFallback(&et_BOOL, [](const char*) { return -1; });
  EXPECT_EQ(noFallback.GetIndexOfName("yes"), -1);
  // The element names are tried before the fallback, so a fallback that refuses everything does
  // not hide "TRUE".
  EXPECT_EQ(noFallback.GetIndexOfName("TRUE"), 1);
  // Owners are settings that hold a type as their own; copying a type adds none.
  EXPECT_EQ(copy.GetNumOfOwners(), 0);
}

class EnumSettingTest : public StsTest {};

// The kind follows from the arguments: a null type or et_BOOL gives a BOOL, another type an ENUM,
// and the set flag of an array gives a SET whatever its type.
TEST_F(EnumSettingTest, KindsFollowTheType) {
  CEnumType abc(kABC, nullptr);
  struct Case {
    int line;
    CBaseSettingData* data;
    STSTYPES type;
  };
  int zeros[2] = {0, 0};
  const Case kCases[] = {
      {__LINE__, new CIntSettingData(0, nullptr, false, 0), STS_BOOL},
      {__LINE__, new CIntSettingData(0, &et_BOOL, true, 0), STS_BOOL},
      {__LINE__, new CIntSettingData(0, &abc, false, 0), STS_ENUM},
      {__LINE__, new CIntSettingData(0, kABC, 0), STS_ENUM},
      {__LINE__, new CIntSettingData(0, 0, "x", 1, static_cast<const char*>(nullptr)), STS_ENUM},
      {__LINE__, CreateIntArraySettingData(0, 2, zeros, false, nullptr, false), STS_ARRAY_BOOL},
      {__LINE__, CreateIntArraySettingData(0, 2, zeros, false, &abc, true), STS_ARRAY_ENUM},
      {__LINE__, CreateIntArraySettingData(0, 2, zeros, true, nullptr, false), STS_SET},
      {__LINE__, CreateIntArraySettingData(0, 2, zeros, true, kABC), STS_SET},
      {__LINE__, new CIntArraySettingData(0, 2, nullptr, false, "x", 1, static_cast<const char*>(nullptr)),
       STS_ARRAY_ENUM},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.data->GetType(), c.type) << "line " << c.line;
    // These settings are not in the tree, so the test has to delete them, and does so while abc
    // still exists.
    DeleteSettingData(c.data);
  }
}

TEST_F(EnumSettingTest, OwnedTypesAreCountedSharedAndFreed) {
  CEnumType abc(kABC, nullptr);
  // With false the setting borrows abc, which must outlive it; with true it makes a private copy
  // and counts as that copy's first owner.
  auto* kept = Add("E.kept", new CIntSettingData(0, &abc, false, 1));
  auto* owned = Add("E.owned", new CIntSettingData(0, &abc, true, 1));
  EXPECT_EQ(kept->GetEnumType(), &abc);
  ASSERT_NE(owned->GetEnumType(), &abc);
  EXPECT_EQ(abc.GetNumOfOwners(), 0);
  EXPECT_EQ(owned->GetEnumType()->GetNumOfOwners(), 1);
  const SEnumTypeElement* elements = nullptr;
  int count = 0;
  owned->GetEnumElements(&elements, &count);
  EXPECT_EQ(count, 4);
  EXPECT_STREQ(elements[3].name, "AB");

  // A clone shares the owned type with one more owner; deleting the clone lowers
  // it again. The tree deletes the rest, and ASan sees nothing leak.
  ASSERT_NE(Find("E")->Cloning("F"), nullptr);
  auto* clone = static_cast<CIntSettingData*>(Find("F.owned")->GetSetting());
  EXPECT_EQ(clone->GetEnumType(), owned->GetEnumType());
  EXPECT_EQ(owned->GetEnumType()->GetNumOfOwners(), 2);
  // No force is needed here, because cloned settings may be deleted.
  ASSERT_TRUE(Find("F")->DeleteAllChildren(false));
  EXPECT_EQ(Find("F.owned"), nullptr);
  EXPECT_EQ(owned->GetEnumType()->GetNumOfOwners(), 1);

  // An INT has no elements: the outputs stay as they were.
  auto* plain = Add("E.plain", new CIntSettingData(0, 3));
  // 77 differs from the 4 left by the call above, so an output that was written would show.
  count = 77;
  plain->GetEnumElements(&elements, &count);
  EXPECT_EQ(count, 77);
}

// The type may be exchanged just while the setting is pending. Afterwards the call returns false
// and changes nothing.
TEST_F(EnumSettingTest, ChangeEnumTypeOnlyWhilePending) {
  CEnumType abc(kABC, nullptr);
  auto* normal = Add("C.normal", new CIntSettingData(0, kABC, 0));
  EXPECT_FALSE(normal->ChangeEnumType(&et_BOOL));
  EXPECT_EQ(normal->GetType(), STS_ENUM);

  auto* pending = Add("C.pending", new CIntSettingData(STSF_STAYINPENDING, kABC, 0));
  EXPECT_TRUE(pending->ChangeEnumType(&et_BOOL));
  EXPECT_EQ(pending->GetType(), STS_BOOL);
  // et_BOOL is kept by address, while abc below is copied.
  EXPECT_EQ(pending->GetEnumType(), &et_BOOL);
  EXPECT_TRUE(pending->ChangeEnumType(&abc));
  EXPECT_EQ(pending->GetType(), STS_ENUM);
  EXPECT_NE(pending->GetEnumType(), &abc);  // a private copy
  EXPECT_EQ(pending->GetEnumType()->GetNumOfOwners(), 1);
  // Taking the type away turns the setting into an INT, and a later call can give it a type again.
  // The cast chooses between the two pointer overloads.
  EXPECT_TRUE(pending->ChangeEnumType(static_cast<const CEnumType*>(nullptr)));
  EXPECT_EQ(pending->GetType(), STS_INT);
  EXPECT_EQ(pending->GetEnumType(), nullptr);
  EXPECT_TRUE(pending->ChangeEnumType(kABC));
  EXPECT_EQ(pending->GetType(), STS_ENUM);
  EXPECT_TRUE(pending->ChangeEnumType(static_cast<const SEnumTypeElement*>(nullptr)));
  EXPECT_EQ(pending->GetType(), STS_INT);
}

TEST_F(EnumSettingTest, CreateEnumSettingAndAccessors) {
  CBaseSettingData* first = CreateEnumSetting("En.mode", 0, kABC, 2);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetType(), STS_ENUM);
  // Names are matched without regard to case, so this finds the first setting. The type and
  // default given here have no effect.
  CBaseSettingData* again = CreateEnumSetting("en.MODE", 0, &et_BOOL, false, 1);
  EXPECT_EQ(again, first);  // the setting already held wins
  auto* mode = static_cast<CIntSettingData*>(first);
  // The accessors work on values, not indexes: 2 is B and 4 is C. A null setting reads as -1.
  EXPECT_EQ(EnumGetVal(mode), 2);
  EnumSetVal(mode, 4);
  EXPECT_EQ(EnumGetVal(mode), 4);
  EXPECT_EQ(EnumGetVal(nullptr), -1);
  EnumSetVal(nullptr, 1);  // nothing to crash on

  CBaseSettingData* flag = CreateEnumSetting("En.flag", 0, &et_BOOL, false, 1);
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->GetType(), STS_BOOL);
  CBaseSettingData* ref = CreateEnumSetting("En.ref", STSF_ISREFERENCE, kABC, 0);
  ASSERT_NE(ref, nullptr);
  // The reference flag outranks the elements when the type is chosen, and it brings DONTSAVE with
  // it.
  EXPECT_EQ(ref->GetType(), STS_REFERENCE);
  EXPECT_TRUE(ref->IsSetFlg(STSF_DONTSAVE));
}

}  // namespace
