// The folder search: one listing of the folder with openat and fdopendir, the
// names filtered by the wildcard pattern, the entries judged without following
// links, then sorted.
#include "platform/FolderSearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/FileName.h"
#include "platform/Wildcard.h"

namespace vek::platform {
namespace {

// Judges an entry from what lstat gives for it (a link is followed once to see
// whether it leads to a folder).
void judge(int dirFd, const char* name, found_entry& e) {
  struct stat st;
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISLNK(st.st_mode)) {
    e.link = true;
    e.folder = ::fstatat(dirFd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
  } else {
    e.folder = S_ISDIR(st.st_mode);
  }
}

int rank(const std::string& name) noexcept {
  if (name == ".") return 0;
  if (name == "..") return 1;
  return 2;
}

std::string os_folder_of(std::u16string_view folder) {
  std::u16string slashed(folder);
  std::replace(slashed.begin(), slashed.end(), u'\\', u'/');
  return os_name(slashed);
}

}  // namespace

bool find_entries(std::u16string_view pattern, std::vector<found_entry>& out) {
  out.clear();
  const size_t cut = pattern.find_last_of(u"/\\");
  const std::u16string_view folder = cut == std::u16string_view::npos ? u"" : pattern.substr(0, cut + 1);
  const std::u16string_view name = cut == std::u16string_view::npos ? pattern : pattern.substr(cut + 1);
  if (name.empty()) return false;
  const std::string osFolder = folder.empty() ? std::string(".") : os_folder_of(folder);

  if (!wildcard::has_wildcards(name) && name.back() != '.') {
    // One name, looked up as it stands.
    found_entry e;
    e.name = os_name(name);
    const int dirFd = ::open(osFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return false;
    struct stat st;
    const bool exists = ::fstatat(dirFd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists) judge(dirFd, e.name.c_str(), e);
    ::close(dirFd);
    if (!exists) return false;
    out.push_back(std::move(e));
    return true;
  }

  const int fd = ::open(osFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  const wildcard match(name);
  const int dirFd = ::dirfd(dir);
  while (const dirent* d = ::readdir(dir)) {
    if (!match.matches_os(d->d_name)) continue;
    found_entry e;
    e.name = d->d_name;
    switch (d->d_type) {
      case DT_DIR:
        e.folder = true;
        break;
      case DT_LNK:
      case DT_UNKNOWN:
        judge(dirFd, d->d_name, e);
        break;
      default:
        break;
    }
    out.push_back(std::move(e));
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end(), [](const found_entry& a, const found_entry& b) {
    const int ra = rank(a.name), rb = rank(b.name);
    return ra != rb ? ra < rb : a.name < b.name;
  });
  return !out.empty();
}

bool folder_search::start(std::u16string_view pattern) {
  m_next = 0;
  return find_entries(pattern, m_entries);
}

bool folder_search::next(found_entry& out) {
  if (m_next >= m_entries.size()) {
    m_entries.clear();
    return false;
  }
  out = std::move(m_entries[m_next++]);
  return true;
}

}  // namespace vek::platform
