// POSIX side of the file manager's plain files: share markers, locks, renames,
// copies and access tests.
#include "platform/PlainFile.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/FileName.h"
#include "platform/FileOpen.h"
#include "platform/compound/CfbFormat.h"

namespace vek::platform {
namespace {

// The share markers: four bytes at the top of the offset range, which no data of
// a real file reaches.
constexpr off_t kMarkerBase = LLONG_MAX - 7;
// These offsets also index held[] in take_share, and plain_in_use probes reading and writing as
// one two-byte range, so their values and order matter.
constexpr off_t kReading = 0;
constexpr off_t kWriting = 1;
constexpr off_t kDenyReading = 2;
constexpr off_t kDenyWriting = 3;

void close_keeping_errno(int fd) noexcept {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

struct flock range(short type, off_t start, off_t length) noexcept {
  struct flock fl;
  // The open-file-description lock commands require l_pid to be zero.
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  return fl;
}

// File systems without record locks cannot enforce share modes; opens there go on.
bool locks_unsupported(int err) noexcept { return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP; }

// Takes the markers of mode on fd, then looks for the markers that refuse it.
// 0 when the open may stand; -1 with EACCES on a conflict.
int take_share(int fd, const plain_open_mode& mode) noexcept {
  // Indexed by marker offset. Reading is always held because every open may read.
  const bool held[] = {true, mode.write, mode.deny_read, mode.deny_write};
  for (off_t m = kReading; m <= kDenyWriting; ++m) {
    if (!held[m]) continue;
    // Read locks are shared, so opens holding the same marker do not collide here; conflicts are
    // found by the probes below.
    struct flock fl = range(F_RDLCK, kMarkerBase + m, 1);
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
      if (locks_unsupported(errno)) return 0;
      errno = EACCES;
      return -1;
    }
  }
  // Each marker that another open holds and that this open's access or denial meets.
  const off_t refusers[] = {kDenyReading, mode.write ? kDenyWriting : -1, mode.deny_read ? kReading : -1,
                            mode.deny_write ? kWriting : -1};
  for (off_t m : refusers) {
    if (m < 0) continue;
    // Asks whether a write lock would be granted, which any other open's read lock prevents. The
    // descriptor's own markers do not count. Example: an open with write and deny_write holds 0, 1
    // and 3 and probes 2, 3 and 1, so a second such open meets marker 3 and is refused.
    struct flock fl = range(F_WRLCK, kMarkerBase + m, 1);
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) {
      if (locks_unsupported(errno)) return 0;
      return -1;
    }
    if (fl.l_type != F_UNLCK) {
      errno = EACCES;
      return -1;
    }
  }
  return 0;
}

// Opens with O_CREAT|O_EXCL first when creating, so that the caller knows whether
// the file was made now.
int open_descriptor(const char* name, const plain_open_mode& mode, bool* created) noexcept {
  // Never contains O_TRUNC: open_plain empties the file itself after the share check.
  const int base = (mode.write ? O_RDWR : O_RDONLY) | (mode.append ? O_APPEND : 0);
  *created = false;
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (mode.create) {
      const int fd = open_file(name, base | O_CREAT | O_EXCL, 0666);
      if (fd >= 0) {
        *created = true;
        return fd;
      }
      if (errno != EEXIST) return -1;
    }
    const int fd = open_file(name, base, 0);
    if (fd >= 0 || !mode.create || errno != ENOENT) return fd;
    // Removed between the two opens: try creating again.
  }
  // Four rounds each found the file present and then gone.
  errno = EAGAIN;
  return -1;
}

}  // namespace

std::string os_path(std::u16string_view path) {
  if (!path.empty() && path[0] == u'|') path.remove_prefix(1);
  std::u16string name(path);
  for (char16_t& c : name) {
    if (c == u'\\') c = u'/';
  }
  return os_name(name);
}

