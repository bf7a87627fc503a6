// Helper process of the cross-process back-end tests. Usage:
//   fm_backend_helper MODE PATH [lock]
// Opens PATH through the plain-file back-end with the open mode MODE (hex) and
// prints the result code as eight hex digits; with "lock", then locks the file
// and prints that code too. Then prints "ready" and holds everything until its
// standard input ends.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BackendUtil.h"
#include "platform/FileName.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  if (StartFileManager() != 0) return 3;
  const uint32_t mode = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 16));
  CHeld h;
  const _FM_ERROR opened = h.Open(vek::platform::utf16_from_os_name(argv[2]), mode);
  std::printf("%08X\n", opened);
  if (opened == 0 && argc > 3 && std::string(argv[3]) == "lock")
    std::printf("%08X\n", CodeOf([&] { PlainBackend().Lock(h.get(), 0); }));
  std::printf("ready\n");
  std::fflush(stdout);
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
  }
  h.Reset();
  StopFileManager();
  return 0;
}
