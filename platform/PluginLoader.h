// Loading a plug-in library at run time and looking up its entry points.
//
// Windows falls back to the normal search order when a library is not found by
// path; here a plug-in is loaded by absolute path only, so that no library of the
// same name elsewhere (the current folder, LD_LIBRARY_PATH) can stand in for it.
#pragma once

namespace vek::platform {

// Loads the shared object at path (absolute) with all its symbols bound now and
// kept local. Null for a relative path or when it cannot be loaded.
void* load_plugin(const char* path) noexcept;
// The address of the entry point name, or null.
void* plugin_symbol(void* plugin, const char* name) noexcept;
// Unloads a plug-in returned by load_plugin; null does nothing.
void free_plugin(void* plugin) noexcept;

}  // namespace vek::platform
