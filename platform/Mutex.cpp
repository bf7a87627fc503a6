// POSIX recursive mutexes.
#include "platform/Mutex.h"

namespace vek::platform {

void mutex_init(recursive_mutex* m) noexcept {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(m, &attr);
  pthread_mutexattr_destroy(&attr);
}

void mutex_destroy(recursive_mutex* m) noexcept { pthread_mutex_destroy(m); }
void mutex_lock(recursive_mutex* m) noexcept { pthread_mutex_lock(m); }
bool mutex_trylock(recursive_mutex* m) noexcept { return pthread_mutex_trylock(m) == 0; }
void mutex_unlock(recursive_mutex* m) noexcept { pthread_mutex_unlock(m); }

}  // namespace vek::platform
