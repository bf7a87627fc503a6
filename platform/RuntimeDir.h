// The per-user runtime folder that holds the files of named mutexes, events and
// shared memory, and the escaping of object names into file names inside it.
// Windows keeps named objects in the kernel's namespace of the session; here each
// is a small file in a folder only its user can reach.
#pragma once

#include <string>
#include <string_view>

namespace vek::platform {

// $VANTREL_RUNTIME_DIR, else $XDG_RUNTIME_DIR/vantrel, else /tmp/vantrel-<uid>.
// Values that are not absolute paths are ignored; '\' counts as a separator.
std::string runtime_dir_path();

// Opens the runtime folder, creating it with mode 0700 when it is missing (and the
// missing levels above it, also 0700). The folder is accepted only when it is a
// real folder, not a symbolic link, owned by the effective user and with no access
// for group or others. Returns an O_CLOEXEC descriptor, or -1 with errno: ELOOP for
// a link, ENOTDIR for something else than a folder, EPERM for a foreign owner,
// EACCES for a folder others may enter.
int open_runtime_dir() noexcept;

// The file name of the object called name (its bytes, any value) of the given kind
// ("mutex", "event", "shm"): the kind, a '.', then the name with every byte other
// than A-Z, a-z, 0-9, '-', '_' and '.' written as '%' and two upper-case hex digits.
// When that is longer than kMaxEscapedName, a prefix of it is kept (never cutting an
// escape) followed by '~' and 16 hex digits of a 64-bit hash of the whole name; a
// short name never holds '~', so the two forms cannot meet. The result is one
// path component of at most 255 bytes that never starts with '.'. Names compare
// by their bytes: case matters, as it does for Windows object names. Each kind has
// names of its own, where Windows gives all kinds one namespace.
std::string object_file_name(std::string_view kind, std::string_view name);

inline constexpr size_t kMaxEscapedName = 200;

}  // namespace vek::platform
