// POSIX implementation of the runtime folder and of the object file names.
#include "platform/RuntimeDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/Folders.h"

namespace vek::platform {
namespace {

// The variable's value when it is an absolute path, with '\' read as '/', repeated
// separators folded and trailing ones dropped; else empty.
std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || (value[0] != '/' && value[0] != '\\')) return std::string();
  std::string out;
  for (const char* p = value; *p != '\0'; ++p) {
    char c = *p == '\\' ? '/' : *p;
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool Kept(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

// FNV-1a, 64 bits: enough to keep the long names of one user apart.
uint64_t NameHash(std::string_view name) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : name) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

std::string runtime_dir_path() {
  std::string path = AbsoluteEnv("VANTREL_RUNTIME_DIR");
  if (!path.empty()) return path;
  path = AbsoluteEnv("XDG_RUNTIME_DIR");
  if (!path.empty()) return path == "/" ? "/vantrel" : path + "/vantrel";
  return "/tmp/vantrel-" + std::to_string(::geteuid());
}

int open_runtime_dir() noexcept {
  std::string path;
  try {
    path = runtime_dir_path();
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
  const size_t cut = path.rfind('/');
  const std::string leaf = path.substr(cut + 1);
  const std::string parent = cut == 0 ? std::string("/") : path.substr(0, cut);
  if (leaf.empty() || leaf == "." || leaf == "..") {
    errno = EINVAL;
    return -1;
  }
  // The levels above were chosen by whoever set the variables: links in them are
  // followed. Only the folder itself must be the user's own and private.
  if (!is_folder(parent.c_str()) && !make_folders(parent, 0700)) return -1;
  const int up = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (up < 0) return -1;
  if (::mkdirat(up, leaf.c_str(), 0700) != 0 && errno != EEXIST) {
    const int error = errno;
    ::close(up);
    errno = error;
    return -1;
  }
  // O_NOFOLLOW: a link planted in place of the folder is refused (ELOOP), not followed.
  const int fd = ::openat(up, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  int error = errno;
  struct stat st;
  // With O_DIRECTORY the kernel reports a link as ENOTDIR: tell the two apart.
  if (fd < 0 && error == ENOTDIR && ::fstatat(up, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode)) {
    error = ELOOP;
  }
  ::close(up);
  if (fd < 0) {
    errno = error;
    return -1;
  }
  int refusal = 0;
  if (::fstat(fd, &st) != 0) {
    refusal = errno;
  } else if (!S_ISDIR(st.st_mode)) {
    refusal = ENOTDIR;
  } else if (st.st_uid != ::geteuid()) {
    refusal = EPERM;
  } else if ((st.st_mode & 077) != 0) {
    refusal = EACCES;
  }
  if (refusal != 0) {
    ::close(fd);
    errno = refusal;
    return -1;
  }
  return fd;
}

std::string object_file_name(std::string_view kind, std::string_view name) {
  std::string escaped;
  escaped.reserve(name.size());
  for (unsigned char c : name) {
    if (Kept(c)) {
      escaped.push_back(static_cast<char>(c));
    } else {
      escaped.push_back('%');
      escaped.push_back(kHex[c >> 4]);
      escaped.push_back(kHex[c & 15]);
    }
  }
  if (escaped.size() > kMaxEscapedName) {
    size_t keep = kMaxEscapedName - 17;
    // Never end the prefix inside an escape: step back to its '%'.
    for (size_t back = 1; back <= 2 && keep >= back; ++back) {
      if (escaped[keep - back] == '%') {
        keep -= back;
        break;
      }
    }
    escaped.resize(keep);
    escaped.push_back('~');
    const uint64_t h = NameHash(name);
    for (int shift = 60; shift >= 0; shift -= 4) escaped.push_back(kHex[(h >> shift) & 15]);
  }
  std::string file(kind);
  file.push_back('.');
  file += escaped;
  return file;
}

}  // namespace vek::platform
