// POSIX implementation of named mutexes. One state per mutex file and process is
// kept in a table: owner thread, holds, and the process's descriptor of the file.
// The owning process holds an exclusive open-file-description lock on the file's
// owner byte; a word in the file says whether an owner holds it, so whoever gets
// the lock next while the word is still set knows that the owner ended without
// releasing. Waiters in other processes sleep on a second word that every release
// bumps, and look again every few milliseconds, since a killed owner bumps nothing.
#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <new>

#include "platform/Module.h"
#include "platform/ObjectFile.h"

namespace vek::platform {
namespace {

// The file's content: written only through atomics, any value is harmless.
struct MutexFile {
  uint32_t magic;
  uint32_t version;
  std::atomic<uint32_t> held;     // 1 from an owner's first hold until its last release
  std::atomic<uint32_t> wake;     // bumped by every release
  std::atomic<uint32_t> waiters;  // sleepers on wake, so that a free release wakes nobody
  uint32_t reserved[11];
};
static_assert(sizeof(MutexFile) == 64, "the mutex file is 64 bytes");

constexpr uint32_t kMagic = 0x584D4B56;  // "VKMX"
// How often a waiter looks again while it sleeps: the longest a killed owner's
// process can keep others waiting beyond its death.
constexpr uint64_t kDeathPollNs = 10'000'000;

}  // namespace

struct NamedMutex : SharedObject {
  MutexFile* File() const noexcept { return static_cast<MutexFile*>(map); }
  // refs counts the handles, and one while a thread owns the mutex.
  pthread_mutex_t lock;
  pthread_cond_t changed;  // on the monotonic clock
  // Guarded by lock:
  pthread_t owner{};
  bool owned = false;
  bool competing = false;  // a thread of this process is after the file lock
  uint32_t holds = 0;
  // Touched only by the owner thread: its chain of owned mutexes.
  NamedMutex* nextOwned = nullptr;
};

namespace {

ObjectTable g_table = VEK_OBJECT_TABLE_INIT;

// The thread-end hook: a pthread key whose value is the head of the thread's
// chain of owned mutexes, and whose destructor abandons them.
enum : int { kKeyNone, kKeyLive, kKeyGone };
std::atomic<int> g_keyState{kKeyNone};
pthread_key_t g_key;
pthread_once_t g_keyOnce = PTHREAD_ONCE_INIT;

void DropRef(NamedMutex* m) noexcept {
  if (!shared_object_release(&g_table, m)) return;
  pthread_cond_destroy(&m->changed);
  pthread_mutex_destroy(&m->lock);
  delete m;
}

timespec AsTimespec(uint64_t ns) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / 1000000000ull);
  ts.tv_nsec = static_cast<long>(ns % 1000000000ull);
  return ts;
}

// Gives up the process's file lock. keep_held leaves the word set: the mutex is
// abandoned, and the next owner, in this process or another, is told so.
void ReleaseFileLock(NamedMutex* m, bool keep_held) noexcept {
  if (!keep_held) m->File()->held.store(0, std::memory_order_seq_cst);
  ofd_lock(m->fd, kObjectOwnerByte, F_UNLCK, false);
  m->File()->wake.fetch_add(1, std::memory_order_seq_cst);
  // Read after the bump: a waiter counted later sees the new value and does not sleep.
  if (m->File()->waiters.load(std::memory_order_seq_cst) != 0) futex_wake(&m->File()->wake, 1, true);
}

WaitResult TakeFileLock(NamedMutex* m, uint64_t deadline) noexcept {
  for (;;) {
    const uint32_t seen = m->File()->wake.load(std::memory_order_seq_cst);
    if (ofd_lock(m->fd, kObjectOwnerByte, F_WRLCK, false)) return WaitResult::kSignalled;
    if (errno != EAGAIN) return WaitResult::kFailed;
    const uint64_t now = monotonic_ns();
    if (now >= deadline) return WaitResult::kTimeout;
    const uint64_t look_again = now + kDeathPollNs;
    m->File()->waiters.fetch_add(1, std::memory_order_seq_cst);
    futex_wait(&m->File()->wake, seen, look_again < deadline ? look_again : deadline, true);
    m->File()->waiters.fetch_sub(1, std::memory_order_seq_cst);
  }
}

void AbandonChain(void* head) noexcept {
  const pthread_t self = pthread_self();
  for (NamedMutex* m = static_cast<NamedMutex*>(head); m != nullptr;) {
    NamedMutex* next = m->nextOwned;
    pthread_mutex_lock(&m->lock);
    const bool mine = m->owned && pthread_equal(m->owner, self);
    if (mine) {
      m->owned = false;
      m->holds = 0;
      ReleaseFileLock(m, true);
      pthread_cond_signal(&m->changed);
    }
    pthread_mutex_unlock(&m->lock);
    if (mine) DropRef(m);
    m = next;
  }
}

