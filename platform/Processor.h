// The processor: its 16-byte compare-and-exchange, and the number of cores this
// process may run on. Windows lists the cores of the machine; here they are the
// distinct cores of the CPUs in the process's affinity mask, grouped by the
// topology in sysfs, so hyper-threads of one core count once.
#pragma once

namespace vek::platform {

// Whether the processor has the 16-byte compare-and-exchange (cmpxchg16b).
bool cpu_has_cas16() noexcept;

enum class core_count_status {
  ok,
  no_memory,  // the affinity mask could not be allocated
  failed,     // the affinity query failed; error holds its errno
};

struct core_count {
  core_count_status status;
  int cores;  // valid with ok
  int error;  // errno with failed
};

// Counts the cores of the CPUs the calling thread may run on, reading each CPU's
// package and core ids below topologyRoot (null: /sys/devices/system/cpu). A CPU
// whose ids cannot be read counts as a core of its own.
core_count count_cores(const char* topologyRoot = nullptr) noexcept;

// The same over a given list of CPU numbers (tests feed a topology tree of their
// own through this).
int count_cores_of(const int* cpus, int n, const char* topologyRoot) noexcept;

}  // namespace vek::platform
