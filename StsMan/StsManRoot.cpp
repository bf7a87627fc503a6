// The settings root: created at library attach (or by the first static setting,
// which is built earlier), deleted at detach.
#include "StsMan/StsCrypt.h"
#include "StsMan/StsDataAccess.h"
#include "StsMan/StsManLife.h"
#include "StsMan/StsStatics.h"

using vek::sts::CSection;

VEK_API CStsTreeNode* StsManRoot = nullptr;

namespace {

CStsTreeNode* EnsureRoot() {
  CSection tree(vek::sts::kCsTree);
  if (StsManRoot == nullptr) StsManRoot = new CStsTreeNode("");
  return StsManRoot;
}

}  // namespace

void StsManInit() { EnsureRoot(); }

void StsManQuit() {
  StsForgetStaticSettings();
  {
    CSection tree(vek::sts::kCsTree);
    CSection values(vek::sts::kCsValues);
    CStsTreeNode* root = StsManRoot;
    StsManRoot = nullptr;  // nothing reaches the tree while it is deleted
    delete root;
  }
  vek::sts::CryptRelease();
}

CBaseSettingData* AddChildNodeSPtr(const char* name, CBaseSettingData* data) {
  try {
    return EnsureRoot()->AddChildNodeSPtr(name, data);
  } catch (...) {
    return nullptr;
  }
}
