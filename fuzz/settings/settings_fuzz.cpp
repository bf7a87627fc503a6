// libFuzzer target for the settings file reader: every input is written to a
// memory file and loaded through the record-file API into a scratch subtree that
// holds one setting of each common kind, so that values are parsed into them
// and unknown names become placeholders. The tree is rebuilt for every input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "StsManData.h"
#include "StsManEnum.h"
#include "StsManStore.h"
#include "StsManTree.h"
#include "StsMan/StsManLife.h"
#include "VekErr.h"
#include "Vekfile.h"
#include "VekfileOps.h"

namespace {

constexpr const char* kFile = "*settings-fuzz";

// Reads every text the loader hands out, so that an unterminated one shows.
void Callback(int, const char* name, const char* value) {
  volatile size_t n = std::strlen(name);
  if (value != nullptr) n = n + std::strlen(value);
}

void AddKinds() {
  const int ints[3] = {1, 2, 3};
  const double doubles[2] = {0.5, 1.5};
  StsManRoot->AddChildNode("Fz.Int", new CIntSettingData(STSF_USER, 7));
  StsManRoot->AddChildNode("Fz.Bool", new CIntSettingData(STSF_USER, &et_BOOL, false, 0));
  StsManRoot->AddChildNode("Fz.Double", new CDoubleSettingData(STSF_USER, 2.5));
  StsManRoot->AddChildNode("Fz.Group.Text", new CStringSettingData(STSF_USER, "def", nullptr));
  StsManRoot->AddChildNode("Fz.Group.Wide", new CUStringSettingData(STSF_USER, u"wide"));
  StsManRoot->AddChildNode("Fz.Ints", CreateIntArraySettingData(STSF_USER, 3, ints));
  StsManRoot->AddChildNode("Fz.Doubles", CreateDoubleArraySettingData(STSF_USER, 2, doubles));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RmInitSettingsCollection();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  VEKHANDLE h = 0;
  if (kVekOpenU8(kFile, 5, &h) != 0) return 0;
  unsigned written = 0;
  const bool ok = size == 0 || kVekWrite(h, data, static_cast<unsigned>(size), &written) == 0;
  kVekClose(h);
  if (ok) {
    StsManQuit();
    StsManInit();
    AddKinds();
    bool found = false;
    CStsTreeNode* base = StsManRoot->SearchChildNode("Fz", &found);
    if (found && base != nullptr) base->LoadSubtree(kFile, Callback);
  }
  kVekRemoveU8(kFile, nullptr, nullptr);
  kVekResetErrors();
  return 0;
}
