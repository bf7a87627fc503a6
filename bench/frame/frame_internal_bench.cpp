// The bookkeeping of the library's own traced functions with logging off, against
// the ideal it aims at: one thread-local read and one null check.
#include <benchmark/benchmark.h>

#include "runtime/ApiNesting.h"

namespace {

void BM_LibraryTracedCall_LoggingOff(benchmark::State& state) {
  for (auto _ : state) {
    CApiNesting nesting(VEKMOD_DEFAULT, false);
    CApiTrace trace(nesting.module(), "bench", "bench", __LINE__);
    if (trace) trace.Enter("%d", 1);
    benchmark::DoNotOptimize(trace.m_Module);
  }
}
BENCHMARK(BM_LibraryTracedCall_LoggingOff);

thread_local int t_depth = 0;
ILogModule* volatile g_module = nullptr;
void BM_Peer_ThreadLocalAndNullCheck(benchmark::State& state) {
  for (auto _ : state) {
    ++t_depth;
    ILogModule* module = g_module;
    if (module != nullptr) module->Print(6, "bench", __LINE__, "%d", 1);
    --t_depth;
    benchmark::DoNotOptimize(t_depth);
  }
}
BENCHMARK(BM_Peer_ThreadLocalAndNullCheck);

}  // namespace

BENCHMARK_MAIN();
