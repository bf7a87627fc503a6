// Record-file transfers against their peers in the same run: standard-I/O handles
// against fread/fwrite on the same file, memory files against open_memstream.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Vekfile.h"

namespace {

// Moves the same amounts of data through record-file handles and through C streams, for files on
// disk and in memory. Disk benchmarks share a scratch folder and one input file, both made on
// first use. WriteHandle and WriteStream hold the timed loops of the write pairs, while their
// callers open and close the target outside the timing.
constexpr size_t kMiB = 1 << 20;
constexpr size_t kFileSize = 64 * kMiB;

// An empty string means the folder is not made yet. A plain array has no destructor, so
// RemoveFolder can still read it at exit.
char g_folder[4096];

void RemoveFile(const char* name) { unlink((std::string(g_folder) + "/" + name).c_str()); }

void RemoveFolder() {
  // Has to name each file the benchmarks create here, as rmdir fails on a folder that is not
  // empty. Files a filtered run never made are harmless, since unlink's result is ignored.
  for (const char* name : {"input.bin", "out-record.bin", "out-stdio.bin"}) RemoveFile(name);
  rmdir(g_folder);
}

// A scratch folder for the run's files, removed at exit.
std::string Folder() {
  if (g_folder[0] == 0) {
    const char* tmp = std::getenv("TMPDIR");
    std::snprintf(g_folder, sizeof g_folder, "%s/vekfile-bench.XXXXXX", tmp != nullptr ? tmp : "/tmp");
    if (mkdtemp(g_folder) == nullptr) std::abort();
    std::atexit(&RemoveFolder);
  }
  return g_folder;
}

// A file of kFileSize bytes, made once.
const std::string& InputFile() {
  static const std::string path = [] {
    std::string p = Folder() + "/input.bin";
    FILE* f = std::fopen(p.c_str(), "wb");
    std::vector<char> block(kMiB);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
    for (size_t n = 0; n < kFileSize; n += kMiB) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
    return p;
  }();
  return path;
}

void ReadRecordFile(benchmark::State& state) {
  const unsigned chunk = static_cast<unsigned>(state.range(0));
  VEKHANDLE h = 0;
  if (kVekOpenU8(InputFile().c_str(), 2, &h) != 0) state.SkipWithError("open");
  std::vector<char> buf(chunk);
  for (auto _ : state) {
    unsigned got = 0;
    kVekRead(h, buf.data(), chunk, &got);
    // A short read marks the end of the file, and the next iteration starts over. With 1 MiB
    // chunks, 64 reads are full and the 65th gets nothing and seeks back.
    if (got < chunk) kVekSeek(h, 0, 0);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * chunk);
  kVekClose(h);
}

void ReadStdio(benchmark::State& state) {
  const size_t chunk = static_cast<size_t>(state.range(0));
  FILE* f = std::fopen(InputFile().c_str(), "rb");
  std::vector<char> buf(chunk);
  for (auto _ : state) {
    const size_t got = std::fread(buf.data(), 1, chunk, f);
    if (got < chunk) std::fseek(f, 0, SEEK_SET);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chunk));
  std::fclose(f);
}

