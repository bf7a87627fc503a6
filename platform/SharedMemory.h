// Named shared memory: a file in the runtime folder that every process of the user
// maps whole, MAP_SHARED. The creator is the handle that finds no live handle of the
// area anywhere (a new file, won with O_CREAT|O_EXCL, or one left behind by ended
// processes): it gets zero-filled memory and initialises it before any other
// process can map the area.
//
// Windows frees a named mapping with its last handle; here the file stays in the
// runtime folder, and the next creator that finds no live holder resets it to zeros.
// The content comes from other processes: callers treat what they read as hostile.
#pragma once

#include <cstdint>
#include <string_view>

namespace vek::platform {

struct SharedMemory;

// Runs on the creator's handle only, with the zero-filled area, while openers of
// the same name wait to map it.
using SharedMemoryInit = void (*)(void* base, uint64_t size, void* context);

// Creates the area called name (bytes, not empty; see object_file_name) with size
// bytes, or opens it when it exists, also in another process; *created tells which.
// An existing area is mapped only when it holds at least size bytes, and then its
// first size bytes. init (may be null) runs for a created area before this returns.
// Null with errno set on failure: EINVAL for an empty name, a size of 0 or an
// existing area that is smaller, and the errors of open_runtime_dir and mmap.
SharedMemory* shared_memory_create(std::string_view name, uint64_t size, SharedMemoryInit init, void* context,
                                   bool* created) noexcept;
// The mapped bytes and their number.
void* shared_memory_address(const SharedMemory* area) noexcept;
uint64_t shared_memory_size(const SharedMemory* area) noexcept;
// Unmaps the area and closes the handle.
void shared_memory_close(SharedMemory* area) noexcept;

}  // namespace vek::platform
