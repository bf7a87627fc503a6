// The processor core count: on a topology tree of the test's own, and on this
// machine against its affinity mask and lscpu.
#include <sched.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <utility>

#include "Engine/Include/RmTime.h"
#include "platform/Processor.h"

namespace {

// Writes cpuN/topology/{physical_package_id,core_id} below root for each entry.
void WriteTopology(const std::string& root, const std::vector<std::pair<int, int>>& packageAndCore) {
  for (size_t cpu = 0; cpu < packageAndCore.size(); ++cpu) {
    std::string dir = root + "/cpu" + std::to_string(cpu);
    // Every pass makes the root again, and a failure because a directory already exists is
    // ignored.
    mkdir(root.c_str(), 0700);
    mkdir(dir.c_str(), 0700);
    mkdir((dir + "/topology").c_str(), 0700);
    // The directory exists but holds neither id file, so the count has to cope with a CPU whose
    // package and core can't be read.
    if (packageAndCore[cpu].second < 0) continue;  // no ids for this CPU
    std::ofstream(dir + "/topology/physical_package_id") << packageAndCore[cpu].first << "\n";
    std::ofstream(dir + "/topology/core_id") << packageAndCore[cpu].second << "\n";
  }
}

TEST(Cores, HyperThreadsOfOneCoreCountOnce) {
  struct Case {
    int line;
    const char* name;
    std::vector<std::pair<int, int>> topology;
    int want;
  };
  // Core ids repeat from package to package: "two-packages" has core ids 0 and 1 only, yet four
  // distinct pairs, so four cores. In "unknown-ids" CPUs 0 and 3 share one core and the two CPUs
  // without ids count as one each, which makes 3.
  const std::vector<Case> kCases = {
      {__LINE__, "four-by-two", {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 0}, {0, 1}, {0, 2}, {0, 3}}, 4},
      {__LINE__, "two-packages", {{0, 0}, {0, 1}, {0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 0}, {1, 1}}, 4},
      {__LINE__, "no-smt", {{0, 0}, {0, 1}, {0, 2}}, 3},
      {__LINE__, "unknown-ids", {{0, 0}, {0, -1}, {0, -1}, {0, 0}}, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    std::string root = std::string("topology-") + c.name;
    WriteTopology(root, c.topology);
    std::vector<int> cpus;
    for (size_t i = 0; i < c.topology.size(); ++i) cpus.push_back(static_cast<int>(i));
    EXPECT_EQ(vek::platform::count_cores_of(cpus.data(), static_cast<int>(cpus.size()), root.c_str()),
              c.want);
  }
}

TEST(Cores, ThisMachineAgreesWithLscpu) {
  // The mask may hold fewer CPUs than the machine has, so both the upper bound and the lscpu
  // comparison are limited to it.
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int logical = CPU_COUNT(&set);
  const int cores = RmGetnCores();
  EXPECT_GE(cores, 1);
  EXPECT_LE(cores, logical);

  FILE* lscpu = popen("lscpu -p=CPU,CORE,SOCKET 2>/dev/null", "r");
  if (lscpu == nullptr) GTEST_SKIP() << "no lscpu";
  std::set<std::pair<int, int>> seen;
  char line[256];
  while (std::fgets(line, sizeof line, lscpu) != nullptr) {
    int cpu = 0, core = 0, socket = 0;
    // Header lines start with '#', and a row with an empty field yields fewer than three numbers.
    if (line[0] == '#' || std::sscanf(line, "%d,%d,%d", &cpu, &core, &socket) != 3) continue;
    if (cpu < CPU_SETSIZE && CPU_ISSET(cpu, &set)) seen.insert({socket, core});
  }
  // popen succeeds once the shell starts, so a missing lscpu shows only here, as a nonzero exit
  // status.
  if (pclose(lscpu) != 0 || seen.empty()) GTEST_SKIP() << "lscpu gave nothing";
  EXPECT_EQ(cores, static_cast<int>(seen.size()));
}

}  // namespace
