// POSIX side of the compound-file engine: open with the share lock, I/O, sizes.
//
// Windows refuses a second open of a compound file that conflicts with the share
// modes in force; Linux does not. The engine enforces it with an
// open-file-description lock on one byte of the range the format reserves for
// locks: readers that deny writing hold a read lock, every other open a write
// lock. Such locks belong to the open file description, not to the process, so
// two opens in one process conflict just as opens in two processes do, and the
// kernel drops them when the descriptor closes or the process dies. Classic
// POSIX record locks would not do: they are per process, and closing any
// descriptor of the file would drop them.
#include "platform/compound/DiskFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "VekStorage.h"
#include "platform/FileName.h"
#include "platform/compound/CfbFormat.h"
#include "platform/compound/StgError.h"

namespace vek::platform::cfb {
namespace {

int sys_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int sys_fcntl_lock(int fd, int cmd, struct flock* lock) { return ::fcntl(fd, cmd, lock); }

constexpr CompoundSysCalls kDefaultCalls = {sys_open, ::close,  ::pread,  ::pwrite,
                                            ::ftruncate, ::fsync, ::fstat, sys_fcntl_lock};
CompoundSysCalls g_calls = kDefaultCalls;

HRESULT open_error(int err) {
  switch (err) {
    case ENOENT: return STG_E_FILENOTFOUND;
    case ENOTDIR:
    case ELOOP: return STG_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return STG_E_ACCESSDENIED;
    case EEXIST: return STG_E_FILEALREADYEXISTS;
    case EMFILE:
    case ENFILE: return STG_E_TOOMANYOPENFILES;
    case ENOMEM: return STG_E_INSUFFICIENTMEMORY;
    case ENOSPC:
    case EDQUOT: return STG_E_MEDIUMFULL;
    case ENAMETOOLONG: return STG_E_INVALIDNAME;
    default: return STG_E_UNKNOWN;
  }
}

HRESULT io_error(int err, bool writing) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return STG_E_MEDIUMFULL;
    case ENOMEM: return STG_E_INSUFFICIENTMEMORY;
    case EBADF:
    case EACCES:
    case EPERM:
    case EROFS: return STG_E_ACCESSDENIED;
    default: return writing ? STG_E_WRITEFAULT : STG_E_READFAULT;
  }
}

// Takes the share lock; a conflict is a share violation.
void lock_share(int fd, bool exclusive) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(kRangeLockOffset);
  fl.l_len = 1;
  if (g_calls.fcntl_lock(fd, F_OFD_SETLK, &fl) == 0) return;
  const int err = errno;
  fail((err == EAGAIN || err == EACCES) ? STG_E_SHAREVIOLATION : STG_E_LOCKVIOLATION);
}

// Opens and checks that the path names a regular file.
int open_regular(const std::string& path, int flags, mode_t mode) {
  const int fd = g_calls.open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
  if (fd < 0) fail(open_error(errno));
  struct stat st;
  if (g_calls.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    g_calls.close(fd);
    fail(STG_E_ACCESSDENIED);
  }
  return fd;
}

}  // namespace

CompoundSysCalls& compound_sys_calls() noexcept { return g_calls; }
const CompoundSysCalls& default_compound_sys_calls() noexcept { return kDefaultCalls; }

std::string os_path_from_utf16(const char16_t* path) {
  std::u16string name(path);
  for (char16_t& c : name) {
    if (c == u'\\') c = u'/';
  }
  return os_name(name);
}

CDiskFile CDiskFile::Open(const std::string& path, bool writable, Share share) {
  if (writable || share == Share::kDenyWrite) {
    const int fd = open_regular(path, writable ? O_RDWR : O_RDONLY, 0);
    CDiskFile file(fd);
    lock_share(fd, share == Share::kExclusive);
    return file;
  }
  // An exclusive reader needs a write lock, which needs a descriptor open for
  // writing. Where the file cannot be opened so (no write permission, read-only
  // file system) nobody here can change it either, and the reader settles for
  // denying writers only.
  int fd = -1;
  try {
    fd = open_regular(path, O_RDWR, 0);
  } catch (const CStgError& e) {
    if (e.hr == STG_E_FILENOTFOUND || e.hr == STG_E_PATHNOTFOUND) throw;
    fd = open_regular(path, O_RDONLY, 0);
    CDiskFile file(fd);
    lock_share(fd, false);
    return file;
  }
  CDiskFile file(fd);
  lock_share(fd, true);
  return file;
}

CDiskFile CDiskFile::Create(const std::string& path, bool replace) {
  const int fd = open_regular(path, O_RDWR | O_CREAT | (replace ? 0 : O_EXCL), 0666);
  CDiskFile file(fd);
  lock_share(fd, true);
  if (replace) file.Truncate(0);
  return file;
}

CDiskFile CDiskFile::OpenForProbe(const std::string& path) { return CDiskFile(open_regular(path, O_RDONLY, 0)); }

CDiskFile::~CDiskFile() {
  if (m_fd >= 0) g_calls.close(m_fd);
}

uint64_t CDiskFile::Size() const {
  struct stat st;
  if (g_calls.fstat(m_fd, &st) != 0) fail(io_error(errno, false));
  return static_cast<uint64_t>(st.st_size);
}

void CDiskFile::ReadAt(uint64_t offset, void* buf, size_t n) const {
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    const ssize_t got = g_calls.pread(m_fd, p, n, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(io_error(errno, false));
    }
    if (got == 0) {
      std::memset(p, 0, n);
      return;
    }
    p += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
}

void CDiskFile::WriteAt(uint64_t offset, const void* buf, size_t n) const {
  const auto* p = static_cast<const uint8_t*>(buf);
  while (n > 0) {
    const ssize_t put = g_calls.pwrite(m_fd, p, n, static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      fail(io_error(errno, true));
    }
    if (put == 0) fail(STG_E_WRITEFAULT);
    p += put;
    n -= static_cast<size_t>(put);
    offset += static_cast<uint64_t>(put);
  }
}

void CDiskFile::Truncate(uint64_t size) const {
  if (g_calls.ftruncate(m_fd, static_cast<off_t>(size)) != 0) fail(io_error(errno, true));
}

void CDiskFile::Sync() const {
  if (g_calls.fsync(m_fd) != 0) fail(io_error(errno, true));
}

}  // namespace vek::platform::cfb
