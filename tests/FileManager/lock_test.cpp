// Lock objects and per-file mutexes: names, the guard, the named-mutex lock object,
// the manager's waits (1000 ms, through a replaceable wait), and stream locks
// between handles, threads and processes, abandoned holders included.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BackendUtil.h"
#include "Engine/Include/FMStream.h"
#include "FMFixture.h"
#include "FileManager/CFMMutex.h"
#include "StreamPeer.h"
#include "common/FakeLogModule.h"
#include "platform/Clock.h"

namespace {

using vek::platform::NamedMutex;
using vek::platform::WaitResult;

constexpr uint32_t kShared = FM_RDWR | FM_SHARE_DENY_NONE;

// A unique mutex name per test and process.
std::u16string UniqueName(const char* what) {
  const std::string name = std::string("fm-lock-test-") + what + "-" + std::to_string(getpid());
  return std::u16string(name.begin(), name.end());
}

// Replaces the named-mutex wait with a scripted one for a scope, recording the
// time-outs asked for and the releases made.
class ScriptedWait {
 public:
  explicit ScriptedWait(WaitResult result) {
    s_result = result;
    s_timeouts.clear();
    s_releases = 0;
    file_mutex_calls().wait = [](NamedMutex*, uint32_t ms) {
      s_timeouts.push_back(ms);
      return s_result;
    };
    file_mutex_calls().release = [](NamedMutex*) {
      ++s_releases;
      return true;
    };
  }
  ~ScriptedWait() { file_mutex_calls() = default_file_mutex_calls(); }
  ScriptedWait(const ScriptedWait&) = delete;
  ScriptedWait& operator=(const ScriptedWait&) = delete;

  static inline WaitResult s_result;
  static inline std::vector<uint32_t> s_timeouts;
  static inline int s_releases;
};

// A thread that locks a stream on path and holds the lock until Finish(); with
// unlock false it ends without unlocking, abandoning the file's mutex.
class CLockHolder {
 public:
  CLockHolder(const std::u16string& path, bool unlock = true) {
    m_thread = std::thread([this, path, unlock] {
      CFMStream s(path.c_str(), kShared);
      m_locked.set_value(s.Lock(100));
      m_go.get_future().wait();
      if (unlock) s.Unlock();
    });
    m_code = m_locked.get_future().get();
  }
  ~CLockHolder() { Finish(); }
  CLockHolder(const CLockHolder&) = delete;
  CLockHolder& operator=(const CLockHolder&) = delete;

  _FM_ERROR Code() const { return m_code; }
  void Finish() {
    if (!m_thread.joinable()) return;
    m_go.set_value();
    m_thread.join();
  }

