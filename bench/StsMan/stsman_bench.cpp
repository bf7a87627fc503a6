// Settings manager speed: reading an int setting (alone and with 8 readers) against
// a shared_mutex-guarded unordered_map, adding and searching 100,000 dotted names
// against a flat unordered_map, and creating a collection from one that holds
// 10,000 values against copying a flat map of them.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "StsManData.h"
#include "StsManStore.h"
#include "StsManTree.h"

namespace {

// Heap allocations made by this process, to show that a search allocates nothing.
std::atomic<long> g_allocations{0};

constexpr int kNames = 100000;

std::vector<std::string> MakeNames(const char* prefix) {
  std::vector<std::string> names;
  names.reserve(kNames);
  for (int i = 0; i < kNames; ++i) {
    // Gives 50 modules of 40 groups with 50 settings each. For i = 12345 the module is 45, the
    // group 246 % 40 = 6 and the name "Search.Module45.Group6.Setting12345".
    names.push_back(std::string(prefix) + ".Module" + std::to_string(i % 50) + ".Group" +
                    std::to_string(i / 50 % 40) + ".Setting" + std::to_string(i));
  }
  return names;
}

// The common base of the benchmarks: it initializes the settings collection, adds the one INT
// setting that is read, and fills the guarded map it is compared with.
struct Store {
  Store() {
    RmInitSettingsCollection();
    value = static_cast<CIntSettingData*>(AddChildNodeSPtr("Bench.Read.Value", new CIntSettingData(0, 5)));
    value->SetValue(7);
    // Keys 0 to 999, so the key 123 looked up below is present and its iterator may be
    // dereferenced.
    for (int i = 0; i < 1000; ++i) peer.emplace(i, i);
  }
  CIntSettingData* value;
  std::shared_mutex peerLock;
  std::unordered_map<int, int> peer;
};

// Initialization of a local static is thread-safe, which matters because eight benchmark threads
// may arrive here together. The object is not deleted, so no destructor runs at exit.
Store& TheStore() {
  static Store* store = new Store();
  return *store;
}

void BM_GetValue(benchmark::State& state) {
  CIntSettingData* value = TheStore().value;
  for (auto _ : state) benchmark::DoNotOptimize(value->GetValue());
}
// Real time makes the results with one and with eight threads comparable as wall-clock throughput.
BENCHMARK(BM_GetValue)->Threads(1)->Threads(8)->UseRealTime();

void BM_PeerSharedMapRead(benchmark::State& state) {
  Store& store = TheStore();
  int key = 123;
  for (auto _ : state) {
    // Taken anew for each lookup, so the cost of sharing the lock among readers is part of what is
    // measured.
    std::shared_lock<std::shared_mutex> lock(store.peerLock);
    benchmark::DoNotOptimize(store.peer.find(key)->second);
  }
}
BENCHMARK(BM_PeerSharedMapRead)->Threads(1)->Threads(8)->UseRealTime();

// The same 100,000 names in the tree (below StsManRoot) and in the flat map.
struct Names {
  Names() : names(MakeNames("Search")) {
    // Has to come before the first add, because the Store constructor is what initializes the
    // settings collection.
    TheStore();
    for (const std::string& n : names) {
      CBaseSettingData* d = AddChildNodeSPtr(n.c_str(), new CIntSettingData(0, 1));
      // The map holds the same setting pointers that were added to the tree and does not delete
      // them.
      flat.emplace(n, d);
    }
  }
  std::vector<std::string> names;
  std::unordered_map<std::string, CBaseSettingData*> flat;
};

Names& TheNames() {
  static Names* names = new Names();
  return *names;
}

void BM_SearchDottedName(benchmark::State& state) {
  Names& n = TheNames();
  size_t i = 0;
  // Read after TheNames() has built its data, so those allocations stay out of the count.
  const long before = g_allocations.load();
  for (auto _ : state) {
    bool found;
    benchmark::DoNotOptimize(StsManRoot->SearchChildNode(n.names[i].c_str(), &found));
    // 7919 shares no factor with 100,000, so all names are visited before one repeats. Successive
    // names also lie in different modules, since 7919 % 50 is 19.
    i = (i + 7919) % kNames;
  }
  // The counter covers the whole process, so the figure also includes whatever else allocates
  // during the loop; this benchmark runs with one thread.
  state.counters["allocs_per_search"] =
      benchmark::Counter(static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SearchDottedName);

void BM_PeerFlatMapSearch(benchmark::State& state) {
  Names& n = TheNames();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(n.flat.find(n.names[i]));
    // The same step as in the tree search, so both sides look up the names in the same order.
    i = (i + 7919) % kNames;
  }
}
BENCHMARK(BM_PeerFlatMapSearch);

void BM_AddDottedNames(benchmark::State& state) {
  const std::vector<std::string> names = MakeNames("Add");
  TheStore();
  for (auto _ : state) {
    // A root of its own for each pass, apart from StsManRoot, so the names are added to an empty
    // tree every time.
    auto* root = new CStsTreeNode("");
    for (const std::string& n : names) root->AddChildNode(n.c_str(), new CIntSettingData(0, 1));
    // Taking the tree down is kept out of the time; only building it counts.
    state.PauseTiming();
    delete root;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_AddDottedNames)->Unit(benchmark::kMillisecond);

void BM_PeerFlatMapAdd(benchmark::State& state) {
  const std::vector<std::string> names = MakeNames("Add");
  for (auto _ : state) {
    auto* flat = new std::unordered_map<std::string, int*>();
    // One heap object per name, matching the setting that the tree side allocates for each name.
    for (const std::string& n : names) flat->emplace(n, new int(1));
    state.PauseTiming();
    // The map does not own what its pointers refer to, so the ints are deleted before the map
    // goes.
    for (auto& entry : *flat) delete entry.second;
    delete flat;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_PeerFlatMapAdd)->Unit(benchmark::kMillisecond);

// 10,000 settings with values in collection 0: half ints, half texts.
struct Populated {
  // Fills 100 groups of 100 settings each and keeps the same names with their values as text in
  // the flat map.
  Populated() {
    TheStore();
    for (int i = 0; i < 10000; ++i) {
      const std::string name = "Coll.Group" + std::to_string(i % 100) + ".Value" + std::to_string(i);
      const std::string text = "text value " + std::to_string(i);
      if (i % 2 == 0) {
        static_cast<CIntSettingData*>(AddChildNodeSPtr(name.c_str(), new CIntSettingData(0, 0)))->SetValue(i);
        peer.emplace(name, std::to_string(i));
      } else {
        static_cast<CStringSettingData*>(AddChildNodeSPtr(name.c_str(), new CStringSettingData(0, "", nullptr)))
            ->SetValue(text.c_str());
        peer.emplace(name, text);
      }
    }
  }
  std::unordered_map<std::string, std::string> peer;
};

Populated& ThePopulated() {
  static Populated* populated = new Populated();
  return *populated;
}

void BM_CreateCollectionFrom10000(benchmark::State& state) {
  // Called for its effect: collection 0 must hold the values before the first collection is
  // created from it.
  ThePopulated();
  for (auto _ : state) {
    const int id = RmCreateSettingsCollection(0);
    state.PauseTiming();
    // Deleting inside the pause keeps collections from piling up over the passes without adding to
    // the time.
    RmDeleteSettingsCollection(id);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateCollectionFrom10000)->Unit(benchmark::kMicrosecond);

void BM_PeerCopyFlatMapOf10000(benchmark::State& state) {
  Populated& populated = ThePopulated();
  for (auto _ : state) {
    // Copies all 10,000 name and value strings; the copy's destruction is again left out of the
    // time.
    auto* copy = new std::unordered_map<std::string, std::string>(populated.peer);
    benchmark::DoNotOptimize(copy);
    state.PauseTiming();
    delete copy;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PeerCopyFlatMapOf10000)->Unit(benchmark::kMicrosecond);

}  // namespace

// The counting allocator replaces the global one; its blocks come from malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  // Relaxed order is enough, as the counter is a plain total and no other data depends on it.
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failure here, so a size of 0 asks for one
  // byte.
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
// Blocks come from malloc, so both forms of delete must give them back with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
