// The module lock and the per-thread list of module locks held.
#include "logman/ModuleLock.h"

#include <chrono>
#include <vector>

namespace vek::log {

LockWait CModuleLock::AcquireFor(uint64_t owner, uint32_t ms) {
  std::unique_lock<std::mutex> guard(m_mutex);
  auto isFree = [this] { return m_owner.load(std::memory_order_relaxed) == 0; };
  // The free case needs no deadline (and no clock reading).
  if (!isFree() && !m_free.wait_for(guard, std::chrono::milliseconds(ms), isFree)) return LockWait::kTimeout;
  m_owner.store(owner, std::memory_order_relaxed);
  return LockWait::kAcquired;
}

bool CModuleLock::Release(uint64_t owner) noexcept {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (owner == 0 || m_owner.load(std::memory_order_relaxed) != owner) return false;
    m_owner.store(0, std::memory_order_relaxed);
  }
  m_free.notify_one();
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
