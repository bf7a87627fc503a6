// Opening files by their OS name: descriptors and buffered streams, and the file
// status.
//
// Windows never hands a file to a child process unless asked and refuses to open
// a folder as a file; Linux does both. Every open here is close-on-exec, and a
// folder is refused with EISDIR after the open (nothing was created or truncated).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>

namespace vek::platform {

// open(2) with O_CLOEXEC added. Returns the descriptor, or -1 with errno set.
int open_file(const char* os_name, int flags, mode_t perm) noexcept;

// A buffered stream in a standard mode: 'r', 'w' or 'a', then '+' and 'b' in any
// order, each at most once ('b' changes nothing here). Characters other than
// r, w, a, + and b are dropped first, so the other runtime's extensions (such as
// 't' or ",ccs=") are accepted and mean nothing. Created files get 0666 before
// the umask, as fopen gives. Null with errno set on failure (EINVAL for a mode
// that is not one of those).
FILE* open_stream(const char* os_name, const char* mode) noexcept;

// The open(2) flags of a mode that open_stream accepts; -1 for any other mode.
int stream_mode_flags(const char* mode) noexcept;

// A stream over an open descriptor whose open(2) flags were flags; on failure fd
// is closed and null returned with errno set.
FILE* stream_on_descriptor(int fd, int flags) noexcept;

// stat(2) of a name. 0, or -1 with errno set.
int stat_file(const char* os_name, struct stat* st) noexcept;

}  // namespace vek::platform
