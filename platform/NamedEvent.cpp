// POSIX implementation of events: a state word that waiters sleep on with a futex,
// in the event's file for a named event (mapped once per process and shared by the
// process's handles) or in memory of the process for an unnamed one.
#include "platform/NamedEvent.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <new>

#include "platform/ObjectFile.h"

namespace vek::platform {
namespace {

// The file's content: written only through atomics, any value is harmless.
struct EventFile {
  uint32_t magic;
  uint32_t version;
  std::atomic<uint32_t> manual;   // non-zero: manual reset
  std::atomic<uint32_t> state;    // non-zero: set
  std::atomic<uint32_t> waiters;  // sleepers on state, so that a set with none wakes nobody
  uint32_t reserved[11];
};
static_assert(sizeof(EventFile) == 64, "the event file is 64 bytes");

constexpr uint32_t kMagic = 0x56454B56;  // "VKEV"

}  // namespace

struct NamedEvent {
  dev_t dev = 0;
  ino_t ino = 0;
  int fd = -1;  // -1: an event of this process, kept in local
  EventFile* file = nullptr;
  std::atomic<int> refs{1};
  NamedEvent* nextInTable = nullptr;  // guarded by g_tableLock
  EventFile local{};
};

namespace {

pthread_mutex_t g_tableLock = PTHREAD_MUTEX_INITIALIZER;
NamedEvent* g_table = nullptr;

NamedEvent* OpenEvent(std::string_view name, bool create, bool manual_reset, bool initially_set,
                      bool* existed) noexcept {
  ObjectFile of;
  if (!object_file_open("event", name, create, sizeof(EventFile), &of)) return nullptr;
  auto fail = [&of](int error, void* map) -> NamedEvent* {
    if (map != nullptr) ::munmap(map, sizeof(EventFile));
    ::close(of.fd);
    errno = error;
    return nullptr;
  };
  if (of.size < sizeof(EventFile)) return fail(EINVAL, nullptr);
  void* map = ::mmap(nullptr, sizeof(EventFile), PROT_READ | PROT_WRITE, MAP_SHARED, of.fd, 0);
  if (map == MAP_FAILED) return fail(errno, nullptr);
  auto* file = static_cast<EventFile*>(map);
  if (of.created) {
    file->magic = kMagic;
    file->version = 1;
    file->manual.store(manual_reset ? 1 : 0, std::memory_order_relaxed);
    file->state.store(initially_set ? 1 : 0, std::memory_order_relaxed);
  } else if (file->magic != kMagic) {
    return fail(EINVAL, map);
  }
  object_file_ready(of.fd);

  // One mapping per event and process: every handle of the process sees the
  // state word at one address.
  pthread_mutex_lock(&g_tableLock);
  for (NamedEvent* e = g_table; e != nullptr; e = e->nextInTable) {
    if (e->dev == of.dev && e->ino == of.ino) {
      e->refs.fetch_add(1, std::memory_order_relaxed);
      pthread_mutex_unlock(&g_tableLock);
      ::munmap(map, sizeof(EventFile));
      ::close(of.fd);
      if (existed != nullptr) *existed = true;
      return e;
    }
  }
  auto* e = new (std::nothrow) NamedEvent;
  if (e == nullptr) {
    pthread_mutex_unlock(&g_tableLock);
    return fail(ENOMEM, map);
  }
  e->dev = of.dev;
  e->ino = of.ino;
  e->fd = of.fd;
  e->file = file;
  e->nextInTable = g_table;
  g_table = e;
  pthread_mutex_unlock(&g_tableLock);
  if (existed != nullptr) *existed = !of.created;
  return e;
}

}  // namespace

NamedEvent* named_event_create(std::string_view name, bool manual_reset, bool initially_set,
                               bool* existed) noexcept {
  if (!name.empty()) return OpenEvent(name, true, manual_reset, initially_set, existed);
  auto* e = new (std::nothrow) NamedEvent;
  if (e == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  e->file = &e->local;
  e->local.manual.store(manual_reset ? 1 : 0, std::memory_order_relaxed);
  e->local.state.store(initially_set ? 1 : 0, std::memory_order_relaxed);
  if (existed != nullptr) *existed = false;
  return e;
}

NamedEvent* named_event_open(std::string_view name) noexcept {
  if (name.empty()) {
    errno = EINVAL;
    return nullptr;
  }
  return OpenEvent(name, false, false, false, nullptr);
}

bool named_event_set(NamedEvent* e) noexcept {
  if (e == nullptr) return false;
  e->file->state.store(1, std::memory_order_seq_cst);
  // Read after the store: a waiter counted later finds the event set and does not sleep.
  if (e->file->waiters.load(std::memory_order_seq_cst) != 0) {
    const bool manual = e->file->manual.load(std::memory_order_relaxed) != 0;
    futex_wake(&e->file->state, manual ? INT_MAX : 1, e->fd >= 0);
  }
  return true;
}

bool named_event_reset(NamedEvent* e) noexcept {
  if (e == nullptr) return false;
  e->file->state.store(0, std::memory_order_seq_cst);
  return true;
}

WaitResult named_event_wait(NamedEvent* e, uint32_t timeout_ms) noexcept {
  if (e == nullptr) return WaitResult::kFailed;
  const uint64_t deadline = deadline_after(timeout_ms);
  EventFile* f = e->file;
  for (;;) {
    uint32_t state = f->state.load(std::memory_order_acquire);
    if (state != 0) {
      if (f->manual.load(std::memory_order_relaxed) != 0) return WaitResult::kSignalled;
      // Auto reset: the waiter that turns the state back to 0 is the one released.
      while (state != 0) {
        if (f->state.compare_exchange_weak(state, 0, std::memory_order_acq_rel))
          return WaitResult::kSignalled;
      }
    }
    if (timeout_ms == 0 || monotonic_ns() >= deadline) return WaitResult::kTimeout;
    f->waiters.fetch_add(1, std::memory_order_seq_cst);
    futex_wait(&f->state, 0, deadline, e->fd >= 0);
    f->waiters.fetch_sub(1, std::memory_order_seq_cst);
  }
}

void named_event_close(NamedEvent* e) noexcept {
  if (e == nullptr) return;
  if (e->fd < 0) {
    delete e;
    return;
  }
  pthread_mutex_lock(&g_tableLock);
  if (e->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) {
    pthread_mutex_unlock(&g_tableLock);
    return;
  }
  for (NamedEvent** at = &g_table; *at != nullptr; at = &(*at)->nextInTable) {
    if (*at == e) {
      *at = e->nextInTable;
      break;
    }
  }
  pthread_mutex_unlock(&g_tableLock);
  ::munmap(e->file, sizeof(EventFile));
  ::close(e->fd);
  delete e;
}

}  // namespace vek::platform
