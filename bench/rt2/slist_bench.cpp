// Push and pop on the lock-free list against a std::vector stack guarded by a
// std::mutex, on one thread and on eight sharing one stack.
#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

#include "RmSList.h"

namespace {

constexpr int kItemsPerThread = 64;
constexpr int kMaxThreads = 8;

struct LockFree {
  k_slist_header head{};
  void Push(k_slist_item* i) { k_interlocked_push_items_slist(&head, i, 1, nullptr); }
  k_slist_item* Pop() { return k_interlocked_pop_item_slist(&head); }
};

struct Locked {
  std::mutex mutex;
  std::vector<k_slist_item*> items;
  void Push(k_slist_item* i) {
    std::lock_guard<std::mutex> lock(mutex);
    items.push_back(i);
  }
  k_slist_item* Pop() {
    std::lock_guard<std::mutex> lock(mutex);
    if (items.empty()) return nullptr;
    k_slist_item* i = items.back();
    items.pop_back();
    return i;
  }
};

template <class Stack>
Stack& Shared() {
  static Stack stack;
  return stack;
}

// Each thread puts its own items on the shared stack, then pops one and pushes
// it back per iteration.
template <class Stack>
void PushPop(benchmark::State& state) {
  Stack& stack = Shared<Stack>();
  alignas(16) static k_slist_item items[kMaxThreads][kItemsPerThread];
  for (k_slist_item& i : items[state.thread_index()]) stack.Push(&i);
  for (auto _ : state) {
    k_slist_item* i = stack.Pop();
    benchmark::DoNotOptimize(i);
    if (i != nullptr) stack.Push(i);
  }
  state.SetItemsProcessed(state.iterations() * 2);
  // Leave the stack empty for the next run (items of other threads included).
  if (state.thread_index() == 0) {
    while (stack.Pop() != nullptr) {
    }
  }
}

BENCHMARK(PushPop<LockFree>);
BENCHMARK(PushPop<Locked>);
BENCHMARK(PushPop<LockFree>)->Threads(8)->UseRealTime();
BENCHMARK(PushPop<Locked>)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
