// Settings file speed: saving and loading a subtree of 10,000 values against
// writing and reading the same "name = value" lines with std::ofstream and
// std::ifstream (the reader splitting each line into name and value).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "StsManData.h"
#include "StsManStore.h"
#include "StsManTree.h"

namespace {

constexpr int kValues = 10000;

// The shared data of the four benchmarks: 10,000 settings below "FileBench", the same names and
// values as plain text pairs, and a temporary folder for both files. Each value is recorded in
// lines as it is set, so both sides handle equal content.
struct Subtree {
  Subtree() {
    RmInitSettingsCollection();
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/vek-sts-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    dir = folder;
    for (int i = 0; i < kValues; ++i) {
      // Spreads the settings over 40 modules of 250 each; i = 41 gives
      // "FileBench.Module1.Setting41".
      const std::string name = "FileBench.Module" + std::to_string(i % 40) + ".Setting" + std::to_string(i);
      std::string value;
      if (i % 2 == 0) {
        // The call returns the setting as its base type; the cast goes back to the kind just
        // created.
        auto* n = static_cast<CIntSettingData*>(AddChildNodeSPtr(name.c_str(), new CIntSettingData(0, 0)));
        n->SetValue(i * 7);
        value = std::to_string(i * 7);
      } else {
        auto* s = static_cast<CStringSettingData*>(
            AddChildNodeSPtr(name.c_str(), new CStringSettingData(0, "", nullptr)));
        value = "text value " + std::to_string(i);
        s->SetValue(value.c_str());
      }
      lines.emplace_back(name, value);
    }
    bool found = false;
    node = StsManRoot->SearchChildNode("FileBench", &found);
  }
  ~Subtree() {
    // rmdir removes only an empty folder, so the files go first. If a filtered run did not create
    // one of them, remove just fails.
    std::remove((dir + "/sts.txt").c_str());
    std::remove((dir + "/plain.txt").c_str());
    rmdir(dir.c_str());
  }

  std::string dir;
  CStsTreeNode* node = nullptr;
  std::vector<std::pair<std::string, std::string>> lines;
};

// Built on the first call. The benchmarks call it before their loops, so building the tree is not
// timed; its destructor cleans up the folder at exit.
Subtree& Tree() {
  static Subtree tree;
  return tree;
}

void BM_SaveSubtree(benchmark::State& state) {
  Subtree& t = Tree();
  const std::string path = t.dir + "/sts.txt";
  for (auto _ : state) {
    if (t.node->SaveSubtree(path.c_str(), false, false) != 1) state.SkipWithError("save failed");
  }
  // Counting values as items makes the rates of all four benchmarks directly comparable.
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_SaveSubtree)->Unit(benchmark::kMillisecond);

void BM_OfstreamLines(benchmark::State& state) {
  Subtree& t = Tree();
  const std::string path = t.dir + "/plain.txt";
  for (auto _ : state) {
    // The stream is destroyed at the end of each pass, so flushing and closing the file are part
    // of the measured time.
    std::ofstream out(path, std::ios::binary);
    out << ";PART\r\n";
    for (const auto& line : t.lines) out << line.first << " = " << line.second << "\r\n";
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_OfstreamLines)->Unit(benchmark::kMillisecond);

void BM_LoadSubtree(benchmark::State& state) {
  Subtree& t = Tree();
  const std::string path = t.dir + "/sts.txt";
  // Writes the file itself, so that loading also works when a filter leaves out the save
  // benchmark.
  t.node->SaveSubtree(path.c_str(), false, false);
  for (auto _ : state) {
    if (StsManRoot->LoadSubtree(path.c_str(), nullptr) != 1) state.SkipWithError("load failed");
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_LoadSubtree)->Unit(benchmark::kMillisecond);

void BM_IfstreamLines(benchmark::State& state) {
  Subtree& t = Tree();
  const std::string path = t.dir + "/plain.txt";
  {
    // The inner block closes the stream, which flushes the whole file to disk before the first
    // pass reads it.
    std::ofstream out(path, std::ios::binary);
    out << ";PART\r\n";
    for (const auto& line : t.lines) out << line.first << " = " << line.second << "\r\n";
  }
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    size_t count = 0;
    while (std::getline(in, line)) {
      const size_t eq = line.find(" = ");
      // Skips the ";PART" line, which has no separator.
      if (eq == std::string::npos) continue;
      std::string name = line.substr(0, eq);
      // The 4 stands for the three characters of " = " and the "\r" that getline leaves. For
      // "FileBench.Module2.Setting2 = 14\r", eq is 26 and the size 32, so two characters from 29
      // on give "14".
      std::string value = line.substr(eq + 3, line.size() - eq - 4);
      benchmark::DoNotOptimize(name);
      benchmark::DoNotOptimize(value);
      ++count;
    }
    // Each value has one line, and no name or value contains the separator or a line break, so the
    // count must match exactly.
    if (count != kValues) state.SkipWithError("wrong line count");
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_IfstreamLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
