// The UTF-8 wrappers of the standard file functions and the current-folder keeper.
#include "Engine/Include/VekfileU8.h"

#include <cerrno>
#include <new>
#include <string>

#include "platform/CurrentFolder.h"
#include "platform/FileName.h"
#include "platform/FileOpen.h"

namespace {

// The OS form of a UTF-8 name; false (errno ENOMEM) when it cannot be built.
bool to_os_name(const char* path, std::string& out) noexcept {
  try {
    out = vek::platform::os_name_from_utf8(path);
    return true;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
}

}  // namespace

extern "C" {

VEK_API FILE* fopenU8(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  std::string name;
  if (!to_os_name(path, name)) return nullptr;
  return vek::platform::open_stream(name.c_str(), mode);
}

VEK_API int _openU8(const char* path, int oflag, int pmode) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  std::string name;
  if (!to_os_name(path, name)) return -1;
  const mode_t perm = (pmode & _S_IWRITE) != 0 ? 0666 : 0444;
  return vek::platform::open_file(name.c_str(), oflag, perm);
}

VEK_API int _statU8(const char* path, struct stat* st) {
  if (path == nullptr || st == nullptr) {
    errno = EINVAL;
    return -1;
  }
  std::string name;
  if (!to_os_name(path, name)) return -1;
  return vek::platform::stat_file(name.c_str(), st);
}

}  // extern "C"

SaveCWD::SaveCWD() noexcept : m_folder(vek::platform::hold_current_folder()) {}

SaveCWD::~SaveCWD() {
  if (m_folder < 0) return;
  vek::platform::return_to_folder(m_folder);
  vek::platform::release_folder(m_folder);
}