// At unload the key goes; threads that still own a mutex then keep it until their
// process ends.
void DeleteKey(void*) noexcept {
  g_keyState.store(kKeyGone, std::memory_order_release);
  pthread_key_delete(g_key);
}

void CreateKey() noexcept {
  if (pthread_key_create(&g_key, &AbandonChain) != 0) return;
  g_keyState.store(kKeyLive, std::memory_order_release);
  at_unload(&DeleteKey, nullptr);
}

void Chain(NamedMutex* m) noexcept {
  if (g_keyState.load(std::memory_order_acquire) == kKeyNone) pthread_once(&g_keyOnce, &CreateKey);
  if (g_keyState.load(std::memory_order_acquire) != kKeyLive) return;
  m->nextOwned = static_cast<NamedMutex*>(pthread_getspecific(g_key));
  pthread_setspecific(g_key, m);
}

void Unchain(NamedMutex* m) noexcept {
  if (g_keyState.load(std::memory_order_acquire) != kKeyLive) return;
  NamedMutex* head = static_cast<NamedMutex*>(pthread_getspecific(g_key));
  if (head == m) {
    pthread_setspecific(g_key, m->nextOwned);
  } else {
    for (NamedMutex* at = head; at != nullptr; at = at->nextOwned) {
      if (at->nextOwned == m) {
        at->nextOwned = m->nextOwned;
        break;
      }
    }
  }
  m->nextOwned = nullptr;
}

SharedObject* MakeMutex() noexcept {
  auto* m = new (std::nothrow) NamedMutex;
  if (m == nullptr) return nullptr;
  pthread_mutex_init(&m->lock, nullptr);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&m->changed, &attr);
  pthread_condattr_destroy(&attr);
  return m;
}

NamedMutex* OpenMutex(std::string_view name, bool create, bool* existed) noexcept {
  return static_cast<NamedMutex*>(shared_object_open(&g_table, "mutex", name, create, sizeof(MutexFile),
                                                     kMagic, nullptr, nullptr, &MakeMutex, existed));
}

}  // namespace

NamedMutex* named_mutex_create(std::string_view name, bool* existed) noexcept {
  return OpenMutex(name, true, existed);
}

NamedMutex* named_mutex_open(std::string_view name) noexcept { return OpenMutex(name, false, nullptr); }

WaitResult named_mutex_wait(NamedMutex* m, uint32_t timeout_ms) noexcept {
  const uint64_t deadline = deadline_after(timeout_ms);
  const pthread_t self = pthread_self();
  pthread_mutex_lock(&m->lock);
  if (m->owned && pthread_equal(m->owner, self)) {
    const bool room = m->holds != UINT32_MAX;
    if (room) ++m->holds;
    pthread_mutex_unlock(&m->lock);
    return room ? WaitResult::kSignalled : WaitResult::kFailed;
  }
  for (;;) {
    // One thread of the process at a time is after the file lock; the others wait
    // here for the mutex to change hands.
    if (!m->owned && !m->competing) {
      m->competing = true;
      pthread_mutex_unlock(&m->lock);
      const WaitResult got = TakeFileLock(m, deadline);
      pthread_mutex_lock(&m->lock);
      m->competing = false;
      if (got == WaitResult::kSignalled) {
        const bool abandoned = m->File()->held.exchange(1, std::memory_order_seq_cst) != 0;
        m->owned = true;
        m->owner = self;
        m->holds = 1;
        m->refs.fetch_add(1, std::memory_order_relaxed);
        pthread_mutex_unlock(&m->lock);
        Chain(m);
        return abandoned ? WaitResult::kAbandoned : WaitResult::kSignalled;
      }
      // Another waiter of this process may have a later deadline: let it compete.
      pthread_cond_broadcast(&m->changed);
      pthread_mutex_unlock(&m->lock);
      return got;
    }
    if (deadline == UINT64_MAX) {
      pthread_cond_wait(&m->changed, &m->lock);
      continue;
    }
    if (monotonic_ns() >= deadline) {
      pthread_mutex_unlock(&m->lock);
      return WaitResult::kTimeout;
    }
    const timespec until = AsTimespec(deadline);
    pthread_cond_timedwait(&m->changed, &m->lock, &until);
  }
}

bool named_mutex_release(NamedMutex* m) noexcept {
  pthread_mutex_lock(&m->lock);
  if (!m->owned || !pthread_equal(m->owner, pthread_self())) {
    pthread_mutex_unlock(&m->lock);
    return false;
  }
  if (--m->holds > 0) {
    pthread_mutex_unlock(&m->lock);
    return true;
  }
  // Off the chain while still the owner: the next owner links it into its own.
  Unchain(m);
  m->owned = false;
  ReleaseFileLock(m, false);
  pthread_cond_signal(&m->changed);
  pthread_mutex_unlock(&m->lock);
  DropRef(m);
  return true;
}

void named_mutex_close(NamedMutex* m) noexcept {
  if (m != nullptr) DropRef(m);
}

}  // namespace vek::platform
