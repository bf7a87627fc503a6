// Record-file reads and writes of a plain file in file-manager mode (handles are
// file-manager streams) against the same calls in standard-I/O mode, in transfers
// of 1 MiB and of 16 bytes. Both go round an 8 MiB file: at its end they seek back
// to the start.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Vekfile.h"

namespace {

constexpr uint64_t kFileSize = 8u << 20;

// A folder under the temporary folder for the file, made once and removed at exit.
const std::string& FilePath() {
  static const std::string* const path = [] {
    static const std::filesystem::path* const dir = new std::filesystem::path(
        std::filesystem::temp_directory_path() / ("vekfile-fm-bench-" + std::to_string(getpid())));
    std::filesystem::create_directories(*dir);
    std::atexit([] { std::filesystem::remove_all(*dir); });
    auto* file = new std::string((*dir / "data.bin").string());
    std::vector<char> block(1 << 20, 'x');
    FILE* f = std::fopen(file->c_str(), "wb");
    for (uint64_t done = 0; done < kFileSize; done += block.size())
      std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
    return file;
  }();
  return *path;
}

// The record-file mode of one benchmark: the file manager started or not.
struct Mode {
  explicit Mode(bool fileManager) : m_started(fileManager && InitFileManager(false) == 0) {
    if (fileManager && !m_started) std::abort();
  }
  ~Mode() {
    if (m_started) QuitFileManager();
  }
  bool m_started;
};

void Read(benchmark::State& state, bool fileManager) {
  const std::string& path = FilePath();
  Mode mode(fileManager);
  const unsigned size = static_cast<unsigned>(state.range(0));
  std::vector<char> buffer(size);
  VEKHANDLE h = 0;
  if (kVekOpenU8(path.c_str(), 2, &h) != 0) std::abort();
  uint64_t position = 0;
  for (auto _ : state) {
    unsigned n = 0;
    kVekRead(h, buffer.data(), size, &n);
    position += n;
    if (n < size || position >= kFileSize) {
      kVekSeek(h, 0, 0);
      position = 0;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  kVekClose(h);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void Write(benchmark::State& state, bool fileManager) {
  const std::string& path = FilePath();
  Mode mode(fileManager);
  const unsigned size = static_cast<unsigned>(state.range(0));
  std::vector<char> buffer(size, 'w');
  VEKHANDLE h = 0;
  if (kVekOpenU8(path.c_str(), 6, &h) != 0) std::abort();
  uint64_t position = 0;
  for (auto _ : state) {
    unsigned n = 0;
    kVekWrite(h, buffer.data(), size, &n);
    position += n;
    if (position >= kFileSize) {
      kVekSeek(h, 0, 0);
      position = 0;
    }
  }
  kVekCommit(h);
  kVekClose(h);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void FileManagerRead(benchmark::State& state) { Read(state, true); }
void StdioRead(benchmark::State& state) { Read(state, false); }
void FileManagerWrite(benchmark::State& state) { Write(state, true); }
void StdioWrite(benchmark::State& state) { Write(state, false); }

BENCHMARK(FileManagerRead)->Arg(1 << 20)->Arg(16);
BENCHMARK(StdioRead)->Arg(1 << 20)->Arg(16);
BENCHMARK(FileManagerWrite)->Arg(1 << 20)->Arg(16);
BENCHMARK(StdioWrite)->Arg(1 << 20)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
