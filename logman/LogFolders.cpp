// Folders of the log start and the configuration.
#include "logman/LogFolders.h"

#include <cstdlib>

#include "platform/Module.h"
#include "platform/ProcessInfo.h"

namespace vek::log {

namespace {

std::string folder_of(const std::string& path) {
  size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string env_folder(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::string();
  std::string folder = value;
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string local_data_home() {
  std::string folder = env_folder("XDG_DATA_HOME");
  if (folder.empty()) {
    std::string home = env_folder("HOME");
    if (!home.empty()) folder = home.append(".local/share/");
  }
  return folder;
}

const char kCompanyAndApp[] = "Veltra/ZentropePLIM19/";

}  // namespace

std::string LibraryFolder() {
  const char* path = platform::module_file_name(reinterpret_cast<const void*>(&LibraryFolder));
  return path != nullptr ? folder_of(path) : std::string();
}

std::string ExecutableFolder() { return folder_of(platform::executable_path()); }

std::string UserAppFolder() {
  std::string base = local_data_home();
  return base.empty() ? base : base + kCompanyAndApp;
}

std::string AllUsersAppFolder() {
  std::string base = env_folder("VANTREL_COMMON_DIR");
  if (base.empty()) base = "/var/lib/vantrel/";
  return base + kCompanyAndApp;
}

std::string UserDataFolder() { return local_data_home(); }

}  // namespace vek::log
