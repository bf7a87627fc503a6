// Writes the seed corpus of the compound-file fuzzer into the folder given: a few
// small files the engine writes, covering the mini stream, regular sectors,
// nested storages and many siblings.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/compound/Compound.h"

namespace {

// Fills the folder named by the first argument with five compound files. Create makes each file
// and returns its root storage, Stream adds streams with patterned content, and releasing the root
// ends the work on that file. A null root skips its file, and the program still returns 0.
constexpr uint32_t kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// Widens byte by byte, which holds for ASCII names.
std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void Stream(IStorage* parent, const std::string& name, size_t size) {
  IStream* s = nullptr;
  if (parent->CreateStream(U(name).c_str(), kRW, &s) != S_OK) return;
  std::vector<uint8_t> data(size);
  // The pattern runs 0, 7, 14 and so on modulo 256: index 37 gives 259, stored as 3.
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7);
  // A size of 0 leaves an empty stream that still has its directory entry.
  if (size > 0) s->Write(data.data(), static_cast<uint32_t>(size), nullptr);
  s->Release();
}

IStorage* Create(const std::string& dir, const std::string& name) {
  IStorage* root = nullptr;
  vek::platform::stg_create_docfile(U(dir + "/" + name).c_str(), kRW | STGM_CREATE, &root);
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  mkdir(dir.c_str(), 0700);
  if (IStorage* r = Create(dir, "empty.cfb")) r->Release();
  if (IStorage* r = Create(dir, "mini.cfb")) {
    Stream(r, "a", 100);
    // One byte below the format's 4096-byte cutoff, so this stream still belongs in the mini
    // stream.
    Stream(r, "b", 4095);
    r->Release();
  }
  if (IStorage* r = Create(dir, "regular.cfb")) {
    Stream(r, "big", 9000);
    Stream(r, "small", 10);
    r->Release();
  }
  if (IStorage* r = Create(dir, "nested.cfb")) {
    IStorage* a = nullptr;
    if (r->CreateStorage(u"a", kRW, &a) == S_OK) {
      IStorage* b = nullptr;
      if (a->CreateStorage(u"b", kRW, &b) == S_OK) {
        Stream(b, "leaf", 5000);
        b->Release();
      }
      Stream(a, "mid", 70);
      a->Release();
    }
    r->Release();
  }
  if (IStorage* r = Create(dir, "siblings.cfb")) {
    // Sizes run from 0 for "s0" to 429 for "s39".
    for (int i = 0; i < 40; ++i) Stream(r, "s" + std::to_string(i), static_cast<size_t>(i * 11));
    r->Release();
  }
  return 0;
}
