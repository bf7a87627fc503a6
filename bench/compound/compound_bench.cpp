// Compound-file engine against its peers in the same run: a 100 MB stream
// written and read vs the same bytes in a plain file; every stream of a large
// file read vs python3-olefile reading it (timed as a child process); and
// creating and enumerating 10,000 elements.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/compound/Compound.h"

namespace {

// Times compound files through COM-style storage and stream interfaces, next to plain file calls
// and a Python reader. Input files are built by the same write helpers before the timed loops
// begin, in one temporary folder that Dir creates on first use. Data comes from one shared 64 KB
// pattern block, so producing bytes costs nothing inside the loops. The interface pointers are
// raw, so each function releases what it opens, children before their parent.
constexpr uint32_t kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// Exclusive sharing denies a second open of the same element, so a handle has to be released
// before the next iteration opens it again.
constexpr uint32_t kRO = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr size_t kBig = 100u << 20;
constexpr size_t kChunk = 64u << 10;

// Widens byte by byte, which is right for ASCII text; paths and element names passed here must
// stay within it.
std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

const std::string& Dir() {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr ? tmp : "/tmp") + "/compound-bench.XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    return templ;
  }();
  return dir;
}

const std::vector<uint8_t>& Chunk() {
  static const std::vector<uint8_t> chunk = [] {
    std::vector<uint8_t> c(kChunk);
    // The cast keeps the value modulo 256: i = 0, 1, 2 give 7, 138, 13. As 131 is odd, each run of
    // 256 bytes holds all 256 values.
    for (size_t i = 0; i < c.size(); ++i) c[i] = static_cast<uint8_t>(i * 131 + 7);
    return c;
  }();
  return chunk;
}

void WriteCompound(const std::string& path) {
  IStorage* root = nullptr;
  vek::platform::stg_create_docfile(U(path).c_str(), kRW | STGM_CREATE, &root);
  IStream* s = nullptr;
  root->CreateStream(u"big", kRW, &s);
  // kBig is a whole multiple of kChunk, 104857600 / 65536 = 1600 writes, so no short last block is
  // needed.
  for (size_t done = 0; done < kBig; done += kChunk) s->Write(Chunk().data(), kChunk, nullptr);
  s->Release();
  root->Release();
}

void WritePlain(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  for (size_t done = 0; done < kBig; done += kChunk) {
    if (write(fd, Chunk().data(), kChunk) != static_cast<ssize_t>(kChunk)) std::abort();
  }
  close(fd);
}

void BM_Write100MB_Compound(benchmark::State& state) {
  for (auto _ : state) WriteCompound(Dir() + "/w.cfb");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBig));
}
void BM_Write100MB_PlainFile(benchmark::State& state) {
  for (auto _ : state) WritePlain(Dir() + "/w.bin");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBig));
}

void BM_Read100MB_Compound(benchmark::State& state) {
  const std::string path = Dir() + "/r.cfb";
  // Written before the loop, so the timing covers opening, reading and releasing but not creation.
  WriteCompound(path);
  std::vector<uint8_t> buf(kChunk);
  for (auto _ : state) {
    IStorage* root = nullptr;
    vek::platform::stg_open_storage(U(path).c_str(), kRO, &root);
    IStream* s = nullptr;
    root->OpenStream(u"big", kRO, &s);
    // A read at the end of a stream may still return S_OK with zero bytes, so the loop also tests
    // got.
    uint32_t got = 0;
    while (s->Read(buf.data(), kChunk, &got) == S_OK && got > 0) benchmark::DoNotOptimize(buf.data());
    s->Release();
    root->Release();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBig));
}
void BM_Read100MB_PlainFile(benchmark::State& state) {
  const std::string path = Dir() + "/r.bin";
  WritePlain(path);
  std::vector<uint8_t> buf(kChunk);
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (read(fd, buf.data(), kChunk) > 0) benchmark::DoNotOptimize(buf.data());
    close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBig));
}

