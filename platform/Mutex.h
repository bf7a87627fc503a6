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
// Blocks until the calling thread owns m (again, when it already does).
void mutex_lock(recursive_mutex* m) noexcept;
// Takes m when that needs no wait; true when the calling thread now owns it.
bool mutex_trylock(recursive_mutex* m) noexcept;
// Gives up one level of the calling thread's ownership.
void mutex_unlock(recursive_mutex* m) noexcept;

}  // namespace vek::platform
