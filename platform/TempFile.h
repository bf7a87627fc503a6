// Unique temporary files that the library creates for itself.
//
// Windows makes a temporary name from a prefix and a counter and creates the file;
// here the name takes random hex digits, and the file is created with
// O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600, so an existing file or a planted link
// is never opened instead.
#pragma once

#include <string>

namespace vek::platform {

// Creates a new empty file folder/<prefix><8 hex digits>.tmp and stores its path
// in out. folder is an OS path without a trailing '/' ("" means "."). True on
// success; false with errno set when no file could be made (after several names).
bool make_temp_file(const std::string& folder, const char* prefix, std::string& out) noexcept;

}  // namespace vek::platform
