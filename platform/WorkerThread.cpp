// The library's own threads over pthreads.
#include "platform/WorkerThread.h"

#include <new>

namespace vek::platform {
namespace {

// The workers do bounded work on heap data: a small stack keeps their address
// space cost low.
constexpr size_t kStackSize = 256 * 1024;

struct start_block {
  void (*fn)(void*);
  void* arg;
};

void* run(void* p) {
  start_block block = *static_cast<start_block*>(p);
  delete static_cast<start_block*>(p);
  block.fn(block.arg);
  return nullptr;
}

}  // namespace

bool thread_start(thread_handle* thread, void (*fn)(void*), void* arg) noexcept {
  auto* block = new (std::nothrow) start_block{fn, arg};
  if (block == nullptr) return false;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    delete block;
    return false;
  }
  pthread_attr_setstacksize(&attr, kStackSize);
  int rc = pthread_create(thread, &attr, &run, block);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete block;
    return false;
  }
  return true;
}

void thread_join(thread_handle thread) noexcept { pthread_join(thread, nullptr); }

void thread_detach(thread_handle thread) noexcept { pthread_detach(thread); }

}  // namespace vek::platform
