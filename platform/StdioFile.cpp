// POSIX forms of the 64-bit stream calls and the second open of an open file.
#include "platform/StdioFile.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/FileOpen.h"

namespace vek::platform {

static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");

size_t read_stream(FILE* stream, void* buffer, size_t size, int* error) noexcept {
  // The marks are looked at without the stream's lock: the stream belongs to one
  // handle, used by one thread at a time. fread takes the lock itself.
  if (::ferror_unlocked(stream) || ::feof_unlocked(stream)) ::clearerr(stream);
  errno = 0;
  const size_t got = ::fread(buffer, 1, size, stream);
  *error = got < size && ::ferror(stream) ? (errno != 0 ? errno : EIO) : 0;
  return got;
}

size_t write_stream(FILE* stream, const void* buffer, size_t size, int* error) noexcept {
  errno = 0;
  const size_t put = ::fwrite(buffer, 1, size, stream);
  *error = put < size ? (errno != 0 ? errno : EIO) : 0;
  return put;
}

bool write_through(FILE* stream, const void* buffer, size_t size) noexcept {
  if (::__fpending(stream) != 0 && ::fflush(stream) != 0) return false;
  const int fd = ::fileno(stream);
  const char* at = static_cast<const char*>(buffer);
  while (size > 0) {
    const ssize_t put = ::write(fd, at, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) return false;
    at += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

int seek_stream(FILE* stream, int64_t offset, int origin) noexcept {
  return ::fseeko(stream, static_cast<off_t>(offset), origin);
}

int64_t tell_stream(FILE* stream) noexcept { return ::ftello(stream); }

int64_t stream_size(FILE* stream) noexcept {
  // Bytes waiting in the write buffer end at the stream position; without them
  // the stored size is the size (a position past the end extends nothing).
  struct stat st;
  if (::fstat(::fileno(stream), &st) != 0) return -1;
  if (::__fpending(stream) == 0) return st.st_size;
  const int64_t at = ::ftello(stream);
  if (at < 0) return -1;
  return at > st.st_size ? at : static_cast<int64_t>(st.st_size);
}

int truncate_stream(FILE* stream, uint64_t size) noexcept {
  if (size > static_cast<uint64_t>(INT64_MAX)) {
    errno = EFBIG;
    return -1;
  }
  if (::fflush(stream) != 0) return -1;
  int rc;
  do {
    rc = ::ftruncate(::fileno(stream), static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  return rc;
}

FILE* reopen_stream(FILE* stream, const char* mode) noexcept {
  int flags = stream_mode_flags(mode);
  if (stream == nullptr || flags < 0) {
    errno = EINVAL;
    return nullptr;
  }
  flags &= ~(O_CREAT | O_TRUNC);
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", ::fileno(stream));
  const int fd = open_file(link, flags, 0);
  return fd < 0 ? nullptr : stream_on_descriptor(fd, flags);
}

}  // namespace vek::platform