 private:
  std::promise<_FM_ERROR> m_locked;
  std::promise<void> m_go;
  _FM_ERROR m_code = 0;
  std::thread m_thread;
};

class Locks : public FMFixture {
 protected:
  void SetUp() override {
    FMFixture::SetUp();
    Make("f", std::string(64, 'x'));
    normal_file_calls().sleep_ms = [](uint32_t) {};
  }
  void TearDown() override {
    normal_file_calls() = default_normal_file_calls();
    FMFixture::TearDown();
  }
};

TEST(FileMutexNames, SeparatorsBecomeAtSignsAndCaseStays) {
  EXPECT_EQ(u"C:@data@a.txt", FileMutexName(u"C:\\data\\a.txt"));
  EXPECT_EQ(u"@@srv@share@f.txt", FileMutexName(u"\\\\srv\\share\\f.txt"));
  EXPECT_EQ(u"@tmp@Dir@A.txt", FileMutexName(u"/tmp/Dir/A.txt"));
  EXPECT_NE(FileMutexName(u"/tmp/a"), FileMutexName(u"/tmp/A"));
}

TEST(LockGuard, ReleasesOnlyWhatItTookAndSwallowsUnlockFailures) {
  struct Fake : CFMSynchronize {
    bool lockResult = true;
    bool throwOnUnlock = false;
    int unlocks = 0;
    bool Lock() override { return lockResult; }
    bool Unlock() override {
      ++unlocks;
      if (throwOnUnlock) throw std::runtime_error("unlock");
      return true;
    }
  };
  Fake refused;
  refused.lockResult = false;
  { CFMLockGuard guard(&refused); }
  EXPECT_EQ(0, refused.unlocks);
  Fake failing;
  failing.throwOnUnlock = true;
  EXPECT_NO_THROW({ CFMLockGuard guard(&failing); });
  EXPECT_EQ(1, failing.unlocks);
  { CFMLockGuard none(nullptr); }
}

TEST(NamedMutexLock, LockUnlockAndRefusals) {
  CFMMutex mutex(UniqueName("object"));
  EXPECT_TRUE(mutex.Lock());
  EXPECT_TRUE(mutex.Lock());  // recursive for its owner
  EXPECT_TRUE(mutex.Unlock());
  EXPECT_TRUE(mutex.Unlock());
  EXPECT_EQ(FILE_CANTRELEASE_MUTEX_ERR, CodeOf([&] { mutex.Unlock(); }));  // not owned
  // Another thread's lock that never ends: a wait of 1000 ms, then refused.
  std::promise<void> held, done;
  std::thread holder([&] {
    CFMMutex same(mutex.Name());
    same.Lock();
    held.set_value();
    done.get_future().wait();
    same.Unlock();
  });
  held.get_future().wait();
  const uint64_t start = vek::platform::monotonic_ns();
  EXPECT_EQ(FILE_CANTRELEASE_MUTEX_ERR, CodeOf([&] { mutex.Lock(); }));
  EXPECT_GE(vek::platform::monotonic_ns() - start, 990'000'000u);
  done.set_value();
  holder.join();
  EXPECT_TRUE(mutex.Lock());
  mutex.Unlock();
}

TEST(NamedMutexLock, AbandonedByAThreadThatEnded) {
  CFMMutex mutex(UniqueName("abandoned"));
  std::thread([&] {
    CFMMutex same(mutex.Name());
    same.Lock();
  }).join();
  EXPECT_EQ(FILE_CANTRELEASE_MUTEX_ERR, CodeOf([&] { mutex.Lock(); }));
  // The abandoned mutex did not stay with this thread: another one can take it.
  std::thread([&] {
    CFMMutex same(mutex.Name());
    EXPECT_TRUE(same.Lock());
    same.Unlock();
  }).join();
}

TEST(NamedMutexLock, WaitResultsAndTheTimeOut) {
  struct Case {
    int line;
    WaitResult result;
    _FM_ERROR lockCode;
    int releases;  // an abandoned wait gives the mutex back
  };
  const Case kCases[] = {
      {__LINE__, WaitResult::kSignalled, 0, 0},
      {__LINE__, WaitResult::kAbandoned, FILE_CANTRELEASE_MUTEX_ERR, 1},
      {__LINE__, WaitResult::kTimeout, FILE_CANTRELEASE_MUTEX_ERR, 0},
      {__LINE__, WaitResult::kFailed, FILE_CANTRELEASE_MUTEX_ERR, 0},
  };
  CFMMutex mutex(UniqueName("scripted"));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    ScriptedWait wait(c.result);
    EXPECT_EQ(c.lockCode, CodeOf([&] { mutex.Lock(); }));
    EXPECT_EQ(std::vector<uint32_t>{1000}, ScriptedWait::s_timeouts);
    EXPECT_EQ(c.releases, ScriptedWait::s_releases);
  }
}

