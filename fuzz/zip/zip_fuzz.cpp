// libFuzzer target for the zip entry reader. An input is a 4-byte offset (little
// endian) followed by the archive's bytes, written to a scratch file. The archive
// is enumerated and every entry named opened with kVekOpenU8 and read in full;
// then the entry at the given offset is opened by a "zip:" name built here, so
// that offsets that point anywhere in the archive are tried as well. Loaded
// entries are removed from the record-file table again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Vekfile.h"
#include "VekErr.h"
#include "VekfileFind.h"
#include "VekfileOps.h"

namespace {

constexpr const char* kArchive = "zip-fuzz.zip";
// Enough entries to reach past the first few, few enough to keep inputs fast.
constexpr int kMaxEntries = 64;

void ReadEntry(const std::string& name) {
  VEKHANDLE h = 0;
  if (kVekOpenU8(name.c_str(), 2, &h) != 0) return;
  char buffer[4096];
  unsigned got = 0;
  while (kVekRead(h, buffer, sizeof buffer, &got) == 0 && got > 0) {
  }
  kVekClose(h);
  kVekRemoveU8(name.c_str(), nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t offset = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
  FILE* f = std::fopen(kArchive, "wb");
  if (f == nullptr) return 0;
  const bool written = std::fwrite(data + 4, 1, size - 4, f) == size - 4;
  if (std::fclose(f) != 0 || !written) return 0;

  VekZipFindContext* find = nullptr;
  const char* entry = nullptr;
  VEKERR code = kVekZipFindFirst(kArchive, &find, &entry);
  for (int i = 0; code == 0 && entry != nullptr && i < kMaxEntries; ++i) {
    ReadEntry(entry);
    code = kVekZipFindNext(find, &entry);
  }
  if (find != nullptr) kVekZipFindClose(find);

  std::string name = "zip:";
  name += std::to_string(offset);
  name += '#';
  name += std::to_string(std::string(kArchive).size());
  name += ':';
  name += kArchive;
  name += "/:/x";
  ReadEntry(name);
  kVekResetErrors();
  return 0;
}
