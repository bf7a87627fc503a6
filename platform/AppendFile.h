// Appending whole lines to a file that only the user may own, such as the error
// dump file, so that lines of several processes never mix.
#pragma once

#include <cstddef>

namespace vek::platform {

// Opens path for appending (created with mode 0600, a final symbolic link is
// refused, a FIFO never blocks), checks that it is a regular file owned by the
// effective user, writes data with one write() and closes it. Windows denied
// other writers meanwhile; here O_APPEND keeps each line whole, so no lock is
// taken. Returns false when the file was refused or not written in full.
bool append_private(const char* path, const void* data, size_t size) noexcept;

}  // namespace vek::platform
