// POSIX implementation of fopen_trusted_read: ownership and mode are checked on
// the opened descriptor, so the file cannot be swapped between check and use.
#include "platform/TrustedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vek::platform {

namespace {

bool trusted_owner_and_mode(const struct stat& st) {
  uid_t me = geteuid();
  if (st.st_uid != me && st.st_uid != 0) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

FILE* fopen_trusted_read(const char* path) {
  if (path == nullptr || *path == '\0') {
    errno = EINVAL;
    return nullptr;
  }
  std::string name(path);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  size_t slash = name.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string(".") : name.substr(0, slash + 1);
  struct stat dirSt;
  if (stat(folder.c_str(), &dirSt) != 0) return nullptr;
  if (!S_ISDIR(dirSt.st_mode) || !trusted_owner_and_mode(dirSt)) {
    errno = EACCES;
    return nullptr;
  }
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !trusted_owner_and_mode(st)) {
    close(fd);
    errno = EACCES;
    return nullptr;
  }
  // Regular file: blocking reads from here on.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* f = fdopen(fd, "rb");
  if (f == nullptr) {
    int saved = errno;
    close(fd);
    errno = saved;
  }
  return f;
}

}  // namespace vek::platform