// Writes state.range(0) bytes per iteration to h, going back to the start every
// kFileSize bytes.
void WriteHandle(benchmark::State& state, VEKHANDLE h) {
  const unsigned chunk = static_cast<unsigned>(state.range(0));
  std::vector<char> buf(chunk, 'w');
  uint64_t at = 0;
  for (auto _ : state) {
    unsigned put = 0;
    kVekWrite(h, buf.data(), chunk, &put);
    // Keeps the target from growing past kFileSize: with 1 MiB chunks the 64th write brings at to
    // 64 MiB and rewinds, with 16-byte chunks the 4194304th does. After the first pass the writes
    // overwrite existing data.
    if ((at += chunk) >= kFileSize) {
      kVekSeek(h, 0, 0);
      at = 0;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * chunk);
}

// The same with fwrite on f.
void WriteStream(benchmark::State& state, FILE* f) {
  const size_t chunk = static_cast<size_t>(state.range(0));
  std::vector<char> buf(chunk, 'w');
  uint64_t at = 0;
  for (auto _ : state) {
    std::fwrite(buf.data(), 1, chunk, f);
    if ((at += chunk) >= kFileSize) {
      std::fseek(f, 0, SEEK_SET);
      at = 0;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chunk));
}

void WriteRecordFile(benchmark::State& state) {
  const std::string path = Folder() + "/out-record.bin";
  VEKHANDLE h = 0;
  if (kVekOpenU8(path.c_str(), 7, &h) != 0) state.SkipWithError("open");
  WriteHandle(state, h);
  kVekClose(h);
}

void WriteStdio(benchmark::State& state) {
  FILE* f = std::fopen((Folder() + "/out-stdio.bin").c_str(), "wb+");
  WriteStream(state, f);
  std::fclose(f);
}

// Frees a named memory file: reopened without the create bit and marked
// temporary, it goes at close.
void DropMemoryFile(const char* name) {
  VEKHANDLE h = 0;
  if (kVekOpenU8(name, 2, &h) != 0) return;
  // Clears the permanent mark, so the close below frees the contents.
  kVekMakePermanent(h, 0);
  kVekClose(h);
}

void SmallWritesMemoryFile(benchmark::State& state) {
  VEKHANDLE h = 0;
  if (kVekOpenU8("*bench-small", 7, &h) != 0) state.SkipWithError("open");
  WriteHandle(state, h);
  kVekClose(h);
  // The named file outlives its handle, so without this its memory would stay in use after the
  // benchmark.
  DropMemoryFile("*bench-small");
}

void SmallWritesMemstream(benchmark::State& state) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  WriteStream(state, f);
  // The stream updates data and size on flush or close, and the buffer then belongs to the caller,
  // so free comes after fclose.
  std::fclose(f);
  std::free(data);
}

constexpr size_t kAppendTotal = 256 * kMiB;
constexpr unsigned kAppendChunk = 4096;

void AppendMemoryFile(benchmark::State& state) {
  std::vector<char> buf(kAppendChunk, 'a');
  for (auto _ : state) {
    VEKHANDLE h = 0;
    kVekOpenU8("*bench-append", 7, &h);
    unsigned put = 0;
    // 256 MiB in 4096-byte pieces makes 65536 writes. They never rewind, so the cost of growing
    // the file is part of the result.
    for (size_t n = 0; n < kAppendTotal; n += kAppendChunk) kVekWrite(h, buf.data(), kAppendChunk, &put);
    kVekClose(h);
    // Freeing is left out of the timing here and in AppendMemstream, while closing is timed in
    // both. The drop must still happen in each iteration, so that the next one starts from an
    // empty file.
    state.PauseTiming();
    DropMemoryFile("*bench-append");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAppendTotal));
}

void AppendMemstream(benchmark::State& state) {
  std::vector<char> buf(kAppendChunk, 'a');
  for (auto _ : state) {
    char* data = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    for (size_t n = 0; n < kAppendTotal; n += kAppendChunk) std::fwrite(buf.data(), 1, kAppendChunk, f);
    std::fclose(f);
    state.PauseTiming();
    std::free(data);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAppendTotal));
}

BENCHMARK(ReadRecordFile)->Arg(16)->Arg(kMiB);
BENCHMARK(ReadStdio)->Arg(16)->Arg(kMiB);
BENCHMARK(WriteRecordFile)->Arg(16)->Arg(kMiB);
BENCHMARK(WriteStdio)->Arg(16)->Arg(kMiB);
// Runs with chunks of 16, 64, 256, 1024 and 4096 bytes; all of them divide kFileSize evenly.
BENCHMARK(SmallWritesMemoryFile)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK(SmallWritesMemstream)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK(AppendMemoryFile)->Unit(benchmark::kMillisecond);
BENCHMARK(AppendMemstream)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
