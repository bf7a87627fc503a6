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

TEST_F(StressTest, CollectionsCreatedWrittenAndDeletedAtOnce) {
  auto* number = Add("Stress.Number", new CIntSettingData(0, -5));
  auto* text = Add("Stress.Text", new CStringSettingData(0, "dflt", nullptr));
  const int values[3] = {1, 2, 3};
  auto* array = Add("Stress.Array", CreateIntArraySettingData(0, 3, values));
  auto* global = Add("Stress.Global", new CIntSettingData(STSF_GLOBAL, 0));
  text->SetValue("from zero");

  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const int id = RmCreateSettingsCollection(round % 2 == 0 ? 0 : -1);
        if (id < 0) {
          ++failures;
          continue;
        }
        CSIDSwitch in(id);
        const int mine = t * 100000 + round;
        number->SetValue(mine);
        const std::string s = std::to_string(mine);
        text->SetValue(s.c_str());
        array->SetValAt(t % 3, mine);
        global->SetValue(mine);
        std::string read;
        std::vector<int> elements;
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
  for (uint32_t sid = 1; sid < StsRecordCount(); ++sid) EXPECT_EQ(SessionValid(static_cast<int>(sid)), 0);
}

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
        std::string name = "Conc.G" + std::to_string(k % 10) + ".S" + std::to_string(k);
        if (t % 2) name = "CONC.g" + std::to_string(k % 10) + ".s" + std::to_string(k);
        auto* data = new CIntSettingData(0, k);
        CBaseSettingData* held = AddChildNodeSPtr(name.c_str(), data);
        if (held == data) {
          ++taken;
        } else {
          delete data;
        }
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

}  // namespace
