// Loads the library from the path given (which starts logging from the
// configuration it finds), writes one line through the default module, and
// unloads it. Exit code 0 when a default module existed, 3 when none, 2 on a
// load failure.
#include <dlfcn.h>

#include <cstdio>

#include "ILogModule.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  auto* modules = static_cast<ILogModule**>(dlsym(library, "g_VekLogModules"));
  int rc = 3;
  if (modules != nullptr && modules[VEKMOD_DEFAULT] != nullptr) {
    modules[VEKMOD_DEFAULT]->Print(llError, "helper", 1, "found");
    rc = 0;
  }
  dlclose(library);
  return rc;
}
