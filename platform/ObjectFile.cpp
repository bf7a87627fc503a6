// POSIX implementation of the object files: open-file-description locks for the
// liveness of handles, and futexes for the waits.
#include "platform/ObjectFile.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/RuntimeDir.h"
#include "platform/WaitResult.h"

namespace vek::platform {
namespace {

// futex_wait and futex_wake hand the kernel the address of the atomic itself, which works only if
// it has the size and layout of a plain word.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "futex words are plain 32-bit words");

// The bytes of an object file that carry locks (locks need no data behind them).
constexpr off_t kHandleByte = 1;  // shared by every open handle
constexpr off_t kInitByte = 2;    // exclusive while a handle checks or initialises the content

void CloseKeepingErrno(int fd) {
  // close may overwrite errno, and callers still have to report the error that made them give up.
  const int error = errno;
  ::close(fd);
  errno = error;
}

int OpenIn(int dir, const std::string& file, bool create) {
  // O_NONBLOCK keeps the open from waiting on a special file; object_file_open rejects such a file
  // after fstat.
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  if (!create) return ::openat(dir, file.c_str(), kFlags);
  // The creator is whoever wins O_EXCL; a file that vanishes between the two calls
  // is tried again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = ::openat(dir, file.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
    fd = ::openat(dir, file.c_str(), kFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  // errno is still ENOENT from the last openat.
  return -1;
}

}  // namespace

bool ofd_lock(int fd, off_t byte, short type, bool wait) noexcept {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  for (;;) {
    // The lock belongs to the open description, so two opens within one process conflict just as
    // two processes do.
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EINTR) continue;
    // A refusal may come as either code; object_file_open tests for EAGAIN alone.
    if (errno == EACCES) errno = EAGAIN;
    return false;
  }
}

bool object_file_open(std::string_view kind, std::string_view name, bool create, uint64_t size,
                      ObjectFile* out) noexcept {
  *out = ObjectFile();
  // ftruncate takes a signed off_t, so a larger size would turn negative there.
  if (name.empty() || size > static_cast<uint64_t>(INT64_MAX)) {
    errno = EINVAL;
    return false;
  }
  int fd = -1;
  // Building the name may throw, and an exception leaving a noexcept function would end the
  // process.
  try {
    const std::string file = object_file_name(kind, name);
    const int dir = open_runtime_dir();
    if (dir < 0) return false;
    fd = OpenIn(dir, file, create);
    CloseKeepingErrno(dir);
  } catch (...) {
    errno = ENOMEM;
    return false;
  }
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    CloseKeepingErrno(fd);
    return false;
  }
  // The checks look at the opened descriptor, not at the name, so they hold for the very file that
  // is used below.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    errno = S_ISREG(st.st_mode) ? EPERM : EINVAL;
    return false;
  }
  // Blocks until the handle now checking or initialising the content calls object_file_ready,
  // closes its descriptor or dies.
  if (!ofd_lock(fd, kInitByte, F_WRLCK, true)) {
    CloseKeepingErrno(fd);
    return false;
  }
  // Under the init lock nobody else holds the handle byte exclusively, so the test
  // below sees exactly the live handles.
  if (ofd_lock(fd, kHandleByte, F_WRLCK, false)) {
    if (!create) {
      ::close(fd);
      errno = ENOENT;
      return false;
    }
    // Shrinking to 0 first drops the old content: cutting a stale 100-byte file straight to 64
    // would keep 64 old bytes. The F_RDLCK then turns the exclusive handle lock into the shared
    // one, so later openers can join.
    if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0 ||
        !ofd_lock(fd, kHandleByte, F_RDLCK, false)) {
      CloseKeepingErrno(fd);
      return false;
    }
    out->created = true;
    out->size = size;
  } else {
    // EAGAIN means live handles hold the byte shared, so a shared lock is granted beside them. The
    // size is read again because a creator may have reset the file between the first fstat and the
    // init lock.
    if (errno != EAGAIN || !ofd_lock(fd, kHandleByte, F_RDLCK, false) || ::fstat(fd, &st) != 0) {
      CloseKeepingErrno(fd);
      return false;
    }
    out->size = static_cast<uint64_t>(st.st_size);
  }
  out->fd = fd;
  out->dev = st.st_dev;
  out->ino = st.st_ino;
  return true;
}

// Only the init byte is unlocked; the shared lock on the handle byte stays until the descriptor
// closes.
void object_file_ready(int fd) noexcept { ofd_lock(fd, kInitByte, F_UNLCK, false); }

