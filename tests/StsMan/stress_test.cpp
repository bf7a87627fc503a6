// Concurrency of the settings manager: threads creating, writing and deleting
// collections at once, and threads adding overlapping names to the tree.
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "StsFixture.h"

namespace {

using StressTest = StsTest;

// Eight threads run 300 rounds each. A round creates a collection, writes four settings in it,
// reads three of them back and deletes it. The global setting is written only to add contention
// and is not compared.
TEST_F(StressTest, CollectionsCreatedWrittenAndDeletedAtOnce) {
  auto* number = Add("Stress.Number", new CIntSettingData(0, -5));
  auto* text = Add("Stress.Text", new CStringSettingData(0, "dflt", nullptr));
  const int values[3] = {1, 2, 3};
  auto* array = Add("Stress.Array", CreateIntArraySettingData(0, 3, values));
  auto* global = Add("Stress.Global", new CIntSettingData(STSF_GLOBAL, 0));
  // Written before any thread starts, in the collection the main thread uses. The same text is
  // expected after the join, so a write that strayed from a thread's collection would show up
  // there.
  text->SetValue("from zero");

  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Even rounds base the new collection on collection 0, odd rounds pass -1 and start from
        // the defaults, so both ways of filling a collection run side by side.
        const int id = RmCreateSettingsCollection(round % 2 == 0 ? 0 : -1);
        if (id < 0) {
          ++failures;
          continue;
        }
        // The guard lives until the end of the round, so the collection is still the thread's
        // current one when it is deleted below.
        CSIDSwitch in(id);
        // Unique per thread and round because round stays below 100000: thread 2 in round 5 writes
        // 200005. A value from another thread can therefore not pass for this one.
        const int mine = t * 100000 + round;
        number->SetValue(mine);
        const std::string s = std::to_string(mine);
        text->SetValue(s.c_str());
        array->SetValAt(t % 3, mine);
        global->SetValue(mine);
        std::string read;
        std::vector<int> elements;
        // The order of the conditions matters: elements is indexed only after GetValueCopy has
        // succeeded and filled it.
        if (number->GetValue() != mine || !text->GetValueCopy(read) || read != s ||
            !array->GetValueCopy(elements) || elements[t % 3] != mine) {
          ++failures;
        }
        // A late slot allocation grows the store while others read.
        if (round == kRounds / 2 && t == 0) Add("Stress.Late", new CDoubleSettingData(0, 1.0))->SetValue(2.0);
        RmDeleteSettingsCollection(id);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(number->GetValue(), -5);
  std::string read;
  EXPECT_TRUE(text->GetValueCopy(read));
  EXPECT_EQ(read, "from zero");
  // Starts at 1 because collection 0 stays in use. The records above it must read as not valid
  // once the threads have deleted what they created.
  for (uint32_t sid = 1; sid < StsRecordCount(); ++sid) EXPECT_EQ(SessionValid(static_cast<int>(sid)), 0);
}

// 8 threads offer 200 names each, which makes 1600 attempts for 200 places; the 1400 losers keep
// their data and delete it.
TEST_F(StressTest, ConcurrentAdditionsToTheTree) {
  constexpr int kThreads = 8;
  constexpr int kNames = 200;
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kNames; ++i) {
        // Every thread adds the same names, in different orders and cases.
        const int k = (i * 7 + t * 13) % kNames;
        // 7 and 200 share no factor, so k takes each value from 0 to 199 once per thread. k = 13
        // gives "Conc.G3.S13", and odd threads spell it "CONC.g3.s13".
        std::string name = "Conc.G" + std::to_string(k % 10) + ".S" + std::to_string(k);
        if (t % 2) name = "CONC.g" + std::to_string(k % 10) + ".s" + std::to_string(k);
        auto* data = new CIntSettingData(0, k);
        // Returns the setting the node holds afterwards. If that is not data, the tree did not
        // take it and this thread still owns it.
        CBaseSettingData* held = AddChildNodeSPtr(name.c_str(), data);
        if (held == data) {
          ++taken;
        } else {
          delete data;
        }
        // The default equals k, so this shows that the held setting belongs to this name,
        // whichever thread won.
        if (held == nullptr || static_cast<CIntSettingData*>(held)->GetDefault() != k) ADD_FAILURE() << name;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(taken.load(), kNames) << "each name got exactly one setting";
  std::set<std::string> seen;
  CStsTreeNode* conc = Find("conc");
  ASSERT_NE(conc, nullptr);
  for (CStsTreeNode* g = conc->EnumerateChildNodes(nullptr, true); g; g = conc->EnumerateChildNodes(g, true)) {
    for (CStsTreeNode* s = g->EnumerateChildNodes(nullptr, true); s; s = g->EnumerateChildNodes(s, true))
      seen.insert(s->GetLowerName());
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kNames));
}

TEST_F(StressTest, ReferencesBindWhileTheTreeGrowsAndLinksChange) {
  auto* first = Add("Tgt1.v", new CIntSettingData(0, 1));
  auto* second = Add("Tgt2.v", new CIntSettingData(0, 2));
  auto* link = Add("Lnk", new CStringSettingData(STSF_SLINK, "Tgt1", nullptr));
  bool found = false;
  auto* ref = static_cast<CRefSettingData*>(StsManRoot->SearchChildNode("Lnk.v", &found)->GetSetting());
  ASSERT_EQ(ref->GetValue(), first);
  // A link inside the target: binding through it must not add nodes (and so take
  // the tree section) while the value section is held.
  Add("Tgt1.K", new CStringSettingData(STSF_SLINK, "Tgt2", nullptr));
  auto* nested = static_cast<CRefSettingData*>(StsManRoot->SearchChildNode("Lnk.K.v", &found)->GetSetting());
  ASSERT_EQ(nested->GetType(), STS_REFERENCE);

  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < 3; ++r) {
    threads.emplace_back([&] {
      while (!stop.load()) {
        CBaseSettingData* target = ref->GetValue();
        // Null counts as wrong too: the link names Tgt1 or Tgt2 at all times, and both have a v.
        if (target != first && target != second) ++wrong;
        nested->GetValue();
      }
    });
  }
  threads.emplace_back([&] {  // switches the link, so the references bind anew
    // The last round is i = 1999, which is odd, so the link ends on "Tgt2" as the final check
    // expects.
    for (int i = 0; i < 2000; ++i) link->SetValue(i % 2 ? "Tgt2" : "Tgt1");
  });
  threads.emplace_back([&] {  // adds nodes, some of them through the link
    for (int i = 0; i < 300; ++i) {
      const std::string name = (i % 3 ? "Grow.N" : "Lnk.w") + std::to_string(i);
      auto* data = new CIntSettingData(0, i);
      if (AddChildNodeSPtr(name.c_str(), data) != data) delete data;
    }
  });
  threads.emplace_back([&] {  // collections from the defaults walk the whole tree
    for (int i = 0; i < 100; ++i) RmDeleteSettingsCollection(RmCreateSettingsCollection(-1));
  });
  // Threads 0 to 2 are readers that loop until stop is set, the later ones end by themselves.
  // Joining a reader before setting stop would never return.
  for (size_t i = 3; i < threads.size(); ++i) threads[i].join();
  stop = true;
  for (size_t i = 0; i < 3; ++i) threads[i].join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(ref->GetValue(), second) << "the last write named Tgt2";
}

}  // namespace
