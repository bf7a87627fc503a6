// Memory-file streams against plain memory copies: reads and writes of 1 MiB and of
// 16 bytes going round an 8 MiB memory file (against memcpy on an 8 MiB buffer),
// and the growth of a new memory file to 1 MiB in 4 KiB writes (against appends to
// a std::vector).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Engine/Include/FMStream.h"
#include "Engine/Include/FMUtil.h"
#include "FileManager/CManager.h"

namespace {

constexpr uint64_t kFileSize = 8u << 20;

struct FileManager {
  FileManager() { StartFileManager(); }
  ~FileManager() { StopFileManager(); }
};

// An open memory file of kFileSize bytes.
struct FilledMemoryFile {
  FilledMemoryFile() : stream(u"*bench", FM_RDWR | FM_SHARE_DENY_NONE) {
    std::vector<char> block(1 << 20, 'x');
    uint32_t n = 0;
    for (uint64_t done = 0; done < kFileSize; done += block.size())
      stream.Write(block.data(), static_cast<uint32_t>(block.size()), n);
    uint64_t ignored = 0;
    stream.Seek(0, 0, ignored);
  }
  FileManager started;
  CFMStream stream;
};

void StreamRead(benchmark::State& state) {
  FilledMemoryFile file;
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  std::vector<char> buffer(size);
  uint64_t position = 0;
  for (auto _ : state) {
    uint32_t n = 0;
    file.stream.Read(buffer.data(), size, n);
    position += n;
    if (n < size || position >= kFileSize) {
      uint64_t ignored = 0;
      file.stream.Seek(0, 0, ignored);
      position = 0;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void MemcpyRead(benchmark::State& state) {
  const std::vector<char> file(kFileSize, 'x');
  const size_t size = static_cast<size_t>(state.range(0));
  std::vector<char> buffer(size);
  uint64_t position = 0;
  for (auto _ : state) {
    std::memcpy(buffer.data(), file.data() + position, size);
    position += size;
    if (position >= kFileSize) position = 0;
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void StreamWrite(benchmark::State& state) {
  FilledMemoryFile file;
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  std::vector<char> buffer(size, 'w');
  uint64_t position = 0;
  for (auto _ : state) {
    uint32_t n = 0;
    file.stream.Write(buffer.data(), size, n);
    position += n;
    if (position >= kFileSize) {
      uint64_t ignored = 0;
      file.stream.Seek(0, 0, ignored);
      position = 0;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void MemcpyWrite(benchmark::State& state) {
  std::vector<char> file(kFileSize, 'x');
  const size_t size = static_cast<size_t>(state.range(0));
  const std::vector<char> buffer(size, 'w');
  uint64_t position = 0;
  for (auto _ : state) {
    std::memcpy(file.data() + position, buffer.data(), size);
    position += size;
    if (position >= kFileSize) position = 0;
    benchmark::DoNotOptimize(file.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

constexpr uint32_t kGrowTo = 1u << 20;
constexpr uint32_t kGrowStep = 4096;

void StreamGrow(benchmark::State& state) {
  FileManager started;
  const std::vector<char> buffer(kGrowStep, 'g');
  for (auto _ : state) {
    {
      CFMStream s(u"*grow", FM_RDWR);
      uint32_t n = 0;
      for (uint32_t done = 0; done < kGrowTo; done += kGrowStep) s.Write(buffer.data(), kGrowStep, n);
    }
    CFMUtil::RemoveStream(u"*grow", false);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kGrowTo);
}

void VectorGrow(benchmark::State& state) {
  const std::vector<char> buffer(kGrowStep, 'g');
  for (auto _ : state) {
    std::vector<char> file;
    for (uint32_t done = 0; done < kGrowTo; done += kGrowStep)
      file.insert(file.end(), buffer.begin(), buffer.end());
    benchmark::DoNotOptimize(file.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kGrowTo);
}

BENCHMARK(StreamRead)->Arg(1 << 20)->Arg(16);
BENCHMARK(MemcpyRead)->Arg(1 << 20)->Arg(16);
BENCHMARK(StreamWrite)->Arg(1 << 20)->Arg(16);
BENCHMARK(MemcpyWrite)->Arg(1 << 20)->Arg(16);
BENCHMARK(StreamGrow);
BENCHMARK(VectorGrow);

}  // namespace
