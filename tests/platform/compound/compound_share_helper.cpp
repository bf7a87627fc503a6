// Second process of the compound-file share test. Usage: HELPER MODE PATH
// where MODE is "rw", "ro" (exclusive reader) or "dw" (reader denying writes).
// Tries to open PATH once and prints the result code in hex; with "hold" as a
// third argument it keeps a successful open until standard input closes, after
// writing "ready" so the parent knows the file is held.
#include <cstdio>
#include <string>

#include "VekStorage.h"
#include "platform/compound/Compound.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const uint32_t stgm = mode == "rw"   ? (STGM_READWRITE | STGM_SHARE_EXCLUSIVE)
                        : mode == "ro" ? (STGM_READ | STGM_SHARE_EXCLUSIVE)
                                       : (STGM_READ | STGM_SHARE_DENY_WRITE);
  std::u16string path;
  for (const char* p = argv[2]; *p != 0; ++p) path.push_back(static_cast<char16_t>(*p));
  IStorage* root = nullptr;
  const HRESULT hr = vek::platform::stg_open_storage(path.c_str(), stgm, &root);
  std::printf("%08x\n", static_cast<unsigned>(hr));
  std::fflush(stdout);
  if (argc > 3 && root != nullptr) {
    std::printf("ready\n");
    std::fflush(stdout);
    int c;
    while ((c = std::getchar()) != EOF) {
    }
  }
  if (root != nullptr) root->Release();
  return 0;
}
