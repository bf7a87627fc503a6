// Finding the log configuration file at start-up.
#include "logman/LogConfigSearch.h"

#include <cstdio>

#include "logman/LogFolders.h"
#include "logman/LogText.h"
#include "platform/TrustedFile.h"

namespace vek::log {

std::string FindLogConfig(const char* iniName) {
  std::string name = iniName != nullptr ? iniName : "vantrel_log.ini";
  // A name with a separator is returned without a test, so opening it may still fail later.
  if (name.find_first_of("/\\") != std::string::npos) return name;
  std::string (*const folders[])() = {&LibraryFolder, &ExecutableFolder, &UserAppFolder};
  for (auto folder : folders) {
    std::string base = folder();
    // Without this an unknown folder would leave the bare name, which would be looked up in the
    // current directory.
    if (base.empty()) continue;
    std::string path = concat({base, name});
    if (FILE* file = platform::fopen_trusted_read(path.c_str())) {
      // The file was opened only as a test; the caller gets the path and has to open it again.
      std::fclose(file);
      return path;
    }
  }
  return concat({AllUsersAppFolder(), name});
}

}  // namespace vek::log
