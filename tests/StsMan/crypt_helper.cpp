// Helper process of the crypt tests: encrypts one value through the crypt
// plug-in of a fresh process and prints the result code of GetValueAsString.
#include <cstdio>

#include "StsManData.h"
#include "StsManStore.h"
#include "StsManTree.h"

int main() {
  RmInitSettingsCollection();
  auto* secret = new CStringSettingData(STSF_ENCRYPT, "value", nullptr);
  if (AddChildNodeSPtr("Helper.secret", secret) != secret) return 2;
  char text[512];
  unsigned size = sizeof text;
  std::printf("%d\n", static_cast<int>(secret->GetValueAsString(text, &size)));
  RmQuitSettingsCollection();
  return 0;
}
