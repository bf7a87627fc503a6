// POSIX implementation of events: a state word that waiters sleep on with a futex,
// in the event's file for a named event (mapped once per process and shared by the
// process's handles) or in memory of the process for an unnamed one.
#include "platform/NamedEvent.h"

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

struct NamedEvent : SharedObject {
  // The mapping, or local for an event of this process only (fd -1).
  EventFile* File() noexcept { return fd >= 0 ? static_cast<EventFile*>(map) : &local; }
  EventFile local{};
};

namespace {

ObjectTable g_table = VEK_OBJECT_TABLE_INIT;

struct EventInit {
  bool manual;
  bool set;
};

void InitEvent(void* map, void* context) {
  auto* file = static_cast<EventFile*>(map);
  const auto* init = static_cast<const EventInit*>(context);
  file->manual.store(init->manual ? 1 : 0, std::memory_order_relaxed);
  file->state.store(init->set ? 1 : 0, std::memory_order_relaxed);
}

SharedObject* MakeEvent() noexcept { return new (std::nothrow) NamedEvent; }

NamedEvent* OpenEvent(std::string_view name, bool create, bool manual_reset, bool initially_set,
                      bool* existed) noexcept {
  EventInit init{manual_reset, initially_set};
  return static_cast<NamedEvent*>(shared_object_open(&g_table, "event", name, create, sizeof(EventFile),
                                                     kMagic, &InitEvent, &init, &MakeEvent, existed));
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
  e->File()->state.store(1, std::memory_order_seq_cst);
  // Read after the store: a waiter counted later finds the event set and does not sleep.
  if (e->File()->waiters.load(std::memory_order_seq_cst) != 0) {
    const bool manual = e->File()->manual.load(std::memory_order_relaxed) != 0;
    futex_wake(&e->File()->state, manual ? INT_MAX : 1, e->fd >= 0);
  }
  return true;
}

bool named_event_reset(NamedEvent* e) noexcept {
  if (e == nullptr) return false;
  e->File()->state.store(0, std::memory_order_seq_cst);
  return true;
}

WaitResult named_event_wait(NamedEvent* e, uint32_t timeout_ms) noexcept {
  if (e == nullptr) return WaitResult::kFailed;
  const uint64_t deadline = deadline_after(timeout_ms);
  EventFile* f = e->File();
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
  if (shared_object_release(&g_table, e)) delete e;
}

}  // namespace vek::platform
