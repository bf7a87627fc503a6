// D_RmAlloc/D_RmFree against calloc/free (the blocks of both are zero-filled), one
// block at a time and in batches of 64 live blocks, across block sizes.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "RmMemLeak.h"

namespace {

// Measures two heaps through the same template code. Vantrel and Libc offer the same two static
// functions, so Single and Batch bind to a heap at compile time and add no indirect call to either
// side.
struct Vantrel {
  static void* Alloc(size_t n) { return D_RmAlloc(n); }
  static void Free(void* p) { D_RmFree(p); }
};

struct Libc {
  static void* Alloc(size_t n) { return std::calloc(1, n); }
  static void Free(void* p) { std::free(p); }
};

template <class Heap>
void Single(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = Heap::Alloc(size);
    benchmark::DoNotOptimize(p);
    Heap::Free(p);
  }
}

template <class Heap>
void Batch(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  void* blocks[64];
  for (auto _ : state) {
    // All 64 blocks are live before the first is freed, so the heap cannot keep handing back the
    // block just released, as it can in Single.
    for (void*& b : blocks) b = Heap::Alloc(size);
    benchmark::DoNotOptimize(blocks);
    for (void* b : blocks) Heap::Free(b);
  }
  // One iteration counts as 64 alloc/free pairs.
  state.SetItemsProcessed(state.iterations() * 64);
}

BENCHMARK(Single<Vantrel>)->Arg(16)->Arg(100)->Arg(1024)->Arg(16384);
BENCHMARK(Single<Libc>)->Arg(16)->Arg(100)->Arg(1024)->Arg(16384);
BENCHMARK(Batch<Vantrel>)->Arg(16)->Arg(100)->Arg(1024)->Arg(16384);
BENCHMARK(Batch<Libc>)->Arg(16)->Arg(100)->Arg(1024)->Arg(16384);

}  // namespace

BENCHMARK_MAIN();
