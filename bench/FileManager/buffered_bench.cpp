// Small reads, writes and nearby seeks of a plain file through a buffered stream
// (FM_BUFFERED) against the same calls on an unbuffered stream. Both go round a
// 1 MiB file: at its end they seek back to the start.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Engine/Include/FMStream.h"
#include "FileManager/CManager.h"

namespace {

constexpr uint64_t kFileSize = 1u << 20;

// A folder beside the benchmark for its file, made once and removed at exit.
const std::string& FilePath() {
  static const std::string* const path = [] {
    static const std::filesystem::path* const dir =
        new std::filesystem::path(std::filesystem::absolute("fm-buffered-bench-" + std::to_string(getpid())));
    std::filesystem::create_directories(*dir);
    std::atexit([] { std::filesystem::remove_all(*dir); });
    auto* file = new std::string((*dir / "data.bin").string());
    const std::vector<char> block(kFileSize, 'x');
    const int fd = open(file->c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
    close(fd);
    return file;
  }();
  return *path;
}

struct FileManager {
  FileManager() { StartFileManager(); }
  ~FileManager() { StopFileManager(); }
};

// state.range(0): transfer size; state.range(1): 1 buffered, 0 not.
uint32_t ModeOf(const benchmark::State& state, uint32_t access) {
  return access | FM_SHARE_DENY_NONE | (state.range(1) != 0 ? FM_BUFFERED : 0);
}

void Read(benchmark::State& state) {
  FileManager started;
  const auto size = static_cast<uint32_t>(state.range(0));
  std::vector<char> buffer(size);
  CFMStream s(FilePath().c_str(), ModeOf(state, FM_READ));
  uint64_t position = 0;
  for (auto _ : state) {
    uint32_t n = 0;
    s.Read(buffer.data(), size, n);
    position += n;
    if (n < size || position >= kFileSize) {
      uint64_t ignored = 0;
      s.Seek(0, 0, ignored);
      position = 0;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void Write(benchmark::State& state) {
  FileManager started;
  const auto size = static_cast<uint32_t>(state.range(0));
  std::vector<char> buffer(size, 'w');
  CFMStream s(FilePath().c_str(), ModeOf(state, FM_RDWR));
  uint64_t position = 0;
  for (auto _ : state) {
    uint32_t n = 0;
    s.Write(buffer.data(), size, n);
    position += n;
    if (position >= kFileSize) {
      uint64_t ignored = 0;
      s.Seek(0, 0, ignored);
      position = 0;
    }
  }
  s.Commit();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

// A record read at one of 64 offsets inside the same 4 KiB, as a parser that
// jumps around a header does.
void SeekRead(benchmark::State& state) {
  FileManager started;
  const auto size = static_cast<uint32_t>(state.range(0));
  std::vector<char> buffer(size);
  CFMStream s(FilePath().c_str(), ModeOf(state, FM_READ));
  uint32_t i = 0;
  for (auto _ : state) {
    uint64_t ignored = 0;
    s.Seek(static_cast<int64_t>((i++ * 37u % 64u) * 60u), 0, ignored);
    uint32_t n = 0;
    s.Read(buffer.data(), size, n);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(Read)->ArgsProduct({{16, 256}, {0, 1}})->ArgNames({"size", "buffered"});
BENCHMARK(Write)->ArgsProduct({{16, 256}, {0, 1}})->ArgNames({"size", "buffered"});
BENCHMARK(SeekRead)->ArgsProduct({{16}, {0, 1}})->ArgNames({"size", "buffered"});

}  // namespace