TEST_F(Locks, ManagerWaitsAtMost1000msAndTellsOnlyASignalledWait) {
  CFMManager& manager = *CFMManager::Instance();
  void* mutex = manager.CreateMutex(WPath("f"));
  ASSERT_NE(nullptr, mutex);
  for (WaitResult result :
       {WaitResult::kSignalled, WaitResult::kAbandoned, WaitResult::kTimeout, WaitResult::kFailed}) {
    ScriptedWait wait(result);
    EXPECT_EQ(result == WaitResult::kSignalled, manager.WaitMutex(mutex));
    EXPECT_EQ(std::vector<uint32_t>{1000}, ScriptedWait::s_timeouts);
  }
  EXPECT_FALSE(manager.WaitMutex(nullptr));
  EXPECT_TRUE(manager.CloseMutexHandle(mutex));
  file_mutex_calls().create = [](std::string_view, bool*) -> NamedMutex* { return nullptr; };
  EXPECT_EQ(FILE_CANTCREATE_MUTEX_ERR, CodeOf([&] { manager.CreateMutex(WPath("f")); }));
  CFMStreamExcp s(WPath("f").c_str(), kShared);
  EXPECT_EQ(FILE_CANTCREATE_MUTEX_ERR, CodeOf([&] { s.Lock(100); }));
  file_mutex_calls() = default_file_mutex_calls();
  EXPECT_EQ(0u, CodeOf([&] { s.Lock(100); }));  // the failed lock left nothing behind
}

TEST_F(Locks, SecondLockOfALockedFileIsRefusedUntilTheUnlock) {
  CFMStreamExcp a(WPath("f").c_str(), kShared);
  CFMStreamExcp b(WPath("f").c_str(), kShared);
  a.Lock(100);
  EXPECT_EQ(FILE_LOCKVIOLATION_ERR, CodeOf([&] { b.Lock(100); }));
  EXPECT_EQ(FILE_LOCKVIOLATION_ERR, CodeOf([&] { a.Lock(100); }));
  // Another handle cannot end a lock it does not hold, nor take it from its holder.
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { b.Unlock(); }));
  EXPECT_EQ(FILE_LOCKVIOLATION_ERR, CodeOf([&] { b.Lock(100); }));
  char c = 0;
  EXPECT_EQ(1u, b.Read(&c, 1));  // the holder's own thread passes the mutex
  a.Unlock();
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { a.Unlock(); }));  // no lock record any more
  EXPECT_EQ(0u, CodeOf([&] { b.Lock(100); }));
  b.Unlock();
}

TEST_F(Locks, ClosingALockedStreamEndsItsLock) {
  CFMStreamExcp b(WPath("f").c_str(), kShared);
  {
    CFMStreamExcp a(WPath("f").c_str(), kShared);
    a.Lock(100);
  }
  EXPECT_EQ(0u, CodeOf([&] { b.Lock(100); }));
  b.Unlock();
  // Also on another thread: its stream closes while it holds the lock.
  CFMStreamExcp c(WPath("f").c_str(), kShared);
  {
    CLockHolder holder(WPath("f"), false);
    ASSERT_EQ(0u, holder.Code());
  }
  EXPECT_EQ(0u, CodeOf([&] { c.Lock(100); }));
  c.Unlock();
}

TEST_F(Locks, TransfersOfOtherThreadsWaitForTheLock) {
  CFMStreamExcp other(WPath("f").c_str(), kShared);
  CFMStreamExcp sole(WPath("f").c_str(), FM_READ);  // no share flag: a sole user never waits
  char buf[4];
  {
    CLockHolder holder(WPath("f"));
    ASSERT_EQ(0u, holder.Code());
    const uint64_t start = vek::platform::monotonic_ns();
    EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { other.Read(buf, 4); }));
    EXPECT_GE(vek::platform::monotonic_ns() - start, 990'000'000u);
    EXPECT_EQ(4u, sole.Read(buf, 4));
    EXPECT_EQ(0u, CodeOf([&] { other.Tell(); }));  // no lock wait
    holder.Finish();
  }
  EXPECT_EQ(4u, other.Read(buf, 4));
  EXPECT_EQ(4u, other.Write("abcd", 4));
  EXPECT_EQ(0u, other.Seek(0, 0));
  EXPECT_EQ(0u, CodeOf([&] { other.Commit(); }));
}

