// The module lock and the per-thread list of module locks held.
#include "logman/ModuleLock.h"

#include <chrono>
#include <vector>

namespace vek::log {

LockWait CModuleLock::AcquireFor(uint64_t owner, uint32_t ms) {
  // A free lock is taken without the mutex (and without a clock reading).
  uint64_t expected = 0;
  if (m_owner.compare_exchange_strong(expected, owner)) return LockWait::kAcquired;
  std::unique_lock<std::mutex> guard(m_mutex);
  // Counted before the owner is tested again, so that a release that does not
  // see this waiter has already freed the lock for the test below.
  m_waiters.fetch_add(1);
  auto take = [&] {
    uint64_t free = 0;
    return m_owner.compare_exchange_strong(free, owner);
  };
  const bool taken = m_free.wait_for(guard, std::chrono::milliseconds(ms), take);
  m_waiters.fetch_sub(1);
  return taken ? LockWait::kAcquired : LockWait::kTimeout;
}

bool CModuleLock::Release(uint64_t owner) noexcept {
  uint64_t expected = owner;
  if (owner == 0 || !m_owner.compare_exchange_strong(expected, 0)) return false;
  if (m_waiters.load() != 0) {
    // Taking the mutex orders this notice after a waiter's test of the owner:
    // the waiter is either asleep on m_free or has not tested yet.
    { std::lock_guard<std::mutex> guard(m_mutex); }
    m_free.notify_one();
  }
  return true;
}

bool CModuleLock::IsHeldBy(uint64_t owner) const noexcept {
  return owner != 0 && m_owner.load(std::memory_order_relaxed) == owner;
}

namespace {

struct HeldLine {
  std::shared_ptr<CModuleLock> lock;
  uint64_t owner;
};

// Set once the thread's list is gone: lines written later in the thread's exit
// (or, for the main thread, during unload) are not tracked. Trivially destructible,
// so it stays readable to the end.
thread_local bool t_listGone = false;

// Releases, at thread exit, whatever the thread still holds.
struct HeldLineList {
  std::vector<HeldLine> lines;
  ~HeldLineList() {
    t_listGone = true;
    for (HeldLine& line : lines) line.lock->Release(line.owner);
  }
};

HeldLineList& thread_list() {
  thread_local HeldLineList list;
  return list;
}

}  // namespace

namespace held_lines {

void Add(const std::shared_ptr<CModuleLock>& lock, uint64_t owner) {
  if (t_listGone) return;
  thread_list().lines.push_back(HeldLine{lock, owner});
}

void Remove(const CModuleLock* lock, uint64_t owner) noexcept {
  if (t_listGone) return;
  std::vector<HeldLine>& lines = thread_list().lines;
  for (size_t i = lines.size(); i-- > 0;) {
    if (lines[i].lock.get() == lock && lines[i].owner == owner) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

}  // namespace held_lines

}  // namespace vek::log
