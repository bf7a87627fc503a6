// Identity and figures of the running process: ids, executable path, memory.
#pragma once

#include <cstdint>
#include <string>

namespace vek::platform {

// Process id of the caller, cached (a forked child sees its own).
uint32_t current_process_id() noexcept;

// Kernel thread id of the calling thread, cached per thread for hot paths (a
// forked child sees its own).
uint32_t cached_thread_id() noexcept;

// Full path of the running executable, read from /proc/self/exe (links resolved
// by the kernel); empty when it cannot be read.
std::string executable_path();

// Private memory committed by the process, in bytes: the data and stack figure of
// /proc/self/statm (Windows sums committed private regions; Linux keeps that figure
// per process). 0 when it cannot be read.
uint64_t committed_private_bytes() noexcept;

}  // namespace vek::platform
