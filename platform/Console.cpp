// The console test over isatty.
#include "platform/Console.h"

#include <unistd.h>

namespace vek::platform {

bool is_console(FILE* f) noexcept {
  int fd = fileno(f);
  return fd >= 0 && isatty(fd) == 1;
}

}  // namespace vek::platform
