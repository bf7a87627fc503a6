// CFMStream reads and writes of a plain file against read(2) and write(2) on a
// file descriptor, in transfers of 1 MiB and of 16 bytes. Both sides go round an
// 8 MiB file: at its end they seek back to the start.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Engine/Include/FMStream.h"
#include "FileManager/CManager.h"

namespace {

// 8,388,608 bytes: one round takes 8 transfers of 1 MiB or 524,288 of 16 bytes, both without a
// remainder.
constexpr uint64_t kFileSize = 8u << 20;

// A folder beside the benchmark for its file, made once and removed at exit.
const std::string& FilePath() {
  // A function-local static, so the file is made on the first call and later calls return the same
  // path. The string is not deleted and stays valid until the process ends.
  static const std::string* const path = [] {
    // Static so that the exit handler can reach it: std::atexit takes a plain function pointer,
    // and a lambda with captures does not convert to one. The path is resolved against the current
    // directory, and the process id keeps parallel runs apart.
    static const std::filesystem::path* const dir =
        new std::filesystem::path(std::filesystem::absolute("fm-bench-" + std::to_string(getpid())));
    std::filesystem::create_directories(*dir);
    std::atexit([] { std::filesystem::remove_all(*dir); });
    auto* file = new std::string((*dir / "data.bin").string());
    std::vector<char> block(1 << 20, 'x');
    const int fd = open(file->c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    // Eight blocks of 1 MiB make up the file; a failed or short write ends the loop early.
    for (uint64_t done = 0; done < kFileSize; done += block.size()) {
      if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) break;
    }
    close(fd);
    return file;
  }();
  return *path;
}

// Ties the file manager's running time to a scope, so each stream benchmark starts it and stops it
// again.
struct FileManager {
  FileManager() { StartFileManager(); }
  ~FileManager() { StopFileManager(); }
};

void StreamRead(benchmark::State& state) {
  // Must be declared before the stream: destructors run in reverse order, so s is gone before the
  // file manager stops.
  FileManager started;
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  std::vector<char> buffer(size);
  CFMStream s(FilePath().c_str(), FM_READ | FM_SHARE_DENY_NONE);
  uint64_t position = 0;
  for (auto _ : state) {
    uint32_t n = 0;
    s.Read(buffer.data(), size, n);
    position += n;
    // Going back as soon as the position reaches the end spares the next pass a read that would
    // return nothing. The seek is part of the timed loop, once in 8 large or 524,288 small reads.
    if (n < size || position >= kFileSize) {
      uint64_t ignored = 0;
      s.Seek(0, 0, ignored);
      position = 0;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  // Counts full transfers, which fits because both sizes divide the file evenly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void DescriptorRead(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  std::vector<char> buffer(size);
  const int fd = open(FilePath().c_str(), O_RDONLY | O_CLOEXEC);
  uint64_t position = 0;
  for (auto _ : state) {
    const ssize_t n = read(fd, buffer.data(), size);
    // read returns -1 on an error; cast to unsigned, that would make the position huge, so it
    // counts as 0.
    position += n > 0 ? static_cast<uint64_t>(n) : 0;
    // The comparison is signed, so -1 also counts as a short read and sends the descriptor back to
    // the start.
    if (n < static_cast<ssize_t>(size) || position >= kFileSize) {
      lseek(fd, 0, SEEK_SET);
      position = 0;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void StreamWrite(benchmark::State& state) {
  FileManager started;
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  std::vector<char> buffer(size, 'w');
  // Opened for reading and writing over the existing file; going back at 8 MiB keeps the writes
  // from growing it.
  CFMStream s(FilePath().c_str(), FM_RDWR | FM_SHARE_DENY_NONE);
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
  // Runs after the loop, so its cost is not in the measured time.
  s.Commit();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void DescriptorWrite(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  std::vector<char> buffer(size, 'w');
  const int fd = open(FilePath().c_str(), O_RDWR | O_CLOEXEC);
  uint64_t position = 0;
  for (auto _ : state) {
    const ssize_t n = write(fd, buffer.data(), size);
    position += n > 0 ? static_cast<uint64_t>(n) : 0;
    if (position >= kFileSize) {
      lseek(fd, 0, SEEK_SET);
      position = 0;
    }
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// Each pair runs with the same two sizes and is reported as, for example, StreamRead/1048576 and
// StreamRead/16.
BENCHMARK(StreamRead)->Arg(1 << 20)->Arg(16);
BENCHMARK(DescriptorRead)->Arg(1 << 20)->Arg(16);
BENCHMARK(StreamWrite)->Arg(1 << 20)->Arg(16);
BENCHMARK(DescriptorWrite)->Arg(1 << 20)->Arg(16);

}  // namespace
