// Copies between two compound-file streams through the compound back-end: its own
// copy (the engine's stream copy) against the back-ends' shared 1024-byte
// read-and-write loop, on the same handles, for 4 MiB and for 16 KiB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Engine/Include/FMFlags.h"
#include "FileManager/CCompoundFile.h"
#include "FileManager/CManager.h"

namespace {

constexpr uint32_t kMode = FM_RDWR | FM_OPEN_OR_CREATE | FM_SHARE_EXCLUSIVE;
constexpr uint64_t kSourceSize = 4u << 20;

// A folder beside the benchmark for its files, removed at exit.
const std::string& Folder() {
  static const std::string* const dir = [] {
    auto* d = new std::string(std::filesystem::absolute("fm-cmp-bench-" + std::to_string(getpid())).string());
    std::filesystem::create_directories(*d);
    std::atexit([] { std::filesystem::remove_all(Folder()); });
    return d;
  }();
  return *dir;
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A started file manager with a source stream of kSourceSize bytes and an empty
// destination stream, each in a compound file of its own.
struct Streams {
  Streams() {
    StartFileManager();
    backend = static_cast<CCompoundFile*>(CFMManager::Instance()->Backend(kKindCompound));
    backend->Open(&src, Wide(Folder() + "/src.cmp|data").c_str(), kMode, nullptr);
    backend->Open(&dst, Wide(Folder() + "/dst.cmp|copy").c_str(), kMode, nullptr);
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
    for (uint64_t done = 0; done < kSourceSize; done += block.size())
      backend->Write(src, block.data(), static_cast<uint32_t>(block.size()));
  }
  ~Streams() {
    for (CFileHandle* h : {src, dst}) {
      backend->Close(h);
      delete h;
    }
    StopFileManager();
  }
  CCompoundFile* backend = nullptr;
  CFileHandle* src = nullptr;
  CFileHandle* dst = nullptr;
};

template <bool kEngineCopy>
void Copy(benchmark::State& state) {
  Streams s;
  const uint64_t count = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) {
    s.backend->Seek(s.src, 0, 0);
    s.backend->Seek(s.dst, 0, 0);
    const uint64_t copied = kEngineCopy ? s.backend->CopyFromCurPos(s.dst, s.src, count)
                                        : s.backend->CFMFile::CopyFromCurPos(s.dst, s.src, count);
    if (copied != count) state.SkipWithError("short copy");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * count));
}

void EngineCopy(benchmark::State& state) { Copy<true>(state); }
void ChunkLoopCopy(benchmark::State& state) { Copy<false>(state); }

BENCHMARK(EngineCopy)->Arg(4 << 20)->Arg(16 << 10);
BENCHMARK(ChunkLoopCopy)->Arg(4 << 20)->Arg(16 << 10);

}  // namespace