TEST_F(Locks, ValidatorWaitResults) {
  struct Case {
    int line;
    WaitResult result;
    _FM_ERROR code;
    int releases;
  };
  const Case kCases[] = {
      {__LINE__, WaitResult::kSignalled, 0, 1},                // waited for, released at once
      {__LINE__, WaitResult::kAbandoned, FILE_ACCESS_ERR, 1},  // given back before the refusal
      {__LINE__, WaitResult::kTimeout, FILE_ACCESS_ERR, 0},
      {__LINE__, WaitResult::kFailed, FILE_ACCESS_ERR, 0},
  };
  CFMStreamExcp holder(WPath("f").c_str(), kShared);
  CFMStreamExcp other(WPath("f").c_str(), kShared);
  holder.Lock(100);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    ScriptedWait wait(c.result);
    char b = 0;
    EXPECT_EQ(c.code, CodeOf([&] { other.Read(&b, 1); }));
    EXPECT_EQ(std::vector<uint32_t>{1000}, ScriptedWait::s_timeouts);
    EXPECT_EQ(c.releases, ScriptedWait::s_releases);
  }
  holder.Unlock();
}

TEST_F(Locks, AFailedMutexReleaseAtUnlockIsOnlyLogged) {
  FakeLogModule log(VEKMOD_FILES);
  CFMStreamExcp s(WPath("f").c_str(), kShared);
  s.Lock(100);
  file_mutex_calls().release = [](NamedMutex*) { return false; };
  EXPECT_EQ(0u, CodeOf([&] { s.Unlock(); }));
  file_mutex_calls() = default_file_mutex_calls();
  bool logged = false;
  for (const auto& line : log.Take()) {
    if (line.text == "CFMManager::LeaveMutex" + std::to_string(static_cast<int>(FILE_CANTRELEASE_MUTEX_ERR)))
      logged = line.level == 2;
  }
  EXPECT_TRUE(logged);
  // The record is gone: a new lock is not refused as a second one. (This thread
  // still owns the mutex, whose release was refused; it passes its own wait.)
  EXPECT_EQ(0u, CodeOf([&] { s.Lock(100); }));
  s.Unlock();
  CFMMutex(FileMutexName(WPath("f"))).Unlock();  // give back the hold that was refused
}

TEST_F(Locks, LocksBetweenProcesses) {
  CStreamPeer peer;
  ASSERT_TRUE(peer.Ready());
  ASSERT_EQ(0u, peer.Open(kShared, Path("f")));
  ASSERT_EQ(0u, peer.Do("lock 100"));
  CFMStreamExcp here(WPath("f").c_str(), kShared);
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { here.Lock(100); }));  // the peer owns the file's mutex
  char c = 0;
  EXPECT_EQ(1u, here.Read(&c, 1));  // another process's lock does not stop transfers
  EXPECT_EQ(0u, peer.Do("unlock"));
  EXPECT_EQ(0u, CodeOf([&] { here.Lock(100); }));
  EXPECT_EQ(FILE_ACCESS_ERR, peer.Do("lock 100"));
  here.Unlock();
  EXPECT_EQ(0u, peer.Do("lock 100"));
  // A peer that dies holding the lock abandons the mutex: the next lock is told so
  // once (refused), and the one after succeeds. (A mutex whose last handle goes
  // with the peer starts afresh, as on Windows: here a handle stays open.)
  CFMMutex watcher(FileMutexName(WPath("f")));
  peer.Kill();
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { here.Lock(100); }));
  EXPECT_EQ(0u, CodeOf([&] { here.Lock(100); }));
  here.Unlock();
}

}  // namespace
