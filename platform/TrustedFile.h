// Opening a file for reading only when no other user can have written it: the
// way configuration files that steer the library are read.
#pragma once

#include <cstdio>

namespace vek::platform {

// Opens path (UTF-8; '\' counts as a separator) for reading in binary mode when it
// is a regular file owned by the effective user or by root, writable by neither
// group nor others, in a folder that is owned by the effective user or by root
// and writable by neither group nor others. Returns null otherwise (errno EACCES
// for a refused file). Windows checks nothing of the kind; here a file that
// another user could have planted or changed is treated as absent.
FILE* fopen_trusted_read(const char* path);

}  // namespace vek::platform
