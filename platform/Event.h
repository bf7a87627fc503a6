// Unnamed automatic-reset events for the library's own worker threads. Windows
// waits on event handles; here an event is a mutex, a condition variable on the
// monotonic clock and a signalled flag that one successful wait consumes.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace vek::platform {

class CAutoResetEvent {
 public:
  CAutoResetEvent() noexcept = default;
  ~CAutoResetEvent() { Destroy(); }
  CAutoResetEvent(const CAutoResetEvent&) = delete;
  CAutoResetEvent& operator=(const CAutoResetEvent&) = delete;

  // Makes the event, not signalled. False when the system refuses; the event is
  // then unusable (Set and the waits fail).
  bool Create() noexcept;
  // Releases a created event; no thread may wait on it any more.
  void Destroy() noexcept;

  // Signals the event: one waiter, present or next, returns and resets it.
  bool Set() noexcept;
  // Waits without limit until signalled; false when the event is unusable.
  bool Wait() noexcept;
  // Waits until signalled or until the monotonic clock reaches deadlineNs
  // (monotonic_ns()); true when signalled.
  bool WaitUntil(uint64_t deadlineNs) noexcept;

 private:
  pthread_mutex_t m_mutex;
  pthread_cond_t m_cond;
  bool m_created = false;
  bool m_signalled = false;
};

}  // namespace vek::platform
