// POSIX implementation of the process identity and memory figures.
#include "platform/ProcessInfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace vek::platform {

uint32_t current_process_id() noexcept { return static_cast<uint32_t>(getpid()); }

std::string executable_path() {
  std::string path(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      return path;
    }
    if (path.size() >= (1u << 20)) return std::string();
    path.resize(path.size() * 2);
  }
}

uint64_t committed_private_bytes() noexcept {
  int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[256];
  ssize_t n = read(fd, text, sizeof(text) - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  // Fields: size resident shared text lib data dt, in pages; "data" is the sixth.
  const char* p = text;
  for (int field = 0; field < 5; ++field) {
    while (*p != '\0' && *p != ' ') ++p;
    while (*p == ' ') ++p;
  }
  if (*p < '0' || *p > '9') return 0;
  uint64_t pages = std::strtoull(p, nullptr, 10);
  long pageSize = sysconf(_SC_PAGESIZE);
  return pages * static_cast<uint64_t>(pageSize > 0 ? pageSize : 4096);
}

}  // namespace vek::platform
