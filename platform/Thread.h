// Thread-local slots, one-time initialisation and thread ids. Windows hands out
// thread-local indices and tells a library about every thread attach; here a slot
// is a pthread key whose destructor runs when a thread ends, and records are made
// on a thread's first need.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace vek::platform {

using tls_key = pthread_key_t;
using once_flag = pthread_once_t;
#define VEK_ONCE_INIT PTHREAD_ONCE_INIT

// The slot calls that can fail, as a table that tests replace to make them fail.
// Tests restore default_tls_calls() before they end.
struct TlsCalls {
  int (*create)(tls_key* key, void (*destructor)(void*));  // 0 on success
  int (*set)(tls_key key, const void* value);              // 0 on success
};
TlsCalls& tls_calls() noexcept;
const TlsCalls& default_tls_calls() noexcept;

// Allocates a slot whose destructor runs with the slot's value when a thread that
// holds a non-null value ends. False when no slot is left.
bool tls_create(tls_key* key, void (*destructor)(void*)) noexcept;
// Frees the slot; the values still held by live threads are left alone.
void tls_delete(tls_key key) noexcept;
// The calling thread's value, null when it has none.
void* tls_get(tls_key key) noexcept;
// Stores the calling thread's value; false when the store fails.
bool tls_set(tls_key key, const void* value) noexcept;

// Runs init exactly once per flag, however many threads arrive at once.
void run_once(once_flag* flag, void (*init)()) noexcept;

// The kernel's id of the calling thread.
uint32_t current_thread_id() noexcept;

}  // namespace vek::platform
