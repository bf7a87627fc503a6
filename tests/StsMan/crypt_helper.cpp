// Helper process of the crypt tests: encrypts one value through the crypt
// plug-in of a fresh process and prints the result code of GetValueAsString.
// With the argument "retry" it then makes the key file private (0600) and
// prints the result of a second try.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "StsManData.h"
#include "StsManStore.h"
#include "StsManTree.h"

int main(int argc, char** argv) {
  RmInitSettingsCollection();
  auto* secret = new CStringSettingData(STSF_ENCRYPT, "value", nullptr);
  if (AddChildNodeSPtr("Helper.secret", secret) != secret) return 2;
  char text[512];
  unsigned size = sizeof text;
  std::printf("%d\n", static_cast<int>(secret->GetValueAsString(text, &size)));
  if (argc > 1 && std::strcmp(argv[1], "retry") == 0) {
    const std::string key = std::string(std::getenv("XDG_CONFIG_HOME")) + "/vantrel/tolm.key";
    if (chmod(key.c_str(), 0600) != 0) return 3;
    size = sizeof text;
    std::printf("%d\n", static_cast<int>(secret->GetValueAsString(text, &size)));
  }
  RmQuitSettingsCollection();
  return 0;
}
