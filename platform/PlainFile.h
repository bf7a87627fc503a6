// Plain files as the file manager uses them: opens under share modes, byte-range
// locks, renames that never replace, whole-file copies, access tests, file kinds
// and the open-file limit.
//
// Windows refuses an open that conflicts with the share modes in force, refuses to
// rename an open file and to open a folder as a file; Linux does none of this.
// Here every open holds open-file-description read locks on marker bytes far above
// any data: one for reading, one for writing, one for denying readers, one for
// denying writers. A new open first takes its own markers, then looks for the
// markers that refuse it (the opposite kind, held by any other open description):
// taking before looking means two racing opens can both be refused, never both
// let in. The kernel drops the markers when the last descriptor of the open closes
// or the process dies, and they hold between two opens of one process as between
// processes. Locks of other programs on the file are not looked at.
//
// Read-only files: Windows refuses to write a file with the read-only attribute,
// even for an administrator; here a regular file without any write bit in its mode
// is read-only for root too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vek::platform {

// The OS form of a library path: a leading '|' (the root marker of file-manager
// paths, never part of a name) dropped, '\' read as '/', then the lossless
// file-name codec.
std::string os_path(std::u16string_view path);

struct plain_open_mode {
  bool write = false;       // read and write access (every open may read)
  bool create = false;      // create a missing file (0666 before the umask)
  bool truncate = false;    // empty an existing file, once the share check has passed
  bool append = false;      // every write goes to the end
  bool deny_read = false;   // others may not read meanwhile
  bool deny_write = false;  // others may not write meanwhile
};

// Opens os_name. Returns a close-on-exec descriptor, or -1 with errno set; EACCES
// when the share modes in force refuse the open, for a folder, and for write
// access to a read-only file. Nothing is truncated when the open is refused.
int open_plain(const char* os_name, const plain_open_mode& mode) noexcept;
// A second, independent open of the file behind fd (found through /proc, so a
// rename meanwhile does not matter), under the same share rules; never creates or
// truncates.
int reopen_plain(int fd, const plain_open_mode& mode) noexcept;
// A buffered stream over a descriptor of open_plain; fd is closed on failure.
FILE* stream_plain(int fd) noexcept;
// True when an open of this library, in any process, holds the file os_name.
bool plain_in_use(const char* os_name) noexcept;
// The same for the file behind fd (any descriptor that can be opened again through
// /proc, an O_PATH one included).
bool plain_fd_in_use(int fd) noexcept;

// Windows locks a byte range for one handle against every other; here the lock is
// an open-file-description lock (advisory: it stops other locks, not reads). It is
// exclusive on a descriptor open for writing and shared on a read-only one, which
// can hold no other kind. Locks never reach the share markers. length 0 locks
// nothing. 0, or -1 with errno (EACCES when another open holds an overlapping lock).
int lock_plain(int fd, uint64_t start, uint64_t length) noexcept;
int unlock_plain(int fd, uint64_t start, uint64_t length) noexcept;

// Renames from to to and never replaces: -1 with EEXIST when to exists, EACCES
// when from is open (see plain_in_use).
int rename_plain(const char* from, const char* to) noexcept;
// Copies content and permission bits of from over to (created when missing). The
// source is opened denying writers, the destination exclusively, so a copy onto
// itself or onto an open file is refused (EACCES) before anything is emptied.
int copy_plain(const char* from, const char* to) noexcept;
// access(2) for the effective user with the read-only rule above. amode is 0, 2,
// 4 or 6 (existence, write, read, both); any other value gives EINVAL.
int access_plain(const char* os_name, int amode) noexcept;
// 0 when nothing of that name exists, 1 for a file (anything but a folder), 2 for
// a folder; links are followed.
int plain_kind(const char* os_name) noexcept;
// mkdir with 0777 before the umask. 0, or -1 with errno.
int make_plain_folder(const char* os_name) noexcept;
// The size of the file behind fd, or -1 with errno.
int64_t plain_size(int fd) noexcept;

// Raises the soft limit of open descriptors to at least count, within the hard
// limit; never lowers it.
void raise_open_file_limit(unsigned count) noexcept;

}  // namespace vek::platform
