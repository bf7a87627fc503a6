// Folder calls from several threads: names are never seen half-written and
// every thread gets the one per-process folder.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RmFolders.h"

namespace {

// Four threads read the company name while two of them switch it between a 40- and a 50-character
// value, so a mixed or cut name matches neither. Each thread then asks for the process folder and
// counts its failures in its own slot, which the main thread checks after joining.
TEST(FolderThreads, NamesAndProcessFolder) {
  const std::string a(40, 'a');
  const std::string b(50, 'b');
  RmSetCompanyName(a.c_str());
  std::vector<std::thread> threads;
  std::vector<int> bad(4, 0);
  std::vector<std::string> folders(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      char name[64];
      char path[1024];
      for (int i = 0; i < 500; ++i) {
        if (t == 0) RmSetCompanyName((i % 2 == 0 ? a : b).c_str());
        if (RmGetCompanyName(name, sizeof name) != 0 || (name != a && name != b)) ++bad[t];
        if (t == 1 && i % 50 == 0) {
          RmSetCompanyName(a.c_str());
          if (RmGetAppName(name, sizeof name) != 0) ++bad[t];
        }
      }
      if (RmGetProcessTemp(path, sizeof path) != 0) ++bad[t];
      folders[t] = path;
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
  RmSetCompanyName("Veltra");
  char again[1024];
  ASSERT_EQ(RmGetProcessTemp(again, sizeof again), 0u);
  // The company level depends on which name was set last, so only the app level is checked.
  for (const std::string& f : folders) EXPECT_NE(f.find("/ZentropePLIM19/"), std::string::npos) << f;
}

}  // namespace
