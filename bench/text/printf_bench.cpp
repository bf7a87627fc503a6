// sprintf_r against glibc's snprintf on the same formats and arguments: a typical
// log line, integers alone, a string, and %f.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "RmPrintf.h"

namespace {

// Four format strings are each run through sprintf_r and through snprintf. The _Ours and _Glibc
// functions of a pair hand Run a lambda with equal format and arguments, and Run times that lambda
// on one 256-byte stack buffer. The lambda receives a counter, so the numeric formats convert a
// new value in each iteration.
const void* const kPointer = reinterpret_cast<const void*>(uintptr_t{0x7ffd1234abcd});

template <class F>
void Run(benchmark::State& state, F format) {
  char buf[256];
  int i = 0;
  for (auto _ : state) {
    // The counter is raised first, so the first call sees 1. Keeping the returned length stops the
    // compiler from dropping the call.
    benchmark::DoNotOptimize(format(buf, sizeof buf, ++i));
    benchmark::ClobberMemory();
  }
}

void LogLine_Ours(benchmark::State& state) {
  Run(state, [](char* b, size_t n, int i) {
    return sprintf_r(b, n, "[%5d] %-8s thread %u handle %p: %d items", i, "kernel", 4711u, kPointer, i * 3);
  });
}
void LogLine_Glibc(benchmark::State& state) {
  Run(state, [](char* b, size_t n, int i) {
    // For i = 1, %5d pads to four blanks and a 1, %-8s adds two blanks after "kernel", and the
    // item count is 3.
    return std::snprintf(b, n, "[%5d] %-8s thread %u handle %p: %d items", i, "kernel", 4711u, kPointer,
                         i * 3);
  });
}
void Integers_Ours(benchmark::State& state) {
  Run(state, [](char* b, size_t n, int i) {
    // -9876543210 does not fit in 32 bits, so %lld has to convert a true 64-bit value.
    return sprintf_r(b, n, "%d %u %x %lld", i, 123456u, i, -9876543210LL);
  });
}
void Integers_Glibc(benchmark::State& state) {
  Run(state, [](char* b, size_t n, int i) {
    return std::snprintf(b, n, "%d %u %x %lld", i, 123456u, i, -9876543210LL);
  });
}
void String_Ours(benchmark::State& state) {
  Run(state, [](char* b, size_t n, int) {
    return sprintf_r(b, n, "name=%s value=%s", "alpha", "a somewhat longer value");
  });
}
void String_Glibc(benchmark::State& state) {
  Run(state, [](char* b, size_t n, int) {
    return std::snprintf(b, n, "name=%s value=%s", "alpha", "a somewhat longer value");
  });
}
void Float_Ours(benchmark::State& state) {
  Run(state, [](char* b, size_t n, int i) { return sprintf_r(b, n, "%f", i * 0.37); });
}
void Float_Glibc(benchmark::State& state) {
  Run(state, [](char* b, size_t n, int i) { return std::snprintf(b, n, "%f", i * 0.37); });
}

BENCHMARK(LogLine_Ours);
BENCHMARK(LogLine_Glibc);
BENCHMARK(Integers_Ours);
BENCHMARK(Integers_Glibc);
BENCHMARK(String_Ours);
BENCHMARK(String_Glibc);
BENCHMARK(Float_Ours);
BENCHMARK(Float_Glibc);

}  // namespace
