// Helper process of the cross-process stream tests: one checked stream driven by
// commands on standard input, one reply line each on standard output.
//   open MODE PATH   opens PATH with the open mode MODE (hex); replies the code
//   lock MS          locks the stream with a time-out of MS; replies the code
//   unlock, close    reply the code
// It prints "ready" once the file manager runs, and ends when its input ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Engine/Include/FMStream.h"
#include "FileManager/CManager.h"

int main() {
  if (StartFileManager() != 0) return 3;
  std::printf("ready\n");
  std::fflush(stdout);
  CFMStream stream;
  char line[4096];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    line[std::strcspn(line, "\n")] = '\0';
    const std::string command(line);
    _FM_ERROR code = 0xFFFFFFFFu;
    if (command.rfind("open ", 0) == 0) {
      char* rest = nullptr;
      const uint32_t mode = static_cast<uint32_t>(std::strtoul(line + 5, &rest, 16));
      code = stream.Open(rest + 1, mode);
    } else if (command.rfind("lock ", 0) == 0) {
      code = stream.Lock(static_cast<uint32_t>(std::strtoul(line + 5, nullptr, 10)));
    } else if (command == "unlock") {
      code = stream.Unlock();
    } else if (command == "close") {
      code = stream.Close();
    }
    std::printf("%08X\n", code);
    std::fflush(stdout);
  }
  stream.Close();
  StopFileManager();
  return 0;
}
