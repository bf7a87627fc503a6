// The loaded object that holds an address, unload handlers, and the immediate
// process exit. Windows names a library by its module handle; here the handle is
// the base address at which the loader mapped the library, found with dladdr.
#pragma once

namespace vek::platform {

// Base address of the loaded object (shared library or program) that holds addr,
// or null when no loaded object holds it.
const void* module_of(const void* addr) noexcept;
// Full path of that object as the loader knows it, or null; valid while it stays loaded.
const char* module_file_name(const void* addr) noexcept;

// Registers fn(arg) to run when this library unloads, at process exit and at the
// last dlclose alike, in reverse order of registration. False when no room is left.
bool at_unload(void (*fn)(void*), void* arg) noexcept;

// Ends the process at once with code: no exit handlers, no flushing of streams.
[[noreturn]] void exit_now(int code) noexcept;

}  // namespace vek::platform
