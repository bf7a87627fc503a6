// The current folder held as an O_PATH descriptor.
#include "platform/CurrentFolder.h"

#include <fcntl.h>
#include <unistd.h>

namespace vek::platform {

int hold_current_folder() noexcept { return ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC); }

int return_to_folder(int held) noexcept { return ::fchdir(held); }

void release_folder(int held) noexcept {
  if (held >= 0) ::close(held);
}

}  // namespace vek::platform
