// The tidy-up workers: four threads that share the sixteen classes of one pass
// through an interlocked counter, and their stop within a deadline.
//
// A worker and the set share each worker's record; whichever lets go last frees
// it, so a worker that misses the stop deadline is detached and ends on its own
// without touching freed memory.
#include <atomic>
#include <new>

#include "Engine/Include/ILogModule.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Folders.h"
#include "platform/WorkerThread.h"
#include "runtime/FastMemState.h"

namespace vek::fastmem {
namespace {

constexpr int kWorkers = 4;
constexpr uint64_t kStopDeadlineNs = 500u * 1000000u;
// The class counter's value between passes: above the last class.
constexpr uint64_t kIdle = kClasses + 1;

struct worker {
  platform::CAutoResetEvent start;
  platform::CAutoResetEvent done;
  platform::CAutoResetEvent ended;
  // The shared class counter; null tells the worker to end.
  std::atomic<uint64_t*> counter{nullptr};
  std::atomic<int> refs{2};  // the set and the thread
  platform::thread_handle thread{};
};

// The worker set; changed only under the tidy-up section.
struct worker_set {
  worker* workers[kWorkers] = {};
  int count = 0;
  int pid = 0;  // a forked child has none of the threads
};

worker_set* g_set = nullptr;
uint64_t g_class_counter = kIdle;
std::atomic<int> g_live_workers{0};
std::atomic<void (*)()> g_exit_hook{nullptr};

void let_go(worker* w) noexcept {
  if (w->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete w;
}

void worker_main(void* arg) {
  auto* w = static_cast<worker*>(arg);
  while (w->start.Wait()) {
    uint64_t* counter = w->counter.load(std::memory_order_acquire);
    if (counter == nullptr) break;
    for (;;) {
      uint64_t cls = k_interlocked_inc(counter, 1);
      if (cls > static_cast<uint64_t>(kClasses)) break;
      tidy_class(static_cast<int>(cls));
    }
    w->done.Set();
  }
  if (void (*hook)() = g_exit_hook.load(std::memory_order_acquire)) hook();
  g_live_workers.fetch_sub(1, std::memory_order_relaxed);
  w->ended.Set();
  let_go(w);
}

worker* make_worker() noexcept {
  auto* w = new (std::nothrow) worker;
  if (w == nullptr) return nullptr;
  if (!w->start.Create() || !w->done.Create() || !w->ended.Create()) {
    delete w;
    return nullptr;
  }
  w->counter.store(&g_class_counter, std::memory_order_release);
  g_live_workers.fetch_add(1, std::memory_order_relaxed);
  if (!platform::thread_start(&w->thread, &worker_main, w)) {
    g_live_workers.fetch_sub(1, std::memory_order_relaxed);
    delete w;
    return nullptr;
  }
  return w;
}

// As many workers as the system gives, up to four.
worker_set* make_set() noexcept {
  auto* set = new (std::nothrow) worker_set;
  if (set == nullptr) return nullptr;
  set->pid = platform::process_id();
  while (set->count < kWorkers) {
    worker* w = make_worker();
    if (w == nullptr) break;
    set->workers[set->count++] = w;
  }
  return set;
}

// After a fork the child has the set but not its threads: forget it (its records
// stay allocated; the threads that own them live on in the parent only).
void forget_foreign_set() noexcept {
  if (g_set != nullptr && g_set->pid != platform::process_id()) {
    g_set = nullptr;
    g_live_workers.store(0, std::memory_order_relaxed);
  }
}

void log_problem() noexcept {
  if (ILogModule* log = log_module(VEKMOD_DEFAULT))
    log->Print(llTrace, "fastmem", 744, "%s", "Big problem is in fastmem!");
}

}  // namespace

void run_workers() noexcept {
  forget_foreign_set();
  if (g_set == nullptr) g_set = make_set();
  if (g_set == nullptr || g_set->count == 0) {
    // No thread could be made: this pass runs on the caller's thread.
    for (int c = 1; c <= kClasses; ++c) tidy_class(c);
    return;
  }
  __atomic_store_n(&g_class_counter, uint64_t{1}, __ATOMIC_RELEASE);
  bool problem = false;
  for (int i = 0; i < g_set->count; ++i) problem |= !g_set->workers[i]->start.Set();
  for (int i = 0; i < g_set->count; ++i) problem |= !g_set->workers[i]->done.Wait();
  if (problem) log_problem();
}

void stop_workers() noexcept {
  forget_foreign_set();
  worker_set* set = g_set;
  if (set == nullptr) return;
  g_set = nullptr;
  for (int i = 0; i < set->count; ++i) {
    set->workers[i]->counter.store(nullptr, std::memory_order_release);
    set->workers[i]->start.Set();
  }
  const uint64_t deadline = platform::monotonic_ns() + kStopDeadlineNs;
  for (int i = 0; i < set->count; ++i) {
    worker* w = set->workers[i];
    if (w->ended.WaitUntil(deadline)) {
      platform::thread_join(w->thread);
    } else {
      platform::thread_detach(w->thread);
    }
    let_go(w);
  }
  delete set;
}

int worker_count() noexcept { return g_live_workers.load(std::memory_order_relaxed); }

void set_worker_exit_hook(void (*hook)()) noexcept { g_exit_hook.store(hook, std::memory_order_release); }

}  // namespace vek::fastmem
