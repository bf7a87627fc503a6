// Folders of the log start and the configuration, from the folder services.
#include "logman/LogFolders.h"

#include "RmFolders.h"
#include "platform/Folders.h"

namespace vek::log {

namespace {

// Large enough for any path the system can open; a folder that does not fit
// comes back empty from the folder services and is skipped.
constexpr int kFolderBytes = 4096;

std::string folder_from(VEKERR (*lookup)(char*, int)) {
  std::string folder(kFolderBytes, '\0');
  if (lookup(folder.data(), kFolderBytes) != 0) return std::string();
  folder.resize(folder.find('\0'));
  return folder;
}

}  // namespace

std::string LibraryFolder() { return folder_from(&RmGetDataPath); }

std::string ExecutableFolder() { return folder_from(&RmGetExePath); }

std::string UserAppFolder() { return folder_from(&RmGetUserAppPath); }

std::string AllUsersAppFolder() { return folder_from(&RmGetVeltraAllUserAppPath); }

std::string UserDataFolder() {
  std::string folder = platform::user_data_folder();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace vek::log