SharedObject* shared_object_open(ObjectTable* table, std::string_view kind, std::string_view name,
                                 bool create, uint32_t size, uint32_t magic,
                                 void (*init)(void* map, void* context), void* context,
                                 SharedObject* (*make)(), bool* existed) noexcept {
  ObjectFile of;
  if (!object_file_open(kind, name, create, size, &of)) return nullptr;
  void* map = nullptr;
  // Captures map by reference, so it unmaps only what has been mapped by the time it runs. Closing
  // the descriptor also drops the handle lock and, if still held, the init lock.
  auto fail = [&of, &map, size](int error) -> SharedObject* {
    if (map != nullptr) ::munmap(map, size);
    ::close(of.fd);
    errno = error;
    return nullptr;
  };
  // Touching mapped pages that lie wholly past the end of the file would raise SIGBUS.
  if (of.size < size) return fail(EINVAL);
  map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, of.fd, 0);
  if (map == MAP_FAILED) {
    map = nullptr;
    return fail(errno);
  }
  auto* words = static_cast<uint32_t*>(map);
  if (of.created) {
    // The header takes 8 bytes, so size must be at least that.
    words[0] = magic;
    words[1] = 1;
    if (init != nullptr) init(map, context);
  } else if (words[0] != magic) {
    return fail(EINVAL);
  }
  // Released before the table lock is taken, so openers in other processes never wait for this
  // process's table.
  object_file_ready(of.fd);

  pthread_mutex_lock(&table->lock);
  for (SharedObject* o = table->head; o != nullptr; o = o->nextInTable) {
    // Inode numbers are unique only within one device, so both must match. The table's open
    // descriptor keeps the inode from being reused.
    if (o->dev == of.dev && o->ino == of.ino) {
      o->refs.fetch_add(1, std::memory_order_relaxed);
      pthread_mutex_unlock(&table->lock);
      ::munmap(map, size);
      ::close(of.fd);
      if (existed != nullptr) *existed = true;
      return o;
    }
  }
  // Runs under the table lock, so two threads opening the same file cannot both link an object for
  // it.
  SharedObject* o = make();
  if (o == nullptr) {
    pthread_mutex_unlock(&table->lock);
    return fail(ENOMEM);
  }
  o->dev = of.dev;
  o->ino = of.ino;
  o->fd = of.fd;
  o->map = map;
  o->size = size;
  o->nextInTable = table->head;
  table->head = o;
  pthread_mutex_unlock(&table->lock);
  if (existed != nullptr) *existed = !of.created;
  return o;
}

bool shared_object_release(ObjectTable* table, SharedObject* object) noexcept {
  pthread_mutex_lock(&table->lock);
  // fetch_sub returns the old count, so 1 means the last reference. Counting down under the table
  // lock keeps shared_object_open from finding an object whose count has reached zero.
  if (object->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) {
    pthread_mutex_unlock(&table->lock);
    return false;
  }
  // Walks the links rather than the objects, so removing the head needs no special case.
  for (SharedObject** at = &table->head; *at != nullptr; at = &(*at)->nextInTable) {
    if (*at == object) {
      *at = object->nextInTable;
      break;
    }
  }
  pthread_mutex_unlock(&table->lock);
  ::munmap(object->map, object->size);
  ::close(object->fd);
  return true;
}

uint64_t deadline_after(uint32_t timeout_ms) noexcept {
  if (timeout_ms == kWaitInfinite) return UINT64_MAX;
  // The product needs 64 bits: 5000 ms is 5,000,000,000 ns.
  return monotonic_ns() + static_cast<uint64_t>(timeout_ms) * 1000000ull;
}

void futex_wait(std::atomic<uint32_t>* word, uint32_t expected, uint64_t deadline_ns, bool shared) noexcept {
  // FUTEX_WAIT_BITSET takes an absolute time on the monotonic clock.
  const int op = FUTEX_WAIT_BITSET | (shared ? 0 : FUTEX_PRIVATE_FLAG);
  struct timespec until;
  struct timespec* limit = nullptr;
  // A null limit waits without end. Otherwise 2,500,000,000 ns splits into 2 s and 500,000,000 ns.
  if (deadline_ns != UINT64_MAX) {
    until.tv_sec = static_cast<time_t>(deadline_ns / 1000000000ull);
    until.tv_nsec = static_cast<long>(deadline_ns % 1000000000ull);
    limit = &until;
  }
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, expected, limit, nullptr,
            FUTEX_BITSET_MATCH_ANY);
}

void futex_wake(std::atomic<uint32_t>* word, int count, bool shared) noexcept {
  // Waiter and waker must pass the same shared value: the kernel looks up private and shared words
  // under different keys, and a mismatch would miss the sleeper.
  const int op = FUTEX_WAKE | (shared ? 0 : FUTEX_PRIVATE_FLAG);
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, count, nullptr, nullptr, 0);
}

}  // namespace vek::platform
