// Critical sections against std::recursive_mutex, and the cost of a traced call
// with logging off against the bare thread-local read and null check it needs.
#include <benchmark/benchmark.h>

#include <mutex>

#include "ApiTrace.h"
#include "ILogModule.h"
#include "RmTls.h"
#include "VekCS.h"
#include "VekErr.h"

namespace {

void BM_VekCS_EnterLeave(benchmark::State& state) {
  CRITICAL_SECTION cs;
  kVekInitCS(&cs);
  for (auto _ : state) {
    kVekEnterCS(&cs);
    kVekLeaveCS(&cs);
  }
  kVekDeleteCS(&cs);
}
BENCHMARK(BM_VekCS_EnterLeave);

void BM_VekCS_Guard(benchmark::State& state) {
  VEK_CRITICAL_SECTION cs;
  for (auto _ : state) {
    ENTER_CRITICAL_SECTION guard(cs);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_VekCS_Guard);

void BM_Peer_RecursiveMutex(benchmark::State& state) {
  std::recursive_mutex m;
  for (auto _ : state) {
    m.lock();
    m.unlock();
  }
}
BENCHMARK(BM_Peer_RecursiveMutex);

void BM_NumberedSection_EnterLeave(benchmark::State& state) {
  for (auto _ : state) {
    kVekEnterCriticalSection(CS_SETTINGS_VALUES);
    kVekLeaveCriticalSection(CS_SETTINGS_VALUES);
  }
}
BENCHMARK(BM_NumberedSection_EnterLeave);

// A client's traced call with logging off: the exported depth functions around it.
void BM_ClientTracedCall_LoggingOff(benchmark::State& state) {
  for (auto _ : state) {
    CApiTrace trace(open_apilevel(VEKMOD_DEFAULT, 0), "bench", "bench", __LINE__);
    if (trace) trace.Enter("%d", 1);
    close_apilevel();
    benchmark::DoNotOptimize(trace.m_Module);
  }
}
BENCHMARK(BM_ClientTracedCall_LoggingOff);

void BM_GetRmTLSData(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GetRmTLSData());
}
BENCHMARK(BM_GetRmTLSData);

void BM_RmGetErrorInfo_LastModule(benchmark::State& state) {
  const char* symbol = nullptr;
  for (auto _ : state) benchmark::DoNotOptimize(RmGetErrorInfo(STSMN_NOTFOUND_ERR, &symbol));
}
BENCHMARK(BM_RmGetErrorInfo_LastModule);

}  // namespace

BENCHMARK_MAIN();
