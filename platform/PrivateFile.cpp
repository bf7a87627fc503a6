// POSIX implementation of the private whole-file write.
#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vek::platform {

PrivateWrite replace_private(const char* path, const void* data, size_t size) noexcept {
  // O_TRUNC is left out on purpose: the file is emptied only after fstat has shown a regular file
  // owned by the effective user.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return PrivateWrite::kNotOpened;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return PrivateWrite::kNotOpened;
  }
  const char* at = static_cast<const char*>(data);
  size_t left = size;
  // write may accept fewer bytes than asked, so the loop advances by what was taken.
  while (left > 0) {
    ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += n;
    left -= static_cast<size_t>(n);
  }
  // A failed close may mean lost data, so it counts as kShort even when every byte was accepted.
  bool closed = ::close(fd) == 0;
  return left == 0 && closed ? PrivateWrite::kWritten : PrivateWrite::kShort;
}

}  // namespace vek::platform
