// POSIX opens with close-on-exec and the folder refusal.
#include "platform/FileOpen.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vek::platform {
namespace {

// Closes fd without letting close() change the errno the caller reports.
void close_keeping_errno(int fd) noexcept {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

// A folder opened as a file is closed again; true when fd is not a folder.
bool refuse_folder(int fd) noexcept {
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return false;
  }
  return true;
}

bool is_kept(char c) noexcept { return c == 'r' || c == 'w' || c == 'a' || c == '+' || c == 'b'; }

}  // namespace

int open_file(const char* os_name, int flags, mode_t perm) noexcept {
  if (os_name == nullptr) {
    errno = EINVAL;
    return -1;
  }
  int fd;
  do {
    fd = ::open(os_name, flags | O_CLOEXEC, perm);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 || !refuse_folder(fd)) return -1;
  return fd;
}

int stream_mode_flags(const char* mode) noexcept {
  if (mode == nullptr) return -1;
  char kind = 0;
  bool plus = false, binary = false;
  for (const char* p = mode; *p != 0; ++p) {
    const char c = *p;
    if (!is_kept(c)) continue;
    if (kind == 0) {
      if (c != 'r' && c != 'w' && c != 'a') return -1;
      kind = c;
    } else if (c == '+' && !plus) {
      plus = true;
    } else if (c == 'b' && !binary) {
      binary = true;
    } else {
      return -1;
    }
  }
  switch (kind) {
    case 'r':
      return plus ? O_RDWR : O_RDONLY;
    case 'w':
      return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a':
      return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default:
      return -1;
  }
}

FILE* open_stream(const char* os_name, const char* mode) noexcept {
  const int flags = stream_mode_flags(mode);
  if (flags < 0 || os_name == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const int fd = open_file(os_name, flags, 0666);
  return fd < 0 ? nullptr : stream_on_descriptor(fd, flags);
}

FILE* stream_on_descriptor(int fd, int flags) noexcept {
  // fdopen neither truncates nor creates: open() did what the mode asks.
  const int access = flags & O_ACCMODE;
  const bool append = (flags & O_APPEND) != 0;
  const char* mode = access == O_RDONLY ? "r" : access == O_WRONLY ? (append ? "a" : "w") : (append ? "a+" : "r+");
  FILE* stream = ::fdopen(fd, mode);
  if (stream == nullptr) close_keeping_errno(fd);
  return stream;
}

int stat_file(const char* os_name, struct stat* st) noexcept {
  if (os_name == nullptr || st == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return ::stat(os_name, st);
}

}  // namespace vek::platform
