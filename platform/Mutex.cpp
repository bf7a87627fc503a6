// POSIX recursive mutexes.
#include "platform/Mutex.h"

namespace vek::platform {

void mutex_init(recursive_mutex* m) noexcept {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // With the default type, a second lock by the owning thread could block forever.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(m, &attr);
  // The initialised mutex no longer depends on attr.
  pthread_mutexattr_destroy(&attr);
}

void mutex_destroy(recursive_mutex* m) noexcept { pthread_mutex_destroy(m); }

}  // namespace vek::platform
