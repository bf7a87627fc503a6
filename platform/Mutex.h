// Recursive in-process mutexes for the library's critical sections. Windows
// critical sections are recursive for their owner; a POSIX recursive mutex is the
// same, and its static initialiser lets sections work before any start-up code ran.
#pragma once

#include <pthread.h>

namespace vek::platform {

using recursive_mutex = pthread_mutex_t;

// Constant initialiser of an unlocked recursive mutex (usable in constinit data).
#define VEK_RECURSIVE_MUTEX_INIT PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP

// Initialises m as an unlocked recursive mutex.
void mutex_init(recursive_mutex* m) noexcept;
// Destroys an unlocked mutex; a mutex still held is left as it is.
void mutex_destroy(recursive_mutex* m) noexcept;
// The three calls on every lock path are inline: the library's lock functions add
// nothing but their live test to what a mutex costs.

// Blocks until the calling thread owns m (again, when it already does).
inline void mutex_lock(recursive_mutex* m) noexcept { pthread_mutex_lock(m); }
// Takes m when that needs no wait; true when the calling thread now owns it.
inline bool mutex_trylock(recursive_mutex* m) noexcept { return pthread_mutex_trylock(m) == 0; }
// Gives up one level of the calling thread's ownership; a thread that does not own
// m changes nothing.
inline void mutex_unlock(recursive_mutex* m) noexcept { pthread_mutex_unlock(m); }

}  // namespace vek::platform