// The order matters: open, check the kind of file, take the share markers, and only then truncate.
// Each refusal closes the descriptor, which also drops the markers taken so far.
int open_plain(const char* os_name, const plain_open_mode& mode) noexcept {
  bool created = false;
  const int fd = open_descriptor(os_name, mode, &created);
  if (fd < 0) {
    // Opening a folder for writing fails with EISDIR, while opening it for reading succeeds and is
    // caught by the S_ISDIR test below. Both end as EACCES.
    if (errno == EISDIR) errno = EACCES;
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    close_keeping_errno(fd);
    return -1;
  }
  // A file created just now is exempt, because a umask such as 0222 turns 0666 into 0444 and the
  // creator must still be able to write.
  if (S_ISDIR(st.st_mode) || (mode.write && !created && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  if (take_share(fd, mode) != 0) {
    close_keeping_errno(fd);
    return -1;
  }
  // Only regular files are emptied, since ftruncate fails on devices and pipes.
  if (mode.truncate && !created && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    close_keeping_errno(fd);
    return -1;
  }
  return fd;
}

// The new open has its own description, so the markers of fd count against it: if fd was opened
// for writing, reopening with deny_write gives EACCES.
int reopen_plain(int fd, const plain_open_mode& mode) noexcept {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  plain_open_mode again = mode;
  again.create = false;
  again.truncate = false;
  return open_plain(path, again);
}

FILE* stream_plain(int fd) noexcept {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) {
    close_keeping_errno(fd);
    return nullptr;
  }
  return stream_on_descriptor(fd, flags);
}

namespace {

// Whether another open description holds the reading or writing marker, or the
// share byte that an open compound file holds (in the range its format reserves
// for locks).
bool markers_held(int fd) noexcept {
  struct flock fl = range(F_WRLCK, kMarkerBase + kReading, 2);
  if (::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) return true;
  fl = range(F_WRLCK, static_cast<off_t>(cfb::kRangeLockOffset), 1);
  return ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

}  // namespace

bool plain_in_use(const char* os_name) noexcept {
  const int fd = open_file(os_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW, 0);
  if (fd < 0) return false;
  const bool used = markers_held(fd);
  ::close(fd);
  return used;
}

bool plain_fd_in_use(int fd) noexcept {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const int own = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return false;
  const bool used = markers_held(own);
  ::close(own);
  return used;
}

// The lock range of length bytes from start, kept below the share markers;
// false with EINVAL for a start at or above them.
bool data_range(short type, uint64_t start, uint64_t length, struct flock* fl) noexcept {
  // Both callers have returned for length 0 already. That matters because fcntl takes l_len 0 as
  // everything up to the end of the offset range, share markers included.
  if (start >= static_cast<uint64_t>(kMarkerBase)) {
    errno = EINVAL;
    return false;
  }
  // At least 1 here. A start 10 bytes below the markers with length 100 gives a lock of 10 bytes.
  // Comparing with room avoids adding start and length, which could overflow.
  const uint64_t room = static_cast<uint64_t>(kMarkerBase) - start;
  *fl = range(type, static_cast<off_t>(start), static_cast<off_t>(length < room ? length : room));
  return true;
}

int lock_plain(int fd, uint64_t start, uint64_t length) noexcept {
  if (length == 0) return 0;
  const int access = ::fcntl(fd, F_GETFL);
  if (access < 0) return -1;
  struct flock fl;
  // fcntl refuses a write lock on a descriptor that is not open for writing.
  if (!data_range((access & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK, start, length, &fl)) return -1;
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  if (errno == EAGAIN) errno = EACCES;
  return -1;
}

int unlock_plain(int fd, uint64_t start, uint64_t length) noexcept {
  if (length == 0) return 0;
  struct flock fl;
  // The same clamping as in lock_plain, so equal arguments release exactly the range that was
  // locked.
  if (!data_range(F_UNLCK, start, length, &fl)) return -1;
  return ::fcntl(fd, F_OFD_SETLK, &fl);
}

int rename_plain(const char* from, const char* to) noexcept {
  if (plain_in_use(from)) {
    errno = EACCES;
    return -1;
  }
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // Only these two errors lead to the fallback; others, such as EEXIST, are the final answer.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the no-replace flag: a hard link never replaces either.
  struct stat st;
  if (::lstat(from, &st) != 0) return -1;
  // Folders cannot be hard-linked, so there is no fallback for them.
  if (S_ISDIR(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  if (::link(from, to) != 0) return -1;
  // If the old name cannot be removed, the new one is taken back, so the file does not stay under
  // both names.
  if (::unlink(from) != 0) {
    const int saved = errno;
    ::unlink(to);
    errno = saved;
    return -1;
  }
  return 0;
}

int copy_plain(const char* from, const char* to) noexcept {
  plain_open_mode source;
  source.deny_write = true;
  const int in = open_plain(from, source);
  if (in < 0) return -1;
  struct stat st;
  if (::fstat(in, &st) != 0) {
    close_keeping_errno(in);
    return -1;
  }
  plain_open_mode target;
  target.write = target.create = target.truncate = true;
  // When both names lead to one file, deny_read meets the reading marker held by in, and
  // open_plain refuses before it truncates.
  target.deny_read = target.deny_write = true;
  const int out = open_plain(to, target);
  if (out < 0) {
    close_keeping_errno(in);
    return -1;
  }
  int result = 0;
  for (;;) {
    // With a null offset sendfile reads from and advances the position of in, so the buffered loop
    // below can continue where it stopped. Large files take several rounds, until 0 marks the end.
    const ssize_t n = ::sendfile(out, in, nullptr, 1 << 30);
    if (n > 0) continue;
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno != EINVAL && errno != ENOSYS) {
      result = -1;
      break;
    }
    // No in-kernel copy between these two: copy through a buffer.
    char buffer[65536];
    for (;;) {
      const ssize_t r = ::read(in, buffer, sizeof buffer);
      if (r == 0) break;
      if (r < 0) {
        if (errno == EINTR) continue;
        result = -1;
        break;
      }
      // write may take only part of the buffer, so the rest is offered again; an interrupted write
      // changes nothing and is repeated.
      for (ssize_t done = 0; done < r && result == 0;) {
        const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(r - done));
        if (w < 0 && errno != EINTR) result = -1;
        if (w > 0) done += w;
      }
      if (result != 0) break;
    }
    break;
  }
  // Done last, through the open descriptor, so a source without write bits does not hinder the
  // writing. A failure here does not fail the copy.
  if (result == 0 && S_ISREG(st.st_mode)) (void)::fchmod(out, st.st_mode & 07777);
  const int saved = errno;
  ::close(in);
  // close can report a delayed write error, which then fails an otherwise complete copy.
  if (::close(out) != 0 && result == 0) return -1;
  errno = saved;
  return result;
}

int access_plain(const char* os_name, int amode) noexcept {
  if (amode != F_OK && amode != R_OK && amode != W_OK && amode != (R_OK | W_OK)) {
    errno = EINVAL;
    return -1;
  }
  if ((amode & W_OK) != 0) {
    // faccessat would grant root write access even without write bits, so the mode is tested
    // first.
    struct stat st;
    if (::stat(os_name, &st) != 0) return -1;
    if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
      errno = EACCES;
      return -1;
    }
  }
  return ::faccessat(AT_FDCWD, os_name, amode, AT_EACCESS);
}

int plain_kind(const char* os_name) noexcept {
  struct stat st;
  // Any stat failure gives 0, so a dangling link counts as missing.
  if (::stat(os_name, &st) != 0) return 0;
  return S_ISDIR(st.st_mode) ? 2 : 1;
}

int make_plain_folder(const char* os_name) noexcept { return ::mkdir(os_name, 0777); }

int64_t plain_size(int fd) noexcept {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

void raise_open_file_limit(unsigned count) noexcept {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= count) return;
  if (limit.rlim_cur == RLIM_INFINITY) return;
  rlim_t wanted = count;
  // With a soft limit of 1024, a hard limit of 4096 and count 8192, the soft limit becomes 4096.
  if (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max) wanted = limit.rlim_max;
  // After the cut to the hard limit there may be nothing left to raise.
  if (wanted <= limit.rlim_cur) return;
  limit.rlim_cur = wanted;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace vek::platform
