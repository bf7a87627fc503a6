// POSIX implementation of the process identity and memory figures.
#include "platform/ProcessInfo.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/Thread.h"

namespace vek::platform {

namespace {

// Ids are cached; fork gives the child new ones, so every cache is keyed by a
// generation that the child side of fork advances.
std::atomic<uint32_t> g_forkGeneration{1};

void on_fork_child() noexcept { g_forkGeneration.fetch_add(1, std::memory_order_relaxed); }

uint32_t fork_generation() noexcept {
  static const int registered = pthread_atfork(nullptr, nullptr, &on_fork_child);
  (void)registered;
  return g_forkGeneration.load(std::memory_order_relaxed);
}

}  // namespace

uint32_t current_process_id() noexcept {
  static std::atomic<uint64_t> cache{0};  // generation << 32 | pid
  uint64_t generation = fork_generation();
  uint64_t cached = cache.load(std::memory_order_relaxed);
  if ((cached >> 32) == generation) return static_cast<uint32_t>(cached);
  uint32_t pid = static_cast<uint32_t>(getpid());
  cache.store(generation << 32 | pid, std::memory_order_relaxed);
  return pid;
}

uint32_t cached_thread_id() noexcept {
  thread_local uint32_t generation = 0;
  thread_local uint32_t tid = 0;
  uint32_t now = fork_generation();
  if (generation != now) {
    tid = current_thread_id();
    generation = now;
  }
  return tid;
}

std::string executable_path() {
  std::string path(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      return path;
    }
    if (path.size() >= (1u << 20)) return std::string();
    path.resize(path.size() * 2);
  }
}

uint64_t committed_private_bytes() noexcept {
  int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[256];
  ssize_t n = read(fd, text, sizeof(text) - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  // Fields: size resident shared text lib data dt, in pages; "data" is the sixth.
  const char* p = text;
  for (int field = 0; field < 5; ++field) {
    while (*p != '\0' && *p != ' ') ++p;
    while (*p == ' ') ++p;
  }
  if (*p < '0' || *p > '9') return 0;
  uint64_t pages = std::strtoull(p, nullptr, 10);
  long pageSize = sysconf(_SC_PAGESIZE);
  return pages * static_cast<uint64_t>(pageSize > 0 ? pageSize : 4096);
}

}  // namespace vek::platform
