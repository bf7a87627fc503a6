// Plug-in loading with the dynamic loader, by absolute path only.
#include "platform/PluginLoader.h"

#include <dlfcn.h>

namespace vek::platform {

void* load_plugin(const char* path) noexcept {
  if (path == nullptr || path[0] != '/') return nullptr;
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* plugin_symbol(void* plugin, const char* name) noexcept {
  return plugin != nullptr && name != nullptr ? dlsym(plugin, name) : nullptr;
}

void free_plugin(void* plugin) noexcept {
  if (plugin != nullptr) dlclose(plugin);
}

}  // namespace vek::platform
