// Thread-local slots, one-time initialisation and thread ids on POSIX threads.
#include "platform/Thread.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace vek::platform {
namespace {
// Puts thread slots, one-time calls and thread ids directly on pthreads and the gettid system
// call. Creating and setting a slot go through the replaceable g_calls, but reading and deleting
// do not, so a replacement that reports success must still leave a real pthread key.
constexpr TlsCalls kDefault = {&pthread_key_create, &pthread_setspecific};
TlsCalls g_calls = kDefault;
}  // namespace

// A reference to the one process-wide table, which has no lock.
TlsCalls& tls_calls() noexcept { return g_calls; }
const TlsCalls& default_tls_calls() noexcept { return kDefault; }

bool tls_create(tls_key* key, void (*destructor)(void*)) noexcept {
  return g_calls.create(key, destructor) == 0;
}
void tls_delete(tls_key key) noexcept { pthread_key_delete(key); }
void* tls_get(tls_key key) noexcept { return pthread_getspecific(key); }
bool tls_set(tls_key key, const void* value) noexcept { return g_calls.set(key, value) == 0; }

void run_once(once_flag* flag, void (*init)()) noexcept { pthread_once(flag, init); }

uint32_t current_thread_id() noexcept { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

}  // namespace vek::platform
