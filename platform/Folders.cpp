// POSIX implementation of the folder lookups, the private folder levels and the
// removal that never follows a link.
#include "platform/Folders.h"

#include "platform/Module.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vek::platform {
namespace {

// '\' is a separator on input; repeated and trailing separators are dropped.
std::string Normalised(std::string path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    // Looks at the output, not the input, so mixed runs collapse too: "/a/\b\" becomes "/a/b". A
    // lone "/" survives because the trimming below stops at one character.
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool IsAbsolute(const char* value) { return value != nullptr && (value[0] == '/' || value[0] == '\\'); }

// The variable's value when it is an absolute path, else empty.
std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  return IsAbsolute(value) ? Normalised(value) : std::string();
}

std::string UnderHome(const char* rest) {
  std::string home = AbsoluteEnv("HOME");
  // Without a usable HOME the result stays empty; joining anyway would give a path relative to the
  // current folder.
  if (home.empty()) return home;
  if (home != "/") home += '/';
  return home + rest;
}

// The value of key in a user-dirs.dirs file: KEY="$HOME/sub" or KEY="/abs",
// with backslash escapes inside the quotes. Empty when absent or malformed.
std::string UserDirsValue(const std::string& file, const char* key) {
  FILE* f = std::fopen(file.c_str(), "re");
  if (f == nullptr) return std::string();
  std::string result;
  char line[4096];
  const size_t key_len = std::strlen(key);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    // The order of the tests keeps the reads inside the line: a matching key puts p[key_len] at
    // the terminator at worst, and the character after it is read only once '=' was found.
    if (std::strncmp(p, key, key_len) != 0 || p[key_len] != '=' || p[key_len + 1] != '"') continue;
    p += key_len + 2;
    std::string value;
    bool closed = false;
    for (; *p != '\0' && *p != '\n'; ++p) {
      if (*p == '"') {
        closed = true;
        break;
      }
      // Steps over the backslash and keeps what follows, so an escaped quote joins the value
      // instead of closing it.
      if (*p == '\\' && p[1] != '\0') ++p;
      value.push_back(*p);
    }
    if (!closed) continue;
    // The 6 skips "$HOME/": with HOME=/home/u, "$HOME/Pics" gives /home/u/Pics. The loop goes on
    // after a match, so a later usable line for the same key replaces an earlier one.
    if (value.rfind("$HOME/", 0) == 0) {
      std::string home = UnderHome(value.c_str() + 6);
      if (!home.empty()) result = Normalised(home);
    } else if (value == "$HOME") {
      result = AbsoluteEnv("HOME");
    } else if (IsAbsolute(value.c_str())) {
      result = Normalised(value);
    }
  }
  std::fclose(f);
  return result;
}

// The file named in /proc/self/maps for the mapping that holds address.
std::string MappedFile(const void* address) {
  FILE* f = std::fopen("/proc/self/maps", "re");
  if (f == nullptr) return std::string();
  const auto where = reinterpret_cast<uintptr_t>(address);
  std::string result;
  char line[4096 + 128];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long begin = 0, end = 0;
    int name_at = 0;
    // %n is not counted in sscanf's result, so two conversions are the full score; name_at still 0
    // means the scan stopped before the name column.
    if (std::sscanf(line, "%lx-%lx %*s %*s %*s %*s %n", &begin, &end, &name_at) < 2 || name_at == 0) continue;
    // The end address is exclusive: it belongs to the next mapping, if one adjoins.
    if (where < begin || where >= end) continue;
    std::string name = line + name_at;
    while (!name.empty() && name.back() == '\n') name.pop_back();
    if (!name.empty() && name[0] == '/') result = name;
    break;
  }
  std::fclose(f);
  return result;
}

bool IsSingleName(const char* name) {
  return name != nullptr && name[0] != '\0' && std::strchr(name, '/') == nullptr &&
         std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

}  // namespace

