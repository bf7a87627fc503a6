// Writing a whole file that the library makes for itself, such as a dump file:
// only a regular file of the user's own is ever opened, written or replaced.
#pragma once

#include <cstddef>

namespace vek::platform {

enum class PrivateWrite {
  kWritten,    // the file holds exactly the bytes given
  kNotOpened,  // it could not be created or opened, or was refused; nothing changed
  kShort,      // it was opened but not written in full
};

// Creates path (an OS name) with mode 0600, or replaces the contents of the file
// there, and writes data to it. A final symbolic link is refused, a FIFO never
// blocks the open, and anything but a regular file owned by the effective user
// is left untouched: Windows gave the writer such a file by construction, here
// the folder may hold something else under the name. An existing file is
// truncated only after those checks.
PrivateWrite replace_private(const char* path, const void* data, size_t size) noexcept;

}  // namespace vek::platform
