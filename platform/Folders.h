// The folders the library looks up (executable, own module, XDG, temporary,
// all-users) and the safe creation and removal of the folders it makes itself.
// Paths are operating-system bytes; converting them to UTF-16 is the caller's job.
#pragma once

#include <sys/types.h>

#include <string>

namespace vek::platform {

// Every lookup returns an absolute path without a trailing '/' (the root stays
// "/"), with '\' read as a separator, or an empty string when there is none.
// Environment values that are not absolute are ignored, as the XDG rules ask.

// The running executable, from /proc/self/exe.
std::string executable_file();
// The file of the module (shared object or executable) that holds address, from
// dladdr; made absolute when the loader recorded a relative name.
std::string module_file(const void* address);
// The first absolute value of TMPDIR, TEMP, TMP; else "/tmp".
std::string temp_folder();
// $XDG_CONFIG_HOME, else $HOME/.config (roaming application data on Windows).
std::string user_config_folder();
// $XDG_DATA_HOME, else $HOME/.local/share (local application data on Windows).
std::string user_data_folder();
// $XDG_PICTURES_DIR, else the XDG_PICTURES_DIR line of
// user_config_folder()/user-dirs.dirs, else $HOME/Pictures.
std::string user_pictures_folder();
// $VANTREL_COMMON_DIR, else /var/lib/vantrel: the all-users data folder. It
// belongs to the system (created at installation), never to one user.
std::string common_data_folder();

// Creates every missing level of an absolute path with mode (subject to the
// umask); levels that exist are taken as they are. True when path is a folder
// afterwards.
bool make_folders(const std::string& path, mode_t mode);

// Opens the folder name inside the folder open as parent (AT_FDCWD for a path),
// creating it with mode 0700 when it is missing. The result is accepted only
// when it is a real folder, not a symbolic link, owned by the effective user.
// Returns an O_CLOEXEC descriptor and sets *created, or -1 with errno set
// (ELOOP/ENOTDIR for a link or a file, EPERM for a foreign owner).
int open_private_folder(int parent, const char* name, bool* created);

// Opens an existing folder name inside parent without following a link, and
// only when the effective user owns it. Returns a descriptor or -1.
int open_own_folder(int parent, const char* name);

// Deletes everything below the folder open as dirfd: files and links are
// unlinked (a link is never followed), sub-folders emptied the same way and
// removed, at most max_depth levels down. Entries whose name begins with '.'
// stay, and so does everything that cannot be removed. dirfd stays open.
// Returns true when the folder is empty of everything it was asked to remove.
bool empty_folder(int dirfd, int max_depth);

// The bound empty_folder is used with: deeper trees are left in place.
inline constexpr int kMaxRemoveDepth = 64;

// True when path names a folder (following links).
bool is_folder(const char* path) noexcept;

// Opens the folder base (links followed: the caller chose it), then each of the
// count level names below it with open_private_folder. True when every level
// is a private folder afterwards; *created tells whether the last was made now.
bool make_private_path(const char* base, const char* const* levels, int count, bool* created) noexcept;

// Walks base and the level names again, accepting only folders of the user and
// no links, empties the last level with empty_folder and removes it. The levels
// above it stay. Does nothing when any level is missing or refused.
void remove_private_path(const char* base, const char* const* levels, int count) noexcept;

// Opens path (a link in it is followed: the caller named it) and empties it with
// empty_folder; does nothing when it is not a folder.
void empty_folder_path(const char* path) noexcept;

// The calling process's id.
int process_id() noexcept;

}  // namespace vek::platform