std::string executable_file() {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    // readlink cuts a long target silently and adds no terminator, so only a result shorter than
    // the buffer is known to be whole. Exactly 256 bytes in the first round therefore leads to a
    // retry with 512.
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
    if (buffer.size() >= (1u << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

std::string module_file(const void* address) {
  const char* name = module_file_name(address);
  if (name != nullptr && name[0] == '/') return name;
  // The loader keeps the name it was given: a relative name or the program's
  // empty one says nothing reliable, the kernel's mapping table does.
  return MappedFile(address);
}

std::string temp_folder() {
  // The first variable holding an absolute path wins; a relative value counts as unset.
  for (const char* name : {"TMPDIR", "TEMP", "TMP"}) {
    std::string value = AbsoluteEnv(name);
    if (!value.empty()) return value;
  }
  return "/tmp";
}

std::string user_config_folder() {
  std::string value = AbsoluteEnv("XDG_CONFIG_HOME");
  return value.empty() ? UnderHome(".config") : value;
}

std::string user_data_folder() {
  std::string value = AbsoluteEnv("XDG_DATA_HOME");
  return value.empty() ? UnderHome(".local/share") : value;
}

std::string user_pictures_folder() {
  std::string value = AbsoluteEnv("XDG_PICTURES_DIR");
  if (!value.empty()) return value;
  std::string config = user_config_folder();
  // The file is consulted only when the environment gives no answer. With neither XDG_CONFIG_HOME
  // nor HOME usable there is no file to look in, and the final fallback is empty as well.
  if (!config.empty()) value = UserDirsValue(config + "/user-dirs.dirs", "XDG_PICTURES_DIR");
  return value.empty() ? UnderHome("Pictures") : value;
}

std::string common_data_folder() {
  std::string value = AbsoluteEnv("VANTREL_COMMON_DIR");
  return value.empty() ? std::string("/var/lib/vantrel") : value;
}

bool make_folders(const std::string& path, mode_t mode) {
  if (path.empty() || path[0] != '/') return false;
  std::string level;
  size_t at = 0;
  while (at < path.size()) {
    // Searching from at + 1 passes the slash that ended the previous level: "/a/b" is made as
    // "/a", then "/a/b".
    size_t next = path.find('/', at + 1);
    if (next == std::string::npos) next = path.size();
    level.assign(path, 0, next);
    if (level.size() > 1 && ::mkdir(level.c_str(), mode) != 0 && errno != EEXIST) return false;
    at = next;
  }
  // EEXIST above may also mean a plain file, so the finished path is checked once more. stat
  // follows links, so a link to a folder is accepted.
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int open_own_folder(int parent, const char* name) {
  if (!IsSingleName(name)) {
    errno = EINVAL;
    return -1;
  }
  // O_NOFOLLOW refuses a link in the last place, and a single name has no
  // other place a link could hide in.
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  // The checks question the open descriptor, not the name, so they hold for the very folder
  // returned even if the name is replaced meanwhile.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = ENOTDIR;
    return -1;
  }
  if (st.st_uid != ::geteuid()) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

int open_private_folder(int parent, const char* name, bool* created) {
  *created = false;
  if (!IsSingleName(name)) {
    errno = EINVAL;
    return -1;
  }
  // Creating first and accepting EEXIST leaves no gap between a test and the creation. A folder
  // that was already there must still pass the owner check in open_own_folder. created reports
  // this step alone and stays true if the open then fails.
  if (::mkdirat(parent, name, 0700) == 0) {
    *created = true;
  } else if (errno != EEXIST) {
    return -1;
  }
  return open_own_folder(parent, name);
}

bool empty_folder(int dirfd, int max_depth) {
  // A descriptor of its own, so that reading the listing does not move dirfd.
  int listing = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return false;
  // On success the stream owns listing and closedir releases it; dirfd remains the caller's to
  // close.
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return false;
  }
  bool all = true;
  while (struct dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.') continue;
    struct stat st;
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      all = false;
      continue;
    }
    // The status is that of the entry itself, so a link to a folder lands here and is unlinked,
    // leaving its target untouched.
    if (!S_ISDIR(st.st_mode)) {
      if (::unlinkat(dirfd, name, 0) != 0) all = false;
      continue;
    }
    // A depth of 1 removes only what is not a folder; each further level allows one more
    // recursion. A folder beyond the limit stays and makes the result false.
    if (max_depth <= 1) {
      all = false;
      continue;
    }
    // If the folder was swapped for a link since fstatat, O_NOFOLLOW refuses it.
    int sub = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      all = false;
      continue;
    }
    if (!empty_folder(sub, max_depth - 1)) all = false;
    ::close(sub);
    // Tried even after a failure inside: the call removes only an empty folder, so leftovers keep
    // it in place.
    if (::unlinkat(dirfd, name, AT_REMOVEDIR) != 0) all = false;
  }
  ::closedir(dir);
  return all;
}

bool is_folder(const char* path) noexcept {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_private_path(const char* base, const char* const* levels, int count, bool* created) noexcept {
  *created = false;
  int fd = ::open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < count && fd >= 0; ++i) {
    // Each level is opened relative to the one before, never by a full path, so no level can be
    // reached through a link. The call resets created, which thus ends up describing the last
    // level tried.
    int next = open_private_folder(fd, levels[i], created);
    ::close(fd);
    fd = next;
  }
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void remove_private_path(const char* base, const char* const* levels, int count) noexcept {
  if (count < 1) return;
  int parent = ::open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Walks to the parent of the last level only; the levels above it are left in place.
  for (int i = 0; i < count - 1 && parent >= 0; ++i) {
    int next = open_own_folder(parent, levels[i]);
    ::close(parent);
    parent = next;
  }
  if (parent < 0) return;
  int leaf = open_own_folder(parent, levels[count - 1]);
  if (leaf >= 0) {
    // The result can be ignored, because the removal below fails by itself when anything is left
    // in the folder.
    empty_folder(leaf, kMaxRemoveDepth);
    ::close(leaf);
    ::unlinkat(parent, levels[count - 1], AT_REMOVEDIR);
  }
  ::close(parent);
}

void empty_folder_path(const char* path) noexcept {
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Only the contents go; the folder itself stays.
  empty_folder(fd, kMaxRemoveDepth);
  ::close(fd);
}

int process_id() noexcept { return static_cast<int>(::getpid()); }

}  // namespace vek::platform
