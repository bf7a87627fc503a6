// Threads the library starts for itself. Windows closes a thread handle whether or
// not the thread ended; a POSIX thread must be joined or detached, so one that did
// not end in time is detached and frees what it owns when it ends.
#pragma once

#include <pthread.h>

namespace vek::platform {

using thread_handle = pthread_t;

// Starts fn(arg) on a new thread with a small stack. False when the system
// refuses (no thread is made).
bool thread_start(thread_handle* thread, void (*fn)(void*), void* arg) noexcept;
// Waits for a thread that has ended or is ending, and frees it.
void thread_join(thread_handle thread) noexcept;
// Lets a thread end on its own; its resources go when it ends.
void thread_detach(thread_handle thread) noexcept;

}  // namespace vek::platform
