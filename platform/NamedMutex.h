// Named mutexes shared by the threads of this process and by other processes of
// the user. As on Windows, a named mutex is owned by one thread at a time and is
// recursive for it; a thread that ends while it owns the mutex abandons it, and the
// next owner learns so from its wait. Across processes the owning process also
// holds an open-file-description lock on the mutex's file in the runtime folder,
// which the kernel drops when the process dies: a killed owner abandons the mutex
// the same way.
//
// Windows frees a named mutex with its last handle; here the file stays in the
// runtime folder, and the next creator that finds no live handle anywhere resets it,
// so a mutex left behind by ended processes starts out free and not abandoned.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/WaitResult.h"

namespace vek::platform {

struct NamedMutex;

// Creates the mutex called name (bytes, not empty; see object_file_name), not
// owned, or opens it when it exists, also in another process; *existed tells which.
// Returns null with errno set on failure: EINVAL for an empty name or a file that
// is no mutex, and the errors of open_runtime_dir.
NamedMutex* named_mutex_create(std::string_view name, bool* existed) noexcept;
// Opens an existing mutex. Null with ENOENT when no live handle of it exists.
NamedMutex* named_mutex_open(std::string_view name) noexcept;

// Waits at most timeout_ms on the monotonic clock (kWaitInfinite: no limit) until
// the calling thread owns the mutex. Its owner passes at once and holds it once more.
// kSignalled or kAbandoned: the caller owns it (kAbandoned: the previous owner
// thread or process ended while it owned the mutex). kTimeout: not owned.
// kFailed: a system call failed, or the holds would overflow.
WaitResult named_mutex_wait(NamedMutex* mutex, uint32_t timeout_ms) noexcept;
// Drops one hold of the calling thread; the mutex is free again when its holds
// reach 0. False, and nothing changes, when the calling thread does not own it.
bool named_mutex_release(NamedMutex* mutex) noexcept;
// Closes the handle. A thread that still owns the mutex keeps it until it ends,
// and then abandons it.
void named_mutex_close(NamedMutex* mutex) noexcept;

}  // namespace vek::platform
