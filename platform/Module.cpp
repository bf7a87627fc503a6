// Loaded objects through dladdr, unload handlers through the C++ runtime's
// per-object exit list, and _exit.
#include "platform/Module.h"

#include <dlfcn.h>
#include <unistd.h>

// The C++ runtime's registration of handlers per loaded object: they run at exit,
// or when the object that __dso_handle names is unloaded by dlclose.
extern "C" int __cxa_atexit(void (*fn)(void*), void* arg, void* dso);
extern "C" void* __dso_handle;

namespace vek::platform {

const void* module_of(const void* addr) noexcept {
  Dl_info info;
  return dladdr(addr, &info) != 0 ? info.dli_fbase : nullptr;
}

const char* module_file_name(const void* addr) noexcept {
  Dl_info info;
  return dladdr(addr, &info) != 0 ? info.dli_fname : nullptr;
}

bool at_unload(void (*fn)(void*), void* arg) noexcept { return __cxa_atexit(fn, arg, &__dso_handle) == 0; }

void exit_now(int code) noexcept { ::_exit(code); }

}  // namespace vek::platform
