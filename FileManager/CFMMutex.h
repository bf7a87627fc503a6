// Internal: the named mutexes of the file manager: the per-file mutex that a
// stream owns while it locks its file, and the CFMMutex lock object.
//
// A per-file mutex is named after the file's full name with every '\' and '/'
// written as '@' (both are separators here), so that a second process that locks
// the same file meets the same mutex. Names keep their case.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "FileManager/CFMSynchronize.h"
#include "platform/NamedMutex.h"

// Every wait on a file manager mutex, in milliseconds.
inline constexpr uint32_t kFMMutexWaitMs = 1000;

// The named-mutex calls, replaceable by tests (restore the defaults after).
struct FileMutexCalls {
  vek::platform::NamedMutex* (*create)(std::string_view name, bool* existed);
  vek::platform::WaitResult (*wait)(vek::platform::NamedMutex* mutex, uint32_t timeout_ms);
  bool (*release)(vek::platform::NamedMutex* mutex);
  void (*close)(vek::platform::NamedMutex* mutex);
};
FileMutexCalls& file_mutex_calls() noexcept;
const FileMutexCalls& default_file_mutex_calls() noexcept;

// The mutex name of a file's full name.
std::u16string FileMutexName(std::u16string_view fullName);

// One per-file mutex as the manager hands it out (the mutex of a lock record).
// It is shared by counting: the stream that locks the file holds one reference,
// and a validator that waits for it takes one of its own under the file-register
// lock, so an unlock on another thread never closes the mutex under a waiter.
class CFileMutex {
 public:
  // Creates or opens the mutex of fullName (not owned); FILE_CANTCREATE_MUTEX_ERR
  // when the platform gives none.
  static CFileMutex* Create(std::u16string_view fullName);

  void Retain() noexcept { m_refs.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; the last closes the mutex and deletes this object.
  void Close() noexcept;

  // Waits at most kFMMutexWaitMs. True only when the mutex was signalled: an
  // abandoned mutex is given up again at once (so that it does not stay with this
  // thread) and counts as not obtained, as do a time-out and a failure.
  bool Wait() noexcept;
  // False when the calling thread does not own the mutex.
  bool Release() noexcept;

 private:
  explicit CFileMutex(vek::platform::NamedMutex* mutex) noexcept : m_mutex(mutex) {}
  ~CFileMutex() = default;

  vek::platform::NamedMutex* m_mutex;
  std::atomic<uint32_t> m_refs{1};
};

// A named mutex as a lock object: Lock waits at most kFMMutexWaitMs.
class CFMMutex : public CFMSynchronize {
 public:
  // Creates or opens the mutex called name; FILE_CANTCREATE_MUTEX_ERR when the
  // platform gives none.
  explicit CFMMutex(std::u16string name);
  // Closes the handle.
  ~CFMMutex() override;

  // True when the mutex was signalled; abandoned (given up again at once), timed
  // out or failed: FILE_CANTRELEASE_MUTEX_ERR.
  bool Lock() override;
  // A release the platform refuses (the caller does not own the mutex):
  // FILE_CANTRELEASE_MUTEX_ERR.
  bool Unlock() override;

  const std::u16string& Name() const noexcept { return m_name; }

 private:
  std::u16string m_name;
  vek::platform::NamedMutex* m_mutex;
};
