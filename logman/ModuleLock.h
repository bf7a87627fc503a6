// The lock that makes the lines of one module follow each other whole.
//
// A binary lock that knows which thread record holds it: a thread never waits on
// a line it holds itself, only the holder releases it, and a thread that ends
// while it holds one gives it back (see HeldLines).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vek::log {

enum class LockWait { kAcquired, kTimeout, kFailed };

class CModuleLock {
 public:
  CModuleLock() = default;
  CModuleLock(const CModuleLock&) = delete;
  CModuleLock& operator=(const CModuleLock&) = delete;

  // Waits up to ms milliseconds for the lock on behalf of owner (non-zero).
  LockWait AcquireFor(uint64_t owner, uint32_t ms);
  // Releases the lock when owner holds it; returns whether it did.
  bool Release(uint64_t owner) noexcept;
  bool IsHeldBy(uint64_t owner) const noexcept;

 private:
  std::mutex m_mutex;  // only for waiting: taking and giving back a free lock is one atomic step
  std::condition_variable m_free;
  // The holder's token, 0 when free. IsHeldBy reads it without ordering, where only
  // the owner's own value can match (a thread asks about its own records).
  std::atomic<uint64_t> m_owner{0};
  std::atomic<uint32_t> m_waiters{0};  // threads inside the slow wait of AcquireFor
};

// Module locks the calling thread holds, so that they are released when the
// thread ends in the middle of a line.
namespace held_lines {
void Add(const std::shared_ptr<CModuleLock>& lock, uint64_t owner);
void Remove(const CModuleLock* lock, uint64_t owner) noexcept;
}  // namespace held_lines

}  // namespace vek::log
