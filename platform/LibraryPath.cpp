// dladdr-based lookup of the library's own file.
#include "platform/LibraryPath.h"

#include <dlfcn.h>

#include "platform/ProcessInfo.h"

namespace vek::platform {

std::string library_path() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&library_path), &info) == 0 || info.dli_fname == nullptr ||
      info.dli_fname[0] == '\0') {
    return std::string();
  }
  std::string path = info.dli_fname;
  // The main program reports its name as given on the command line.
  if (path.find('/') == std::string::npos) return executable_path();
  return path;
}

}  // namespace vek::platform
