// Removal and read-only marking over unlink, stat and chmod.
#include "platform/PathOps.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vek::platform {

int remove_file(const char* os_name) noexcept { return ::unlink(os_name); }

int make_read_only(const char* os_name) noexcept {
  struct stat st;
  if (::stat(os_name, &st) != 0) return -1;
  return ::chmod(os_name, st.st_mode & 07555);
}

}  // namespace vek::platform
