// Setting wrappers through the shared library: one setting per key, references,
// per-collection arithmetic, the array forms, kinds that do not match, and the
// static settings that switch the error dump file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RmErrRec.h"
#include "VekErr.h"
#include "StsManSetting.h"
#include "StsManStore.h"
#include "StsManTree.h"
#include "VekErrCodes.h"

namespace {

// Each test builds setting wrappers from text keys and checks what reads, writes and arithmetic
// through them give. The fixture opens the settings before a test body and closes them after it,
// so wrappers local to a body are gone before the closing call. The key tests each use a prefix of
// their own, Wrap.a to Wrap.e, so none depends on values left by another. The last test works on
// static settings instead and sets them back itself.
class WrapperTest : public ::testing::Test {
 protected:
  void SetUp() override { RmInitSettingsCollection(); }
  void TearDown() override { RmQuitSettingsCollection(); }
};

TEST_F(WrapperTest, OneSettingPerKey) {
  CIntSetting first("Wrap.a.count", 0, 3);
  // This key differs from the first only in case, so both wrappers must reach one setting.
  CIntSetting second("wrap.A.COUNT", 0, 99);  // the second default is ignored
  EXPECT_EQ(static_cast<int>(second), 3);
  first = 8;
  EXPECT_EQ(static_cast<int>(second), 8);
  // Equal pointers prove one shared object; equal values alone could come from two synchronised
  // copies.
  EXPECT_EQ(first.operator->(), second.operator->());
  // Assigning 8 changes the value and leaves the default at the 3 given by the first wrapper.
  EXPECT_EQ(first->GetDefault(), 3);
}

TEST_F(WrapperTest, ArithmeticStaysInTheCurrentCollection) {
  CIntSetting n("Wrap.b.n", 0, 10);
  CDoubleSetting d("Wrap.b.d", 0, 1.5);
  const int sid = RmCreateSettingsCollection(0);
  ASSERT_GT(sid, 0);
  {
    // Writes go to collection sid until the block ends: 10 + 5 = 15, then 15 - 20 = -5. The
    // doubles here are exact in binary, so plain equality works.
    CSIDSwitch in(sid);
    n += 5;
    d -= 0.25;
    EXPECT_EQ(static_cast<int>(n), 15);
    EXPECT_EQ(static_cast<double>(d), 1.25);
    n -= 20;
    EXPECT_EQ(static_cast<int>(n), -5);
  }
  // Outside the block the original collection is current again and must still hold its own values.
  EXPECT_EQ(static_cast<int>(n), 10);
  EXPECT_EQ(static_cast<double>(d), 1.5);
  RmDeleteSettingsCollection(sid);
}

TEST_F(WrapperTest, ArrayForms) {
  // The -1 after 7 and 8 ends the list and is not stored; the two elements left over read as 0.
  CIntArraySetting ints("Wrap.c.ints", 0, 4, -1, nullptr, false, false, 7, 8, -1);
  ASSERT_NE(static_cast<const int*>(ints), nullptr);
  EXPECT_EQ(std::vector<int>(ints.operator const int*(), ints.operator const int*() + 4),
            (std::vector<int>{7, 8, 0, 0}));
  EXPECT_EQ(ints->GetType(), STS_ARRAY_INT);
  // The values start after the 0.0, so element 0 is 1.5; the length of 2 leaves no place for 3.5.
  CDoubleArraySetting doubles("Wrap.c.doubles", 0, 2, 0.0, 1.5, 2.5, 3.5);
  EXPECT_EQ(doubles->GetValAt(0), 1.5);
  EXPECT_EQ(doubles->GetValAt(1), 2.5);
  CDoubleArraySetting filled(0.75, "Wrap.c.filled", 0, 3);
  EXPECT_EQ(filled->GetValAt(2), 0.75);

  const int values[3] = {1, 0, 1};
  CIntArraySetting flags("Wrap.c.flags", 0, 3, values, &et_BOOL, false, false);
  EXPECT_EQ(flags->GetType(), STS_ARRAY_BOOL);
  // The same et_BOOL as above, but with both switches true, makes a set instead of an array of
  // bools.
  CIntArraySetting set(0, "Wrap.c.set", 0, 3, &et_BOOL, true, true);
  EXPECT_EQ(set->GetType(), STS_SET);
  const int written[3] = {4, 5, 6};
  set = written;
  // Elements declared over et_BOOL still keep numbers other than 0 and 1.
  EXPECT_EQ(set->GetValAt(2), 6);
}

TEST_F(WrapperTest, ReferencesAndMismatchedKindsAreMissing) {
  CIntSetting loose("Wrap.d.loose", STSF_ISREFERENCE, 5);
  // With nothing to refer to, the int reads as -1, not as the 5 passed in, and the write below is
  // dropped.
  EXPECT_EQ(static_cast<int>(loose), -1);
  loose = 3;
  EXPECT_EQ(static_cast<int>(loose), -1);
  EXPECT_EQ(loose.operator->(), nullptr);

  // Below a link, the reference stands for the setting below the link's target.
  CIntSetting target("Wrap.d.target.x", 0, 42);
  CStringSetting link("Wrap.d.link", STSF_SLINK, "Wrap.d.target");
  CIntSetting through("Wrap.d.link.x", STSF_ISREFERENCE, 0);
  EXPECT_EQ(static_cast<int>(through), 42);
  // The sum is written through the link: 42 + 1 gives 43 in the target itself.
  through += 1;
  EXPECT_EQ(static_cast<int>(target), 43);
  // A reference to an int read as a string finds no string there.
  CStringSetting wrongRef("Wrap.d.link.x", STSF_ISREFERENCE, "");
  EXPECT_EQ(static_cast<const char*>(wrongRef), nullptr);

  // A key that holds an int is missing for a string wrapper, and the int stays.
  CStringSetting wrongKind("Wrap.d.target.x", 0, "text");
  EXPECT_EQ(static_cast<const char*>(wrongKind), nullptr);
  wrongKind = "overwritten";
  EXPECT_EQ(static_cast<int>(target), 43);
  // The key already holds 43, so the default false is not used and the non-zero value reads as
  // true.
  CBoolSetting asBool("Wrap.d.target.x", 0, false);
  EXPECT_TRUE(static_cast<bool>(asBool));  // the int kinds share one data class
}

TEST_F(WrapperTest, ConcurrentAdditionsAreAtomic) {
  CIntSetting counter("Wrap.e.counter", 0, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Four threads add 500 each, so one lost update would leave the total below 2000.
      for (int i = 0; i < 500; ++i) counter += 1;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(static_cast<int>(counter), 2000);
}

// A file that cannot be opened gives an empty string, so callers cannot tell it from an empty
// file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(WrapperTest, StaticSettingsSwitchTheErrorDump) {
  EXPECT_FALSE(static_cast<bool>(sts_dumpError));
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(sts_dumpErrorFileW)), u"VekErr.log");
  EXPECT_STREQ(static_cast<const char*>(sts_splVertDicts), "");
  EXPECT_TRUE(sts_dumpError->IsSetFlg(STSF_HIDDEN | STSF_DONTSAVE | STSF_GLOBAL | STSF_DONTSETTODEFAULT));
  EXPECT_EQ(sts_dumpError->GetType(), STS_BOOL);

  const std::string temp = std::getenv("TMPDIR");
  // The default file name has no folder, and the dump is expected in the temporary folder.
  const std::string dump = temp + "/VekErr.log";
  _kVekSetError(STSMN_INVALIDFILE_ERR, 0, "before", 0, "wrapper_test", 1);
  EXPECT_EQ(ReadFile(dump), "");

  sts_dumpError = true;
  _kVekSetError(STSMN_INVALIDFILE_ERR, 0, "while on", 0, "wrapper_test", 2);
  const std::string on = ReadFile(dump);
  EXPECT_NE(on.find("wrapper_test(2):error code = 0X8004D906 (STSMN_INVALIDFILE_ERR)"), std::string::npos) << on;
  EXPECT_NE(on.find("while on"), std::string::npos) << on;

  // Another file name moves the lines there.
  const std::string custom = temp + "/custom-dump.log";
  // Widens byte by byte, which gives the right name only for an ASCII path.
  const std::u16string customW(custom.begin(), custom.end());
  sts_dumpErrorFileW = customW.c_str();
  _kVekSetError(STSMN_NOTFOUND_ERR, 0, "moved", 0, "wrapper_test", 3);
  EXPECT_NE(ReadFile(custom).find("moved"), std::string::npos);
  // The first file must be unchanged, which shows that the line moved and was not written to both.
  EXPECT_EQ(ReadFile(dump), on);

  sts_dumpError = false;
  _kVekSetError(STSMN_NOTFOUND_ERR, 0, "after", 0, "wrapper_test", 4);
  EXPECT_EQ(ReadFile(custom).find("after"), std::string::npos);
  // The static settings outlive this test, so the file name goes back to its first value.
  sts_dumpErrorFileW = u"VekErr.log";
  kVekResetErrorsAndLevels();
}

}  // namespace
