// POSIX implementation of the private append.
#include "platform/AppendFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vek::platform {

// Checks the opened descriptor rather than the path, so the file that passes is the one written.
bool append_private(const char* path, const void* data, size_t size) noexcept {
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
  if (ok) {
    ssize_t n;
    do {
      n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    // A short write fails without a retry: the rest could land behind another process's line.
    ok = n >= 0 && static_cast<size_t>(n) == size;
  }
  ::close(fd);
  return ok;
}

}  // namespace vek::platform
