// The file-manager error object and the raise sequence: log line first, then the
// throw, with or without the log module.
#include <gtest/gtest.h>

#include <cstring>

#include "FileManager/FMRaise.h"
#include "StreamLog.h"

namespace {

// Checks the file-manager error object in two ways: by raising errors through the raise and guard
// calls, and by setting codes and messages directly. Caught turns a raise into a value: it copies
// the caught error so the fields can be read after the handler ends, and returns a default error
// with a recorded failure if nothing was thrown. Whether a StreamLog is alive at the raise decides
// both the log line and the source details the error carries, so tests that expect either create
// it first.
CFMError Caught(_FM_ERROR code, const char* message, int line) {
  try {
    vek::fm::Raise(code, "..\\..\\FileManager\\CCheck", line, message);
  } catch (const CFMError& e) {
    return e;
  }
  ADD_FAILURE() << "nothing was raised";
  return CFMError();
}

TEST(FMError, RaiseWithLogModuleWritesOneFatalLineThenThrows) {
  StreamLog log;
  const CFMError e = Caught(FILE_ACCESS_ERR, nullptr, 77);
  const auto lines = log.Take();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(1, lines[0].level);
  // The code is printed as a signed 32-bit number: -2147172089 has the bits 0x8004C107. A null
  // message leaves the text after "Description: " empty.
  EXPECT_EQ("Err code: -2147172089 Description: ", lines[0].text);
  EXPECT_EQ("..\\..\\FileManager\\CCheck", lines[0].file);
  EXPECT_EQ(77, lines[0].line);
  EXPECT_EQ(FILE_ACCESS_ERR, e.get_m_Id());
  EXPECT_EQ(VEKMOD_FILES, e.GetVekModID());
  EXPECT_EQ(77, e.GetSourceLine());
  EXPECT_STREQ("..\\..\\FileManager\\CCheck", e.GetSourceFile());

  Caught(FILE_IO_ERR, "disk gone", 5);
  EXPECT_EQ("Err code: -2147172083 Description: disk gone", log.TakeTexts().at(0));
}

TEST(FMError, RaiseWithoutLogModuleKeepsTheDefaults) {
  // The defaults below appear only while this slot is empty, so a log module left bound by an
  // earlier test has to stop the test here.
  ASSERT_EQ(nullptr, g_VekLogModules[VEKMOD_FILES]);
  const CFMError e = Caught(FILE_SHARE_ERR, "m", 12);
  EXPECT_EQ(FILE_SHARE_ERR, e.get_m_Id());
  EXPECT_STREQ("Unknown", e.GetSourceFile());
  EXPECT_EQ(-1, e.GetSourceLine());
  EXPECT_EQ(VEKMOD_DEFAULT, e.GetVekModID());
  EXPECT_STREQ("m", e.get_m_Str());
}

TEST(FMError, FirstErrorWinsUntilRead) {
  CFMError last;
  EXPECT_EQ(0u, last.GetLastErrorId());
  last.SetError("first", FILE_READ_ERR);
  last.SetError("second", FILE_WRITE_ERR);
  CFMError other;
  other.SetError("third", FILE_SEEK_ERR);
  last.SetError(other);
  EXPECT_STREQ("first", last.get_m_Str());
  // Reading the code also clears the error, message included, so the message has to be checked
  // before this call.
  EXPECT_EQ(FILE_READ_ERR, last.GetLastErrorId());
  EXPECT_EQ(nullptr, last.get_m_Str());
  EXPECT_EQ(0u, last.GetLastErrorId());
  last.SetError(other);  // empty again: takes all of other
  EXPECT_EQ(other.GetID(), last.GetID());
  EXPECT_STREQ("third", last.get_m_Str());
}

TEST(FMError, MessagesDescriptionsAndComparison) {
  CFMError a, b, c;
  a.set_m_Id(FILE_IO_ERR);
  b.set_m_Id(FILE_IO_ERR);
  c.set_m_Id(FILE_IO_ERR);
  EXPECT_EQ(nullptr, a.get_m_Str());
  EXPECT_STREQ("", a.GetErrDescription());
  EXPECT_TRUE(a == b);
  c.set_m_Str("");
  EXPECT_TRUE(a != c);  // null and empty messages differ
  b.set_m_Str("");
  EXPECT_TRUE(b == c);
  b.set_m_Str("x");
  EXPECT_FALSE(b == c);
  b.set_m_Str(nullptr);
  EXPECT_TRUE(a == b);
  // With both messages null again, only the differing code can make the two unequal.
  c.set_m_Id(FILE_ERR);
  c.set_m_Str(nullptr);
  EXPECT_FALSE(a == c);
}

TEST(FMError, CopiesKeepTheSerialAndOwnTheirMessage) {
  CFMError a;
  CFMError b;
  EXPECT_NE(a.GetID(), b.GetID());
  a.set_m_Id(FILE_ERR);
  a.set_m_Str("text");
  CFMError copy(a);
  EXPECT_EQ(a.GetID(), copy.GetID());
  // Compares the pointers, not the text: a copy sharing the buffer would change or dangle with its
  // source.
  EXPECT_NE(a.get_m_Str(), copy.get_m_Str());
  EXPECT_STREQ("text", copy.get_m_Str());
  b = a;
  EXPECT_EQ(a.GetID(), b.GetID());
  EXPECT_STREQ("text", b.get_m_Str());
  a.set_m_Str("changed");
  EXPECT_STREQ("text", b.get_m_Str());
  try {
    a.ThrowError();
  } catch (const CFMError& thrown) {
    EXPECT_EQ(a.GetID(), thrown.GetID());
    EXPECT_STREQ("changed", thrown.get_m_Str());
  }
}

TEST(FMError, GuardedPassesFileManagerErrorsAndRenamesOthers) {
  // Raises a code other than the one handed to Guarded, so the result shows whether the error
  // passed through or was renamed.
  auto raise = [] { vek::fm::Raise(FILE_NOTFOUND_ERR, "s", 1); };
  try {
    vek::fm::Guarded(FILE_IO_ERR, "s", 1, raise);
    FAIL();
  } catch (const CFMError& e) {
    EXPECT_EQ(FILE_NOTFOUND_ERR, e.get_m_Id());
  }
  try {
    vek::fm::Guarded(FILE_IO_ERR, "s", 1, [] { throw 3; });
    FAIL();
  } catch (const CFMError& e) {
    EXPECT_EQ(FILE_IO_ERR, e.get_m_Id());
  }
}

TEST(FMError, LoggedOnlyFailuresPrintTheCodeAtLevelTwo) {
  StreamLog log;
  vek::fm::LogFailure("src", 9, "CFMManager::LeaveMutex%i", FILE_CANTRELEASE_MUTEX_ERR);
  const auto lines = log.Take();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(2, lines[0].level);
  // The format has no space before %i, so the minus sign of the code follows the name directly.
  EXPECT_EQ("CFMManager::LeaveMutex-2147172072", lines[0].text);
}

}  // namespace
