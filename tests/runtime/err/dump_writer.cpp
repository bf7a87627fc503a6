// Helper process: waits for a byte on standard input, then records COUNT codes
// with the error dump on, into the file PATH, each with the text "TAG n".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "RmErrRec.h"
#include "runtime/err/DumpSettings.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::string path = argv[1];
  DumpSettings dump(true, std::u16string(path.begin(), path.end()));
  const int count = std::atoi(argv[2]);
  char go = 0;
  if (::read(0, &go, 1) != 1) return 3;
  for (int i = 0; i < count; ++i) {
    std::string text = std::string(argv[3]) + " " + std::to_string(i);
    _kVekSetError(FILE_NOTFOUND_ERR, 0, text.c_str(), 0, "w", 7);
    kVekResetErrors();
  }
  return 0;
}
