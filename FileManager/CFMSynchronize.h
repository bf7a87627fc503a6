// Internal: the lock objects of the file manager and the scope guard over one.
#pragma once

#include "Engine/Include/VekCS.h"

// An abstract lock: Lock tells whether the lock was taken.
class CFMSynchronize {
 public:
  CFMSynchronize() = default;
  CFMSynchronize(const CFMSynchronize&) = delete;
  CFMSynchronize& operator=(const CFMSynchronize&) = delete;
  virtual ~CFMSynchronize() = default;
  virtual bool Lock() = 0;
  virtual bool Unlock() = 0;
};

// A recursive in-process lock on a heap-allocated critical section.
class CFMCriticalSection : public CFMSynchronize {
 public:
  CFMCriticalSection();
  ~CFMCriticalSection() override;
  // Never fails: true.
  bool Lock() override;
  bool Unlock() override;

 private:
  CRITICAL_SECTION* m_cs;
};

// Takes a lock for a scope; a null lock, or one whose Lock gave false, is not
// released at the end. An exception from the release is swallowed.
class CFMLockGuard {
 public:
  explicit CFMLockGuard(CFMSynchronize* lock) : m_lock(lock), m_taken(lock != nullptr && lock->Lock()) {}
  ~CFMLockGuard() { Release(); }
  CFMLockGuard(const CFMLockGuard&) = delete;
  CFMLockGuard& operator=(const CFMLockGuard&) = delete;

  bool Taken() const noexcept { return m_taken; }
  void Release() noexcept {
    if (!m_taken) return;
    m_taken = false;
    try {
      m_lock->Unlock();
    } catch (...) {
    }
  }

 private:
  CFMSynchronize* m_lock;
  bool m_taken;
};