// A large file: 3000 streams from 10 bytes to 60 KB in a few storages (~90 MB).
const std::string& ManyStreamsFile() {
  static const std::string path = [] {
    const std::string p = Dir() + "/many.cfb";
    IStorage* root = nullptr;
    vek::platform::stg_create_docfile(U(p).c_str(), kRW | STGM_CREATE, &root);
    for (int d = 0; d < 10; ++d) {
      IStorage* dir = nullptr;
      root->CreateStorage(U("dir" + std::to_string(d)).c_str(), kRW, &dir);
      for (int i = 0; i < 300; ++i) {
        IStream* s = nullptr;
        dir->CreateStream(U("s" + std::to_string(i)).c_str(), kRW, &s);
        // Spreads the sizes without a random source, so each run builds the same file: i = 0 gives
        // 10, i = 1 gives 7929, and i = 8 gives 63352 % 61440 + 10 = 1922. The largest possible
        // size, 61449, is below kChunk, so one Write fills a stream.
        const uint32_t size = static_cast<uint32_t>((i * 7919) % 61440 + 10);
        for (uint32_t done = 0; done < size; done += kChunk) {
          s->Write(Chunk().data(), std::min<uint32_t>(kChunk, size - done), nullptr);
        }
        s->Release();
      }
      dir->Release();
    }
    root->Release();
    return p;
  }();
  return path;
}

// Walks depth first and returns the number of stream bytes read. The recursion shares buf, since
// its contents are not needed after a read; buf must not be empty, or the read loop would stop at
// once.
uint64_t ReadTree(IStorage* storage, std::vector<uint8_t>& buf) {
  uint64_t total = 0;
  IEnumSTATSTG* e = nullptr;
  storage->EnumElements(&e);
  STATSTG st;
  uint32_t fetched = 0;
  while (e->Next(1, &st, &fetched) == S_OK && fetched == 1) {
    if (st.type == STGTY_STORAGE) {
      IStorage* sub = nullptr;
      storage->OpenStorage(st.pwcsName, kRO, &sub);
      total += ReadTree(sub, buf);
      sub->Release();
    } else {
      IStream* s = nullptr;
      storage->OpenStream(st.pwcsName, kRO, &s);
      uint32_t got = 0;
      while (s->Read(buf.data(), static_cast<uint32_t>(buf.size()), &got) == S_OK && got > 0) total += got;
      s->Release();
    }
    // The enumerator hands over ownership of the name. It is freed last because the open calls
    // above still use it.
    vek::platform::task_mem_free(st.pwcsName);
  }
  e->Release();
  return total;
}

void BM_ReadAllStreams_Compound(benchmark::State& state) {
  const std::string& path = ManyStreamsFile();
  std::vector<uint8_t> buf(kChunk);
  for (auto _ : state) {
    IStorage* root = nullptr;
    vek::platform::stg_open_storage(U(path).c_str(), kRO, &root);
    benchmark::DoNotOptimize(ReadTree(root, buf));
    root->Release();
  }
}
void BM_ReadAllStreams_Olefile(benchmark::State& state) {
  // With -c, sys.argv[1] is the first word after the script, here the file path. The measured time
  // includes the shell, the interpreter's start and the import as well as the reading.
  const std::string cmd = "/usr/bin/python3 -c \"import olefile,sys\n"
                          "o=olefile.OleFileIO(sys.argv[1])\n"
                          "n=sum(len(o.openstream(e).read()) for e in o.listdir())\n\" " +
                          ManyStreamsFile();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("olefile failed");
    // The work happens in a child process, whose CPU time this process's timer would not count, so
    // the elapsed time is reported by hand and the registration needs UseManualTime.
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_CreateAndEnumerate10000(benchmark::State& state) {
  const std::string path = Dir() + "/e.cfb";
  for (auto _ : state) {
    IStorage* root = nullptr;
    vek::platform::stg_create_docfile(U(path).c_str(), kRW | STGM_CREATE, &root);
    for (int i = 0; i < 10000; ++i) {
      IStream* s = nullptr;
      root->CreateStream(U("element" + std::to_string(i)).c_str(), kRW, &s);
      s->Release();
    }
    // Commits before enumerating; this flag lets the data stop at the system's disk cache instead
    // of waiting for the disk.
    root->Commit(STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE);
    IEnumSTATSTG* e = nullptr;
    root->EnumElements(&e);
    STATSTG st;
    uint32_t fetched = 0;
    int count = 0;
    while (e->Next(1, &st, &fetched) == S_OK && fetched == 1) {
      vek::platform::task_mem_free(st.pwcsName);
      ++count;
    }
    e->Release();
    root->Release();
    // Guards the timing against an enumeration that drops or repeats elements.
    if (count != 10000) state.SkipWithError("wrong count");
  }
}

BENCHMARK(BM_Write100MB_Compound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write100MB_PlainFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read100MB_Compound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read100MB_PlainFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAllStreams_Compound)->Unit(benchmark::kMillisecond);
// The count is fixed at three runs rather than left to the library's search for a suitable one.
BENCHMARK(BM_ReadAllStreams_Olefile)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateAndEnumerate10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
