// The hash under which processes recognise a shared log file.
#include <gtest/gtest.h>

#include <string>

#include "RmCallback.h"
#include "logman/LogFileService.h"

using vek::log::LogNameHash;

namespace {

int g_reports = 0;
std::string g_lastReport;
void CountReport(const char* text) {
  ++g_reports;
  g_lastReport = text;
}

TEST(LogNameHashTest, KnownValues) {
  struct Case {
    int line;
    std::string name;
    uint32_t want;
  };
  const Case kCases[] = {
      {__LINE__, "", 0u},
      {__LINE__, "a", 9700u},                             // ('a' + 0) * 100
      {__LINE__, "ab", 19600u},                           // 97 * 100 + (98 + 1) * 100
      {__LINE__, "ba", 19600u},                           // the same bytes in another order
      {__LINE__, "AB", 19600u},                           // A-Z count lower-cased
      {__LINE__, "\x80", static_cast<uint32_t>(-12800)},  // bytes from 0x80 count negative
      {__LINE__, std::string("x\0y", 3), 12000u},         // the name ends at a NUL
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, LogNameHash(c.name)) << "line " << c.line;
  EXPECT_EQ(LogNameHash("c:\\Logs\\App.log"), LogNameHash("C:\\LOGS\\app.log"));
  EXPECT_NE(LogNameHash("a.log"), LogNameHash("b.log"));
}

TEST(LogNameHashTest, LongNameIsCutTo259BytesAndReported) {
  VEK_INVALID_PARAMETER_CB previous = set_invalid_parameter_CB(&CountReport);
  const std::string fits(259, 'q');
  g_reports = 0;
  const uint32_t whole = LogNameHash(fits);
  EXPECT_EQ(0, g_reports);
  EXPECT_EQ(whole, LogNameHash(fits + "tail that is not hashed"));
  EXPECT_EQ(1, g_reports);
  EXPECT_EQ("cpy_r small", g_lastReport);
  set_invalid_parameter_CB(previous);
}

}  // namespace
