// Automatic-reset events over a mutex and a monotonic condition variable.
#include "platform/Event.h"

#include <time.h>

#include <cerrno>

namespace vek::platform {

// A second call changes nothing. The monotonic clock is needed because WaitUntil passes an
// absolute deadline, which a wall-clock change must not move.
bool CAutoResetEvent::Create() noexcept {
  if (m_created) return true;
  pthread_condattr_t attr;
  if (pthread_condattr_init(&attr) != 0) return false;
  bool ok = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 && pthread_cond_init(&m_cond, &attr) == 0;
  pthread_condattr_destroy(&attr);
  if (!ok) return false;
  // m_created is still false here, so Destroy would skip the condition variable; it has to be
  // released on the spot.
  if (pthread_mutex_init(&m_mutex, nullptr) != 0) {
    pthread_cond_destroy(&m_cond);
    return false;
  }
  m_signalled = false;
  m_created = true;
  return true;
}

void CAutoResetEvent::Destroy() noexcept {
  if (!m_created) return;
  m_created = false;
  pthread_cond_destroy(&m_cond);
  pthread_mutex_destroy(&m_mutex);
}

bool CAutoResetEvent::Set() noexcept {
  if (!m_created) return false;
  pthread_mutex_lock(&m_mutex);
  // Set under the mutex, so a waiter cannot miss it between testing the flag and blocking. Two
  // calls before a wait still release only one.
  m_signalled = true;
  pthread_cond_signal(&m_cond);
  pthread_mutex_unlock(&m_mutex);
  return true;
}

bool CAutoResetEvent::Wait() noexcept {
  if (!m_created) return false;
  pthread_mutex_lock(&m_mutex);
  while (!m_signalled) pthread_cond_wait(&m_cond, &m_mutex);
  m_signalled = false;
  pthread_mutex_unlock(&m_mutex);
  return true;
}

bool CAutoResetEvent::WaitUntil(uint64_t deadlineNs) noexcept {
  if (!m_created) return false;
  timespec until{};
  until.tv_sec = static_cast<time_t>(deadlineNs / 1000000000u);
  until.tv_nsec = static_cast<long>(deadlineNs % 1000000000u);
  pthread_mutex_lock(&m_mutex);
  while (!m_signalled) {
    if (pthread_cond_timedwait(&m_cond, &m_mutex, &until) == ETIMEDOUT) break;
  }
  // Read after the loop, so a Set that lands as the time runs out still counts.
  bool signalled = m_signalled;
  m_signalled = false;
  pthread_mutex_unlock(&m_mutex);
  return signalled;
}

}  // namespace vek::platform
