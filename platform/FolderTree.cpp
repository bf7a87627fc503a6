// Held folders over openat, fdopendir and unlinkat; the read-only rule over fstat
// and chmod through the descriptor's /proc name, so a mode change never follows a
// link that replaced the entry meanwhile.
#include "platform/FolderTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/PlainFile.h"

namespace vek::platform {
namespace {

bool read_only(const struct stat& st) noexcept { return (st.st_mode & 0222) == 0; }

// Adds the owner's write bit to the object behind an O_PATH descriptor.
int add_owner_write(int pathFd, const struct stat& st) noexcept {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", pathFd);
  return ::chmod(proc, (st.st_mode & 07777) | S_IWUSR);
}

// Checks the entry under the read-only rule and, with force, lifts it; kind is
// S_IFREG or S_IFDIR, the kind the removal expects. 0, or -1 with errno.
int prepare_removal(int dirFd, const char* name, mode_t kind, bool force) noexcept {
  const int fd = ::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  int result = ::fstat(fd, &st);
  if (result == 0) {
    const mode_t type = st.st_mode & S_IFMT;
    if (kind == S_IFDIR && type != S_IFDIR) {
      errno = ENOTDIR;
      result = -1;
    } else if (kind != S_IFDIR && type == S_IFDIR) {
      errno = EISDIR;
      result = -1;
    } else if (type == S_IFREG && plain_fd_in_use(fd)) {
      // Windows refuses to remove a file that is open; an open of this library in
      // any process holds its share markers.
      errno = EACCES;
      result = -1;
    } else if (type == S_IFREG || type == S_IFDIR) {
      if (read_only(st)) {
        if (!force) {
          errno = EACCES;
          result = -1;
        } else {
          result = add_owner_write(fd, st);
        }
      }
    }
  }
  const int err = errno;
  ::close(fd);
  errno = err;
  return result;
}

// The folder and the last name of os_name (trailing '/' dropped).
bool split(const char* os_name, std::string& folder, std::string& leaf) {
  std::string path(os_name != nullptr ? os_name : "");
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t cut = path.rfind('/');
  if (cut == std::string::npos) {
    folder.assign(1, '.');
    leaf = path;
  } else {
    folder = cut == 0 ? "/" : path.substr(0, cut);
    leaf = path.substr(cut + 1);
  }
  if (leaf.empty() || leaf == "." || leaf == "..") {
    errno = leaf.empty() ? ENOENT : EINVAL;
    return false;
  }
  return true;
}

}  // namespace

held_folder::~held_folder() {
  if (m_fd >= 0) ::close(m_fd);
}

bool held_folder::open(const char* os_name) noexcept {
  if (m_fd >= 0) ::close(m_fd);
  // A path descriptor: the *at calls need only search permission, and the
  // listing opens the folder for reading on its own.
  m_fd = ::open(os_name, O_PATH | O_DIRECTORY | O_CLOEXEC);
  return m_fd >= 0;
}

bool held_folder::open_sub(const held_folder& parent, const std::string& name) noexcept {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = ::openat(parent.m_fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return m_fd >= 0;
}

bool held_folder::open_parent_of(const char* os_name, std::string& leaf) noexcept {
  std::string folder;
  if (!split(os_name, folder, leaf)) return false;
  return open(folder.c_str());
}

bool held_folder::list(std::vector<found_entry>& out) const {
  out.clear();
  // A fresh open description, so that each listing starts at the beginning.
  const int fd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return false;
  }
  errno = 0;
  while (const dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    found_entry e;
    e.name = name;
    struct stat st;
    if (::fstatat(m_fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) {
        e.link = true;
        e.folder = ::fstatat(m_fd, d->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
      } else {
        e.folder = S_ISDIR(st.st_mode);
      }
    }
    out.push_back(std::move(e));
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  std::sort(out.begin(), out.end(), [](const found_entry& a, const found_entry& b) { return a.name < b.name; });
  errno = err;
  return err == 0;
}

int held_folder::remove_file(const std::string& name, bool force) const noexcept {
  if (prepare_removal(m_fd, name.c_str(), S_IFREG, force) != 0) return -1;
  return ::unlinkat(m_fd, name.c_str(), 0);
}

int held_folder::remove_folder(const std::string& name, bool force) const noexcept {
  if (prepare_removal(m_fd, name.c_str(), S_IFDIR, force) != 0) return -1;
  return ::unlinkat(m_fd, name.c_str(), AT_REMOVEDIR);
}

int held_folder::clear_read_only(const std::string& name) const noexcept {
  const int fd = ::openat(m_fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  int result = ::fstat(fd, &st);
  if (result == 0 && !S_ISLNK(st.st_mode) && read_only(st)) result = add_owner_write(fd, st);
  const int err = errno;
  ::close(fd);
  errno = err;
  return result;
}

int remove_plain_file(const char* os_name, bool force) noexcept {
  std::string leaf;
  held_folder parent;
  if (!parent.open_parent_of(os_name, leaf)) return -1;
  return parent.remove_file(leaf, force);
}

}  // namespace vek::platform
