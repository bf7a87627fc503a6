// The crypt plug-in loaded by the first ENCRYPT text operations of several
// threads at once (also run under TSan): every thread gets a sealed text, and
// each text opens in another thread's setting. A program of its own, so that no
// earlier test has loaded the plug-in already.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "SettingText.h"
#include "StsManData.h"
#include "StsManStore.h"
#include "StsManTree.h"

namespace {

TEST(CryptThreadsTest, FirstOperationsOfSeveralThreads) {
  RmInitSettingsCollection();
  constexpr int kThreads = 8;
  std::vector<CStringSettingData*> secrets;
  for (int i = 0; i < kThreads; ++i) {
    auto* s = new CStringSettingData(STSF_ENCRYPT, "", nullptr);
    const std::string name = "Threads.s" + std::to_string(i);
    ASSERT_EQ(AddChildNodeSPtr(name.c_str(), s), s);
    s->SetValue(("value " + std::to_string(i)).c_str());
    secrets.push_back(s);
  }
  std::vector<std::string> stored(kThreads);
  std::vector<tagSTSIRC> results(kThreads, STSIRC_EXCEPTION);
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      stored[i] = TextOf(secrets[i], &results[i]);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_EQ(results[i], STSIRC_OK) << i;
    ASSERT_EQ(stored[i].rfind("TOLM1:", 0), 0u) << stored[i];
    // A text of thread i opens in setting (i + 1): one key for all of them.
    CStringSettingData* other = secrets[(i + 1) % kThreads];
    ASSERT_EQ(other->SetValueAsString(stored[i].c_str()), STSIRC_OK) << i;
    std::string value;
    ASSERT_TRUE(other->GetValueCopy(value));
    EXPECT_EQ(value, "value " + std::to_string(i));
  }
  RmQuitSettingsCollection();
}

}  // namespace
