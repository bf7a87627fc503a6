// Removal and read-only marking of one file by name.
//
// Windows keeps a read-only attribute; here read-only is a file without any write
// bit in its mode (PlainFile.h gives the access rule that goes with it).
#pragma once

namespace vek::platform {

// unlink(2): removes a file or a link, never a folder. 0, or -1 with errno.
int remove_file(const char* os_name) noexcept;
// Clears every write bit of the mode (links are followed). 0, or -1 with errno.
int make_read_only(const char* os_name) noexcept;

}  // namespace vek::platform
