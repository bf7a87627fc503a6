// Setting value text forms: one table per kind reads a text into a fresh setting
// and checks the result and the text written back; then the writer protocol for
// every kind, escapes byte by byte, arrays and sets, pending texts, references,
// and ENCRYPT settings without a crypt plug-in.
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "StsFixture.h"
#include "SettingText.h"
#include "StsManEnum.h"

namespace {

// Each element is one bit, so values can be combined. The entry with the null name ends the list.
const SEnumTypeElement kABC[] = {{"A", 1}, {"B", 2}, {"C", 4}, {nullptr, 0}};


// One row of a table. The line number is kept so that a failure names the row and not the shared
// loop in Run.
struct Case {
  int line;
  // A function and not a finished setting, so that the setting is made only when its row is run.
  std::function<CBaseSettingData*()> make;
  const char* in;     // read with SetValueAsString (null: nothing read)
  tagSTSIRC rc;       // its result
  const char* out;    // the text written afterwards
};

class TextFormTest : public StsTest {
 protected:
  void Run(const std::vector<Case>& cases) {
    int n = 0;
    for (const Case& c : cases) {
      CBaseSettingData* d = c.make();
      // A running number gives each row a node of its own, so no row meets a setting left by the
      // one before.
      const std::string name = "T.c" + std::to_string(n++);
      ASSERT_EQ(StsManRoot->AddChildNodeSPtr(name.c_str(), d), d);
      if (c.in != nullptr) {
        EXPECT_EQ(d->SetValueAsString(c.in), c.rc) << "line " << c.line;
      }
      tagSTSIRC rc;
      // The text is checked after a refused read as well: a row with STSIRC_BADTEXT expects the
      // old value to be still there and to be written without error.
      EXPECT_EQ(TextOf(d, &rc), c.out) << "line " << c.line;
      EXPECT_EQ(rc, STSIRC_OK) << "line " << c.line;
    }
  }
};

CBaseSettingData* Int(int v) { return new CIntSettingData(0, v); }
CBaseSettingData* Bool(int v) { return new CIntSettingData(0, &et_BOOL, false, v); }
CBaseSettingData* Enum(int v) { return new CIntSettingData(0, kABC, v); }
CBaseSettingData* Double(double v) { return new CDoubleSettingData(0, v); }
CBaseSettingData* Str(const char* v) { return new CStringSettingData(0, v, nullptr); }
CBaseSettingData* UStr(const char16_t* v) { return new CUStringSettingData(0, v); }

// Names are taken from the last element to the first, and bits that no name covers follow as one
// number: 7 gives "C|B|A", and 9 gives "A+8". A value with no named bit at all is written as a
// plain number, as 8 and 0 are.
TEST_F(TextFormTest, Numbers) {
  // Plain numbers are read leniently: "12abc" gives 12 and "abc" gives 0, with a prefix choosing
  // hex or octal. Enum texts are strict, so an unknown name, a sign or a leading blank is refused
  // and the old value stays. A number out of range is refused in both.
  Run({
      {__LINE__, [] { return Int(5); }, nullptr, STSIRC_OK, "5"},
      {__LINE__, [] { return Int(-2147483647 - 1); }, nullptr, STSIRC_OK, "-2147483648"},
      {__LINE__, [] { return Int(5); }, "0x10", STSIRC_OK, "16"},
      {__LINE__, [] { return Int(5); }, "010", STSIRC_OK, "8"},
      {__LINE__, [] { return Int(5); }, "Yes", STSIRC_OK, "1"},
      {__LINE__, [] { return Int(5); }, "FALSE", STSIRC_OK, "0"},
      {__LINE__, [] { return Int(5); }, "12abc", STSIRC_OK, "12"},
      {__LINE__, [] { return Int(5); }, "  -7", STSIRC_OK, "-7"},
      {__LINE__, [] { return Int(5); }, "abc", STSIRC_OK, "0"},
      {__LINE__, [] { return Int(5); }, "2147483648", STSIRC_BADTEXT, "5"},
      {__LINE__, [] { return Int(5); }, "-99999999999999999999", STSIRC_BADTEXT, "5"},
      {__LINE__, [] { return Bool(1); }, nullptr, STSIRC_OK, "TRUE"},
      {__LINE__, [] { return Bool(1); }, "no", STSIRC_OK, "FALSE"},
      {__LINE__, [] { return Bool(0); }, "true", STSIRC_OK, "TRUE"},
      {__LINE__, [] { return Bool(0); }, "maybe", STSIRC_BADTEXT, "FALSE"},
      {__LINE__, [] { return Bool(0); }, "3", STSIRC_OK, "TRUE+2"},
      {__LINE__, [] { return Enum(7); }, nullptr, STSIRC_OK, "C|B|A"},
      {__LINE__, [] { return Enum(9); }, nullptr, STSIRC_OK, "A+8"},
      {__LINE__, [] { return Enum(0); }, nullptr, STSIRC_OK, "0"},
      {__LINE__, [] { return Enum(8); }, nullptr, STSIRC_OK, "8"},
      {__LINE__, [] { return Enum(0); }, "B|A+8", STSIRC_OK, "B|A+8"},
      {__LINE__, [] { return Enum(0); }, "7", STSIRC_OK, "C|B|A"},
      {__LINE__, [] { return Enum(0); }, "0x4", STSIRC_OK, "C"},
      {__LINE__, [] { return Enum(1); }, "X", STSIRC_BADTEXT, "A"},
      {__LINE__, [] { return Enum(1); }, "B|X", STSIRC_BADTEXT, "A"},
      {__LINE__, [] { return Enum(1); }, "-1", STSIRC_BADTEXT, "A"},
      {__LINE__, [] { return Enum(1); }, " 2", STSIRC_BADTEXT, "A"},
      // Bits beyond the elements, the sign bit included, read back as written.
      {__LINE__, [] { return Enum(static_cast<int>(0x80000001u)); }, nullptr, STSIRC_OK, "A+2147483648"},
      {__LINE__, [] { return Enum(0); }, "A+2147483648", STSIRC_OK, "A+2147483648"},
      {__LINE__, [] { return Enum(0); }, "4294967295", STSIRC_OK, "C|B|A+4294967288"},
      // A number that 32 bits cannot hold is no value, never a wrapped one.
      {__LINE__, [] { return Enum(1); }, "4294967297", STSIRC_BADTEXT, "A"},
      {__LINE__, [] { return Enum(1); }, "B+4294967296", STSIRC_BADTEXT, "A"},
      {__LINE__, [] { return Enum(1); }, "99999999999999999999", STSIRC_BADTEXT, "A"},
      {__LINE__, [] { return Double(0.1); }, nullptr, STSIRC_OK, "0.1"},
      // More than 15 digits only where the value needs them to read back.
      {__LINE__, [] { return Double(1.0 / 3); }, nullptr, STSIRC_OK, "0.3333333333333333"},
      {__LINE__, [] { return Double(0.1 + 0.2); }, nullptr, STSIRC_OK, "0.30000000000000004"},
      {__LINE__, [] { return Double(1.7976931348623157e308); }, nullptr, STSIRC_OK, "1.7976931348623157e+308"},
      {__LINE__, [] { return Double(2); }, "1e-400", STSIRC_BADTEXT, "2"},
      {__LINE__, [] { return Double(2); }, "4.9406564584124654e-324", STSIRC_OK, "4.94065645841247e-324"},
      {__LINE__, [] { return Double(1e300); }, nullptr, STSIRC_OK, "1e+300"},
      {__LINE__, [] { return Double(2); }, "1e400", STSIRC_BADTEXT, "2"},
      {__LINE__, [] { return Double(2); }, "abc", STSIRC_OK, "0"},
      {__LINE__, [] { return Double(2); }, "2.5xyz", STSIRC_OK, "2.5"},
      {__LINE__, [] { return Double(2); }, "-1.23456789012345e-300", STSIRC_OK, "-1.23456789012345e-300"},
  });
}

// Every double, also where 15 digits are not enough or the C library calls the
// number a range error, reads back from its text as the same value.
TEST_F(TextFormTest, DoublesReadBackAsWritten) {
  // The list covers sums and fractions that need 16 or 17 digits, both ends of the range, values
  // below the smallest normal number, negative zero and infinity.
  const double kValues[] = {0.1 + 0.2, 1.0 / 3, 2.0 / 3, 123456789.123456789, -1e-300, 1.7976931348623157e308,
                            -1.7976931348623157e308, 2.2250738585072014e-308, 2.2250738585071999e-308,
                            4.9406564584124654e-324, -0.0, std::numeric_limits<double>::infinity()};
  // Used to reset the pair before each read, so that a read which stores nothing cannot pass.
  double written[2] = {0.0, 0.0};
  auto* pair = Add("D.pair", CreateDoubleArraySettingData(0, 2, written));
  int n = 0;
  for (const double v : kValues) {
    auto* d = Add(("D.v" + std::to_string(n++)).c_str(), new CDoubleSettingData(0, v));
    const std::string text = TextOf(d);
    // Overwrites the value with one that is not in the list; only reading the text can bring the
    // old one back.
    d->SetValue(7.0);
    EXPECT_EQ(d->SetValueAsString(text.c_str()), STSIRC_OK) << text;
    const double back = d->GetValue();
    // Compares bytes, because == would take 0.0 for -0.0 and miss a lost sign.
    EXPECT_TRUE(std::memcmp(&back, &v, sizeof v) == 0) << text;

    // The second element has the opposite sign, so the array forms of both signs are checked for
    // each value.
    const double two[2] = {v, -v};
    pair->SetValue(two);
    const std::string arrayText = TextOf(pair);
    pair->SetValue(written);
    EXPECT_EQ(pair->SetValueAsString(arrayText.c_str()), STSIRC_OK) << arrayText;
    std::vector<double> got;
    ASSERT_TRUE(pair->GetValueCopy(got));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(std::memcmp(got.data(), two, sizeof two) == 0) << arrayText;
  }
}

// In a read text, \x takes up to two characters: "\x41BC" is "ABC", while in "\x4g" the g is used
// up and the result is the byte 4. With "\xg4z" the byte is 0, which ends the string and leaves it
// empty.
TEST_F(TextFormTest, Strings) {
  Run({
      {__LINE__, [] { return Str("a\tb"); }, nullptr, STSIRC_OK, "a\\tb"},
      {__LINE__, [] { return Str("x"); }, "a\\tb", STSIRC_OK, "a\\tb"},
      {__LINE__, [] { return Str("\xe9"); }, nullptr, STSIRC_OK, "\\xe9"},
      {__LINE__, [] { return Str("caf\xc3\xa9"); }, nullptr, STSIRC_OK, "caf\\xc3\\xa9"},
      {__LINE__, [] { return Str("\a\b\f\n\r\v\\"); }, nullptr, STSIRC_OK, "\\a\\b\\f\\n\\r\\v\\\\"},
      {__LINE__, [] { return Str("\x01\x1f\x7f"); }, nullptr, STSIRC_OK, "\\x01\\x1f\x7f"},
      {__LINE__, [] { return Str("x"); }, "\\x4g", STSIRC_OK, "\\x04"},
      {__LINE__, [] { return Str("x"); }, "\\xg4z", STSIRC_OK, ""},  // \x00 ends the text
      {__LINE__, [] { return Str("x"); }, "\\x41BC", STSIRC_OK, "ABC"},
      {__LINE__, [] { return Str("x"); }, "a\\x4", STSIRC_OK, "a\\x04"},
      {__LINE__, [] { return Str("x"); }, "a\\x", STSIRC_OK, "a"},
      {__LINE__, [] { return Str("x"); }, "\\q\\u0041", STSIRC_OK, "\\\\q\\\\u0041"},
      {__LINE__, [] { return Str("x"); }, "end\\", STSIRC_OK, "end\\\\"},
      {__LINE__, [] { return Str("x"); }, "", STSIRC_OK, ""},
      {__LINE__, [] { return UStr(u"\u00e9"); }, nullptr, STSIRC_OK, "\\xc3\\xa9"},
      {__LINE__, [] { return UStr(u"\U0001F600"); }, nullptr, STSIRC_OK, "\\xf0\\x9f\\x98\\x80"},
      {__LINE__, [] { return UStr(u"x"); }, "\\u00e9 \\u41", STSIRC_OK, "\\xc3\\xa9 A"},
      {__LINE__, [] { return UStr(u"x"); }, "\\u20ac!", STSIRC_OK, "\\xe2\\x82\\xac!"},
      {__LINE__, [] { return UStr(u"x"); }, "\\uzz", STSIRC_OK, "\\\\uzz"},
      {__LINE__, [] { return UStr(u"x"); }, "\\xe2\\x82\\xac", STSIRC_OK, "\\xe2\\x82\\xac"},
  });
}

TEST_F(TextFormTest, EveryByteRoundTrips) {
  std::string all;
  // Starts at 1 because a zero byte would end the string.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  auto* s = Add("S.all", new CStringSettingData(0, "", nullptr));
  s->SetValue(all.c_str());
  const std::string text = TextOf(s);
  // The written text must be plain ASCII. The upper bound is 0x7f and not 0x7e because the writer
  // leaves that one character unescaped.
  for (char c : text) EXPECT_TRUE(c >= 0x20 && c <= 0x7f) << static_cast<int>(c);
  // Reads into a second setting, so the result cannot be the first one's own value left in place.
  auto* back = Add("S.back", new CStringSettingData(0, "", nullptr));
  ASSERT_EQ(back->SetValueAsString(text.c_str()), STSIRC_OK);
  std::string value;
  ASSERT_TRUE(back->GetValueCopy(value));
  EXPECT_EQ(value, all);
}

// In a plain array each text element goes to its position: missing ones keep their value, extra
// ones are ignored, and a bad one is skipped while its neighbours are still taken.
// "1,9999999999,3" over 5,6,7 thus gives 1,6,3 together with STSIRC_BADTEXT.
TEST_F(TextFormTest, Arrays) {
  int three[3] = {5, 6, 7};
  // Read as a set, the index is the member and a nonzero value means it is in: positions 1 and 2
  // are set, so the text is "A,B". Position 3 has no name and is written as "3".
  int four[4] = {0, 1, 1, 0};
  double two[2] = {0.5, 0.25};
  // A set is replaced as a whole by the text, so an empty text clears it, while the same text
  // leaves a plain array as it was. In "3,A,9" the 9 lies outside the four positions and is
  // dropped without an error.
  Run({
      {__LINE__, [&] { return CreateIntArraySettingData(0, 3, three); }, nullptr, STSIRC_OK, "5,6,7"},
      {__LINE__, [&] { return CreateIntArraySettingData(0, 3, three); }, "1,2", STSIRC_OK, "1,2,7"},
      {__LINE__, [&] { return CreateIntArraySettingData(0, 3, three); }, "yes,0x10,9,10", STSIRC_OK, "1,16,9"},
      {__LINE__, [&] { return CreateIntArraySettingData(0, 3, three); }, "1,9999999999,3", STSIRC_BADTEXT, "1,6,3"},
      {__LINE__, [&] { return CreateIntArraySettingData(0, 3, three); }, "", STSIRC_OK, "5,6,7"},
      {__LINE__, [&] { return CreateDoubleArraySettingData(0, 2, two); }, nullptr, STSIRC_OK, "0.5,0.25"},
      {__LINE__, [&] { return CreateDoubleArraySettingData(0, 2, two); }, "1e400,3", STSIRC_BADTEXT, "0.5,3"},
      {__LINE__, [&] { return CreateIntArraySettingData(0, 3, three, false, kABC); }, nullptr, STSIRC_OK,
       "C|A,C|B,C|B|A"},
      {__LINE__, [&] { return CreateIntArraySettingData(0, 3, three, false, kABC); }, "A,X,C|A", STSIRC_BADTEXT,
       "A,C|B,C|A"},
      {__LINE__, [&] { return CreateIntArraySettingData(0, 2, three, false, nullptr, false); }, "no,TRUE",
       STSIRC_OK, "FALSE,TRUE"},
      {__LINE__, [&] { return CreateIntArraySettingData(0, 4, four, true, kABC); }, nullptr, STSIRC_OK, "A,B"},
      {__LINE__, [&] { return CreateIntArraySettingData(0, 4, four, true, kABC); }, "B", STSIRC_OK, "B"},
      {__LINE__, [&] { return CreateIntArraySettingData(0, 4, four, true, kABC); }, "3,A,9", STSIRC_OK, "A,3"},
      {__LINE__, [&] { return CreateIntArraySettingData(0, 4, four, true, kABC); }, "X,B", STSIRC_BADTEXT, "B"},
      {__LINE__, [&] { return CreateIntArraySettingData(0, 4, four, true, kABC); }, "", STSIRC_OK, ""},
  });
  // What SET reading produced, element by element.
  auto* set = Add("A.set", CreateIntArraySettingData(0, 4, four, true, kABC));
  ASSERT_EQ(set->SetValueAsString("B"), STSIRC_OK);
  std::vector<int> values;
  ASSERT_TRUE(set->GetValueCopy(values));
  // "B" stands for 2, so position 2 is set and the members A and B held before are gone.
  EXPECT_EQ(values, (std::vector<int>{0, 0, 1, 0}));
}

// A caller first asks for the size with a null buffer, then calls again with a buffer that large.
// The test runs both steps for each kind and then tries a buffer one byte too small.
TEST_F(TextFormTest, WriterProtocolOfEveryKind) {
  int three[3] = {123, 4, 5};
  double two[2] = {0.5, 1.5};
  std::vector<CBaseSettingData*> all = {
      Int(5), Bool(1), Enum(3), Double(2.5), Str("tab\there"), UStr(u"\u00e9t\u00e9"),
      CreateIntArraySettingData(0, 3, three), CreateDoubleArraySettingData(0, 2, two),
      CreateIntArraySettingData(0, 3, three, true, kABC),
  };
  int n = 0;
  for (CBaseSettingData* d : all) {
    const std::string name = "W.k" + std::to_string(n++);
    ASSERT_EQ(StsManRoot->AddChildNodeSPtr(name.c_str(), d), d);
    SCOPED_TRACE(name);
    unsigned needed = 0;
    ASSERT_EQ(d->GetValueAsString(nullptr, &needed), STSIRC_OK);
    // The size counts the NUL, so a text that is not empty needs more than 1.
    ASSERT_GT(needed, 1u);
    std::string exact(needed, 'x');
    unsigned size = needed;
    ASSERT_EQ(d->GetValueAsString(exact.data(), &size), STSIRC_OK);
    std::string shorter(needed - 1, 'x');
    size = needed - 1;
    EXPECT_EQ(d->GetValueAsString(shorter.data(), &size), STSIRC_SHORTBUFFER);
    // A short buffer still yields the size needed, so the caller can retry, and it is left holding
    // an empty text instead of a cut one.
    EXPECT_EQ(size, needed);
    EXPECT_EQ(shorter[0], 0);
  }
  // INT and double writers ask for their fixed sizes whatever the value.
  unsigned size = 0;
  EXPECT_EQ(all[0]->GetValueAsString(nullptr, &size), STSIRC_OK);
  // Room for "-2147483648", which is 11 characters, plus the NUL.
  EXPECT_EQ(size, 12u);
  char small[11];
  size = sizeof small;
  // Eleven bytes are refused although the text "5" would fit: the check is against the fixed size,
  // not the actual length.
  EXPECT_EQ(all[0]->GetValueAsString(small, &size), STSIRC_SHORTBUFFER);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(all[3]->GetValueAsString(nullptr, &size), STSIRC_OK);
  EXPECT_EQ(size, 22u);
  // The longest double text is 22 characters: a 22-byte buffer cannot hold it.
  auto* longest = Add("W.longest", new CDoubleSettingData(0, -1.23456789012345e-308));
  EXPECT_EQ(longest->GetValueAsString(nullptr, &size), STSIRC_OK);
  EXPECT_EQ(size, 23u);
  EXPECT_EQ(TextOf(longest), "-1.23456789012345e-308");
}

TEST_F(TextFormTest, PendingTextsAndReferences) {
  // With this flag the setting holds on to the text it was given and does not turn it into a value
  // yet.
  auto* pending = Add("P.int", new CIntSettingData(STSF_STAYINPENDING, 9));
  EXPECT_EQ(pending->SetValueAsString("0x3"), STSIRC_OK);
  EXPECT_EQ(TextOf(pending), "0x3");  // the text itself, not read yet
  EXPECT_EQ(pending->GetValue(), 9);
  // Only now is "0x3" read. From here on the text is made from the value, which is why it comes
  // back in decimal.
  ASSERT_TRUE(pending->LeavePendingState());
  EXPECT_EQ(pending->GetValue(), 3);
  EXPECT_EQ(TextOf(pending), "3");

  auto* target = Add("Tgt.x", new CIntSettingData(0, 4));
  Add("L", new CStringSettingData(STSF_SLINK, "Tgt", nullptr));
  bool found = false;
  // L is a link to Tgt, so looking up a name below it gives a node whose setting is a reference to
  // Tgt.x. Reads and writes through the reference reach the target.
  CStsTreeNode* refNode = StsManRoot->SearchChildNode("L.x", &found);
  ASSERT_TRUE(found);
  CBaseSettingData* ref = refNode->GetSetting();
  ASSERT_EQ(ref->GetType(), STS_REFERENCE);
  EXPECT_EQ(ref->SetValueAsString("6"), STSIRC_OK);
  EXPECT_EQ(target->GetValue(), 6);
  EXPECT_EQ(TextOf(ref), "6");

  // The link's target has no such setting. The lookup still gives a node with a setting, but one
  // without a value to read or write.
  CStsTreeNode* loose = StsManRoot->SearchChildNode("L.missing", &found);
  ASSERT_NE(loose->GetSetting(), nullptr);
  unsigned size = 8;
  // Filled beforehand, so the check below proves that the call itself empties the buffer.
  char buffer[8] = "x";
  EXPECT_EQ(loose->GetSetting()->GetValueAsString(buffer, &size), STSIRC_VALUELESS);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(loose->GetSetting()->SetValueAsString("1"), STSIRC_VALUELESS);
}

TEST_F(TextFormTest, StringWithoutValueIsValueless) {
  // A DONTINHERIT string reads null (no buffer) in a collection made later.
  auto* s = Add("V.s", new CStringSettingData(STSF_DONTINHERIT, "d", nullptr));
  // Gives the collection in use now a value, so the null read further down shows that the new
  // collection took over neither this text nor the default.
  s->SetValue("zero");
  const int sid = RmCreateSettingsCollection(0);
  ASSERT_GT(sid, 0);
  // Switches to the new collection until the end of the scope, so the reads below apply to it.
  CSIDSwitch in(sid);
  ASSERT_EQ(s->GetValue(), nullptr);
  unsigned size = 0;
  EXPECT_EQ(s->GetValueAsString(nullptr, &size), STSIRC_VALUELESS);
  EXPECT_EQ(size, 0u);
}

// The test program holds the library statically, so no crypt plug-in lies next
// to it: ENCRYPT settings have no text form.
TEST_F(TextFormTest, EncryptWithoutPluginIsRefused) {
  auto* secret = Add("X.secret", new CStringSettingData(STSF_ENCRYPT, "plain", nullptr));
  unsigned size = 0;
  EXPECT_EQ(secret->GetValueAsString(nullptr, &size), STSIRC_NOCRYPT);
  // No size is asked for, since there is no text that a larger buffer could receive.
  EXPECT_EQ(size, 0u);
  char buffer[32] = "x";
  size = sizeof buffer;
  EXPECT_EQ(secret->GetValueAsString(buffer, &size), STSIRC_NOCRYPT);
  EXPECT_EQ(buffer[0], 0);
  // Writing is refused as well, and the value stays "plain": the text is not stored unencrypted in
  // its place.
  EXPECT_EQ(secret->SetValueAsString("other"), STSIRC_NOCRYPT);
  std::string value;
  ASSERT_TRUE(secret->GetValueCopy(value));
  EXPECT_EQ(value, "plain");
  // The forms without the crypt step still work.
  EXPECT_EQ(secret->SetValueAsStringWithoutEncrypt("other"), STSIRC_OK);
  ASSERT_TRUE(secret->GetValueCopy(value));
  EXPECT_EQ(value, "other");

  // A reference to the setting encrypts as the setting does.
  Add("XL", new CStringSettingData(STSF_SLINK, "X", nullptr));
  bool found = false;
  CStsTreeNode* refNode = StsManRoot->SearchChildNode("XL.secret", &found);
  ASSERT_TRUE(found);
  CBaseSettingData* ref = refNode->GetSetting();
  ASSERT_EQ(ref->GetType(), STS_REFERENCE);
  // The reference does not carry the flag itself, so the refusals that follow can come only from
  // the setting it points to. Checking the flag on the reference alone would let the plain value
  // out.
  ASSERT_FALSE(ref->IsSetFlg(STSF_ENCRYPT));
  size = sizeof buffer;
  EXPECT_EQ(ref->GetValueAsString(buffer, &size), STSIRC_NOCRYPT);
  EXPECT_EQ(buffer[0], 0);
  // A text that starts with the encrypted form's prefix is refused too, and the target keeps its
  // value.
  EXPECT_EQ(ref->SetValueAsString("TOLM1:AAAA"), STSIRC_NOCRYPT);
  ASSERT_TRUE(secret->GetValueCopy(value));
  EXPECT_EQ(value, "other");
}

}  // namespace
