// Cost of recording an error with logging and the error dump off, against a
// plain record of the same facts: the text appended to a std::string and the
// first and last codes stored.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "RmErrRec.h"
#include "VekErr.h"

namespace {

// The codes and texts a run of failing calls records in turn; repeated each 64
// records, when the state is reset as an outermost call would.
constexpr VEKERR kCodes[] = {FILE_NOTFOUND_ERR, FILE_OPEN_ERR, API_PARAMETER_ERR, FILE_READ_ERR};
const char* const kTexts[] = {"cannot open settings.ini", "zip:archive.zip|entry.txt", "null buffer",
                              "short read at offset 4096"};
constexpr int kBurst = 64;

void BM_kVekSetError(benchmark::State& state) {
  kVekResetErrorsAndLevels();
  unsigned i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(_kVekSetError(kCodes[i & 3], 0, kTexts[i & 3], 0, "Vekfile", 120));
    if (++i % kBurst == 0) kVekResetErrors();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_kVekSetError);

struct PlainRecord {
  VEKERR first = 0;
  VEKERR last = 0;
  std::string text;
};

void BM_PlainAppendAndTwoStores(benchmark::State& state) {
  PlainRecord record;
  unsigned i = 0;
  for (auto _ : state) {
    const VEKERR code = kCodes[i & 3];
    if (!record.text.empty()) record.text += "; ";
    record.text += kTexts[i & 3];
    if (record.first == 0) record.first = code;
    record.last = code;
    benchmark::DoNotOptimize(record);
    if (++i % kBurst == 0) {
      record.text.clear();
      record.first = record.last = 0;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainAppendAndTwoStores);

}  // namespace

BENCHMARK_MAIN();
