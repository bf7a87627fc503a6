// The processor: cpuid for the 16-byte compare-and-exchange, the affinity mask and
// the sysfs topology for the core count.
#include "platform/Processor.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace vek::platform {
namespace {

// The largest affinity mask asked for before giving up (CPUs).
constexpr int kMaxCpus = 1 << 18;

// One id file of a CPU's topology as a number; -1 when it is missing or unreadable.
long read_topology_id(const char* root, int cpu, const char* name) noexcept {
  char path[512];
  int n = std::snprintf(path, sizeof path, "%s/cpu%d/topology/%s", root, cpu, name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return -1;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[32];
  ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return -1;
  text[got] = 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  return end != text ? value : -1;
}

struct core_key {
  long package;
  long die;
  long core;  // -1: unknown, the CPU is a core of its own
  int cpu;
};

int compare_keys(const void* a, const void* b) noexcept {
  const core_key& x = *static_cast<const core_key*>(a);
  const core_key& y = *static_cast<const core_key*>(b);
  if (x.package != y.package) return x.package < y.package ? -1 : 1;
  if (x.die != y.die) return x.die < y.die ? -1 : 1;
  if (x.core != y.core) return x.core < y.core ? -1 : 1;
  return x.cpu < y.cpu ? -1 : (x.cpu > y.cpu ? 1 : 0);
}

bool same_core(const core_key& x, const core_key& y) noexcept {
  return x.core >= 0 && x.package == y.package && x.die == y.die && x.core == y.core;
}

// Counts over a filled key array (sorted here).
int count_keys(core_key* keys, int n) noexcept {
  std::qsort(keys, static_cast<size_t>(n), sizeof(core_key), &compare_keys);
  int cores = 0;
  for (int i = 0; i < n; ++i) {
    if (i == 0 || !same_core(keys[i - 1], keys[i])) ++cores;
  }
  return cores;
}

void fill_key(core_key& key, const char* root, int cpu) noexcept {
  key.cpu = cpu;
  key.core = read_topology_id(root, cpu, "core_id");
  key.package = read_topology_id(root, cpu, "physical_package_id");
  key.die = read_topology_id(root, cpu, "die_id");
}

const char* root_or_default(const char* root) noexcept {
  return root != nullptr ? root : "/sys/devices/system/cpu";
}

}  // namespace

bool cpu_has_cas16() noexcept {
#if defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  return (c & bit_CMPXCHG16B) != 0;
#else
  return false;
#endif
}

int count_cores_of(const int* cpus, int n, const char* topologyRoot) noexcept {
  if (n <= 0) return 0;
  auto* keys = static_cast<core_key*>(std::malloc(static_cast<size_t>(n) * sizeof(core_key)));
  if (keys == nullptr) return n;
  const char* root = root_or_default(topologyRoot);
  for (int i = 0; i < n; ++i) fill_key(keys[i], root, cpus[i]);
  int cores = count_keys(keys, n);
  std::free(keys);
  return cores;
}

core_count count_cores(const char* topologyRoot) noexcept {
  // The kernel refuses a mask smaller than its own with EINVAL: grow until it fits.
  for (int cpus = 1024; cpus <= kMaxCpus; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return {core_count_status::no_memory, 0, 0};
    size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    if (::sched_getaffinity(0, size, set) != 0) {
      int error = errno;
      CPU_FREE(set);
      if (error == EINVAL) continue;
      return {core_count_status::failed, 0, error};
    }
    int n = CPU_COUNT_S(size, set);
    auto* keys = static_cast<core_key*>(std::malloc(static_cast<size_t>(n > 0 ? n : 1) * sizeof(core_key)));
    if (keys == nullptr) {
      CPU_FREE(set);
      return {core_count_status::no_memory, 0, 0};
    }
    const char* root = root_or_default(topologyRoot);
    int k = 0;
    for (int cpu = 0; cpu < cpus && k < n; ++cpu) {
      if (CPU_ISSET_S(cpu, size, set)) fill_key(keys[k++], root, cpu);
    }
    CPU_FREE(set);
    int cores = count_keys(keys, k);
    std::free(keys);
    return {core_count_status::ok, cores, 0};
  }
  return {core_count_status::failed, 0, EINVAL};
}

}  // namespace vek::platform
