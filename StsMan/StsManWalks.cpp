// Walks over the settings tree: deletion, set-to-default, copying values between
// collections, leaving the pending state, and binding the references below a
// symbolic link.
#include <cstring>
#include <string>
#include <vector>

#include "StsMan/StsDataAccess.h"
#include "StsMan/StsTreeInternal.h"

using vek::sts::CSection;
using vek::sts::kCsValues;

bool CStsTreeNode::DeleteChildNode(CStsTreeNode* child, bool force) {
  if (child == nullptr || child->m_parent != this || m_children->Find(CStsTreeOps::KeyOf(*child)) != child) {
    return false;
  }
  if (CBaseSettingData* setting = child->m_setting) {
    if (!setting->IsSetFlg(STSF_USER) && !(force && setting->GetType() == STS_UNDEFINED)) return false;
    CSection values(kCsValues);
    child->m_setting = nullptr;
    delete setting;
  }
  // The clones made from this child go with it.
  std::vector<CStsTreeNode*> clones;
  for (CStsTreeNode* r = child->m_cloneBrother; r != child; r = r->m_cloneBrother) {
    if (r->m_cloneOrigin == child) clones.push_back(r);
  }
  child->UnlinkFromRing();
  for (CStsTreeNode* clone : clones) {
    if (clone->m_parent != nullptr) clone->m_parent->DeleteChildNode(clone, force);
  }
  if (child->HasChildren()) return true;
  CSection values(kCsValues);
  m_children->Erase(CStsTreeOps::KeyOf(*child));
  delete child;
  return true;
}

bool CStsTreeNode::DeleteAllChildren(bool force) {
  bool ok = true;
  // Deleting a child may delete its clones among the other children, so the next
  // child is looked up by key each time.
  for (CStsTreeNode* child = m_children->First(); child != nullptr;) {
    const std::string key(CStsTreeOps::KeyOf(*child));
    ok = child->DeleteAllChildren(force) && ok;
    ok = DeleteChildNode(child, force) && ok;
    child = m_children->After(key);
  }
  return ok;
}

void CStsTreeNode::SetSubtreeToDefault(bool force, bool includeGlobal) {
  if (m_setting != nullptr && !m_setting->IsSetFlg(STSF_DONTSETTODEFAULT) &&
      (includeGlobal || !m_setting->IsSetFlg(STSF_GLOBAL))) {
    m_setting->SetToDefault(force);
  }
  SetChildSubtreesToDefault(force, includeGlobal);
}

void CStsTreeNode::SetChildSubtreesToDefault(bool force, bool includeGlobal) {
  m_children->ForEach([&](CStsTreeNode* child) { child->SetSubtreeToDefault(force, includeGlobal); });
}

void CStsTreeNode::SetSubtreeToDefaultAfterDestroyStsStore() {
  if (m_setting != nullptr) m_setting->DontCareJustSetToDefault();
  SetChildSubtreesToDefaultAfterDestroyStsStore();
}

void CStsTreeNode::SetChildSubtreesToDefaultAfterDestroyStsStore() {
  m_children->ForEach([](CStsTreeNode* child) { child->SetSubtreeToDefaultAfterDestroyStsStore(); });
}

namespace {

// The setting whose value a copy between collections moves: a reference's
// target, or the setting itself. *missing is set for a reference without target.
CBaseSettingData* CopiedSetting(CBaseSettingData* setting, bool* missing) {
  *missing = false;
  if (setting->GetType() != STS_REFERENCE) return setting;
  CBaseSettingData* target = static_cast<CRefSettingData*>(setting)->GetValue();
  *missing = target == nullptr;
  return target;
}

}  // namespace

bool CStsTreeNode::CopyValues(int fromSid, int toSid, bool recursive) {
  if (m_setting == nullptr && !recursive) return false;
  bool ok = true;
  if (m_setting != nullptr) {
    bool missing = false;
    CBaseSettingData* copied = CopiedSetting(m_setting, &missing);
    ok = copied != nullptr && copied->CopyBetweenSessions(fromSid, toSid);
    if (CStsTreeOps::IsLink(m_setting) && (ok || missing)) {
      // The references below the link bind anew in the target collection; the
      // children of a link are not copied.
      CSIDSwitch target(toSid);
      SetChildSubtreesToDefault(false, true);
      return ok;
    }
    if (!recursive) return ok;
  }
  m_children->ForEach([&](CStsTreeNode* child) { ok = child->CopyValues(fromSid, toSid, true) && ok; });
  return ok;
}

bool CStsTreeNode::SetReferenceOnOrigin(CStsTreeNode* referenceNode) {
  try {
    if (referenceNode == nullptr || referenceNode->m_setting == nullptr ||
        referenceNode->m_setting->GetType() != STS_REFERENCE) {
      return false;
    }
    if (m_setting == nullptr || !m_setting->IsSetFlg(STSF_SLINK) || m_setting->GetType() != STS_STRING) return false;
    auto* reference = static_cast<CRefSettingData*>(referenceNode->m_setting);
    // Held throughout: the link's text and the tree stay as they are read.
    CSection values(kCsValues);
    const char* target = static_cast<CStringSettingData*>(m_setting)->GetValue();
    if (target == nullptr || *target == 0) return false;
    // The part of the reference's name below this link.
    const size_t linkLength = std::strlen(m_lowerName);
    const char* below = referenceNode->m_lowerName;
    if (std::strncmp(below, m_lowerName, linkLength) != 0 || below[linkLength] != '.') return false;
    const std::string path = std::string(target) + (below + linkLength);
    CStsTreeNode* found = CStsDataAccess::FindNode(GetRootOfTree(), path.c_str());
    if (found == nullptr) {
      reference->SetToDefault(false);
      return false;
    }
    CBaseSettingData* setting = found->m_setting;
    if (setting != nullptr && setting->GetType() == STS_REFERENCE) {
      reference->SetToDefault(false);
      return false;
    }
    reference->SetValue(setting);
    return true;
  } catch (...) {
    return false;
  }
}

bool CStsTreeNode::LeavePendingState() {
  if (m_setting == nullptr) return false;
  bool ok = m_setting->LeavePendingState();
  for (CStsTreeNode* r = m_cloneBrother; r != this; r = r->m_cloneBrother) {
    if (r->m_setting != nullptr) ok = r->m_setting->LeavePendingState() && ok;
  }
  return ok;
}

CStsTreeNode* vek::sts::TreeRootOf(const CBaseSettingData& d) {
  CStsTreeNode* node = d.GetContainingNode();
  return node != nullptr ? node->GetRootOfTree() : StsManRoot;
}
