// The manager object: start and stop, handle ids, the timing report and the flag
// names of the open traces.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "Engine/Include/FMFlags.h"
#include "FileManager/CManager.h"
#include "StreamLog.h"

namespace {

// Drives the one manager instance through start and stop, and checks the open-file limit, the
// timing report and the flag names. IdOrCode folds a thrown error into the return value, so one
// comparison covers both a handle id such as 1 and the refusal FILE_INIT_ERR. The instance is
// shared by the whole process, so each test that starts it also stops it, leaving the next one a
// stopped manager.
uint32_t IdOrCode() {
  try {
    return CFMManager::NewHandleId();
  } catch (const CFMError& e) {
    return e.get_m_Id();
  }
}

TEST(FMManager, StartStopAndHandleIds) {
  CFMManager* m = CFMManager::Instance();
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(0u, StopFileManager());  // never started
  EXPECT_FALSE(m->IsStarted());
  EXPECT_EQ(FILE_INIT_ERR, IdOrCode());

  ASSERT_EQ(0u, StartFileManager());
  EXPECT_TRUE(m->IsStarted());
  EXPECT_EQ(1u, IdOrCode());
  EXPECT_EQ(2u, IdOrCode());
  ASSERT_EQ(0u, StartFileManager());  // keeps the register and its counter
  EXPECT_EQ(3u, IdOrCode());
  // Starts are not counted: this single stop ends the manager although it was started twice.
  EXPECT_EQ(0u, StopFileManager());
  EXPECT_FALSE(m->IsStarted());
  EXPECT_EQ(FILE_INIT_ERR, IdOrCode());
  EXPECT_EQ(0u, StopFileManager());

  ASSERT_EQ(0u, StartFileManager());
  EXPECT_EQ(1u, IdOrCode());  // a new register counts from 1
  EXPECT_EQ(0u, StopFileManager());
}

TEST(FMManager, StartRaisesTheOpenFileLimit) {
  struct rlimit before;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &before));
  struct rlimit low = before;
  // Lowers only the soft limit, which needs no privilege, so that the raise made by the start is
  // visible.
  low.rlim_cur = 256;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
  ASSERT_EQ(0u, StartFileManager());
  struct rlimit after;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &after));
  // The target is 2048, capped by the hard limit: a hard limit of 4096 gives 2048, one of 1024
  // gives 1024.
  const rlim_t want = before.rlim_max == RLIM_INFINITY || before.rlim_max >= 2048 ? 2048 : before.rlim_max;
  EXPECT_EQ(want, after.rlim_cur);
  EXPECT_EQ(0u, StopFileManager());
  // The limit belongs to the process, so it is put back for the tests that follow.
  setrlimit(RLIMIT_NOFILE, &before);
}

TEST(FMManager, TimingReport) {
  StreamLog log;
  // "FmTiming" off (the default): no line.
  ASSERT_EQ(0u, StartFileManager());
  EXPECT_EQ(0u, StopFileManager());
  EXPECT_TRUE(log.Take().empty());

  log.timing = true;
  ASSERT_EQ(0u, StartFileManager());
  EXPECT_EQ(0u, StopFileManager());
  const auto lines = log.Take();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(6, lines[0].level);
  EXPECT_EQ("Time spent in the FileManager module = 1.500000 seconds", lines[0].text);
  EXPECT_GE(log.unbinds, 2);

  // A stop without a start reports too while the flag is on.
  EXPECT_EQ(0u, StopFileManager());
  // Exactly one line, because the earlier Take emptied the log.
  EXPECT_EQ(1u, log.Take().size());
  CLog::TimingFlag() = false;
  EXPECT_EQ(0u, StopFileManager());
  EXPECT_TRUE(log.Take().empty());
}

TEST(FMManager, FlagNames) {
  const struct {
    int line;
    uint32_t mode;
    const char16_t* want;
  } cases[] = {
      {__LINE__, FM_READ | FM_RDWR | FM_SHARE_DENY_WRITE, u"FM_READ,FM_RDWR,FM_SHARE_DENY_WRITE,"},
      {__LINE__, FM_OPEN_OR_CREATE | FM_BUFFERED, u""},
      {__LINE__, 0xFFFFFFFFu,
       u"FM_CREATE,FM_READ,FM_WRITE,FM_RDWR,FM_APPEND,FM_DIRECT,FM_SHARE_DENY_NONE,FM_SHARE_DENY_READ,"
       u"FM_SHARE_DENY_WRITE,FM_SHARE_EXCLUSIVE,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Starts with old text to show that the call replaces the string instead of appending to it.
    std::u16string out = u"old";
    FMFlagsToString(out, c.mode);
    EXPECT_EQ(c.want, out);
  }
}

}  // namespace
