// Folders the log start and the configuration refer to. Each ends in '/', or is
// empty when it cannot be found.
#pragma once

#include <string>

namespace vek::log {

std::string LibraryFolder();      // folder of libvantrel.so
std::string ExecutableFolder();   // folder of the running executable
std::string UserAppFolder();      // per-user application folder (company/application)
std::string AllUsersAppFolder();  // all-users application folder, default names
std::string UserDataFolder();     // per-user local application-data folder

}  // namespace vek::log
