// Small blocks of 8 to 128 bytes: D_alloc_small/D_free_small against glibc's
// malloc/free, one block at a time and in batches of 64 live blocks, on one
// thread and on eight.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "RmFastMem.h"

namespace {

// Two stateless heap adapters give the Pair and Batch templates the same Alloc/Free calls, so both
// allocators run through identical loops. Pair returns a block before asking for the next, while
// Batch holds 64 at once. The block size arrives as the benchmark argument.
struct Small {
  static void* Alloc(size_t n) { return D_alloc_small(n); }
  static void Free(void* p, size_t n) { D_free_small(p, n); }
};

struct Libc {
  static void* Alloc(size_t n) { return std::malloc(n); }
  // The size is unnamed because free() takes the pointer alone; D_free_small needs both.
  static void Free(void* p, size_t) { std::free(p); }
};

template <class Heap>
void Pair(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = Heap::Alloc(size);
    benchmark::DoNotOptimize(p);
    Heap::Free(p, size);
  }
  state.SetItemsProcessed(state.iterations());
}

template <class Heap>
void Batch(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  void* blocks[64];
  for (auto _ : state) {
    for (void*& b : blocks) b = Heap::Alloc(size);
    benchmark::DoNotOptimize(blocks);
    // Blocks go back in the order they were handed out, oldest first.
    for (void* b : blocks) Heap::Free(b, size);
  }
  // One iteration counts as 64 items, which keeps the per-item rate comparable with Pair.
  state.SetItemsProcessed(state.iterations() * 64);
}

BENCHMARK(Pair<Small>)->Arg(8)->Arg(32)->Arg(128);
BENCHMARK(Pair<Libc>)->Arg(8)->Arg(32)->Arg(128);
BENCHMARK(Batch<Small>)->Arg(8)->Arg(32)->Arg(128);
BENCHMARK(Batch<Libc>)->Arg(8)->Arg(32)->Arg(128);
BENCHMARK(Pair<Small>)->Arg(32)->Threads(8)->UseRealTime();
BENCHMARK(Pair<Libc>)->Arg(32)->Threads(8)->UseRealTime();
BENCHMARK(Batch<Small>)->Arg(32)->Threads(8)->UseRealTime();
BENCHMARK(Batch<Libc>)->Arg(32)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
